/*
 * Collects helpers for folder paths, hexadecimal text, text decoding, lenient number parsing and
 * size formatting. Decoding picks UTF-8 or UTF-16 from the byte order mark and replaces malformed
 * input with U+FFFD instead of failing. The hexadecimal and number parsers report bad input
 * through their return value, either as an error, an empty optional or the caller's fallback. One
 * UTF-8 sequence check serves both the decoder and the error texts, so the two agree on what
 * counts as a character.
 */
#include "fenwyr_core/common.hpp"
#include "fenwyr_core/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

namespace fenwyr_core::common {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Returns -1 for a character that is not a hexadecimal digit; callers must test for that before
// shifting the result.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_utf8(std::string& out, char32_t cp) { utf8::append(out, cp); }

// Length of the well-formed UTF-8 sequence at b[0..n), or 0 when the bytes
// there are not one. `valid_prefix` receives how many bytes form the
// longest start of a well-formed sequence (at least 1), which is what one
// U+FFFD replaces.
std::size_t utf8_sequence(const std::uint8_t* b, std::size_t n, std::size_t& valid_prefix) {
  // Needs n to be at least 1, since the first byte is read unchecked.
  const std::uint8_t c = b[0];
  valid_prefix = 1;
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so they fall through to the final branch together
  // with stray continuation bytes and F5 to FF.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // The narrowed second-byte range refuses overlong forms: E0 80 80 would otherwise be a
    // three-byte spelling of U+0000.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    // A sequence cut off by the end of the input fails here with valid_prefix already counting its
    // good bytes. For E2 82 41 the loop stops at 41 with a prefix of 2, so the decoder writes one
    // U+FFFD and then reads 'A' normally.
    if (i >= n) return 0;
    const std::uint8_t lo_i = i == 1 ? lo : 0x80;
    const std::uint8_t hi_i = i == 1 ? hi : 0xBF;
    if (b[i] < lo_i || b[i] > hi_i) return 0;
    valid_prefix = i + 1;
  }
  return len;
}

void decode_utf8(const std::uint8_t* b, std::size_t n, std::string& out) {
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    // Copy runs of plain ASCII at once.
    std::size_t j = i;
    while (j < n && b[j] < 0x80) ++j;
    out.append(reinterpret_cast<const char*>(b + i), j - i);
    i = j;
    if (i >= n) break;
    std::size_t prefix = 1;
    const std::size_t len = utf8_sequence(b + i, n - i, prefix);
    if (len > 0) {
      out.append(reinterpret_cast<const char*>(b + i), len);
      i += len;
    } else {
      out += kReplacement;
      // The prefix is at least 1, so the loop moves forward on malformed input too.
      i += prefix;
    }
  }
}

void decode_utf16(const std::uint8_t* b, std::size_t n, bool little_endian, std::string& out) {
  const std::size_t units = n / 2;  // a trailing odd byte is ignored
  auto unit = [&](std::size_t k) -> char32_t {
    const std::uint8_t x = b[2 * k], y = b[2 * k + 1];
    return little_endian ? static_cast<char32_t>(x | (y << 8)) : static_cast<char32_t>((x << 8) | y);
  };
  out.reserve(out.size() + units);
  for (std::size_t k = 0; k < units; ++k) {
    const char32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 < units) {
        const char32_t v = unit(k + 1);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
          // = 0x1F600. The extra ++k skips the low half, which would otherwise be decoded again as
          // a lone surrogate.
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          ++k;
          continue;
        }
      }
      out += kReplacement;  // the next unit, if any, is decoded on its own
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_utf8(out, u);
    }
  }
}

// The character that begins at text[index], for error texts: a whole UTF-8
// sequence when one starts there, else the byte's own value.
char32_t char_at(std::string_view text, std::size_t index) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(text.data()) + index;
  std::size_t prefix = 1;
  const std::size_t len = utf8_sequence(b, text.size() - index, prefix);
  if (len <= 1) return b[0];
  // The mask strips the length marker from the first byte. For E2 82 AC, len is 3 and the mask
  // 0x0F leaves 2; adding six bits from each of the other bytes gives 0x20AC.
  char32_t cp = b[0] & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (b[i] & 0x3F);
  return cp;
}

}  // namespace

AppFolders app_folders(std::string_view app_name, const platform::folders::KnownFolders& known) {
  return AppFolders{std::string(app_name), known.roaming_app_data(), known.local_app_data(),
                    known.program_data()};
}

AppFolders app_folders(std::string_view app_name) {
  return app_folders(app_name, platform::folders::system_folders());
}

std::filesystem::path app_subfolder(const std::filesystem::path& base, const AppFolders& folders,
                                    std::string_view subfolder) {
  // The app name and subfolder must be relative, because operator/ discards what is on its left
  // when the right side is an absolute path.
  return base / kMakerFolder / folders.app_name / subfolder;
}

std::filesystem::path ini_folder(const AppFolders& folders) {
  return app_subfolder(folders.local, folders, "Ini");
}

