#include "haldora_cli/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include <fmt/format.h>

#include "fenwyr_core/utf8.hpp"

namespace haldora_cli::text {
namespace {

// Decodes one UTF-8 sequence at `i`; none for an invalid or overlong one.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + n >= s.size()) return std::nullopt;
  for (std::size_t k = 1; k <= n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += n + 1;
  return cp;
}

void encode(char32_t cp, std::string& out) {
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

// The case tables come from the C library's UTF-8 locale, opened once and
// used explicitly, so the process locale (and the user's) plays no part.
locale_t utf8_locale() {
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) {
      l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    }
    return l;
  }();
  return loc;
}

char32_t map_case(char32_t cp, bool upper) {
  if (cp < 0x80) {
    if (upper && cp >= 'a' && cp <= 'z') return cp - 32;
    if (!upper && cp >= 'A' && cp <= 'Z') return cp + 32;
    return cp;
  }
  locale_t loc = utf8_locale();
  if (loc == static_cast<locale_t>(nullptr)) return cp;
  const wint_t w = static_cast<wint_t>(cp);
  const wint_t r = upper ? ::towupper_l(w, loc) : ::towlower_l(w, loc);
  return static_cast<char32_t>(r);
}

std::string map_text(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    if (auto cp = decode(text, i)) {
      encode(map_case(*cp, upper), out);
    } else {
      out += text[at];
      i = at + 1;
    }
  }
  return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_text(text, true); }
std::string to_lower(std::string_view text) { return map_text(text, false); }

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!decode(text, i)) return false;
  }
  return true;
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    if (!decode(text, i)) i = at + 1;
    ++n;
  }
  return n;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    if (decode(text, i)) {
      out.append(text.substr(at, i - at));
    } else {
      out += "\xEF\xBF\xBD";
      i = at + 1;
    }
  }
  return out;
}

std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  auto ext = extension_of(path);
  if (!ext) return std::nullopt;
  return to_lower(*ext);
}

std::string file_name_text(const std::filesystem::path& path) {
  const auto name = path.filename();
  if (name.empty()) return path_text(path);
  return visible(lossy_utf8(name.string()));
}

std::string path_text(const std::filesystem::path& path) { return visible(lossy_utf8(path.string())); }

std::string file_stem_text(const std::filesystem::path& path) {
  if (path.filename().empty()) return {};
  return lossy_utf8(path.stem().string());
}

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = fenwyr_core::utf8::decode_at(text, i);
    const char32_t c = d.code_point;
    if (d.valid && (c < 0x20 || (c >= 0x7f && c <= 0x9f))) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

}  // namespace haldora_cli::text
