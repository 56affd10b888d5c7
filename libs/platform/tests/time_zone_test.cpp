/*
 * Checks the conversion between wall clock time and UTC in zones with different rules.
 * lookup_local returns how many instants a local time stands for (none in a gap, two in an
 * overlap) with the UTC time and offset of each; utc_offset_at and zone_offsets_at go the other
 * way, from an instant to its offset. A ZoneGuard sets the zone for its scope, so it has to exist
 * before the calls that depend on it.
 */
#include "platform/time_zone.hpp"

#include "testkit/zone_guard.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace tz = platform::time_zone;
using namespace std::chrono;

namespace {

using testkit::ZoneGuard;

// A wall clock reading with no zone attached; utc() below builds a real instant from the same kind
// of fields.
local_seconds local(int y, unsigned mo, unsigned d, int h, int mi) {
  return local_days{year{y} / mo / d} + hours{h} + minutes{mi};
}

sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi};
}

TEST(TimeZone, BerlinOrdinaryGapAndOverlap) {
  ZoneGuard zone("Europe/Berlin");
  auto winter = tz::lookup_local(local(2024, 1, 15, 12, 0));
  ASSERT_EQ(winter.count, 1u);
  // An offset is what is added to UTC to get local time: 12:00 less one hour is 11:00 UTC.
  EXPECT_EQ(winter.instants[0], (tz::LocalInstant{utc(2024, 1, 15, 11, 0), hours{1}}));

  auto summer = tz::lookup_local(local(2024, 7, 1, 12, 0));
  ASSERT_EQ(summer.count, 1u);
  EXPECT_EQ(summer.instants[0], (tz::LocalInstant{utc(2024, 7, 1, 10, 0), hours{2}}));

  // 02:30 on the last Sunday of March does not exist.
  EXPECT_EQ(tz::lookup_local(local(2024, 3, 31, 2, 30)).count, 0u);
  // The edges of the gap: 01:59 is winter time, 03:00 summer time.
  EXPECT_EQ(tz::lookup_local(local(2024, 3, 31, 1, 59)).instants[0].offset, hours{1});
  // 03:00 less two hours is 01:00 UTC, the moment of the change. 01:59 less one hour is 00:59 UTC,
  // so the two readings are a minute apart.
  EXPECT_EQ(tz::lookup_local(local(2024, 3, 31, 3, 0)).instants[0].utc, utc(2024, 3, 31, 1, 0));

  // 02:30 on the last Sunday of October happens twice.
  auto twice = tz::lookup_local(local(2024, 10, 27, 2, 30));
  ASSERT_EQ(twice.count, 2u);
  // The earlier instant comes first: 02:30 is 00:30 UTC while summer time holds and 01:30 UTC
  // after it. The overlap ends before 03:00, which happens once.
  EXPECT_EQ(twice.instants[0], (tz::LocalInstant{utc(2024, 10, 27, 0, 30), hours{2}}));
  EXPECT_EQ(twice.instants[1], (tz::LocalInstant{utc(2024, 10, 27, 1, 30), hours{1}}));
  EXPECT_EQ(tz::lookup_local(local(2024, 10, 27, 3, 0)).count, 1u);
}

TEST(TimeZone, UtcHasOneInstantAlways) {
  ZoneGuard zone("UTC");
  // The first two times are a gap and an overlap in Berlin but ordinary here. The last two are the
  // epoch itself, whose count is zero, and a date before it, whose count is negative.
  for (auto t : {local(2024, 3, 31, 2, 30), local(2024, 10, 27, 2, 30), local(1970, 1, 1, 0, 0),
                 local(1899, 12, 30, 0, 0)}) {
    auto r = tz::lookup_local(t);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.instants[0].utc.time_since_epoch(), t.time_since_epoch());
    EXPECT_EQ(r.instants[0].offset, seconds{0});
  }
}

TEST(TimeZone, LordHoweHalfHourShift) {
  // Lord Howe Island: +10:30 in winter, +11:00 in summer; the clocks move by
  // half an hour at 02:00 local time.
  ZoneGuard zone("Australia/Lord_Howe");
  auto winter = tz::lookup_local(local(2024, 6, 1, 12, 0));
  ASSERT_EQ(winter.count, 1u);
  EXPECT_EQ(winter.instants[0].offset, minutes{630});

  // 2024-10-06 02:00 -> 02:30: 02:15 is skipped.
  EXPECT_EQ(tz::lookup_local(local(2024, 10, 6, 2, 15)).count, 0u);
  // 2024-04-07 02:00 -> 01:30: 01:45 happens twice.
  auto twice = tz::lookup_local(local(2024, 4, 7, 1, 45));
  ASSERT_EQ(twice.count, 2u);
  // 01:45 at +11:00 is 14:45 UTC on the day before, and at +10:30 it is 15:15 UTC, half an hour
  // later.
  EXPECT_EQ(twice.instants[0].offset, minutes{660});
  EXPECT_EQ(twice.instants[1].offset, minutes{630});
  EXPECT_EQ(twice.instants[1].utc - twice.instants[0].utc, minutes{30});
}

TEST(TimeZone, ChangingTzBetweenCallsIsSeen) {
  const auto t = local(2024, 1, 15, 12, 0);
  // Starts at a value neither zone gives, so an offset that was never filled in would show.
  seconds in_utc{-1}, in_berlin{-1};
  {
    ZoneGuard zone("UTC");
    in_utc = tz::lookup_local(t).instants[0].offset;
  }
  {
    ZoneGuard zone("Europe/Berlin");
    in_berlin = tz::lookup_local(t).instants[0].offset;
    EXPECT_EQ(tz::utc_offset_at(utc(2024, 7, 1, 0, 0)), hours{2});
  }
  EXPECT_EQ(in_utc, seconds{0});
  EXPECT_EQ(in_berlin, hours{1});
}

TEST(TimeZone, OffsetsSplitIntoStandardAndDaylight) {
  struct Case {
    const char* zone;
    sys_seconds at;
    minutes standard;
    minutes daylight;
  };
  // The times are in UTC. Offsets west of Greenwich are negative: New York in July is -300 + 60 =
  // -240 minutes. The daylight part is not always an hour, as Lord Howe's 30 shows.
  const Case cases[] = {
      {"Europe/Berlin", utc(2024, 3, 5, 9, 15), minutes{60}, minutes{0}},
      {"Europe/Berlin", utc(2024, 7, 5, 8, 15), minutes{60}, minutes{60}},
      // The first instant of summer time and the last one of it.
      {"Europe/Berlin", utc(2024, 3, 31, 1, 0), minutes{60}, minutes{60}},
      {"Europe/Berlin", utc(2024, 10, 27, 0, 59), minutes{60}, minutes{60}},
      {"Europe/Berlin", utc(2024, 10, 27, 1, 0), minutes{60}, minutes{0}},
      {"America/New_York", utc(2024, 7, 1, 12, 0), minutes{-300}, minutes{60}},
      {"Australia/Lord_Howe", utc(2024, 12, 1, 0, 0), minutes{630}, minutes{30}},
      {"UTC", utc(2024, 7, 1, 12, 0), minutes{0}, minutes{0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneGuard zone(c.zone);
    const auto got = tz::zone_offsets_at(c.at);
    EXPECT_EQ(got, (tz::ZoneOffsets{c.standard, c.daylight}));
    // Ties the two functions together: the parts must add up to the full offset, such as 60 + 60 =
    // 120 minutes for Berlin in July.
    EXPECT_EQ(got.standard + got.daylight, tz::utc_offset_at(c.at));
  }
}

}  // namespace
