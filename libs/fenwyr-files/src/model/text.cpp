#include "fenwyr_files/text.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

namespace fenwyr_files::text {
namespace {

struct Weight {
  std::uint32_t key;
  std::uint8_t upper;
};

std::vector<Weight> weights(std::string_view s) {
  std::vector<Weight> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = fenwyr_core::utf8::decode_at(s, i);
    i += d.length;
    const char32_t c = d.code_point;
    if (c == U'\'' || c == U'-') continue;
    if (c >= U'0' && c <= U'9') {
      out.push_back({0x200 + static_cast<std::uint32_t>(c), 0});
    } else if (c >= U'a' && c <= U'z') {
      out.push_back({0x300 + static_cast<std::uint32_t>(c), 0});
    } else if (c >= U'A' && c <= U'Z') {
      out.push_back({0x300 + static_cast<std::uint32_t>(c - U'A' + U'a'), 1});
    } else if (c < 0x80) {
      out.push_back({static_cast<std::uint32_t>(c), 0});
    } else {
      const bool upper = c >= 0xC0 && fenwyr_core::unicode::is_upper(c);
      out.push_back({0x400 + static_cast<std::uint32_t>(fenwyr_core::unicode::simple_lower(c)),
                     static_cast<std::uint8_t>(upper ? 1 : 0)});
    }
  }
  return out;
}

template <class T, class Project>
std::strong_ordering compare_seq(const std::vector<T>& a, const std::vector<T>& b, Project p) {
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                [&](const T& x, const T& y) { return p(x) <=> p(y); });
}

}  // namespace

std::strong_ordering compare_word_order(std::string_view a, std::string_view b) {
  const auto wa = weights(a);
  const auto wb = weights(b);
  if (auto c = compare_seq(wa, wb, [](const Weight& w) { return w.key; }); c != 0) return c;
  if (auto c = compare_seq(wa, wb, [](const Weight& w) { return w.upper; }); c != 0) return c;
  const auto ua = std::string_view(a);
  const auto ub = std::string_view(b);
  return std::lexicographical_compare_three_way(
      ua.begin(), ua.end(), ub.begin(), ub.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) <=> static_cast<unsigned char>(y); });
}

}  // namespace fenwyr_files::text
