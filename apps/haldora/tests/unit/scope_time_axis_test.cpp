#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "haldora/i18n.hpp"
#include "scope/math.hpp"
#include "scope/time_axis.hpp"
#include "scope_fixture.hpp"

namespace scope_time_axis_test {

namespace sc = haldora::scope;
namespace sm = haldora::scope::math;
using sc::TickMark;
using Local = zvd::reader::LocalDateTime;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Local at(std::int64_t y, unsigned m, unsigned d, std::int64_t second_of_day, std::int64_t micro = 0) {
  const std::int64_t days = sm::days_from_civil({y, m, d});
  return Local(std::chrono::nanoseconds((days * 86400 + second_of_day) * 1'000'000'000 + micro * 1000));
}

// The base step of a plot `points` wide over [lo, hi]: the span of 8 points.
double base_step(double lo, double hi, double points) { return (hi - lo) / points * 8.0; }

TEST(TimeAxisTitle, UnitAndClockFollowTheVisibleRange) {
  const struct {
    double a, b;
    const char* title;
  } cases[] = {
      {0.0, 2.0, "Time (seconds)"},          // exactly twice a second
      {0.0, 1.999, "Time (milliseconds)"},   // just under
      {0.0, 120.0, "Time (minutes)"},        // exactly twice a minute
      {0.0, 0.0000019, "Time (microseconds)"},
      {0.0, kNaN, "Time (microseconds)"},
      {3590.0, 3600.0, "Time (h:mm:ss)"},    // m = 3600, 3600 s / 1 s >= 1000
      {0.0, 100.0, "Time (seconds)"},        // 100 / 1 < 1000
      {-61.0, -60.0, "Time (m:ss)"},
      {86400.0, 86410.0, "Time (d hh:mm:ss)"},
      {kNaN, 3600.0, "Time (h:mm:ss)"},      // a side that is not a number is left out
      // Days and longer units are never a clock, however far out.
      {1e9, 1e9 + 5 * 86400.0, "Time (days)"},
      {1e12, 1e12 + 3e8, "Time (years)"},
      {0.0, 1e7, "Time (months)"},
  };
  for (const auto& c : cases) EXPECT_EQ(sc::time_unit_name("Time", c.a, c.b), c.title) << c.a << " .. " << c.b;
  // The unit is shown in the UI language; the clock kinds read the same.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(sc::time_unit_name(haldora::i18n::tr("Time"), 0.0, 2.0), "时间 (秒)");
  EXPECT_EQ(sc::time_unit_name(haldora::i18n::tr("Time"), 3590.0, 3600.0), "时间 (h:mm:ss)");
}

TEST(TimeTicks, NumbersAndClocks) {
  const struct {
    double v, a, b, s;
    const char* text;
  } cases[] = {
      {2.5, 0.0, 10.0, 0.5, "2.5"},
      {0.15, 0.0, 1.0, 0.05, "150"},                // milliseconds, step 50 ms: no decimals
      {-0.0000001, -5.0, 5.0, 0.5, "0.0"},         // never -0.0
      {-60.25, -61.0, -60.0, 0.05, "-1:00.25"},
      {-60.25, -61.0, -60.0, 0.25, "-1:00.3"},     // 602.5 goes away from zero
      {3725.5, 3500.0, 3510.0, 0.5, "62:05.5"},    // m:ss counts every minute
      {3725.5, 3700.0, 3710.0, 0.5, "1:02:05.5"},
      {3725.5, 86400.0, 86410.0, 0.5, "0d 01:02:05.5"},
      {90061.0, 86400.0, 86410.0, 1.0, "1d 01:01:01"},
      {-0.0001, -70.0, -69.0, 0.5, "0:00.0"},      // N = 0: no sign
      {7200.000123, 7200.0, 7200.001, 0.0000001, "2:00:00.0001230"},
      // A value beyond every integer still gives a text (N saturates).
      {1e300, 86400.0, 86410.0, 1.0, "1969226660422097589487121570785695d 16:02:07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sm::time_ticks(c.v, c.a, c.b, c.s), c.text) << c.v << " step " << c.s << " on " << c.a << " .. " << c.b;
  }
}

TEST(TimeTickLabels, StepsFollowTheSpacingRule) {
  // [0, 10] on 500 points: 90 points are 1.8 s, so the step is 2 s; the
  // marks at 0 and 10 are within 40 points of an edge.
  const auto marks = sc::time_tick_labels({0.0, 10.0}, base_step(0.0, 10.0, 500.0));
  EXPECT_EQ(marks, (std::vector<TickMark>{{2, 2}, {4, 2}, {6, 2}, {8, 2}}));

  // A clock far from the start with a narrow window: 90 points make a step of
  // 0.005 s, below 0.01 s, so the step is chosen again for 115 points.
  const auto clock = sc::time_tick_labels({3600.0, 3600.025}, base_step(3600.0, 3600.025, 500.0));
  ASSERT_FALSE(clock.empty());
  for (const auto& m : clock) EXPECT_DOUBLE_EQ(m.step, 0.01);
  for (std::size_t i = 1; i < clock.size(); ++i) {
    EXPECT_GE((clock[i].value - clock[i - 1].value) / (0.025 / 500.0), 115.0 - 1e-6);
  }

  // The clock table: 90 points of 2 s are 180 s, so the step is 300 s.
  const auto minutes = sc::time_tick_labels({100000.0, 101000.0}, 16.0);
  ASSERT_FALSE(minutes.empty());
  EXPECT_EQ(minutes.front().step, 300.0);
}

TEST(TimeTickLabels, NoMarkWithinFortyPointsOfAnEdge) {
  // One candidate at 0 in [-0.5, 0.5]: 81 points leave it 40.5 points from
  // both edges, 79 points only 39.5.
  EXPECT_EQ(sc::time_tick_labels({-0.5, 0.5}, base_step(-0.5, 0.5, 81.0)), (std::vector<TickMark>{{0.0, 2.0}}));
  EXPECT_TRUE(sc::time_tick_labels({-0.5, 0.5}, base_step(-0.5, 0.5, 79.0)).empty());
}

TEST(TimeTickLabels, DegenerateInputGivesNoMarks) {
  const struct {
    double lo, hi, base;
  } cases[] = {
      {0, 10, 0},          {0, 10, kNaN},        {0, 10, kInf},    {kNaN, 10, 0.1}, {0, kInf, 0.1},
      {10, 10, 0.1},       {10, 0, 0.1},         // empty or reversed
      {-1e300, 1e300, 1e-300},                   // saturating conversions, far beyond 10,000 steps
      {0, 1e6, 1.0},                             // days: a step far too small for the span
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(sc::time_tick_labels({c.lo, c.hi}, c.base).empty()) << c.lo << " .. " << c.hi << " base " << c.base;
  }
  // A negative base step counts by its size.
  EXPECT_EQ(sc::time_tick_labels({0.0, 10.0}, -0.16), sc::time_tick_labels({0.0, 10.0}, 0.16));
}

TEST(TimeAxisMarks, DateTimeUsesThreeDecadesOfTheBaseStep) {
  const auto dt = static_cast<std::uint8_t>(sc::TimeAxisMode::DateTime);
  // Base step 0.05: steps 0.1, 1 and 10; coinciding marks keep the larger step.
  const auto marks = sc::time_axis_marks({0.0, 2.0}, 0.05, dt);
  ASSERT_EQ(marks.size(), 21u);
  EXPECT_EQ(marks[0], (TickMark{0.0, 10.0}));
  EXPECT_EQ(marks[1].step, 0.1);
  EXPECT_EQ(marks[10], (TickMark{1.0, 1.0}));
  EXPECT_EQ(marks[20], (TickMark{2.0, 1.0}));
  EXPECT_TRUE(sc::time_axis_marks({0.0, 2.0}, 1e-17, dt).empty());
  EXPECT_TRUE(sc::time_axis_marks({0.0, 2.0}, kNaN, dt).empty());
  // Seconds mode is the spacing rule.
  EXPECT_EQ(sc::time_axis_spacer(0, {0.0, 10.0}, 0.16), sc::time_tick_labels({0.0, 10.0}, 0.16));
}

TEST(FormatTimeValue, SecondsAndDateTimeTexts) {
  const Local noon = at(2024, 3, 1, 12 * 3600);
  const struct {
    double v;
    bool date_time;
    double width;
    const char* text;
  } cases[] = {
      {1.5, false, 10.0, "1.500"},           // at least three decimals
      {1.5, false, 0.0001, "1.50000"},
      {1.5, false, 1e-15, "1.500000000"},    // at most nine
      {1.5, false, 0.001, "1.5000"},         // the hover text's width: four
      {0.5, true, 4.0, "12:00:00.5"},        // c = 0.8: one digit
      {0.5, true, 0.001, "12:00:00.5000"},   // four digits
      {0.5, true, 5.0, "2024-03-01 12:00:00"},
      {-0.5, true, 1.0, "11:59:59.5"},
      {-43200.000001, true, 1e-9, "23:59:59.999999"},
      {0.0000004, true, 1e-9, "12:00:00.000000"},  // 0.4 us rounds to 0
      // Outside the years 1 to 9999: the plain number.
      {1e12, true, 10.0, "1000000000000.000"},
      {-1e11, true, 0.5, "-100000000000.000"},
      {kNaN, true, 10.0, "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sm::format_time_value(c.v, c.date_time, noon, c.width), c.text) << c.v << " width " << c.width;
  }
}

TEST(TimeAxisLabel, ModeChoosesTheText) {
  const sc::TimeAxisContext seconds{at(2024, 1, 1, 0), sc::TimeAxisMode::Seconds};
  const sc::TimeAxisContext date{at(2024, 1, 1, 0), sc::TimeAxisMode::DateTime};
  EXPECT_EQ(sc::time_axis_label(seconds, {4.0, 2.0}, {0.0, 10.0}), "4");
  EXPECT_EQ(sc::time_axis_label(date, {4.0, 2.0}, {0.0, 10.0}), "2024-01-01 00:00:04");
  EXPECT_EQ(sc::time_axis_label(date, {0.25, 0.05}, {0.0, 1.0}), "00:00:00.2");  // c = 0.2: one digit, cut, not rounded
}

TEST(CivilDates, RoundTripAndKnownDays) {
  EXPECT_EQ(sm::days_from_civil({1970, 1, 1}), 0);
  EXPECT_EQ(sm::days_from_civil({2000, 3, 1}), 11017);
  EXPECT_EQ(sm::days_from_civil({1, 1, 1}), -719162);
  for (std::int64_t d : {-719162ll, -1ll, 0ll, 11016ll, 2932896ll}) {
    const auto c = sm::civil_from_days(d);
    EXPECT_EQ(sm::days_from_civil(c), d);
  }
  const auto leap = sm::civil_from_days(11016);  // the day before 2000-03-01
  EXPECT_EQ(leap.month, 2u);
  EXPECT_EQ(leap.day, 29u);
}

// Date-time texts over leap years, negative offsets, day ends and both ends
// of the calendar range, against Python's datetime.
TEST(FormatTimeValue, DateTimeMatchesPythonDatetime) {
  const Local starts[] = {
      at(1970, 1, 1, 0),
      at(2000, 2, 29, 12 * 3600, 123456),
      at(2024, 2, 28, 86399, 999999),
      at(1900, 3, 1, 0, 1),
      at(2100, 2, 28, 86399, 500000),
      at(1680, 1, 1, 3600),
  };
  std::vector<std::pair<double, double>> pairs;  // v, width
  std::mt19937_64 rng(115);
  const double widths[] = {10.0, 5.0, 4.999, 4.0, 0.5, 0.05, 0.001, 1e-9, 0.0};
  const double offsets[] = {0.0, 0.5, -0.5, 1e-6, -1e-6, 0.0000005, -0.0000005, 86400.0, -86400.0,
                            86399.9999995, 31622400.0, -31622400.0, 126230400.0, 3e9, -3e9};
  for (const double v : offsets) {
    for (const double w : widths) pairs.push_back({v, w});
  }
  std::uniform_real_distribution<double> span(-4e9, 4e9);
  for (int i = 0; i < 400; ++i) pairs.push_back({span(rng), widths[i % 9]});
  struct Query {
    std::int64_t start_us;
    double v, w;
  };
  std::vector<Query> queries;
  for (const Local& start : starts) {
    const std::int64_t start_us = start.time_since_epoch().count() / 1000;
    for (const auto& [v, w] : pairs) queries.push_back({start_us, v, w});
    // Around 0001-01-01 00:00:00 and 9999-12-31 23:59:59.999999: the values
    // nearest the ends, some inside the range and some outside.
    const double first = static_cast<double>(sm::days_from_civil({1, 1, 1}) * 86400'000'000 - start_us) / 1e6;
    const double last = static_cast<double>(sm::days_from_civil({10000, 1, 1}) * 86400'000'000 - start_us) / 1e6;
    for (double end : {first, last}) {
      double v = end;
      for (int k = 0; k < 8; ++k) v = std::nextafter(v, -kInf);
      for (int k = 0; k < 17; ++k, v = std::nextafter(v, kInf)) {
        queries.push_back({start_us, v, 10.0});
        queries.push_back({start_us, v, 0.0004});
      }
    }
  }
  std::string text;
  for (const auto& q : queries) {
    char line[96];
    std::snprintf(line, sizeof line, "%lld %.17g %.17g\n", static_cast<long long>(q.start_us), q.v, q.w);
    text += line;
  }
  const auto want = scope_fixture::reference_lines("scope_axis_labels.py", {"time"}, text);
  ASSERT_EQ(want.size(), queries.size());
  int plain = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const auto& q = queries[i];
    const Local start{std::chrono::nanoseconds(q.start_us * 1000)};
    EXPECT_EQ(sm::format_time_value(q.v, true, start, q.w), want[i]) << q.start_us << " " << q.v << " " << q.w;
    if (want[i].find(':') == std::string::npos) ++plain;
  }
  EXPECT_GT(plain, 0) << "no value left the calendar range";
}

}  // namespace scope_time_axis_test
