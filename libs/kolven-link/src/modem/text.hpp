#pragma once
// Modem and logger bytes as text: broken UTF-8 sequences become U+FFFD.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fenwyr_core/utf8.hpp"

namespace kolven_link::modem::detail {

inline void append_lossy_utf8(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t i = 0; i < raw.size();) {
    const auto d = fenwyr_core::utf8::decode_at(raw, i);
    fenwyr_core::utf8::append(out, d.code_point);
    i += d.length;
  }
}

}  // namespace kolven_link::modem::detail
