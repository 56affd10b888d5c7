/*
 * Turns times in seconds into text whose precision follows the visible range. A tick first gets
 * the unit of the range, then a test of how far the range lies from zero decides between a plain
 * number in that unit and a clock. The axis title takes the same two steps, so title and ticks
 * agree as long as both get the same a and b. Date-time values go through 128-bit nanoseconds to a
 * calendar date instead. Nothing is kept between calls.
 */
#include "scope/math.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "haldora/i18n.hpp"

namespace haldora::scope {

const TimeUnit& time_unit_for(double a, double b) {
  const double span = std::fabs(b - a);
  const TimeUnit* chosen = &TIME_UNITS.front();
  if (!(span >= 0.000002)) return *chosen;  // also a span that is not a number
  // The lengths ascend, so the last match wins: 90 s stays in seconds because two minutes do not
  // fit, while 120 s gives minutes.
  for (const TimeUnit& unit : TIME_UNITS) {
    if (unit.length * 2.0 <= span) chosen = &unit;
  }
  return *chosen;
}

ClockKind clock_kind(double a, double b, const TimeUnit& unit) {
  // A side that is not a number is left out; fmax does that.
  const double m = std::fmax(std::fabs(a), std::fabs(b));
  // For [5000, 5010] the unit is seconds and 5010 units pass the limit, so the ticks read h:mm:ss.
  // For [5000, 5200] the unit is minutes, 5200 / 60 is about 87, and the ticks stay plain numbers.
  if (!std::isfinite(m) || m < 60.0 || !(unit.length < 86400.0) || m / unit.length < 1000.0) return ClockKind::None;
  if (m >= 86400.0) return ClockKind::DaysClock;
  if (m >= 3600.0) return ClockKind::HoursMinutesSeconds;
  return ClockKind::MinutesSeconds;
}

std::string time_unit_name(std::string_view title, double a, double b) {
  const TimeUnit& unit = time_unit_for(a, b);
  switch (clock_kind(a, b, unit)) {
    case ClockKind::MinutesSeconds:
      return fmt::format("{} (m:ss)", title);
    case ClockKind::HoursMinutesSeconds:
      return fmt::format("{} (h:mm:ss)", title);
    case ClockKind::DaysClock:
      return fmt::format("{} (d hh:mm:ss)", title);
    case ClockKind::None:
      break;
  }
  return fmt::format("{} ({})", title, i18n::tr(unit.name));
}

}  // namespace haldora::scope

