// Any bytes as an ARXML document through the import and the merge: the
// import may refuse the text, but must never crash, hang or read out of
// bounds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fenwyr_files/arxml.hpp"
#include "fenwyr_files/dbc_modes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto imported = fenwyr_files::arxml::import_arxml(std::move(text));
  if (imported) {
    auto db = fenwyr_files::dbc_modes::from_arxml(*imported);
    (void)db;
  } else {
    (void)imported.error().text();
  }
  return 0;
}
