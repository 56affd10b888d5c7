#pragma once
// Full Unicode lower-casing: the one conversion behind every case-blind
// comparison of file names, archive entries and endpoints, so that two parts
// of the program never disagree on whether two names are the same. It is the
// locale-independent full mapping: a character may become several (U+0130
// becomes "i" and a combining dot above), and a capital sigma at the end of a
// word becomes the final sigma.

#include <string>
#include <string_view>

namespace fenwyr_core::unicode {

// The lower-case form of a UTF-8 text; broken byte sequences become U+FFFD
// first, so the result is always valid UTF-8. Never fails.
std::string to_lower(std::string_view text);

// The full upper-case mapping of a UTF-8 text (root locale): a character may
// become several, "ß" becomes "SS". Broken bytes become U+FFFD first.
std::string to_upper(std::string_view text);

// The simple (one character) lower-case mapping; the character itself when
// it has none.
char32_t simple_lower(char32_t c);

// General category Lu (upper-case letter).
bool is_upper(char32_t c);

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text without white space at both ends (a broken byte is not space).
std::string_view trim(std::string_view text);

// The text without ASCII white space (space, tab, CR, LF, VT, FF) at both
// ends: for identifiers, serials and lines of machine-written files, where
// other space is part of the value.
std::string_view trim_ascii(std::string_view text);

}  // namespace fenwyr_core::unicode
