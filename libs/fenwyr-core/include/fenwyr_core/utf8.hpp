#pragma once
// UTF-8 walking shared by every library that stores or measures text: one
// rule for broken input everywhere, so a name counts, hashes and converts the
// same in the configuration model, the bus databases and GroBuf records.
// A byte that does not start a well-formed sequence (overlong, surrogate,
// beyond U+10FFFF, cut short) stands for one U+FFFD and is stepped over alone.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace fenwyr_core::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;  // U+FFFD for a broken byte
  std::size_t length;   // bytes consumed, at least 1
  bool valid;           // false when the byte did not start a well-formed sequence
};

// The character at s[i] (i < s.size()).
inline Decoded decode_at(std::string_view s, std::size_t i) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char b0 = p[i];
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  if (len > s.size() - i) return {kReplacement, 1, false};
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return {kReplacement, 1, false};
    cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1, false};
  return {cp, len, true};
}

// The first index at or after `i` that holds a byte above 0x7F (or the
// end): ASCII runs are stepped over eight bytes at a time.
inline std::size_t skip_ascii(std::string_view s, std::size_t i) noexcept {
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// True when every byte belongs to a well-formed sequence.
inline bool is_valid(std::string_view s) noexcept {
  for (std::size_t i = skip_ascii(s, 0); i < s.size(); i = skip_ascii(s, i)) {
    const Decoded d = decode_at(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

// Appends the UTF-8 form of a code point (callers pass scalar values).
void append(std::string& out, char32_t cp);

// The text with every broken sequence replaced by U+FFFD (the rule above).
std::string repair(std::string_view text);

// Calls unit(char16_t) for every UTF-16 code unit of the text.
template <class F>
void for_each_utf16_unit(std::string_view text, F&& unit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    if (d.code_point >= 0x10000) {
      const char32_t v = d.code_point - 0x10000;
      unit(static_cast<char16_t>(0xD800 + (v >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(d.code_point));
    }
    i += d.length;
  }
}

// Number of UTF-16 code units of the text (characters beyond the BMP count 2).
std::size_t utf16_units(std::string_view text);

std::u16string to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string from_utf16(std::u16string_view units);

}  // namespace fenwyr_core::utf8
