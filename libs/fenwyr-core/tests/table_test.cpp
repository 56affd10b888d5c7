/*
 * Checks linear interpolation over a table of x and y points, including what happens outside the
 * table and with too few, repeated or unsorted points. Results are compared exactly, not within a
 * tolerance. The last test shows that copies of a table refer to the same points.
 */
#include "fenwyr_core/table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tb = fenwyr_core::table;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Interpolate, EmptyAndSinglePoint) {
  EXPECT_TRUE(std::isnan(tb::interpolate(tb::InterpolationTable{}, 1.0)));
  const tb::InterpolationTable one{{5, 7}};
  // With one point there is no slope, so its y is returned for any x, even NaN.
  for (double x : {-100.0, 100.0, 5.0, kNaN}) EXPECT_EQ(tb::interpolate(one, x), 7.0) << x;
}

TEST(Interpolate, SegmentsAndExtrapolation) {
  const tb::InterpolationTable t{{0, 0}, {10, 100}, {20, 50}, {40, 50}};
  struct Case {
    double x, y;
  };
  // Outside the table the nearest segment is extended: -1 follows the first slope of 10 to -10,
  // and 50 follows the flat last one. Inside, 12 gives (50 - 100) * (12 - 10) / (20 - 10) + 100 =
  // 90.
  for (const Case& c : {Case{-1, -10}, Case{0, 0}, Case{5, 50}, Case{10, 100}, Case{15, 75},
                        Case{30, 50}, Case{40, 50}, Case{50, 50}, Case{12, 90}}) {
    EXPECT_EQ(tb::interpolate(t, c.x), c.y) << c.x;
  }
  const tb::InterpolationTable two{{0, 0}, {10, 100}};
  EXPECT_EQ(tb::interpolate(two, 12), 120.0);
  EXPECT_EQ(tb::interpolate(two, 10), 100.0);
  EXPECT_TRUE(std::isnan(tb::interpolate(two, kNaN)));
}

TEST(Interpolate, FirstExactHitWins) {
  const tb::InterpolationTable t{{0, 0}, {10, 100}, {10, 200}};
  // The last segment runs from x = 10 to x = 10, so the formula divides 100 * 1 by zero.
  EXPECT_EQ(tb::interpolate(t, 10), 100.0);
  // Past the end the last segment has equal x: the result is passed on.
  EXPECT_FALSE(std::isfinite(tb::interpolate(t, 11)));
}

TEST(Interpolate, EvaluationOrderIsDifferenceTimesDistanceThenDivide) {
  const tb::InterpolationTable t{{0, 0}, {3, 1}};
  // The expected value repeats the formula step by step, since dividing first could change the
  // last bit and fail the exact comparison.
  EXPECT_EQ(tb::interpolate(t, 1), (1.0 - 0.0) * (1.0 - 0.0) / (3.0 - 0.0) + 0.0);
  const tb::InterpolationTable u{{0.1, 0.7}, {0.3, 0.2}};
  EXPECT_EQ(tb::interpolate(u, 0.2), (0.2 - 0.7) * (0.2 - 0.1) / (0.3 - 0.1) + 0.7);
}

TEST(Interpolate, UnsortedTableStaysInsideTheTable) {
  // Sorting is the builder's duty; a bad table must still not read outside.
  const tb::InterpolationTable t{{0, 0}, {30, 1}, {10, 2}, {40, 3}};
  EXPECT_TRUE(std::isfinite(tb::interpolate(t, 20)));
}

TEST(InterpolationTable, CopiesShareThePoints) {
  const tb::InterpolationTable a{{1, 2}, {3, 4}};
  const tb::InterpolationTable b = a;
  EXPECT_TRUE(a.shares_points_with(b));
  EXPECT_EQ(b.points().data(), a.points().data());
  // Equal points are not enough: a table built separately has its own storage.
  EXPECT_FALSE(a.shares_points_with(tb::InterpolationTable{{1, 2}, {3, 4}}));
}

}  // namespace
