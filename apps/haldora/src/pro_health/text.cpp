/*
 * Turns raw text into trimmed views, words and numbers. Trimming and splitting hand back views
 * into the caller's buffer, so that buffer has to outlive the result. The parsers share the
 * templates in the unnamed namespace, which settle the sign first and leave the digits to
 * std::from_chars. A number counts only when the conversion reaches the end of the text, and
 * failure comes back as an empty optional.
 */
#include "pro_health/text.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

namespace haldora::pro_health::text {

namespace {

// Drops one leading "+"; a sign must be followed by something that is not
// another sign.
std::optional<std::string_view> unsigned_body(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  return text;
}

template <class T>
std::optional<T> whole_integer(std::string_view text) {
  // from_chars stops at the first character it can't use without calling that an error, so the end
  // pointer is checked too: "12" gives 12, while "12a", " 12" and a value too large for T give
  // nothing.
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <class T>
std::optional<T> signed_integer(std::string_view text) {
  // from_chars takes a leading minus but no plus, so only the plus is handled here. Going through
  // unsigned_body refuses "+-5", which would otherwise lose its plus and be read as -5.
  if (!text.empty() && text.front() == '+') {
    const auto body = unsigned_body(text);
    if (!body) return std::nullopt;
    return whole_integer<T>(*body);
  }
  return whole_integer<T>(text);
}

template <class T>
std::optional<T> unsigned_integer(std::string_view text) {
  const auto body = unsigned_body(text);
  if (!body) return std::nullopt;
  return whole_integer<T>(*body);
}

template <class T>
std::optional<T> floating(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view trim(std::string_view text) { return fenwyr_core::unicode::trim(text); }

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const auto d = fenwyr_core::utf8::decode_at(text, i);
    // A malformed sequence counts as part of a word, so broken UTF-8 never acts as a separator.
    const bool space = d.valid && fenwyr_core::unicode::is_white_space(d.code_point);
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += d.length;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string_view first_word(std::string_view text) {
  const auto all = words(text);
  return all.empty() ? std::string_view{} : all.front();
}

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    // Where char is signed, the bytes of multi-byte UTF-8 characters are negative and would pass
    // for control characters without this cast.
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

std::optional<std::uint64_t> parse_u64(std::string_view text) { return unsigned_integer<std::uint64_t>(text); }
std::optional<std::uint32_t> parse_u32(std::string_view text) { return unsigned_integer<std::uint32_t>(text); }
std::optional<std::int64_t> parse_i64(std::string_view text) { return signed_integer<std::int64_t>(text); }
std::optional<std::int32_t> parse_i32(std::string_view text) { return signed_integer<std::int32_t>(text); }
std::optional<double> parse_f64(std::string_view text) { return floating<double>(text); }
std::optional<float> parse_f32(std::string_view text) { return floating<float>(text); }

}  // namespace haldora::pro_health::text
