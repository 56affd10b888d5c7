#pragma once
// Calendar arithmetic for logger times: day numbers counted from 1899-12-30
// (what the trace exports write), adding seconds at millisecond resolution,
// and reading a local wall-clock time as UTC through the system time zone.

#include <chrono>

namespace fenwyr_core::date {

// A proleptic Gregorian date and time of day at nanosecond resolution with no
// time zone attached: whether it means local time or UTC is the caller's
// knowledge. Its range is that of a 64-bit nanosecond count (years 1677 to
// 2262), far around any logger time.
using DateTime = std::chrono::local_time<std::chrono::nanoseconds>;

// 1899-12-30 00:00:00, day number 0.
inline constexpr DateTime kOleEpoch =
    std::chrono::local_days{std::chrono::year{1899} / 12 / 30};

// Days since 1899-12-30 with the fraction: whole milliseconds, truncated
// toward zero (so also toward the epoch for earlier times), over 86,400,000.
double to_ole_days(DateTime t);

// The date-time of a day number, rounded to the nearest millisecond (a half
// millisecond away from the epoch). NaN gives the epoch; day numbers beyond
// the range of DateTime give its first or last instant.
DateTime from_ole_days(double days);

// t plus s seconds, through the day number: the result always lies on a
// whole millisecond.
DateTime add_seconds(DateTime t, double seconds);

// The UTC date-time of a local wall-clock time. A time that occurred twice
// gives the later instant; a skipped time is read with the offset in force
// three hours before it; if that fails too, t is returned as it is.
DateTime local_to_utc(DateTime t);

}  // namespace fenwyr_core::date
