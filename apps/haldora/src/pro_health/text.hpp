#pragma once
// The small text rules the Zoz health code reads the Zoz's output with:
// white space is the Unicode White_Space set (never the C library's idea of
// it, which depends on the locale), and numbers are whole texts with at most
// one leading "+" (a lone sign is no number).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace haldora::pro_health::text {

// The text without white space at both ends.
std::string_view trim(std::string_view text);

// The maximal runs of characters that are not white space, in order.
std::vector<std::string_view> words(std::string_view text);

// The first word, or an empty view when there is none.
std::string_view first_word(std::string_view text);

// A C0 control character or DEL (a TAB or line break among them).
bool has_control(std::string_view text);

std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);
// Decimal floating point with an optional sign, fraction and exponent, or
// the words for infinity and not-a-number in any letter case.
std::optional<double> parse_f64(std::string_view text);
std::optional<float> parse_f32(std::string_view text);

}  // namespace haldora::pro_health::text
