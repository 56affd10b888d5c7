#include "fenwyr_core/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <limits>
#include <string>

#include "fenwyr_core/utf8.hpp"

namespace fenwyr_core::unicode {

namespace {

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string map_case(std::string_view text, CaseMap map) {
  // The UTF-16 detour gives ICU well-formed input: our own decoder has
  // already put U+FFFD where the bytes were broken, with the same rule as
  // every other text walk of the program.
  const std::u16string in = utf8::to_utf16(text);
  if (in.empty()) return {};
  if (in.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3)) {
    // Far beyond any name; ICU counts in 32-bit lengths.
    return utf8::from_utf16(in);
  }
  std::u16string out(in.size(), u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale is ICU's root locale: no Turkish or Lithuanian rules,
    // whatever the machine's locale says.
    const int32_t n = map(out.data(), static_cast<int32_t>(out.size()), in.data(),
                          static_cast<int32_t>(in.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(n));
    return utf8::from_utf16(out);
  }
  // ICU fails only on memory exhaustion; the text unchanged (as valid UTF-8)
  // is the least surprising answer.
  return utf8::from_utf16(in);
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, u_strToLower); }

std::string to_upper(std::string_view text) { return map_case(text, u_strToUpper); }

char32_t simple_lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

bool is_upper(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_UPPERCASE_LETTER; }

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = utf8::decode_at(text, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    const auto d = utf8::decode_at(text, start);
    if (!d.valid || start + d.length != end || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace fenwyr_core::unicode
