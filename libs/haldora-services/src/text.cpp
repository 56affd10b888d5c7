#include "text.hpp"

#include <charconv>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

namespace haldora_services::detail {

std::string_view trim(std::string_view text) { return fenwyr_core::unicode::trim(text); }

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto d = fenwyr_core::utf8::decode_at(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      fenwyr_core::utf8::append(out, fenwyr_core::utf8::kReplacement);
    }
    i += d.length;
  }
  return out;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto d = fenwyr_core::utf8::decode_at(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

}  // namespace haldora_services::detail
