/*
 * Turns channel stores and times into the text that goes into a file: joined headings, fixed-width
 * dates and numbers with another decimal separator. A time is split by flooring division into a
 * calendar day, a second of the day and a rest, and the digits are appended straight to the
 * caller's string. Sample times are offsets in seconds from a start; adding one gives an IoError
 * when the result leaves the allowed range. No state is kept between calls.
 */
#include "fenwyr_files/data/writers.hpp"

#include "fenwyr_files/export/selection.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <cmath>
#include <cstdint>

namespace fenwyr_files::data::writers {
namespace {

using namespace std::chrono;

__extension__ typedef __int128 Int128;

IoError out_of_range() { return IoError::invalid_data("sample time outside the calendar range"); }

// C++ division cuts toward zero, which would put instants before 1970 on the wrong second or day.
// Stepping the quotient down keeps the remainder in 0..b-1 for a positive b: floor_div(-1, 86'400)
// is -1, which leaves second 86'399.
template <class Int>
Int floor_div(Int a, Int b) {
  Int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Digits are made from the lowest up, padded with zeros and copied out in reverse. A negative
// value is written as 0. The width is a minimum, so longer numbers keep their digits, and it must
// not exceed the 24 characters of buf.
void append_digits(std::string& out, std::int64_t v, int width) {
  char buf[24];
  int n = 0;
  std::uint64_t u = v < 0 ? 0 : static_cast<std::uint64_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n < width) buf[n++] = '0';
  while (n > 0) out.push_back(buf[--n]);
}

struct Civil {
  int year;
  unsigned month, day;
  std::int64_t sod;  // second of the day
  std::int64_t ns;   // nanoseconds of the second
};

// For -1 ns the second and the day are both -1, which gives 1969-12-31, sod 86'399 and ns
// 999'999'999; sod and ns are not negative for any input.
Civil civil_of(DateTime t) {
  const std::int64_t ns = t.time_since_epoch().count();
  const std::int64_t secs = floor_div<std::int64_t>(ns, 1'000'000'000);
  const std::int64_t days = floor_div<std::int64_t>(secs, 86'400);
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()), secs - days * 86'400, ns - secs * 1'000'000'000};
}

void append_hms(std::string& out, std::int64_t sod) {
  append_digits(out, sod / 3600, 2);
  out.push_back(':');
  append_digits(out, sod / 60 % 60, 2);
  out.push_back(':');
  append_digits(out, sod % 60, 2);
}

// Days since 1970-01-01 of years 1 and 9999's last day: the range of a
// four-digit year.
constexpr std::int64_t kFirstDay = sys_days{year{1} / 1 / 1}.time_since_epoch().count();
constexpr std::int64_t kLastDay = sys_days{year{9999} / 12 / 31}.time_since_epoch().count();

// OLE day numbers that stay two days inside the range of DateTime, so that
// a later UTC conversion cannot overflow either.
constexpr double kOleMin = -81'180.0;
constexpr double kOleMax = 132'318.0;

}  // namespace

// Surrogates and values past 0x10FFFF have no UTF-8 form and become U+FFFD, so the result is not
// empty for any input. U+20AC takes the three-byte branch: E2 82 AC.
std::string utf8_of(char32_t c) {
  std::string s;
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s = "\xEF\xBF\xBD";
  }
  return s;
}

std::string single_line(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

namespace {
// A flag decides on the separator because i is a channel index, not a position; skipped indexes
// leave the flag alone, so no stray separator appears.
template <class Field>
std::string join_channels(const ChannelStore& store, std::string_view separator, Field field) {
  std::string out;
  bool first = true;
  for (std::size_t i : row_order(store)) {
    if (i >= store.channels.size()) continue;
    if (!first) out.append(separator);
    first = false;
    out.append(field(store.channels[i]));
  }
  return out;
}
}  // namespace

// Names follow the row order and skip the same indexes as join_channels, so entry n of the joined
// names and of the joined units belongs to the same channel.
std::vector<std::string> unique_names(const ChannelStore& store) {
  export_::UniqueNames names;
  std::vector<std::string> out;
  for (const std::size_t index : row_order(store)) {
    // A row order that names a missing channel is refused by start_reading;
    // here it simply gets no name.
    if (index >= store.channels.size()) continue;
    out.push_back(export_::insert_unique_name(store.channels[index].name, names));
  }
  return out;
}

std::string join_names(const ChannelStore& store, std::string_view separator) {
  std::string out;
  const std::vector<std::string> names = unique_names(store);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(names[i]);
  }
  return out;
}

