#include "text.hpp"

#include <charconv>

#include "fenwyr_core/utf8.hpp"

namespace haldora_services::detail {

namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length in bytes of the character that ends at `end` (exclusive).
std::size_t last_char_length(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto d = fenwyr_core::utf8::decode_at(text, start);
  return d.valid && start + d.length == end ? d.length : 1;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = fenwyr_core::utf8::decode_at(text, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t len = last_char_length(text, end);
    const auto d = fenwyr_core::utf8::decode_at(text, end - len);
    if (!d.valid || !is_white_space(d.code_point)) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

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
