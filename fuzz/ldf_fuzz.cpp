// Any bytes into the LDF reader and on into the LIN database: the read may
// refuse the file, but must never crash, hang or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbc/ldf.hpp"
#include "dbc/ldf_database.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = dbc::ldf::tokens::parse_ldf(bytes);
  if (parsed) {
    auto db = fenwyr_files::dbc_modes::ldf_to_database(*parsed);
    (void)db;
  } else {
    (void)parsed.error().text();
  }
  return 0;
}
