#pragma once
// RFC 3339 date-times in UTC at nanosecond resolution, as the pending cloud
// publication list and the cloud listings store them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace fenwyr_core::date {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// "YYYY-MM-DDTHH:MM:SS", then, only when the sub-second part is not zero, a
// point and 3, 6 or 9 digits (the fewest that hold it exactly), then "+00:00".
std::string format_rfc3339(UtcTime t);

// Date, a separator T, t or space, time with an optional fraction of any
// number of digits (beyond nanoseconds truncated), and an offset: Z, z, or a
// sign with "HH:MM". The instant is converted to UTC. Nothing when the text
// is not of that form or names an impossible date or time.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace fenwyr_core::date
