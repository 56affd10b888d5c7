/*
 * Scans UTF-8 text byte by byte to trim, split, validate and lower-case it, and turns Windows-1252
 * bytes into UTF-8. The scanners take a code point and its byte length from a shared decoder and
 * advance by that length. A broken sequence shows up as U+FFFD with length 1, which tells it from
 * a real U+FFFD, encoded in three bytes. Trimming and splitting return views into the caller's
 * text, which has to outlive them; lower-casing and decoding build new strings.
 */
#include "text.hpp"

#include "fenwyr_core/utf8.hpp"

#include <array>

namespace dbc::text {

namespace {

// The code point at s[i] and its length; a broken sequence gives U+FFFD for
// one byte.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  const auto d = fenwyr_core::utf8::decode_at(s, i);
  return {d.code_point, d.length};
}

void append_utf8(std::string& out, char32_t cp) { fenwyr_core::utf8::append(out, cp); }

// Upper-case letters of an alternating pair block (upper at even or odd
// offsets from `first`) map to the next code point.
constexpr bool in_pair_block(char32_t c, char32_t first, char32_t last, bool upper_even) {
  // Parity is counted from `first`, not from the code point itself: with first 0x139, the letter
  // 0x139 has offset 0 and 0x13A offset 1. The range tests come first, so the unsigned subtraction
  // cannot wrap.
  return c >= first && c <= last && (((c - first) % 2 == 0) == upper_even);
}

char32_t lower_code_point(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  // 0xD7 is the multiplication sign, which sits among the capitals and has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c < 0x100) return c;
  // The ranges are split where the pairing shifts or breaks: capitals are even up to 0x136 but odd
  // from 0x139 to 0x147.
  if (in_pair_block(c, 0x100, 0x12F, true) || in_pair_block(c, 0x132, 0x137, true) ||
      in_pair_block(c, 0x139, 0x148, true) || in_pair_block(c, 0x14A, 0x177, true) ||
      in_pair_block(c, 0x179, 0x17E, true)) {
    return c + 1;
  }
  if (c == 0x178) return 0xFF;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (in_pair_block(c, 0x460, 0x481, true) || in_pair_block(c, 0x48A, 0x4BF, true) ||
      in_pair_block(c, 0x4C1, 0x4CE, true) || in_pair_block(c, 0x4D0, 0x52F, true)) {
    return c + 1;
  }
  if (c == 0x4C0) return 0x4CF;
  if (c >= 0x531 && c <= 0x556) return c + 0x30;
  if (in_pair_block(c, 0x1E00, 0x1E95, true) || in_pair_block(c, 0x1EA0, 0x1EFF, true)) return c + 1;
  if (c == 0x1E9E) return 0xDF;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

// Indexed by byte minus 0x80. The five bytes to which Windows-1252 assigns no character (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the control code of the same value, so decoding has no failure
// case.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto [cp, len] = code_point_at(s, i);
    if (!is_unicode_space(cp)) break;
    i += len;
  }
  return s.substr(i);
}

std::pair<char32_t, std::size_t> last_code_point(std::string_view s) {
  if (s.empty()) return {0, 0};
  // Step back over at most three continuation bytes to a lead byte.
  std::size_t start = s.size() - 1;
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++k) {
    --start;
  }
  auto [cp, len] = code_point_at(s, start);
  // The sequence must end exactly where the text ends. For 'a' followed by a stray 0x80 the step
  // back lands on 'a', whose length 1 stops short, so the stray byte is reported alone.
  if (start + len == s.size()) return {cp, len};
  return {0xFFFD, 1};
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    auto [cp, len] = last_code_point(s);
    if (!is_unicode_space(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string_view trim_chars(std::string_view s, std::string_view chars) {
  auto b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

// n separators give n + 1 pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty
// piece.
std::vector<std::string_view> split_every(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string to_lower_unicode(std::string_view s) {
  std::string out;
  // Only a starting size: U+0130 grows from two bytes to three, and U+1E9E shrinks from three to
  // two.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>((b >= 'A' && b <= 'Z') ? b + 0x20 : b));
      ++i;
      continue;
    }
    auto [cp, len] = code_point_at(s, i);
    if (cp == 0xFFFD && len == 1) {
      out.push_back(s[i]);  // keep a broken byte as it is
    } else if (cp == 0x130) {
      append_utf8(out, U'i');  // capital I with dot above lower-cases to i + combining dot
      append_utf8(out, 0x307);
    } else {
      append_utf8(out, lower_code_point(cp));
    }
    i += len;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto [cp, len] = code_point_at(s, i);
    if (cp == 0xFFFD && len == 1) return false;
    i += len;
  }
  return true;
}

std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b < 0xA0) {
      append_utf8(out, kCp1252High[b - 0x80]);
    } else {
      // From 0xA0 up, Windows-1252 and Unicode use the same numbers, so the byte is the code
      // point.
      append_utf8(out, b);
    }
  }
  return out;
}

}  // namespace dbc::text
