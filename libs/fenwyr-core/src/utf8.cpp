/*
 * Encodes code points as UTF-8, replaces broken sequences, and converts between UTF-8 and UTF-16.
 * The walks over UTF-8 advance by the length each decode reports, for broken input too, and both
 * repair and the way back from UTF-16 write their output through append.
 */
#include "fenwyr_core/utf8.hpp"

namespace fenwyr_core::utf8 {

// The range is not checked here, so callers must pass a valid code point. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string repair(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Well-formed runs are copied whole; only a broken sequence interrupts one.
  std::size_t run = 0;
  for (std::size_t i = skip_ascii(text, 0); i < text.size(); i = skip_ascii(text, i)) {
    const Decoded d = decode_at(text, i);
    if (!d.valid) {
      // Bytes from run up to i are well formed and not yet copied; they must go out before the
      // replacement to keep the order.
      out.append(text, run, i - run);
      append(out, kReplacement);
      run = i + d.length;
    }
    i += d.length;
  }
  out.append(text, run, text.size() - run);
  return out;
}

std::size_t utf16_units(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    n += d.code_point >= 0x10000 ? 2 : 1;
    i += d.length;
  }
  return n;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_utf16_unit(text, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::string from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append(out, kReplacement);
    } else {
      append(out, u);
    }
  }
  return out;
}

}  // namespace fenwyr_core::utf8
