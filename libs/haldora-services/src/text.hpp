#pragma once
// Small text helpers shared by the service modules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace haldora_services::detail {

// The text without white space (ASCII and Unicode White_Space) at both ends.
std::string_view trim(std::string_view text);

// The bytes as UTF-8; a byte that starts no well-formed sequence becomes U+FFFD.
std::string valid_utf8(std::string_view bytes);

// A decimal number that fits 64 bits, one leading "+" accepted; nothing for
// an empty text, a lone sign or any other character.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

// True when every byte forms well-formed UTF-8.
bool is_utf8(std::string_view bytes);

}  // namespace haldora_services::detail