std::string join_units(const ChannelStore& store, std::string_view separator) {
  return join_channels(store, separator, [](const StoreChannel& c) -> const std::string& { return c.unit; });
}

// The sum and the range check come before the first append, so an error leaves out unchanged. A
// NaN offset counts as zero and gives the start time itself.
std::expected<void, IoError> append_sample_time(std::string& out, DateTime start, double seconds) {
  // Microseconds, halves away from zero, saturated to 64 bits.
  std::int64_t count = 0;
  if (!std::isnan(seconds)) {
    const double us = std::round(seconds * 1'000'000.0);
    // 2^63 is exact as a double, INT64_MAX is not. Casting a value at or past it is undefined, so
    // infinities are saturated here and then fail the day check.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (us >= kTwo63) {
      count = INT64_MAX;
    } else if (us <= -kTwo63) {
      count = INT64_MIN;
    } else {
      count = static_cast<std::int64_t>(us);
    }
  }
  const std::int64_t start_ns = start.time_since_epoch().count();
  const std::int64_t start_sec = floor_div<std::int64_t>(start_ns, 1'000'000'000);
  const std::int64_t start_sub = start_ns - start_sec * 1'000'000'000;
  // The saturated count plus the start can pass 64 bits, hence the 128-bit sum.
  const Int128 total_us = Int128{start_sec} * 1'000'000 + count + start_sub / 1'000;

  Int128 secs = floor_div<Int128>(total_us, 1'000'000);
  const auto micros = static_cast<std::int64_t>(total_us - secs * 1'000'000);
  // Halves go up and can carry: 999'996 us gives 100'000 units, which becomes the next second with
  // fraction 0. The day is computed after the carry, so rounding over midnight also moves the
  // date.
  std::int64_t fraction = (micros + 5) / 10;  // units of 10 us
  if (fraction >= 100'000) {
    secs += 1;
    fraction -= 100'000;
  }
  const Int128 days = floor_div<Int128>(secs, 86'400);
  if (days < kFirstDay || days > kLastDay) return std::unexpected(out_of_range());
  const auto sod = static_cast<std::int64_t>(secs - days * 86'400);
  const year_month_day ymd{sys_days{std::chrono::days{static_cast<std::int64_t>(days)}}};

  append_digits(out, static_cast<unsigned>(ymd.day()), 2);
  out.push_back('/');
  append_digits(out, static_cast<unsigned>(ymd.month()), 2);
  out.push_back('/');
  append_digits(out, static_cast<int>(ymd.year()), 4);
  out.push_back(' ');
  append_hms(out, sod);
  out.push_back('.');
  append_digits(out, fraction, 5);
  return {};
}

std::expected<std::string, IoError> format_sample_time(DateTime start, double seconds) {
  std::string out;
  if (auto r = append_sample_time(out, start, seconds); !r) return std::unexpected(r.error());
  return out;
}

std::expected<DateTime, IoError> add_seconds_checked(DateTime start, double seconds) {
  const double days = fenwyr_core::date::to_ole_days(start) + seconds / 86'400.0;
  // The negated test also refuses NaN, which fails both comparisons. add_seconds is reached just
  // for sums inside the bounds.
  if (!(days > kOleMin && days < kOleMax)) return std::unexpected(out_of_range());
  return fenwyr_core::date::add_seconds(start, seconds);
}

std::string replace_decimal_point(std::string_view text, char32_t separator) {
  std::string s(text);
  replace_decimal_point_from(s, 0, separator);
  return s;
}

// Every point from `from` on is replaced, not just the first; the bytes before it stay as they
// are, and a `from` past the end changes nothing.
void replace_decimal_point_from(std::string& text, std::size_t from, char32_t separator) {
  if (separator == U'.') return;
  if (separator < 0x80) {
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i] == '.') text[i] = static_cast<char>(separator);
    }
    return;
  }
  const std::size_t point = text.find('.', from);
  if (point == std::string::npos) return;
  const std::string sep = utf8_of(separator);
  std::string rest;
  for (std::size_t i = point; i < text.size(); ++i) {
    if (text[i] == '.') {
      rest.append(sep);
    } else {
      rest.push_back(text[i]);
    }
  }
  text.resize(point);
  text.append(rest);
}

