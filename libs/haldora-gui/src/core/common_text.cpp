/*
 * Turns values into display text and reads values back from text or JSON fields. The functions
 * keep no state between calls. Text parsing reports bad input through an empty optional, while the
 * JSON readers write into the caller's target and error, so one error variable can serve a run of
 * field reads.
 */
#include "haldora/common/text.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "fenwyr_core/unicode.hpp"
#include "platform/time_zone.hpp"

namespace haldora::common {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whole seconds of a time: toward zero, NaN as 0, clamped to 64 bits.
std::int64_t whole_seconds(double time) {
  // Must come first: NaN fails both range checks below, and converting it to an integer is
  // undefined behaviour.
  if (std::isnan(time)) return 0;
  // 2^63 is the first double above the range; every double below it
  // converts exactly after truncation.
  if (time >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (time < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(time);
}

// The years std::chrono's calendar holds, as seconds since 1970.
constexpr std::int64_t kFirstCalendarSecond =
    std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year::min() / 1 / 1}}.time_since_epoch().count();
constexpr std::int64_t kLastCalendarSecond =
    std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year::max() / 12 / 31}}.time_since_epoch().count() +
    86399;

void append_local_clock(std::int64_t seconds, std::string& out) {
  // Clamped or far-off times add no clock at all, so such a log line begins with its two spaces.
  // The check also keeps the addition below from overflowing.
  if (seconds < kFirstCalendarSecond || seconds > kLastCalendarSecond) return;
  const std::chrono::sys_seconds utc{std::chrono::seconds{seconds}};
  const std::int64_t local = seconds + platform::time_zone::utc_offset_at(utc).count();
  // Seconds of the local day, also for times before 1970.
  const std::int64_t of_day = ((local % 86400) + 86400) % 86400;
  // For local = -1 the remainder is -1, which becomes 86399 and prints as 23:59:59.
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", of_day / 3600, of_day / 60 % 60, of_day % 60);
}

}  // namespace

void format_log_entry(const LogEntry& entry, std::string& out) {
  append_local_clock(whole_seconds(entry.time), out);
  out += "  ";
  out += entry.text;
  if (entry.count > 1) fmt::format_to(std::back_inserter(out), "  (\u00d7{})", entry.count);
}

std::string short_version(std::string_view version) {
  std::size_t dot = 0;
  for (std::size_t from = 0, dots = 0; dots < 3; ++dots, from = dot + 1) {
    dot = version.find('.', from);
    if (dot == std::string_view::npos) return std::string(version);
  }
  return std::string(version.substr(0, dot));
}

std::optional<std::uint32_t> parse_hex_u32(std::string_view text) {
  std::string_view digits = fenwyr_core::unicode::trim(text);
  if (digits.size() > 1 && (digits.starts_with("0x") || digits.starts_with("0X"))) digits.remove_prefix(2);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_hex_digit(c)) return std::nullopt;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so value stays under 2^36 and cannot wrap however long the text
    // is; leading zeros do no harm.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string format_decimal_trimmed(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 integer digits.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::string text(buffer, r.ptr);
  while (text.ends_with('0')) text.pop_back();
  while (text.ends_with('.')) text.pop_back();
  // A tiny negative value such as -0.0000001 prints as -0.000000 and is trimmed to -0.
  if (text == "-0") return "0";
  return text;
}

// Only the requested key is lowered, and only its ASCII letters, so the map must already hold its
// names in lower case. The result points into the map.
const nlohmann::json* get_key_ignore_case(const JsonKeyMap& map, std::string_view key) {
  std::string lowered(key);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto it = map.find(lowered);
  return it == map.end() ? nullptr : &it->second;
}

// A missing key changes neither target nor error. A wrong type, JSON null included, sets error and
// leaves target as it was; success does not clear an earlier error, and a later failure replaces
// it.
void json_text_field(std::optional<JsonFieldError>& error, const JsonKeyMap& map, std::string_view key,
                     std::string& target) {
  const nlohmann::json* value = get_key_ignore_case(map, key);
  if (value == nullptr) return;
  if (!value->is_string()) {
    error = JsonFieldError{JsonFieldError::Kind::NotText, std::string(key)};
    return;
  }
  target = value->get_ref<const std::string&>();
}

void json_u32_field(std::optional<JsonFieldError>& error, const JsonKeyMap& map, std::string_view key,
                    std::uint32_t& target) {
  const nlohmann::json* value = get_key_ignore_case(map, key);
  if (value == nullptr) return;
  // The parser keeps integers written without fraction or exponent as
  // integers; "5.0" and "5e0" arrive as floating-point numbers.
  std::optional<std::uint64_t> number;
  if (value->is_number_unsigned()) {
    number = value->get<std::uint64_t>();
  } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  if (!number || *number > 0xFFFFFFFFu) {
    error = JsonFieldError{JsonFieldError::Kind::NotUnsigned, std::string(key)};
    return;
  }
  target = static_cast<std::uint32_t>(*number);
}

}  // namespace haldora::common
