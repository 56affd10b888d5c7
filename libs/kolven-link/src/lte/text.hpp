#pragma once
// Byte-safe text helpers of the LTE report: modem traffic is not UTF-8, so
// only ASCII white space and ASCII letters are touched.

#include <string>
#include <string_view>

namespace kolven_link::lte::text {

inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

inline std::string_view trim(std::string_view s) {
  auto b = s.find_first_not_of(kWhiteSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kWhiteSpace) - b + 1);
}

inline std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

}  // namespace kolven_link::lte::text