void append_dmy_hms(std::string& out, DateTime t) {
  const Civil c = civil_of(t);
  append_digits(out, c.day, 2);
  out.push_back('/');
  append_digits(out, c.month, 2);
  out.push_back('/');
  append_digits(out, c.year, 4);
  out.push_back(' ');
  append_hms(out, c.sod);
}

// Seconds are cut, not rounded: 23:59:59 is written as 23:59 of the same day.
void append_dmy_hm_short(std::string& out, DateTime t) {
  const Civil c = civil_of(t);
  append_digits(out, c.day, 2);
  out.push_back('/');
  append_digits(out, c.month, 2);
  out.push_back('/');
  append_digits(out, ((c.year % 100) + 100) % 100, 2);
  out.push_back(' ');
  append_digits(out, c.sod / 3600, 2);
  out.push_back(':');
  append_digits(out, c.sod / 60 % 60, 2);
}

void append_ymd_hms_ms(std::string& out, DateTime t, char between) {
  append_ymd_hms_fraction(out, t, between, 3);
}

void append_ymd_hms_fraction(std::string& out, DateTime t, char between, int digits) {
  digits = std::clamp(digits, 0, 9);
  const Civil c = civil_of(t);
  append_digits(out, c.year, 4);
  out.push_back('-');
  append_digits(out, c.month, 2);
  out.push_back('-');
  append_digits(out, c.day, 2);
  out.push_back(between);
  append_hms(out, c.sod);
  if (digits == 0) return;
  out.push_back('.');
  // The fraction is cut, so it cannot carry into the seconds: with 3 digits unit is 1'000'000, and
  // 5'999'999 ns is written as 005.
  std::int64_t unit = 1;
  for (int i = digits; i < 9; ++i) unit *= 10;
  append_digits(out, c.ns / unit, digits);
}

std::expected<DateTime, IoError> add_seconds_at(DateTime start, double seconds, int digits) {
  digits = std::clamp(digits, 0, 9);
  const double days = fenwyr_core::date::to_ole_days(start) + seconds / 86'400.0;
  if (!(days > kOleMin && days < kOleMax)) return std::unexpected(out_of_range());
  double scale = 1.0;
  std::int64_t unit = 1'000'000'000;
  for (int i = 0; i < digits; ++i) {
    scale *= 10.0;
    unit /= 10;
  }
  // Rounded to whole units of the resolution first, so that a time made from
  // a tick count lands on that tick's own instant; the sum is taken in 128
  // bits and then checked against the range of DateTime.
  const double units = std::nearbyint(seconds * scale);
  // With 3 digits, 0.1236 s is 123.6 units, rounded to 124, which gives 124'000'000 ns. The day
  // check has already refused NaN and infinities, which cannot be cast.
  const Int128 ns = static_cast<Int128>(units) * unit;
  const Int128 total = static_cast<Int128>(start.time_since_epoch().count()) + ns;
  if (total > std::numeric_limits<std::int64_t>::max() || total < std::numeric_limits<std::int64_t>::min()) {
    return std::unexpected(out_of_range());
  }
  return DateTime{nanoseconds{static_cast<std::int64_t>(total)}};
}

}  // namespace fenwyr_files::data::writers
