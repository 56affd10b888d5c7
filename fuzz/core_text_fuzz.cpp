// The text helpers read user files and typed identifiers: any bytes must give
// a result (well-formed UTF-8 from decode_text), never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fenwyr_core/common.hpp"

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace c = fenwyr_core::common;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!valid_utf8(c::decode_text(std::span(data, size)))) std::abort();
  if (auto bytes = c::hex_to_bytes(text); bytes && c::bytes_to_hex(*bytes).size() != size) std::abort();
  (void)c::parse_hex_u32(text);
  (void)c::parse_int_or(text, 7);
  return 0;
}
