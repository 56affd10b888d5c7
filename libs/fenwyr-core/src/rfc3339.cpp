/*
 * Converts UTC instants to RFC 3339 text and back. Formatting splits the instant into a day and a
 * time of day and writes a +00:00 offset. Parsing walks the text once with a single position that
 * the two helpers move forward, returns nullopt at the first mismatch, and checks the field ranges
 * before it builds an instant.
 */
#include "fenwyr_core/rfc3339.hpp"

#include <cstdint>
#include <cstdio>

namespace fenwyr_core::date {

namespace {

using namespace std::chrono;

// Reads exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Position and result change only on success; a failed read leaves both as they were.
  pos += n;
  out = v;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string format_rfc3339(UtcTime t) {
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: one
  // nanosecond before the epoch is 1969-12-31, 23:59:59 with 999999999 left over.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const auto in_day = t - day;
  const auto secs = floor<seconds>(in_day);
  const hh_mm_ss<seconds> hms{secs};
  const auto nanos = (in_day - secs).count();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  std::string out = buf;
  if (nanos != 0) {
    // Picks the shortest of three widths that loses nothing: 500000000 gives .500, 2000 gives
    // .000002 and 1500 gives .000001500.
    if (nanos % 1000000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1000000));
    } else if (nanos % 1000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    }
    out += buf;
  }
  out += "+00:00";
  return out;
}

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) || !expect(s, pos, '-') ||
      !digits(s, pos, 2, d)) {
    return std::nullopt;
  }
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!digits(s, pos, 2, h) || !expect(s, pos, ':') || !digits(s, pos, 2, mi) || !expect(s, pos, ':') ||
      !digits(s, pos, 2, sec)) {
    return std::nullopt;
  }
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t n = 0;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++n) {
      // Digits past the ninth are consumed but dropped, so a longer fraction is cut off, not
      // rounded.
      if (n < 9) nanos = nanos * 10 + (s[pos] - '0');
    }
    if (n == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: .25 is read as 25 and multiplied by ten seven times,
    // giving 250000000.
    for (; n < 9; ++n) nanos *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // A leap second (60) is accepted only as the last second of a minute and
  // read as the following instant.
  if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec};
  // Local time is UTC plus the offset, so the offset is subtracted: 12:00:00+02:00 becomes
  // 10:00:00 UTC.
  return UtcTime{local - minutes{offset_minutes}} + nanoseconds{nanos};
}

}  // namespace fenwyr_core::date
