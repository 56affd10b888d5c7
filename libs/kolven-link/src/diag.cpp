#include "kolven_link/diag.hpp"

#include "fenwyr_core/utf8.hpp"

namespace kolven_link::diag {

std::string card_name(const CardInfo& card) {
  std::string name;
  for (const std::uint8_t b : card.product_name) {
    if (b != 0) fenwyr_core::utf8::append(name, b);
  }
  if (name == "IS016") return "EMMC";
  const auto is_space = [](char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0;
  };
  // Trim by code point: a Latin-1 0x85 or 0xA0 is white space as well.
  std::size_t begin = 0;
  std::size_t end = name.size();
  while (begin < end) {
    const auto d = fenwyr_core::utf8::decode_at(name, begin);
    if (!is_space(d.code_point)) break;
    begin += d.length;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;
    if (!is_space(fenwyr_core::utf8::decode_at(name, start).code_point)) break;
    end = start;
  }
  return name.substr(begin, end - begin);
}

}  // namespace kolven_link::diag
