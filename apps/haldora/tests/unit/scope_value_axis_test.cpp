#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "scope/series.hpp"
#include "scope/value_axis.hpp"
#include "scope_fixture.hpp"

namespace scope_value_axis_test {

namespace sc = haldora::scope;
namespace va = haldora::scope::value_axis;
using Range = va::Range;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

using scope_fixture::make_series;

TEST(ValueRange, MarginsAndFallbacks) {
  std::vector<double> ramp(101);
  std::iota(ramp.begin(), ramp.end(), 0.0);
  const struct {
    const char* what;
    sc::ChannelSeries series;
    double t0, t1;
    Range want;
  } cases[] = {
      {"flat at 5", make_series({0, 1, 2}, {5, 5, 5}), 0, 2, {4.5, 5.5}},
      {"flat at 0", make_series({0, 1, 2}, {0, 0, 0}), 0, 2, {-0.5, 0.5}},
      {"0 to 100", make_series(ramp, ramp), 0, 100, {-5, 105}},
      {"between samples 3 and 7", make_series({0, 10}, {3, 7}), 4, 6, {2.8, 7.2}},
      {"no samples", make_series({}, {}), 0, 1, {-1, 1}},
      {"flat at -2", make_series({0, 1}, {-2, -2}), 0, 1, {-2.2, -1.8}},
  };
  for (const auto& c : cases) {
    const Range r = va::value_range(c.series, c.t0, c.t1);
    EXPECT_NEAR(r.first, c.want.first, 1e-12) << c.what;
    EXPECT_NEAR(r.second, c.want.second, 1e-12) << c.what;
  }
  // A margin that leaves the doubles keeps the extremes; a flat channel at
  // the largest double widens by one float on each side.
  const Range wide = va::value_range(make_series({0, 1}, {-kMax, kMax}), 0, 1);
  EXPECT_EQ(wide, (Range{-kMax, kMax}));
  const Range top = va::value_range(make_series({0, 1}, {kMax, kMax}), 0, 1);
  EXPECT_EQ(top, (Range{kMax - kMax * 0.1, kMax}));
  const double tiny = std::numeric_limits<double>::denorm_min();
  EXPECT_EQ(va::value_range(make_series({0}, {tiny}), 0, 1), (Range{0.0, 2 * tiny}));
}

TEST(ValueScale, OnlyDegenerateExtentsAreScaled) {
  const std::vector<sc::plot::Point> none;
  EXPECT_EQ(va::value_scale({-5, 105}, none), 1.0);
  EXPECT_EQ(va::value_scale({3, 3}, none), 1.0);                 // not positive
  EXPECT_EQ(va::value_scale({-1e308, 1e308}, none), std::ldexp(1.0, 1023));  // infinite span
  const std::vector<sc::plot::Point> far{{0.0, -1.7e308}, {1.0, 1.7e308}};
  EXPECT_EQ(va::value_scale({-1, 1}, far), std::ldexp(1.0, 1023));  // the points widen it
  const double tiny = std::numeric_limits<double>::denorm_min();
  // 1 / span overflows: the highest bit of a subnormal.
  EXPECT_EQ(va::value_scale({0.0, 3 * tiny}, none), 2 * tiny);
  EXPECT_EQ(va::value_scale({1e-310, 1.5e-310}, none), std::ldexp(1.0, -1030));
}

TEST(ValueLabel, FixedAndScientificTexts) {
  const struct {
    double v, s;
    bool trim;
    const char* text;
  } cases[] = {
      {0.0, 1.0, true, "0"},
      {-0.0, 1.0, true, "0"},
      {0.000123, 0.00001, true, "0.00012"},
      {1234.4, 100, true, "1234"},
      {12345678, 1000000, true, "1.2e7"},
      {1.5, 0.5, true, "1.5"},
      {2, 0.5, true, "2"},
      {2, 0.5, false, "2.0"},
      {123456.1234, 0.0001, true, "1.234561234e5"},  // the fixed text has 11 characters
      {0.00001, 0.000001, true, "1e-5"},
      {3e-6, 1e-7, true, "3e-6"},
      {1.25e7, 1e5, false, "1.25e7"},
      {-1e300, 1e299, true, "-1e300"},
      {5.0, kNaN, true, "5e0"},  // a step that is no number: 16 digits below the value, scientific
      {kInf, 1.0, true, "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(va::value_label(c.v, c.s, c.trim), c.text) << c.v << " step " << c.s;
}

// A few thousand (value, step) pairs against printf-style formatting in
// /usr/bin/python3.
TEST(ValueLabel, MatchesPrintfFormatting) {
  std::mt19937_64 rng(107);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> decade(-12, 12);
  std::vector<std::pair<double, double>> pairs;
  for (int i = 0; i < 4000; ++i) {
    double v = mantissa(rng) * std::pow(10.0, decade(rng));
    if (i % 2) v = -v;
    if (i % 7 == 0) v = std::round(v);  // whole numbers and zero
    const double steps[] = {1.0, 2.0, 5.0};
    double s = steps[i % 3] * std::pow(10.0, decade(rng));
    if (i % 11 == 0) s = 0.0;
    pairs.push_back({v, s});
  }
  std::string text;
  for (const auto& [v, s] : pairs) {
    char line[64];
    std::snprintf(line, sizeof line, "%.17g %.17g\n", v, s);
    text += line;
  }
  const auto want = scope_fixture::reference_lines("scope_axis_labels.py", {"value"}, text);
  ASSERT_EQ(want.size(), pairs.size());
  int scientific = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto [v, s] = pairs[i];
    EXPECT_EQ(va::value_label(v, s, true), want[i]) << v << " step " << s;
    scientific += want[i].find('e') != std::string::npos;
  }
  EXPECT_GT(scientific, 100);
}

TEST(AxisLabel, ScaledTicksReadInRealUnits) {
  EXPECT_EQ(va::axis_label(1.0, {1.5, -0.5}, {0, 2}), "1.5");
  const double c = std::ldexp(1.0, 1023);
  EXPECT_EQ(va::axis_label(c, {1.0, 0.5}, {-2, 2}), va::value_label(c, 0.5 * c, true));
  EXPECT_EQ(va::axis_label(c, {1.0, 0.5}, {-2, 2}), "9e307");
}

TEST(ValueMarks, StepsAndLimits) {
  double base = 0.08;  // 8 points of a [0, 10] axis 1000 points tall
  const auto marks = va::value_marks(1.0, {0.0, 10.0}, base);
  // Steps 0.1, 1 and 10; 0 and 10 keep the largest step.
  ASSERT_EQ(marks.size(), 101u);
  EXPECT_EQ(marks.front(), (va::TickMark{0.0, 10.0}));
  EXPECT_EQ(marks[5].step, 0.1);
  EXPECT_EQ(marks[10], (va::TickMark{1.0, 1.0}));
  EXPECT_EQ(marks.back(), (va::TickMark{10.0, 10.0}));

  // Never closer than 1/4096 of the span, whatever the base step.
  double zero = 0.0;
  for (const auto& m : va::value_marks(1.0, {0.0, 1.0}, zero)) EXPECT_GE(m.step, 1.0 / 4096);

  const struct {
    double lo, hi, base;
  } degenerate[] = {{0, kInf, 0.1}, {kNaN, 1, 0.1}, {1, 1, 0.1}, {2, 1, 0.1}, {0, 1, -1}, {0, 1, kNaN}, {0, 1, kInf},
                    {-kMax, kMax, 0.1}};
  for (const auto& d : degenerate) {
    double b = d.base;
    EXPECT_TRUE(va::value_marks(1.0, {d.lo, d.hi}, b).empty()) << d.lo << " .. " << d.hi << " base " << d.base;
  }
}

// Values spanning +-1e308 are drawn through a power-of-two scale: the axis
// still has marks, they read in real units, and none would overflow.
TEST(ValueMarks, ExtremeChannelIsScaledWithoutInfiniteMarks) {
  const auto series = make_series({0, 1, 2}, {-1e308, 0, 1e308});
  const Range range = va::value_range(series, 0, 2);
  const auto points = sc::data::visible_points(series, 0, 2, 100);
  const double scale = va::value_scale(range, points);
  ASSERT_EQ(scale, std::ldexp(1.0, 1023));
  const Range plot{range.first / scale, range.second / scale};
  double base = (plot.second - plot.first) / 400.0 * 8.0;
  const auto marks = va::value_marks(scale, plot, base);
  ASSERT_FALSE(marks.empty());
  for (const auto& m : marks) {
    EXPECT_TRUE(std::isfinite(m.value * scale)) << m.value;
    const std::string text = va::axis_label(scale, m, plot);
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  }
  EXPECT_LT(marks.front().value, 0.0);
  EXPECT_GT(marks.back().value, 0.0);
  // On an axis out to +-2 (real +-2^1024, beyond the doubles) the end marks
  // would be infinite and are dropped; the others stay.
  double b2 = 0.01;
  const auto wide = va::value_marks(scale, {-2.0, 2.0}, b2);
  ASSERT_FALSE(wide.empty());
  for (const auto& m : wide) EXPECT_TRUE(std::isfinite(m.value * scale)) << m.value;
  EXPECT_LT(wide.back().value, 2.0);
  EXPECT_GT(wide.front().value, -2.0);
}

}  // namespace scope_value_axis_test
