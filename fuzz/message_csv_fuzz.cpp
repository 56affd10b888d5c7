// Any bytes as a message CSV: the read may refuse a line, but never crash;
// the rows it reads, written out and read again, come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fenwyr_files/output_messages/csv_kvaser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace csv = fenwyr_files::output_messages::csv_kvaser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rows = csv::read_rows(text);
  if (!rows) return 0;
  auto again = csv::read_rows(csv::write_rows(*rows));
  if (!again || *again != *rows) std::abort();
  return 0;
}
