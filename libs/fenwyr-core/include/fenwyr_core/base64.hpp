#pragma once
// Base64 with the standard alphabet of RFC 4648 and "=" fill.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fenwyr_core::base64 {

// Always a multiple of 4 characters, no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);

// Strict decoding: the length must be a multiple of 4, every character from
// the alphabet, "=" only as the one or two fill characters at the end. Low
// bits of the last character beyond the data are ignored. Nothing on any
// other input (white space included: callers remove what they allow).
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace fenwyr_core::base64
