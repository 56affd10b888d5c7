#include "fenwyr_files/data/writers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace w = fenwyr_files::data::writers;
using namespace std::chrono;

namespace {

w::DateTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ns = 0) {
  return w::DateTime{local_days{year{y} / mo / d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

struct TimeCase {
  const char* name;
  w::DateTime start;
  double seconds;
  const char* want;
};

TEST(FormatSampleTime, Examples) {
  const TimeCase cases[] = {
      {"into the next year", at(2026, 12, 31, 23, 59, 59), 0.999996, "01/01/2027 00:00:00.00000"},
      {"half a second", at(2026, 12, 16, 11, 57, 29), 0.5, "16/12/2026 11:57:29.50000"},
      {"start fraction counts", at(2026, 12, 16, 11, 57, 29, 123'456'789), 0.0, "16/12/2026 11:57:29.12346"},
      {"ten microsecond rounding", at(2026, 12, 16, 11, 57, 29), 0.000014, "16/12/2026 11:57:29.00001"},
      {"before the start", at(2026, 1, 1, 0, 0, 0), -0.25, "31/12/2025 23:59:59.75000"},
      {"NaN is the start", at(2026, 3, 4, 5, 6, 7), std::numeric_limits<double>::quiet_NaN(),
       "04/03/2026 05:06:07.00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = w::format_sample_time(c.start, c.seconds);
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, c.want);
  }
}

// A time beyond the calendar is an error to report, not a reason to stop.
TEST(FormatSampleTime, OutOfRangeIsAnError) {
  for (double s : {1e300, -1e300, std::numeric_limits<double>::infinity(), 3e11}) {
    auto text = w::format_sample_time(at(2026, 1, 1, 0, 0, 0), s);
    ASSERT_FALSE(text) << s;
    EXPECT_EQ(text.error().kind, fenwyr_files::export_::IoErrorKind::InvalidData);
  }
  EXPECT_FALSE(w::add_seconds_checked(at(2026, 1, 1, 0, 0, 0), 1e12));
  EXPECT_FALSE(w::add_seconds_checked(at(2026, 1, 1, 0, 0, 0), std::numeric_limits<double>::quiet_NaN()));
  auto near = w::add_seconds_checked(at(2026, 1, 1, 0, 0, 0), 1.25);
  ASSERT_TRUE(near);
  EXPECT_EQ(*near, at(2026, 1, 1, 0, 0, 1, 250'000'000));
}

TEST(ReplaceDecimalPoint, Separators) {
  EXPECT_EQ(w::replace_decimal_point("1.5e-3", U','), "1,5e-3");
  EXPECT_EQ(w::replace_decimal_point("1.5e-3", U'.'), "1.5e-3");
  EXPECT_EQ(w::replace_decimal_point("-12.25", U'\u066B'), "-12\u066B25");
  std::string line = "0.5;1.25";
  w::replace_decimal_point_from(line, 4, U',');
  EXPECT_EQ(line, "0.5;1,25");
}

TEST(SingleLine, LineBreaksBecomeSpaces) {
  EXPECT_EQ(w::single_line("a\r\nb,c\nd"), "a  b,c d");
}

}  // namespace
