#include "fenwyr_core/date.hpp"

#include "testkit/zone_guard.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace dt = fenwyr_core::date;
using namespace std::chrono;
using dt::DateTime;

namespace {

DateTime at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, nanoseconds sub = {}) {
  return DateTime{local_days{year{y} / mo / d}} + hours{h} + minutes{mi} + seconds{s} + sub;
}

TEST(OleDays, ToDayNumber) {
  struct Case {
    DateTime t;
    double days;
  };
  const Case cases[] = {
      {at(1899, 12, 30), 0.0},
      {at(1899, 12, 30, 12), 0.5},
      {at(1900, 1, 1), 2.0},
      {at(1899, 12, 29, 18), -0.25},
      {at(2024, 1, 1), 45292.0},
      {at(1899, 12, 30, 0, 0, 0, microseconds{900}), 0.0},          // 0.9 ms dropped
      {at(1899, 12, 29, 23, 59, 59, microseconds{999'500}), 0.0},   // -0.5 ms toward zero
      {at(1899, 12, 29, 23, 59, 59, microseconds{998'500}), -1.0 / 86'400'000},
      {at(2024, 1, 1, 0, 0, 1, milliseconds{250}), 45292.0 + 1250.0 / 86'400'000},
      {at(2262, 4, 11), 132'320.0},  // near the end of the range, no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dt::to_ole_days(c.t), c.days) << c.t.time_since_epoch().count();
  }
}

TEST(OleDays, FromDayNumber) {
  EXPECT_EQ(dt::from_ole_days(0.5), at(1899, 12, 30, 12));
  EXPECT_EQ(dt::from_ole_days(std::nan("")), at(1899, 12, 30));
  EXPECT_EQ(dt::from_ole_days(45292.0), at(2024, 1, 1));
  EXPECT_EQ(dt::from_ole_days(-0.25), at(1899, 12, 29, 18));
  // Half a millisecond rounds away from the epoch on both sides.
  EXPECT_EQ(dt::from_ole_days(0.5 / 86'400'000), at(1899, 12, 30, 0, 0, 0, milliseconds{1}));
  EXPECT_EQ(dt::from_ole_days(-0.5 / 86'400'000), at(1899, 12, 30) - milliseconds{1});
  EXPECT_EQ(dt::from_ole_days(0.4 / 86'400'000), at(1899, 12, 30));
  // Outside the range: the ends, not a wrapped value.
  EXPECT_EQ(dt::from_ole_days(1e300), DateTime::max());
  EXPECT_EQ(dt::from_ole_days(-std::numeric_limits<double>::infinity()), DateTime::min());
}

TEST(OleDays, RoundTripsWholeMilliseconds) {
  for (DateTime t : {at(2024, 2, 29, 23, 59, 59, milliseconds{999}), at(1950, 6, 15, 7, 8, 9, milliseconds{1}),
                     at(2099, 12, 31, 0, 0, 0, milliseconds{500})}) {
    EXPECT_EQ(dt::from_ole_days(dt::to_ole_days(t)), t);
  }
}

TEST(AddSeconds, MillisecondSteps) {
  const DateTime t = at(2024, 1, 1);
  EXPECT_EQ(dt::add_seconds(t, 1.25), at(2024, 1, 1, 0, 0, 1, milliseconds{250}));
  EXPECT_EQ(dt::add_seconds(t, 0.0004), t);
  EXPECT_EQ(dt::add_seconds(t, -3600.5), at(2023, 12, 31, 22, 59, 59, milliseconds{500}));
  // Sub-millisecond parts of t are dropped on the way through the day number.
  EXPECT_EQ(dt::add_seconds(t + microseconds{700}, 0.0), t);
  EXPECT_EQ(dt::add_seconds(t + microseconds{700}, 0.0006), t + milliseconds{1});
  EXPECT_EQ(dt::add_seconds(t, 86'400.0 * 366), at(2025, 1, 1));
}

using testkit::ZoneGuard;

TEST(LocalToUtc, CentralEuropeanTime) {
  ZoneGuard zone("Europe/Berlin");
  struct Case {
    DateTime local, utc;
  };
  const Case cases[] = {
      {at(2024, 1, 15, 12), at(2024, 1, 15, 11)},
      {at(2024, 7, 1, 12, 0, 0, milliseconds{123}), at(2024, 7, 1, 10, 0, 0, milliseconds{123})},
      // Occurs twice: the later instant (the second 02:30).
      {at(2024, 10, 27, 2, 30), at(2024, 10, 27, 1, 30)},
      // Skipped: read with the offset of three hours earlier (+1 h).
      {at(2024, 3, 31, 2, 30), at(2024, 3, 31, 1, 30)},
      {at(2024, 3, 31, 2, 0), at(2024, 3, 31, 1, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dt::local_to_utc(c.local), c.utc) << c.local.time_since_epoch().count();
  }
}

TEST(LocalToUtc, ZoneWithoutDaylightSaving) {
  {
    ZoneGuard zone("UTC");
    EXPECT_EQ(dt::local_to_utc(at(2024, 3, 31, 2, 30)), at(2024, 3, 31, 2, 30));
  }
  {
    // A fixed offset of +05:30 (POSIX signs are reversed).
    ZoneGuard zone("IST-5:30");
    EXPECT_EQ(dt::local_to_utc(at(2024, 6, 1, 12)), at(2024, 6, 1, 6, 30));
  }
}

TEST(LocalToUtc, HalfHourShiftOfLordHowe) {
  ZoneGuard zone("Australia/Lord_Howe");
  // 01:45 occurs at +11:00 and then at +10:30: the later is 15:15 UTC.
  EXPECT_EQ(dt::local_to_utc(at(2024, 4, 7, 1, 45)), at(2024, 4, 6, 15, 15));
  // 02:15 is skipped; three hours before, +10:30 was in force.
  EXPECT_EQ(dt::local_to_utc(at(2024, 10, 6, 2, 15)), at(2024, 10, 5, 15, 45));
}

}  // namespace
