// Archive members are outside input: any name and content must classify
// (with the XML read and with the text scan) without a crash, and the
// lower-casing behind file names must give well-formed UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora_model/project/entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace hp = haldora_model::project;
  // The first byte splits the input into a name and a content.
  const std::size_t name_size = size == 0 ? 0 : std::min<std::size_t>(data[0], size - 1);
  hp::ProjectEntry entry;
  if (size > 0) {
    entry.name.assign(reinterpret_cast<const char*>(data + 1), name_size);
    entry.content.assign(data + 1 + name_size, data + size);
  }
  (void)hp::classify_entry(entry, false);
  (void)hp::classify_entry(entry, true);
  const std::string lowered = fenwyr_core::unicode::to_lower(entry.name);
  for (std::size_t i = 0; i < lowered.size();) {
    const auto d = fenwyr_core::utf8::decode_at(lowered, i);
    if (!d.valid) std::abort();
    i += d.length;
  }
  return 0;
}
