// Any bytes into the DBC parser and on into the bus database model: the
// parse may fail, but must never crash, hang or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = dbc::parser::parse_bytes(bytes);
  if (parsed) {
    auto db = fenwyr_files::dbc_modes::from_dbc(*parsed);
    (void)db;
  } else {
    (void)parsed.error().text();
  }
  return 0;
}
