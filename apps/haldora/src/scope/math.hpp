#pragma once
// Time texts of the scope's axes and read-outs: the unit a visible span is
// written in, when a span far from the log start is written as a clock, the
// text of one tick, and a time value as seconds or as the calendar moment
// of the log start plus that value. Pure functions, no toolkit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zvd/reader.hpp"

namespace haldora::scope {

struct TimeUnit {
  std::string_view name;  // shown (translated) in the axis title
  double length = 1.0;    // seconds
};

// Smallest first. A span takes the largest unit of at most half its length.
inline constexpr std::array<TimeUnit, 9> TIME_UNITS = {{
    {"microseconds", 0.000001},
    {"milliseconds", 0.001},
    {"seconds", 1.0},
    {"minutes", 60.0},
    {"hours", 3600.0},
    {"days", 86400.0},
    {"weeks", 604800.0},
    {"months", 2629746.0},
    {"years", 31556952.0},
}};

// The unit of a visible span |b - a|: microseconds below 2 us or for a span
// that is not a number.
const TimeUnit& time_unit_for(double a, double b);

enum class ClockKind : std::uint8_t { None, MinutesSeconds, HoursMinutesSeconds, DaysClock };

// Whether [a, b] in `unit` is written as a clock, and which: only far from
// the log start (at least 60 s, and at least 1000 units), and never in days
// or longer units.
ClockKind clock_kind(double a, double b, const TimeUnit& unit);

// "Time (seconds)", or "Time (h:mm:ss)" and the like in clock style; the
// unit name is translated.
std::string time_unit_name(std::string_view title, double a, double b);

}  // namespace haldora::scope

namespace haldora::scope::math {

// The text of the tick `v` of step `s` on the visible range [a, b]: a number
// in the span's unit, or a clock ("-1:00.25", "1:02:05.5", "0d 01:02:05.5").
std::string time_ticks(double v, double a, double b, double s);

// A time value: seconds with 3 to 9 decimals after the range width, or in
// date-time mode the calendar moment start + v ("%Y-%m-%d %H:%M:%S" for a
// range of 5 s or more, else the clock with 1 to 6 fraction digits); a
// moment outside the years 1 to 9999 is written as v with 3 decimals.
std::string format_time_value(double v, bool date_time, zvd::reader::LocalDateTime start, double width);

// A calendar date from days since 1970-01-01, and back (proleptic
// Gregorian, any year).
struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
};
CivilDate civil_from_days(std::int64_t days);
std::int64_t days_from_civil(CivilDate date);

// The nearest integer (halves away from zero), saturated to the 64-bit
// range; 0 for a value that is not a number.
std::int64_t saturating_round(double v);
// The same towards minus or plus infinity.
std::int64_t saturating_floor(double v);
std::int64_t saturating_ceil(double v);

}  // namespace haldora::scope::math
