#pragma once
// Number helpers shared by the XCP and CCP connection builders.
#include <cstdint>
#include <optional>
#include <string_view>

namespace a2l::import::tree {

// The value when it parses and lies in 0 .. 2^32 - 1 ("fits 32 bits").
std::optional<std::uint32_t> value_u32(std::optional<std::string_view> text);
// That value, or 0 when the text is absent or does not fit.
std::uint32_t value32(std::optional<std::string_view> text);
// The code of one of the ten time-unit names, ASCII case ignored.
std::optional<std::uint8_t> time_unit_name(std::string_view text);
// count * 10^power, none when it does not fit 64 bits.
std::optional<std::uint64_t> checked_pow10_times(std::uint64_t count, unsigned power);

}  // namespace a2l::import::tree

#include <span>
#include <vector>

namespace a2l::import::tree {

// Value n (from 1) of a token list; none when the list is shorter.
inline std::optional<std::string_view> value_at(std::span<const std::string_view> toks, std::size_t n) {
  if (n == 0 || n > toks.size()) return std::nullopt;
  return toks[n - 1];
}

// The token after the first token equal to `keyword` (ASCII case ignored);
// none when the keyword is missing or is the last token.
std::optional<std::string_view> keyword_value(std::span<const std::string_view> toks, std::string_view keyword);

}  // namespace a2l::import::tree
