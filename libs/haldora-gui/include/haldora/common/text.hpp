#pragma once
// Small text rules the panes share: a line of a pane's event log, the short
// form of a version, hexadecimal identifiers typed by the user, decimals
// without useless zeros, and the members of a JSON object read without
// regard to the letter case of their names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace haldora::common {

// One line of a pane's event log.
struct LogEntry {
  std::string text;
  double time = 0;         // seconds since 1970-01-01 00:00:00 UTC
  std::uint32_t count = 1;  // the same message so many times in a row
};

// Appends "HH:MM:SS  text", and "  (×n)" when count is above 1. The time is
// the whole seconds of `time` (toward zero; not a number counts as 0) in the
// local time zone; a time outside the calendar (years -32767 to 32767 in
// UTC) leaves the time part empty.
void format_log_entry(const LogEntry& entry, std::string& out);

// The first three "."-separated pieces: "2.0.0.945" gives "2.0.0".
std::string short_version(std::string_view version);

// A hexadecimal number typed by the user: white space around it is ignored,
// one "0x" or "0X" may lead, and what is left must be hexadecimal digits
// only (no sign) of a value up to 0xFFFFFFFF.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text);

// Six decimals, then trailing zeros and a trailing point removed; "-0"
// becomes "0". NaN and infinities are written "NaN", "inf" and "-inf".
std::string format_decimal_trimmed(double value);

// The members of one JSON object by their names with ASCII letters
// lower-cased.
using JsonKeyMap = std::unordered_map<std::string, nlohmann::json>;

// The member named `key` with its ASCII letters lower-cased; other
// characters must match exactly. Null when there is none.
const nlohmann::json* get_key_ignore_case(const JsonKeyMap& map, std::string_view key);

// A member of the wrong type, named by the key the importer asked for; the
// importer words the message.
struct JsonFieldError {
  enum class Kind : std::uint8_t {
    NotText,      // the member must be a JSON string
    NotUnsigned,  // the member must be an integer from 0 to 4294967295
  };
  Kind kind = Kind::NotText;
  std::string key;
  friend bool operator==(const JsonFieldError&, const JsonFieldError&) = default;
};

// Replaces `target` with the member when it is a string; an absent member
// changes nothing; any other type (null included) sets `error` and leaves
// the target as it was.
void json_text_field(std::optional<JsonFieldError>& error, const JsonKeyMap& map, std::string_view key,
                     std::string& target);

// The same for an unsigned 32-bit number: a JSON integer without fraction
// or exponent from 0 to 4294967295.
void json_u32_field(std::optional<JsonFieldError>& error, const JsonKeyMap& map, std::string_view key,
                    std::uint32_t& target);

}  // namespace haldora::common
