// Any bytes as a UDS command-list file: the reader never fails, and the
// lists it reads, written out and read again, come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fenwyr_files/uds_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace uf = fenwyr_files::uds_file;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uf::UdsCommandFile file = uf::read_command_file(text);
  if (!file.has_rows && !(file.single.empty() && file.repeat.empty())) std::abort();

  const fenwyr_core::date::DateTime now{};
  const auto written = uf::write_command_file(file.single, file.repeat, std::string("P"), std::string("CAN 1"), now);
  const uf::UdsCommandFile again = uf::read_command_file(written);
  if (again.single != file.single || again.repeat != file.repeat) std::abort();
  return 0;
}
