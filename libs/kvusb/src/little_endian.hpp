#pragma once
// Little-endian fields of logger frames, read at fixed offsets of a reply
// (callers check the length first) and appended to a request.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvusb::detail {

inline std::uint64_t le_at(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}
inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(le_at(b, at, 2));
}
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(le_at(b, at, 4));
}

inline void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace kvusb::detail
