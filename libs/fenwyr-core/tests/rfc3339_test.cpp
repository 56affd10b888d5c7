/*
 * Checks the writing and reading of RFC 3339 timestamps at nanosecond resolution. Written texts
 * carry the offset +00:00 and are read back to the same instant, while the reader is also tried
 * with other offsets, separators and malformed texts. Reading gives an optional, so bad input
 * shows up as no value.
 */
#include "fenwyr_core/rfc3339.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using fenwyr_core::date::format_rfc3339;
using fenwyr_core::date::parse_rfc3339;
using fenwyr_core::date::UtcTime;

// The parts are plain durations added to the date, so nothing checks their range; cases must pass
// sensible values.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ns = 0) {
  return UtcTime{sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s}} + nanoseconds{ns};
}

TEST(Rfc3339, WritesTheFewestFractionDigits) {
  // Fractions come in groups of three digits: none, 3, 6 or 9. That is why 123456700 ns keeps its
  // two trailing zeros. The 1969 row lies 1 ms before the epoch and must split into second 59 plus
  // .999, not into a negative fraction.
  const std::pair<UtcTime, std::string> cases[] = {
      {at(2026, 12, 17, 8, 30, 0), "2026-12-17T08:30:00+00:00"},
      {at(2026, 12, 17, 8, 30, 0, 120000000), "2026-12-17T08:30:00.120+00:00"},
      {at(2026, 12, 17, 8, 30, 0, 1000), "2026-12-17T08:30:00.000001+00:00"},
      {at(2026, 12, 17, 8, 30, 0, 123456700), "2026-12-17T08:30:00.123456700+00:00"},
      {at(2026, 12, 17, 8, 30, 0, 1), "2026-12-17T08:30:00.000000001+00:00"},
      {at(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00+00:00"},
      {at(1969, 12, 31, 23, 59, 59, 999000000), "1969-12-31T23:59:59.999+00:00"},
      {at(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59+00:00"},
  };
  for (const auto& [t, text] : cases) {
    EXPECT_EQ(format_rfc3339(t), text);
    EXPECT_EQ(parse_rfc3339(text), t) << text;
  }
}

TEST(Rfc3339, ReadsOffsetsSeparatorsAndLongFractions) {
  // The offset is subtracted to reach UTC: 03:00 at -05:30 is 08:30, and 00:30 at +01:00 falls
  // back into the previous year. The tenth fraction digit is below the resolution and is dropped.
  const std::pair<std::string, UtcTime> cases[] = {
      {"2026-12-17T10:30:00+02:00", at(2026, 12, 17, 8, 30, 0)},
      {"2026-12-17t08:30:00z", at(2026, 12, 17, 8, 30, 0)},
      {"2026-12-17 03:00:00-05:30", at(2026, 12, 17, 8, 30, 0)},
      {"2026-12-17T08:30:00.5Z", at(2026, 12, 17, 8, 30, 0, 500000000)},
      {"2026-12-17T08:30:00.1234567891Z", at(2026, 12, 17, 8, 30, 0, 123456789)},
      {"2027-01-01T00:30:00+01:00", at(2026, 12, 31, 23, 30, 0)},
      {"2026-12-31T23:59:60Z", at(2027, 1, 1, 0, 0, 0)},  // a leap second reads as the next instant
  };
  for (const auto& [text, t] : cases) EXPECT_EQ(parse_rfc3339(text), t) << text;
  // Seconds and an offset are required, the offset needs its colon, a point needs a digit after
  // it, and the whole text must be used up, so a trailing space fails. The date must exist, which
  // rules out 30 February.
  for (const char* bad : {"", "2026-12-17", "2026-12-17T08:30Z", "2026-12-17T08:30:00", "2026-12-17X08:30:00Z",
                          "2026-02-30T08:30:00Z", "2026-12-17T24:00:00Z", "2026-12-17T08:30:00.Z",
                          "2026-12-17T08:30:00+0200", "2026-12-17T08:30:00Z ", "26-12-17T08:30:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
  }
}

}  // namespace