std::string bytes_to_hex(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string HexError::text() const {
  if (kind == Kind::OddLength) return "The hexadecimal text has an odd number of digits.";
  std::string ch;
  append_utf8(ch, character);
  return fmt::format("The hexadecimal text holds the invalid character '{}' at position {}.", ch, index);
}

std::expected<std::vector<std::uint8_t>, HexError> hex_to_bytes(std::string_view text) {
  // Refusing an odd length first lets the loop read digits in pairs without a further bounds
  // check.
  if (text.size() % 2 != 0) return std::unexpected(HexError{HexError::Kind::OddLength, 0, 0});
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(static_cast<unsigned char>(text[2 * i]));
    const int lo = hex_value(static_cast<unsigned char>(text[2 * i + 1]));
    if (hi < 0 || lo < 0) {
      // When both digits of a pair are bad, the first one is reported. For "0G" the position is 1;
      // it counts bytes from 0.
      const std::size_t at = hi < 0 ? 2 * i : 2 * i + 1;
      return std::unexpected(HexError{HexError::Kind::InvalidChar, char_at(text, at), at});
    }
    out[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  return out;
}

std::string decode_text(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* b = bytes.data();
  const std::size_t n = bytes.size();
  std::string out;
  // The byte order mark is skipped, not decoded, so it does not appear in the result. Bytes
  // without a mark are read as UTF-8.
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    decode_utf8(b + 3, n - 3, out);
  } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    decode_utf16(b + 2, n - 2, true, out);
  } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    decode_utf16(b + 2, n - 2, false, out);
  } else {
    decode_utf8(b, n, out);
  }
  return out;
}

std::optional<std::uint32_t> parse_hex_u32(std::string_view text) {
  // The prefix goes before the sign is looked at, and a bare "0x" leaves an empty text, which is
  // refused. A minus sign is refused as well, since it is no hexadecimal digit.
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  if (text[0] == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : text) {
    const int v = hex_value(static_cast<unsigned char>(c));
    if (v < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(v);
    // Testing after each digit keeps value from overflowing 64 bits however long the text is;
    // leading zeros do no harm.
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::int32_t parse_int_or(std::string_view text, std::int32_t fallback) {
  // Hexadecimal text fills all 32 bits, so "0xFFFFFFFF" gives -1 and not the fallback.
  if (text.find("0x") != std::string_view::npos) {
    const auto v = parse_hex_u32(text);
    return v ? static_cast<std::int32_t>(*v) : fallback;
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return fallback;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    // The limit lets 2147483648 through because it is valid after a minus sign; the range check
    // after negation refuses the positive one. Stopping here also prevents overflow on long digit
    // strings.
    if (value > std::int64_t{1} << 31) return fallback;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return fallback;
  return static_cast<std::int32_t>(value);
}

std::uint32_t parse_u32_or(std::string_view text, std::uint32_t fallback) {
  // A refused text gives parse_int_or's fallback; two fallbacks tell it
  // apart from a text that reads as 0.
  const std::int32_t value = parse_int_or(text, 0);
  // A text that reads as 0 gives 0 with either fallback, while a refused one gives 0 and then 1.
  // Negative decimals wrap, so "-1" becomes 4294967295; decimals above 2147483647 get the
  // fallback.
  if (value == 0 && parse_int_or(text, 1) != 0) return fallback;
  return static_cast<std::uint32_t>(value);
}

std::string format_size(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB"};
  // Two decimals, to nearest from the exact binary value with ties to even.
  auto two_decimals = [](double v, char* buf, std::size_t size) -> std::string_view {
    const auto r = std::to_chars(buf, buf + size, v, std::chars_format::fixed, 2);
    return {buf, static_cast<std::size_t>(r.ptr - buf)};
  };

  char buf[400];
  double x = static_cast<double>(bytes);
  int unit = 0;
  // Units change at a printed 1000 but divide by 1024, so 1000 bytes print as "0.98 KB". Three
  // steps end at GB, the last unit, where larger sizes just keep growing.
  for (int step = 0; step < 3; ++step) {
    // The printed value decides, so 999.999 (printed 1000.00) moves up too.
    const std::string_view printed = two_decimals(x, buf, sizeof buf);
    double shown = x;
    std::from_chars(printed.data(), printed.data() + printed.size(), shown);
    if (shown < 1000.0) break;
    x /= 1024.0;
    ++unit;
  }

  const std::string_view printed = two_decimals(x, buf, sizeof buf);
  const std::size_t point = printed.find('.');
  const std::string_view whole = printed.substr(0, point);
  std::string out;
  out.reserve(printed.size() + printed.size() / 3 + 4);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes wherever a multiple of three digits remains: "5120" has three left after the 5
    // and becomes "5,120". Only GB values can reach four digits.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  out += printed.substr(point);
  out += ' ';
  out += kUnits[unit];
  return out;
}

// Only the letters A to Z are folded, independent of locale; other bytes, including those of
// multi-byte UTF-8 characters, must match exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace fenwyr_core::common
