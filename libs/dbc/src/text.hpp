#pragma once
// Small text helpers shared by the DBC statement handlers. Texts are UTF-8;
// white space is the Unicode White_Space property.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbc::text {

// Whether the code point is Unicode white space.
constexpr bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// White space removed at the start / at the end / at both ends.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Only the given ASCII characters removed at both ends.
std::string_view trim_chars(std::string_view s, std::string_view chars);

// Cut at every occurrence of the character; empty pieces kept.
std::vector<std::string_view> split_every(std::string_view s, char sep);

// Unicode lower case of a UTF-8 text (simple one-to-one mappings of the
// scripts attribute names are written in: Latin, Greek, Cyrillic, Armenian,
// full-width Latin).
std::string to_lower_unicode(std::string_view s);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// Windows-1252 bytes as UTF-8.
std::string decode_windows_1252(std::string_view bytes);

// The code point that ends at `end` (exclusive) and its length in bytes; a
// broken sequence gives the single last byte.
std::pair<char32_t, std::size_t> last_code_point(std::string_view s);

}  // namespace dbc::text