namespace haldora::scope::math {

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

constexpr std::int64_t kMinYear = 1;
constexpr std::int64_t kMaxYear = 9999;
constexpr std::int64_t kNanosPerDay = 86'400'000'000'000;

std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  // Casting a double outside the 64-bit range is undefined behaviour, so both ends are caught
  // first. The lower test is strict because -2^63 itself fits.
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (v < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Decimals of ceil(-log10 x) clamped to [lo, hi]; `fallback` when x is not
// positive and finite.
int decimals_for(double x, int lo, int hi, int fallback) {
  if (!(x > 0.0) || !std::isfinite(x)) return fallback;
  // A step of 0.05 has -log10 of about 1.3 and gets 2 decimals; a step of 20 comes out negative
  // and is raised to lo.
  return static_cast<int>(std::clamp<std::int64_t>(saturating_ceil(-std::log10(x)), lo, hi));
}

std::string digits_of(UInt128 v) {
  // A 128-bit number has at most 39 digits. They are written from the end backwards, and the do
  // loop still yields one digit for zero.
  char buffer[48];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(p, end);
}

std::string two_digits(UInt128 v) { return fmt::format("{:02}", static_cast<unsigned>(v)); }

// Rounds once, before the split into fields, so a carry reaches the minutes: 59.96 at one decimal
// is 600 tenths and reads 1:00.0, not 0:60.0. For v = 3725.5 and s = 0.5, r is 1, n is 37255,
// whole is 3725 and fraction is 5, which gives 1:02:05.5.
std::string clock_text(double v, double s, ClockKind kind) {
  const int r = decimals_for(s, 0, 9, 0);
  UInt128 scale = 1;
  for (int i = 0; i < r; ++i) scale *= 10;
  // N = |v| x 10^r to the nearest integer, halves away from zero, saturated
  // to the 128-bit range.
  const double scaled = std::round(std::fabs(v) * static_cast<double>(scale));
  constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
  const UInt128 n = std::isnan(scaled) ? 0 : scaled >= kLimit ? (UInt128{1} << 127) - 1
                                                              : static_cast<UInt128>(scaled);
  const UInt128 whole = n / scale;
  const UInt128 fraction = n % scale;
  // A negative value that rounds to zero loses its sign.
  const std::string_view sign = v < 0.0 && n != 0 ? "-" : "";
  std::string seconds = two_digits(whole % 60);
  if (r > 0) seconds = fmt::format("{}.{:0>{}}", seconds, digits_of(fraction), r);
  switch (kind) {
    case ClockKind::MinutesSeconds:
      return fmt::format("{}{}:{}", sign, digits_of(whole / 60), seconds);
    case ClockKind::HoursMinutesSeconds:
      return fmt::format("{}{}:{}:{}", sign, digits_of(whole / 3600), two_digits(whole / 60 % 60), seconds);
    case ClockKind::DaysClock:
    case ClockKind::None:
      break;
  }
  return fmt::format("{}{}d {}:{}:{}", sign, digits_of(whole / 86400), two_digits(whole / 3600 % 24),
                     two_digits(whole / 60 % 60), seconds);
}

// Integer division truncates towards zero, which would put a moment just before 1970 on day 0 with
// a negative time of day. Rounding down gives day -1 and a remainder within the day.
Int128 floor_div(Int128 a, Int128 b) {
  Int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::int64_t saturating_round(double v) { return saturate(std::round(v)); }
std::int64_t saturating_floor(double v) { return saturate(std::floor(v)); }
std::int64_t saturating_ceil(double v) { return saturate(std::ceil(v)); }

CivilDate civil_from_days(std::int64_t days) {
  // Days counted in 400-year eras from 0000-03-01, so that the leap day is
  // the last day of each year.
  const std::int64_t z = days + 719468;
  // The shift by 146096 makes the truncating division round down for negative z, which keeps doe
  // in its range.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;                                  // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // [0, 365]
  // Months count from March as 0, and each run of five holds 153 days. Day 0 arrives here with doy
  // 306, so mp is 10, which is January 1, and the year moves up by one to 1970.
  const std::int64_t mp = (5 * doy + 2) / 153;                                // [0, 11]
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t days_from_civil(CivilDate date) {
  // January and February belong to the year that began the previous March, the same shift
  // civil_from_days undoes at its end.
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = date.month;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string time_ticks(double v, double a, double b, double s) {
  const TimeUnit& unit = time_unit_for(a, b);
  const ClockKind kind = clock_kind(a, b, unit);
  if (kind != ClockKind::None) return clock_text(v, s, kind);
  // Step and value are scaled alike, so the decimals suit the printed unit: in minutes a step of
  // 30 s is 0.5 and gets one decimal, and 90 s reads 1.5.
  const double d = s / unit.length;
  double w = v / unit.length;
  // A tick at zero never reads as a tiny negative number.
  if (std::fabs(w) < d * 0.000001) w = 0.0;
  return fmt::format("{:.{}f}", w, decimals_for(d, 0, 9, 0));
}

std::string format_time_value(double v, bool date_time, zvd::reader::LocalDateTime start, double width) {
  const double c = width / 5.0;
  if (!date_time) return fmt::format("{:.{}f}", v, decimals_for(c, 3, 9, 3));
  const auto plain = [&] { return fmt::format("{:.3f}", v); };
  if (!std::isfinite(v)) return plain();
  const std::int64_t micros = saturating_round(v * 1'000'000.0);
  // The microseconds may already fill 64 bits, so the product with 1000 and the sum need the wider
  // type.
  const Int128 nanos = static_cast<Int128>(start.time_since_epoch().count()) + static_cast<Int128>(micros) * 1000;
  const Int128 day = floor_div(nanos, kNanosPerDay);
  const auto of_day = static_cast<std::int64_t>(nanos - day * kNanosPerDay);
  const CivilDate date = civil_from_days(static_cast<std::int64_t>(day));
  if (date.year < kMinYear || date.year > kMaxYear) return plain();
  const std::int64_t second = of_day / 1'000'000'000;
  const std::int64_t nano = of_day % 1'000'000'000;
  const std::string clock =
      fmt::format("{:02}:{:02}:{:02}", second / 3600, second / 60 % 60, second % 60);
  if (c >= 1.0) return fmt::format("{:04}-{:02}-{:02} {}", date.year, date.month, date.day, clock);
  const int digits = std::max(decimals_for(c, 0, 6, 1), 1);
  // The fraction cut after the sixth digit, never carried.
  const std::string fraction = fmt::format(".{:06}", nano / 1000);
  // The extra character is the decimal point. A width of 0.2 makes c 0.04 and digits 2, so .987654
  // is cut to .98.
  return clock + fraction.substr(0, static_cast<std::size_t>(digits) + 1);
}

}  // namespace haldora::scope::math
