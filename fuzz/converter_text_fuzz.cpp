// Hostile bytes through the text helpers of the converters: XML bytes must
// always become valid UTF-8, and an escaped line-protocol name must never
// leave a space, comma or (for tags) "=" that a reader would take as the
// line's own structure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fenwyr_files/common.hpp"

namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

// Reads an escaped text as the line protocol does: a backslash before a
// space, comma, "=" or backslash escapes it. An unescaped separator, or a
// backslash at the end (it would escape what follows the name), is a fault.
bool structure_safe(std::string_view s, bool tag) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 == s.size()) return false;
      const char n = s[i + 1];
      if (n == ' ' || n == ',' || n == '=' || n == '\\') ++i;
      continue;
    }
    if (c == ' ' || c == ',' || (tag && c == '=') || c == '\n' || c == '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text = fenwyr_files::common::decode_xml_bytes(bytes);
  if (!valid_utf8(text)) __builtin_trap();

  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  for (bool tag : {false, true}) {
    if (!structure_safe(fenwyr_files::common::escape_line_protocol(raw, tag), tag)) __builtin_trap();
  }
  (void)fenwyr_files::common::fmt_xml_error(fenwyr_files::common::InvalidValue{"E", std::string(raw)});
  return 0;
}
