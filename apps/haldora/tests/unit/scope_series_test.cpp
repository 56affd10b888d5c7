#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fenwyr_core/netfmt.hpp"
#include "live/value_text.hpp"
#include "scope/extract.hpp"
#include "scope/series.hpp"
#include "scope_fixture.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace scope_series_test {

namespace sc = haldora::scope;
namespace sd = haldora::scope::data;
using Points = std::vector<std::pair<double, double>>;

using scope_fixture::make_series;

// Samples at 0, 1, 2, ... with the given values.
sc::ChannelSeries series_of(std::vector<double> values) {
  std::vector<double> times(values.size());
  std::iota(times.begin(), times.end(), 0.0);
  return make_series(std::move(times), std::move(values));
}

std::vector<std::size_t> level_sizes(const sc::ChannelSeries& s) {
  std::vector<std::size_t> sizes;
  for (const auto& level : s.summary_levels) sizes.push_back(level.size());
  return sizes;
}

TEST(SummaryLevels, LevelCountsFollowTheSampleCount) {
  const struct {
    std::size_t n;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {0, {}}, {1, {1}}, {8, {1}}, {9, {2}}, {64, {8}}, {65, {9, 2}}, {512, {64, 8}}, {513, {65, 9, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(level_sizes(series_of(std::vector<double>(c.n, 1.0))), c.sizes) << c.n << " samples";
  }
}

TEST(SummaryLevels, EntriesHoldExtremesSumsAndSeriesIndices) {
  // 65 samples: level 1 has 9 entries, level 2 two; the last entry of each
  // level covers what is left.
  std::vector<double> v(65);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>((i * 37) % 65);
  const auto s = series_of(v);
  ASSERT_EQ(level_sizes(s), (std::vector<std::size_t>{9, 2}));
  for (std::size_t k = 0; k < 9; ++k) {
    const std::size_t b = 8 * k, e = std::min<std::size_t>(b + 8, 65);
    const auto lo = std::min_element(v.begin() + b, v.begin() + e) - v.begin();
    const auto hi = std::max_element(v.begin() + b, v.begin() + e) - v.begin();
    const sc::SummaryEntry want{v[lo], v[hi], std::accumulate(v.begin() + b, v.begin() + e, 0.0),
                                static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)};
    EXPECT_EQ(s.summary_levels[0][k], want) << "entry " << k;
  }
  // The second entry of level 2 is the 65th sample alone: index 64.
  EXPECT_EQ(s.summary_levels[1][1], (sc::SummaryEntry{v[64], v[64], v[64], 64, 64}));
  // The first entry of level 2: samples 0 .. 63, every value but 28 once.
  EXPECT_EQ(s.summary_levels[1][0], (sc::SummaryEntry{0.0, 64.0, 64.0 * 65.0 / 2.0 - 28.0, 0, 7}));
}

TEST(SummaryLevels, EqualValuesKeepTheFirstSampleOfTheGroup) {
  std::vector<double> v(24, 2.0);
  const auto s = series_of(v);
  EXPECT_EQ(s.summary_levels[0][1], (sc::SummaryEntry{2.0, 2.0, 16.0, 8, 8}));
  EXPECT_EQ(s.summary_levels[0][2].min_index, 16u);
  EXPECT_EQ(s.summary_levels[0][2].max_index, 16u);
}

// A long series' levels lie in a block of their own, each level starting
// on a cache line; they hold what the plain build gives, and a chart reads
// the same points from them as from levels kept in vectors.
TEST(SummaryLevels, ALongSeriesKeepsEveryLevelOnACacheLine) {
  std::mt19937_64 rng(64);
  // Levels of some 2.7 MB: past what a short series keeps in vectors.
  constexpr std::size_t n = 600'001;
  std::vector<double> times(n), values(n);
  for (std::size_t i = 0; i < n; ++i) {
    times[i] = static_cast<double>(i) * 0.001;
    values[i] = static_cast<double>(static_cast<int>(rng() % 7) - 3);  // many equal extremes
  }
  const auto s = make_series(times, values);
  const auto plain = sc::summary_levels_of(values);
  ASSERT_EQ(s.summary_levels.size(), plain.size());
  sc::ChannelSeries vectors;
  vectors.times = sc::SeriesColumn<double>(std::vector<double>(times));
  vectors.values = sc::SeriesColumn<double>(std::vector<double>(values));
  for (std::size_t l = 0; l < plain.size(); ++l) {
    const auto level = s.summary_levels[l].span();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(level.data()) % 64, 0u) << "level " << l + 1;
    ASSERT_TRUE(std::ranges::equal(level, plain[l])) << "level " << l + 1;
    vectors.summary_levels.emplace_back(plain[l]);
  }
  const double span = times.back();
  for (int k = 0; k < 50; ++k) {
    const double a = std::uniform_real_distribution<double>(-1.0, span)(rng);
    const double b = a + span * std::pow(10.0, -std::uniform_real_distribution<double>(0.0, 3.0)(rng));
    const std::size_t width = k % 2 == 0 ? 2000 : 7;
    ASSERT_EQ(sd::visible_points(s, a, b, width), sd::visible_points(vectors, a, b, width)) << a << ".." << b;
  }
}

TEST(RangeStats, TiesGoToTheFirstElementVisited) {
  // 80 samples of 5 with minima of 1 at 3, 20 and 70 and maxima of 9 at 2,
  // 30 and 77; levels of 10 and 2 entries. Which of the equal extremes is
  // reported follows the visiting order: raw head ascending, raw tail
  // descending, level-1 head, level-1 tail, then the top level.
  std::vector<double> v(80, 5.0);
  for (std::size_t i : {3u, 20u, 70u}) v[i] = 1.0;
  for (std::size_t i : {2u, 30u, 77u}) v[i] = 9.0;
  const auto s = series_of(v);
  ASSERT_EQ(level_sizes(s), (std::vector<std::size_t>{10, 2}));
  const struct {
    std::size_t first, end;
    std::uint32_t min_index, max_index;
  } cases[] = {
      {0, 80, 70, 77},   // level-1 tail 72..79 and 64..71 come before the top entry 0..63
      {0, 64, 3, 2},     // the top entry alone: its first minimum and maximum
      {4, 80, 20, 30},   // raw 4..7, then level-1 entries 8..63 ascending before the tail
      {21, 79, 70, 77},  // raw tail 78 down to 72 holds 77; level-1 tail 64..71 holds 70
      {70, 80, 70, 77},
      {4, 71, 70, 30},   // the raw tail's 70 comes before the level-1 entry holding 20
  };
  for (const auto& c : cases) {
    const auto r = sd::range_stats(s, c.first, c.end);
    EXPECT_EQ(r.min_index, c.min_index) << c.first << ".." << c.end;
    EXPECT_EQ(r.max_index, c.max_index) << c.first << ".." << c.end;
    EXPECT_EQ(r.min, 1.0);
    EXPECT_EQ(r.max, 9.0);
    EXPECT_EQ(r.sum, std::accumulate(v.begin() + static_cast<std::ptrdiff_t>(c.first),
                                     v.begin() + static_cast<std::ptrdiff_t>(c.end), 0.0));
  }
}

TEST(RangeStats, VisitsAtMostSevenPerLevelAndEndPlusEightAtTheTop) {
  std::mt19937_64 rng(7);
  std::vector<double> v(300'000);
  for (double& x : v) x = static_cast<double>(rng() % 1000);
  const auto s = series_of(v);
  const std::uint64_t bound = 7 * 2 * s.summary_levels.size() + 8;
  std::uint64_t worst = 0;
  for (int q = 0; q < 2000; ++q) {
    std::size_t a = rng() % v.size(), b = rng() % v.size();
    if (a > b) std::swap(a, b);
    std::uint64_t visits = 0;
    (void)sd::range_stats_counted(s, a, b + 1, visits);
    worst = std::max(worst, visits);
  }
  EXPECT_LE(worst, bound);
  EXPECT_GT(worst, 7u * s.summary_levels.size());  // the bound is not met by doing nothing
}

TEST(StatsBetween, EitherOrderAndEmptyWindows) {
  const auto s = make_series({1.0, 2.0, 2.0, 3.0, 5.0}, {10.0, -4.0, 7.0, 3.0, 8.0});
  const auto ab = sd::stats_between(s, 1.5, 3.0);
  ASSERT_TRUE(ab.has_value());
  EXPECT_EQ(*ab, (sc::WindowStats{3, -4.0, 7.0, 2.0, 2.0, 2.0}));
  EXPECT_EQ(sd::stats_between(s, 3.0, 1.5), ab);
  const struct {
    double a, b;
  } empty[] = {{3.5, 4.5}, {6.0, 9.0}, {-2.0, 0.5}, {4.9, 4.1}};
  for (const auto& w : empty) EXPECT_FALSE(sd::stats_between(s, w.a, w.b).has_value()) << w.a << ", " << w.b;
  // Both ends included; a window of zero width on a sample holds it.
  EXPECT_EQ(sd::stats_between(s, 5.0, 5.0), (sc::WindowStats{1, 8.0, 8.0, 8.0, 5.0, 5.0}));
  EXPECT_FALSE(sd::stats_between(series_of({}), 0.0, 1.0).has_value());
}

TEST(VisiblePoints, AllSamplesWhileFewElseBuckets) {
  // Samples at 0 .. 21; the window [1, 20] holds 20 of them.
  std::vector<double> v(22);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i % 5);
  const auto s = series_of(v);
  auto indices = [&](const Points& points) {
    std::vector<std::size_t> out;
    for (auto [t, value] : points) {
      out.push_back(static_cast<std::size_t>(t));
      EXPECT_EQ(value, v[static_cast<std::size_t>(t)]);
    }
    return out;
  };
  // 4 x 5 = 20 inside: all of them and both neighbours.
  std::vector<std::size_t> all(22);
  std::iota(all.begin(), all.end(), 0u);
  EXPECT_EQ(indices(sd::visible_points(s, 1.0, 20.0, 5)), all);
  // 21 inside on 5 buckets of 4.1 s from 0.5: the neighbour before, then
  // per bucket its first, minimum, maximum and last sample.
  const auto reduced = indices(sd::visible_points(s, 0.5, 21.0, 5));
  EXPECT_EQ(reduced, (std::vector<std::size_t>{0, 1, 4, 5, 8, 9, 10, 12, 13, 14, 15, 16, 17, 19, 20, 21}));

  const struct {
    double t0, t1;
    std::size_t width;
    std::vector<std::size_t> want;
  } edges[] = {
      {-5.0, -1.0, 3, {0}},    // before the data: the first sample as the neighbour after it
      {30.0, 40.0, 3, {21}},   // after it: the last sample
      {5.0, 5.0, 3, {}},       // not t0 < t1
      {6.0, 2.0, 3, {}},
      {0.0, 10.0, 0, {}},      // no bucket
      {3.5, 3.7, 1, {3, 4}},   // between two samples: both neighbours
  };
  for (const auto& e : edges) {
    EXPECT_EQ(indices(sd::visible_points(s, e.t0, e.t1, e.width)), e.want) << e.t0 << ".." << e.t1;
  }
  EXPECT_TRUE(sd::visible_points(series_of({}), 0.0, 1.0, 10).empty());
}

TEST(VisiblePoints, BucketPointCounts) {
  // 9 samples on 2 buckets of 4.5 s.
  const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7, 8.75};
  // Rising values: each bucket's minimum and maximum are its first and
  // last sample, two points.
  EXPECT_EQ(sd::visible_points(make_series(times, {0, 1, 2, 3, 4, 5, 6, 7, 8}), 0.0, 9.0, 2),
            (Points{{0, 0}, {4, 4}, {5, 5}, {8.75, 8}}));
  // Minimum and maximum inside the first bucket: four points.
  EXPECT_EQ(sd::visible_points(make_series(times, {3, 1, 2, 9, 4, 5, 6, 7, 8}), 0.0, 9.0, 2),
            (Points{{0, 3}, {1, 1}, {3, 9}, {4, 4}, {5, 5}, {8.75, 8}}));
  // 22 samples on 5 buckets of 8 s: the fourth is empty, the last holds the
  // sample at 40 alone and gives one point.
  std::vector<double> spread(21);
  std::iota(spread.begin(), spread.end(), 0.0);
  spread.push_back(40.0);
  const Points p = sd::visible_points(make_series(spread, std::vector<double>(22, 1.0)), 0.0, 40.0, 5);
  EXPECT_EQ(p, (Points{{0, 1}, {7, 1}, {8, 1}, {15, 1}, {16, 1}, {20, 1}, {40, 1}}));
}

// The sample indices of the minimum and the maximum of samples from .. end - 1.
using BucketExtremes = std::function<std::pair<std::size_t, std::size_t>(std::size_t from, std::size_t end)>;

// What visible_points must give, read the plain way: every bucket's edges by
// a halving search over all times, its extremes by `extremes`, its points in
// index order.
Points points_by_scanning(const sc::ChannelSeries& s, double t0, double t1, std::size_t width,
                          const BucketExtremes& extremes) {
  Points out;
  const auto times = s.times.span();
  const auto values = s.values.span();
  const std::size_t n = times.size();
  if (!(t0 < t1) || width == 0 || n == 0) return out;
  const auto lower = [&](double t) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
  };
  const std::size_t first = lower(t0);
  const std::size_t last = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t1) - times.begin());
  if (last - first <= 4 * width) {
    for (std::size_t i = first > 0 ? first - 1 : 0; i < std::min(last + 1, n); ++i) out.emplace_back(times[i], values[i]);
    return out;
  }
  if (first > 0) out.emplace_back(times[first - 1], values[first - 1]);
  const double step = (t1 - t0) / static_cast<double>(width);
  std::size_t from = first;
  for (std::size_t j = 1; j <= width; ++j) {
    const std::size_t end = j == width ? last : std::clamp(lower(t0 + static_cast<double>(j) * step), from, last);
    if (from >= end) continue;
    const auto [lo, hi] = extremes(from, end);
    std::vector<std::size_t> at = {from, lo, hi, end - 1};
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (std::size_t i : at) out.emplace_back(times[i], values[i]);
    from = end;
  }
  if (last < n) out.emplace_back(times[last], values[last]);
  return out;
}

// The same with each bucket's extremes by one range query (whose visiting
// order picks among equal extremes).
Points points_by_scanning(const sc::ChannelSeries& s, double t0, double t1, std::size_t width) {
  const auto values = s.values.span();
  return points_by_scanning(s, t0, t1, width, [&](std::size_t from, std::size_t end) {
    const sc::RangeStats r = sd::range_stats(s, from, end);
    EXPECT_EQ(values[r.min_index], r.min);
    EXPECT_EQ(values[r.max_index], r.max);
    return std::pair<std::size_t, std::size_t>{r.min_index, r.max_index};
  });
}

// Uneven times (gaps, runs of equal times) and values of few levels, so
// that buckets are empty, short or long and hold many equal extremes; the
// plot widths reach below and past how far the reads look ahead.
TEST(VisiblePoints, RandomWindowsMatchAScanOfEverySample) {
  std::mt19937_64 rng(208);
  constexpr std::size_t n = 300'000;
  std::vector<double> times(n), values(n);
  double t = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = rng() % 100;
    t += r < 20 ? 0.0 : r < 95 ? 0.001 : 0.05 * static_cast<double>(rng() % 40);
    times[i] = t;
    values[i] = static_cast<double>(static_cast<int>(rng() % 9) - 4);
  }
  const auto s = make_series(times, values);
  const double span = times.back();
  const std::size_t widths[] = {1, 2, 5, 7, 13, 17, 64, 500, 2000};
  for (int k = 0; k < 300; ++k) {
    const std::size_t width = widths[static_cast<std::size_t>(k) % std::size(widths)];
    const double a = std::uniform_real_distribution<double>(-10.0, span + 10.0)(rng);
    const double length = span * std::pow(10.0, -std::uniform_real_distribution<double>(0.0, 4.0)(rng));
    const double b = a + length;
    const Points got = sd::visible_points(s, a, b, width);
    ASSERT_EQ(got, points_by_scanning(s, a, b, width)) << "window " << a << ".." << b << " on " << width;
  }
  // The whole span on every width, the bucket lists kept from one call to
  // the next of another size; buckets are read in groups, so widths of one
  // group, just over one and of whole groups too.
  for (std::size_t width : {2000u, 3u, 70'000u, 1u, 128u, 129u, 256u, 127u})
    ASSERT_EQ(sd::visible_points(s, 0.0, span, width), points_by_scanning(s, 0.0, span, width)) << width;
}

// The sample indices of the extremes a range query over [first, end) meets
// first, taking the elements one by one in its order: raw samples up to and
// from the multiples of 8, then at each level the entries up to and from the
// multiples of the next level's block (heads ascending, tails descending),
// then the highest level's entries. The first element taken sets both
// extremes; a later one replaces an extreme only when strictly beyond it, so
// a NaN taken first stays and one taken later never counts.
std::pair<std::size_t, std::size_t> extremes_by_walking(const std::vector<double>& v,
                                                        const std::vector<std::vector<sc::SummaryEntry>>& levels,
                                                        std::size_t first, std::size_t end) {
  bool any = false;
  double lo = 0.0, hi = 0.0;
  std::size_t lo_at = 0, hi_at = 0;
  auto take = [&](double mn, std::size_t mn_at, double mx, std::size_t mx_at) {
    if (!any || mn < lo) lo = mn, lo_at = mn_at;
    if (!any || mx > hi) hi = mx, hi_at = mx_at;
    any = true;
  };
  // The element of `level` covering [at, at + block).
  auto element = [&](std::size_t level, std::size_t block, std::size_t at) {
    if (level == 0) return take(v[at], at, v[at], at);
    const sc::SummaryEntry& e = levels[level - 1][at / block];
    take(e.min, e.min_index, e.max, e.max_index);
  };
  std::size_t block = 1;
  for (std::size_t level = 0; level < levels.size(); ++level, block *= 8) {
    const std::size_t next = block * 8;
    for (; first < end && first % next != 0; first += block) element(level, block, first);
    for (; end > first && end % next != 0; end -= block) element(level, block, end - block);
  }
  for (; first < end; first += block) element(levels.size(), block, first);
  return {lo_at, hi_at};
}

// Two lists of points alike to the bit, so that NaN matches NaN and -0
// does not match 0.
bool same_bits(const Points& a, const Points& b) {
  return std::ranges::equal(a, b, [](const auto& x, const auto& y) {
    return std::bit_cast<std::uint64_t>(x.first) == std::bit_cast<std::uint64_t>(y.first) &&
           std::bit_cast<std::uint64_t>(x.second) == std::bit_cast<std::uint64_t>(y.second);
  });
}

// Values of few kinds (both zeros among them) with NaN in between, so that
// every bucket holds equal extremes and some start on a NaN: each bucket's
// points follow the extremes met first in the range query's order, on plot
// widths below, at and past a group of buckets.
TEST(VisiblePoints, TiesAndNaNGoToTheElementTheRangeWalkMeetsFirst) {
  std::mt19937_64 rng(4242);
  const double kinds[] = {-1.0, -0.0, 0.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
  for (const std::size_t n : {577u, 4673u, 40'001u}) {
    std::vector<double> times(n), values(n);
    double t = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      t += rng() % 5 == 0 ? 0.0 : 0.01;
      times[i] = t;
      // No group of 8 all NaN: such a level entry holds no sample's value.
      values[i] = kinds[rng() % (i % 8 == 3 ? 4 : 5)];
    }
    const auto s = make_series(times, values);
    const auto levels = sc::summary_levels_of(values);
    const double span = times.back();
    const std::size_t widths[] = {1, 2, 3, 7, 127, 128, 129, 500};
    std::size_t reduced = 0;
    for (int k = 0; k < 120; ++k) {
      const std::size_t width = widths[static_cast<std::size_t>(k) % std::size(widths)];
      const double a = std::uniform_real_distribution<double>(-0.5, span)(rng);
      const double b = a + span * std::pow(10.0, -std::uniform_real_distribution<double>(0.0, 2.0)(rng));
      const Points want = points_by_scanning(s, a, b, width, [&](std::size_t from, std::size_t end) {
        return extremes_by_walking(values, levels, from, end);
      });
      ASSERT_TRUE(same_bits(sd::visible_points(s, a, b, width), want))
          << n << " samples, window " << a << ".." << b << " on " << width;
      const auto inside =
          std::upper_bound(times.begin(), times.end(), b) - std::lower_bound(times.begin(), times.end(), a);
      reduced += static_cast<std::size_t>(inside) > 4 * width ? 1 : 0;
    }
    EXPECT_GT(reduced, 30u) << n << " samples: too few windows reduced to buckets";
  }
}

// Each level's last entry covers only what is left of the samples, and the
// walks of the first and last buckets end there. Distinct values all below
// zero (and all above it), with no ties to hide behind, make a read of the
// wrong entry or past a level's end show as an extreme or an index that no
// sample of the bucket has; the windows sit at the start and the end of the
// series, inside one entry, across a gap and over everything.
TEST(VisiblePoints, WindowsAtTheEdgesOfTheLevelsMatchEverySample) {
  std::mt19937_64 rng(8);
  // 4673 = 73 x 64 + 1: the last entry of every level is a part one.
  for (const std::size_t n : {9u, 65u, 577u, 4673u, 40'001u}) {
    std::vector<double> times(n), magnitudes(n);
    std::iota(magnitudes.begin(), magnitudes.end(), 1.0);
    std::shuffle(magnitudes.begin(), magnitudes.end(), rng);
    // A gap of 1,000 s after the sample at two thirds.
    for (std::size_t i = 0; i < n; ++i) times[i] = static_cast<double>(i) + (i > 2 * n / 3 ? 1000.0 : 0.0);
    const double end = times.back();
    const double gap = times[2 * n / 3];
    const struct {
      double t0, t1;
      std::size_t width;
    } windows[] = {
        {-5.0, end + 5.0, 1},                   // everything on one bucket
        {-5.0, end + 5.0, 2},
        {0.0, std::min(end, 300.0), 3},         // from the first sample
        {end - 300.0, end, 3},                  // to the last
        {end - 5.5, end + 50.0, 1},             // the last few samples, fewer than an entry
        {gap - 20.0, gap + 1010.0, 4},          // across the gap: empty buckets
        {2.5, 3.5, 1},                          // inside one entry
        {static_cast<double>(n / 2) - 40.0, static_cast<double>(n / 2) + 41.0, 7},
    };
    for (const double sign : {-1.0, 1.0}) {
      std::vector<double> values(n);
      for (std::size_t i = 0; i < n; ++i) values[i] = sign * magnitudes[i];
      const auto s = make_series(times, values);
      for (std::size_t l = 0; l < s.summary_levels.size(); ++l) {
        ASSERT_TRUE(std::ranges::equal(s.summary_levels[l].span(), sc::summary_levels_of(values)[l]))
            << n << " level " << l;
      }
      for (const auto& w : windows) {
        // Per bucket its minimum and maximum by looking at every sample:
        // with no two values equal there is one answer.
        const Points want = points_by_scanning(s, w.t0, w.t1, w.width, [&](std::size_t from, std::size_t end) {
          const auto b = values.begin() + static_cast<std::ptrdiff_t>(from);
          const auto e = values.begin() + static_cast<std::ptrdiff_t>(end);
          return std::pair<std::size_t, std::size_t>(std::min_element(b, e) - values.begin(),
                                                     std::max_element(b, e) - values.begin());
        });
        EXPECT_EQ(sd::visible_points(s, w.t0, w.t1, w.width), want)
            << n << " samples, " << sign << ", window " << w.t0 << ".." << w.t1;
        const auto first =
            static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), w.t0) - times.begin());
        const auto last =
            static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), w.t1) - times.begin());
        if (first >= last) continue;
        const auto b = values.begin() + static_cast<std::ptrdiff_t>(first);
        const auto e = values.begin() + static_cast<std::ptrdiff_t>(last);
        const auto lo = static_cast<std::uint32_t>(std::min_element(b, e) - values.begin());
        const auto hi = static_cast<std::uint32_t>(std::max_element(b, e) - values.begin());
        EXPECT_EQ(sd::range_stats(s, first, last),
                  (sc::RangeStats{values[lo], values[hi], std::accumulate(b, e, 0.0), lo, hi}))
            << n << " samples, " << sign << ", samples " << first << ".." << last;
      }
    }
  }
}

// Random integer-valued samples, no two values equal, compared with
// /usr/bin/python3 and numpy looking at every sample.
TEST(SeriesReference, RangesWindowsAndBucketsMatchBruteForce) {
  std::mt19937_64 rng(20240305);
  constexpr std::size_t n = 200'000;
  std::vector<double> times(n), values(n);
  double t = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    t += static_cast<double>(rng() % 4) * 0.25;  // runs of equal times
    times[i] = t;
  }
  std::vector<std::int64_t> distinct(n);
  std::iota(distinct.begin(), distinct.end(), -static_cast<std::int64_t>(n / 2));
  std::shuffle(distinct.begin(), distinct.end(), rng);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<double>(distinct[i]);
  const auto s = make_series(times, values);

  testkit::TempDir dir;
  {
    std::ofstream data(dir / "data.bin", std::ios::binary);
    data.write(reinterpret_cast<const char*>(times.data()), static_cast<std::streamsize>(n * sizeof(double)));
    data.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(n * sizeof(double)));
  }
  struct Query {
    char kind;
    double a, b;
    std::size_t width;
  };
  std::vector<Query> queries;
  for (int q = 0; q < 300; ++q) {
    std::size_t a = rng() % n, b = rng() % n;
    if (a > b) std::swap(a, b);
    if (q % 3 == 0) b = std::min(n, a + 1 + rng() % 100);  // short ones too
    queries.push_back({'R', static_cast<double>(a), static_cast<double>(b + (q % 3 == 0 ? 0 : 1)), 0});
  }
  const double span = times.back();
  for (int q = 0; q < 300; ++q) {
    const double a = std::uniform_real_distribution<double>(-10.0, span + 10.0)(rng);
    const double w = q % 2 == 0 ? std::uniform_real_distribution<double>(0.0, 50.0)(rng) : span * 0.5;
    queries.push_back({'W', a + w, a, 0});
  }
  const std::size_t widths[] = {1, 3, 7, 100, 640, 2000};
  for (int q = 0; q < 36; ++q) {
    const double a = std::uniform_real_distribution<double>(-5.0, span)(rng);
    const double w = q < 6 ? span + 20.0 : std::uniform_real_distribution<double>(1.0, span / 4)(rng);
    queries.push_back({'V', q < 6 ? -10.0 : a, q < 6 ? span + 10.0 : a + w, widths[q % 6]});
  }
  {
    std::ofstream out(dir / "queries.txt");
    out.precision(17);
    for (const auto& q : queries) {
      if (q.kind == 'R') {
        out << "R " << static_cast<std::size_t>(q.a) << ' ' << static_cast<std::size_t>(q.b) << '\n';
      } else if (q.kind == 'W') {
        out << "W " << q.a << ' ' << q.b << '\n';
      } else {
        out << "V " << q.a << ' ' << q.b << ' ' << q.width << '\n';
      }
    }
  }
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "scope_reference.py",
                                       {(dir / "data.bin").string(), (dir / "queries.txt").string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::size_t reduced = 0;
  for (const auto& q : queries) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "the reference answered fewer queries";
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    auto num = [&in]() {
      std::string word;
      in >> word;
      return std::strtod(word.c_str(), nullptr);
    };
    if (q.kind == 'R') {
      const auto first = static_cast<std::size_t>(q.a), end = static_cast<std::size_t>(q.b);
      const auto r = sd::range_stats(s, first, end);
      const double count = num(), min = num(), max = num(), sum = num(), lo = num(), hi = num();
      EXPECT_EQ(static_cast<double>(end - first), count);
      EXPECT_EQ(r, (sc::RangeStats{min, max, sum, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)}))
          << line;
    } else if (q.kind == 'W') {
      const auto w = sd::stats_between(s, q.a, q.b);
      if (line == "W none") {
        EXPECT_FALSE(w.has_value()) << q.a << ", " << q.b;
        continue;
      }
      ASSERT_TRUE(w.has_value()) << line;
      const double count = num(), min = num(), max = num(), sum = num(), tmin = num(), tmax = num();
      EXPECT_EQ(*w, (sc::WindowStats{static_cast<std::uint64_t>(count), min, max, sum / count, tmin, tmax})) << line;
    } else {
      const Points got = sd::visible_points(s, q.a, q.b, q.width);
      const auto k = static_cast<std::size_t>(num());
      Points want;
      for (std::size_t i = 0; i < k; ++i) {
        const double pt = num();
        want.emplace_back(pt, num());
      }
      EXPECT_EQ(got, want) << "window " << q.a << ".." << q.b << " on " << q.width;
      const auto inside = std::upper_bound(times.begin(), times.end(), q.b) -
                          std::lower_bound(times.begin(), times.end(), q.a);
      if (static_cast<std::size_t>(inside) > 4 * q.width) {
        ++reduced;
        EXPECT_LE(got.size(), 4 * q.width + 2);
      }
    }
  }
  EXPECT_GT(reduced, 0u) << "no window was reduced to buckets";
}

TEST(SamplesBetween, RingSplitAtItsWrap) {
  // Logical order 3, 4, 5, 6 | 7, 8, 9: the second piece holds the newest.
  const std::vector<sc::TimedValue> head = {{3, 30}, {4, 40}, {5, 50}, {6, 60}};
  const std::vector<sc::TimedValue> tail = {{7, 70}, {8, 80}, {9, 90}};
  const sc::RingSlices ring{head, tail};
  const struct {
    double a, b;
    std::vector<double> times;  // first piece, then "|", then the second
    std::size_t first_size;
  } cases[] = {
      {4.5, 5.5, {4, 5, 6}, 3},        // inside the first piece, a neighbour each side
      {6.5, 7.5, {6, 7, 8}, 1},        // across the wrap
      {7.5, 8.5, {7, 8, 9}, 3},        // inside the second piece only: one slice
      {0.0, 3.0, {3, 4}, 2},           // from before the ring
      {9.0, 20.0, {8, 9}, 2},
      {20.0, 30.0, {9}, 1},            // after the ring: its last sample
      {-9.0, -1.0, {3}, 1},            // before it: its first sample
      {3.0, 9.0, {3, 4, 5, 6, 7, 8, 9}, 4},
  };
  for (const auto& c : cases) {
    const auto got = sc::samples_between(ring, c.a, c.b);
    std::vector<double> times;
    for (const auto& s : got.first) times.push_back(s.time);
    for (const auto& s : got.second) times.push_back(s.time);
    EXPECT_EQ(times, c.times) << c.a << ".." << c.b;
    EXPECT_EQ(got.first.size(), c.first_size) << c.a << ".." << c.b;
    // The slices are pieces of the ring itself, not copies.
    if (!got.first.empty()) {
      const bool in_head = got.first.data() >= head.data() && got.first.data() < head.data() + head.size();
      const bool in_tail = got.first.data() >= tail.data() && got.first.data() < tail.data() + tail.size();
      EXPECT_TRUE(in_head || in_tail);
    }
  }
  const auto none = sc::samples_between({}, 0.0, 1.0);
  EXPECT_TRUE(none.first.empty() && none.second.empty());
}

double ulps_away(double v, std::int64_t k) { return std::bit_cast<double>(std::bit_cast<std::int64_t>(v) + k); }

TEST(ValueTexts, LabelsExactAndNear) {
  sc::ChannelSeries s = series_of({});
  const double third = 0.1 * 3;  // 0.30000000000000004
  s.value_labels = {{third, "Third"}, {2.0, "Two"}, {-7.5, "Minus"}, {0.0, "Zero"}};
  const struct {
    double value;
    const char* label;  // none: the plain 15-digit number
  } cases[] = {
      {2.0, "Two"},
      {ulps_away(third, 3), "Third"},
      {ulps_away(third, -3), "Third"},
      {ulps_away(third, 5), nullptr},
      {ulps_away(-7.5, 4), "Minus"},
      {0.0, "Zero"},
      {std::numeric_limits<double>::denorm_min(), nullptr},  // zero labels only an exact zero
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
      {3.0, nullptr},
  };
  for (const auto& c : cases) {
    std::string want = fenwyr_core::netfmt::format_general(c.value, 15);
    if (c.label != nullptr) want += std::string(" (") + c.label + ")";
    EXPECT_EQ(sd::value_text(s, c.value), want) << c.value;
  }
  EXPECT_EQ(sd::value_text(s, ulps_away(third, 3)), "0.3 (Third)");

  // Two labels 6 units apart: a value 3 units from both could be either;
  // one unit from the first it is that one.
  s.value_labels = {{1.0, "One"}, {ulps_away(1.0, 6), "Other"}};
  EXPECT_EQ(sd::value_text(s, ulps_away(1.0, 3)), "1");
  EXPECT_EQ(sd::value_text(s, ulps_away(1.0, 1)), "1 (One)");
  EXPECT_EQ(sd::value_text(s, ulps_away(1.0, 5)), "1 (Other)");
  // With a raw value table, physical labels are not used.
  s.raw_value_table.emplace();
  EXPECT_EQ(sd::value_text(s, 1.0), "1");
}

TEST(ValueTexts, ReadOutsAtTimes) {
  sc::ChannelSeries s = make_series({1.0, 2.0, 4.0}, {1.23456789, 3.0, 7.0});
  s.raw_values = sc::SeriesColumn<double>(std::vector<double>{0.0, 1.0, 2.0});
  s.raw_value_table = std::vector<sc::ValueLabel>{{1.0, "On"}, {2.0, "Fault"}, {2.0, "Error"}};
  const struct {
    double time;
    const char* readout;
  } cases[] = {
      {0.5, "\xE2\x80\x94"},  // before the first sample
      {1.0, "1.234568"},      // exactly at a sample, 7 digits
      {1.5, "1.234568"},      // between: the earlier one
      {2.0, "3 (On)"},        // raw 1 is labelled
      {9.0, "7"},             // raw 2 has two different texts
  };
  for (const auto& c : cases) EXPECT_EQ(sd::display_value_at(s, c.time), c.readout) << c.time;
  EXPECT_FALSE(sd::raw_states::value_text_at(s, 0.5).has_value());
  EXPECT_EQ(sd::raw_states::value_text_at(s, 1.0), "1.23456789");
  // Without raw values the table cannot name a sample.
  s.raw_values.reset();
  EXPECT_EQ(sd::display_value_at(s, 2.0), "3");
}

TEST(ValueTexts, LiveValueTextNeedsOneTextForTheRawValue) {
  const std::vector<haldora::live::ValueTableEntry> table = {{3.0, "Open"}, {4.0, "A"}, {4.0, "B"}, {5.0, "X"},
                                                             {5.0, "X"}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    std::optional<double> raw;
    const char* text;
  } cases[] = {
      {3.0, 3.0, "3 (Open)"}, {30.5, 3.0, "30.5 (Open)"}, {4.0, 4.0, "4"},  {5.0, 5.0, "5 (X)"},
      {3.0, std::nullopt, "3"}, {nan, 3.0, "NaN"},         {3.0, nan, "3"},  {6.0, 6.0, "6"},
  };
  for (const auto& c : cases) EXPECT_EQ(haldora::live::value_text(c.value, c.raw, table), c.text) << c.value;
}

TEST(Colours, HexTextsAndThePalette) {
  const struct {
    const char* text;
    std::optional<sc::Rgba> colour;
  } cases[] = {
      {"#87ceeb", sc::Rgba{0x87, 0xCE, 0xEB, 255}},
      {"#87CEEB", sc::Rgba{0x87, 0xCE, 0xEB, 255}},
      {"#000000", sc::Rgba{0, 0, 0, 255}},
      {"87CEEB", std::nullopt},
      {"#87CEE", std::nullopt},
      {"#87CEEB0", std::nullopt},
      {"#87CEEBFF", std::nullopt},
      {"#87CEEG", std::nullopt},
      {"#87 CEE", std::nullopt},
      {"#87CE\xC3\xA9", std::nullopt},  // seven bytes, not all ASCII
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sc::parse_hex_colour(c.text), c.colour) << c.text;
  for (std::size_t k = 0; k < sc::CHANNEL_PALETTE.size(); ++k) {
    EXPECT_TRUE(sc::parse_hex_colour(sc::CHANNEL_PALETTE[k]).has_value()) << k;
  }
  EXPECT_EQ(sc::palette_colour(17), (sc::Rgba{0x32, 0xCD, 0x32, 255}));
}

TEST(Series, DisplayNameJoinsGroupAndName) {
  sc::ChannelSeries s;
  s.name = "Accel X";
  EXPECT_EQ(sc::channel_display_name(s), "Accel X");
  s.group = "Vehicle";
  EXPECT_EQ(sc::channel_display_name(s), "Vehicle\\Accel X");
}

TEST(Series, MappedSeriesAnswersAsInMemory) {
  std::mt19937_64 rng(11);
  std::vector<double> times(5000), values(5000), raw(5000);
  double t = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    t += 0.001 * static_cast<double>(1 + rng() % 3);
    times[i] = t;
    values[i] = static_cast<double>(rng() % 200) - 100.0;
    raw[i] = static_cast<double>(rng() % 3);
  }
  sc::ChannelSeries memory = make_series(times, values);
  memory.raw_values = sc::SeriesColumn<double>(raw);
  memory.raw_value_table = std::vector<sc::ValueLabel>{{1.0, "One"}};
  sc::ChannelSeries mapped = make_series(times, values);
  mapped.raw_values = sc::SeriesColumn<double>(raw);
  mapped.raw_value_table = memory.raw_value_table;

  testkit::TempDir dir;
  ASSERT_TRUE(sd::spill_series(mapped, dir.path()).has_value());
  ASSERT_TRUE(mapped.times.mapped() && mapped.values.mapped() && mapped.raw_values->mapped());
  for (const auto& level : mapped.summary_levels) ASSERT_TRUE(level.mapped());
  // The file is anonymous: nothing is left under the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  ASSERT_EQ(level_sizes(mapped), level_sizes(memory));
  for (std::size_t l = 0; l < memory.summary_levels.size(); ++l) {
    EXPECT_TRUE(std::ranges::equal(mapped.summary_levels[l].span(), memory.summary_levels[l].span())) << l;
  }
  for (int q = 0; q < 200; ++q) {
    const double a = std::uniform_real_distribution<double>(-1.0, t + 1.0)(rng);
    const double b = std::uniform_real_distribution<double>(-1.0, t + 1.0)(rng);
    EXPECT_EQ(sd::stats_between(mapped, a, b), sd::stats_between(memory, a, b));
    EXPECT_EQ(sd::visible_points(mapped, std::min(a, b), std::max(a, b), 50),
              sd::visible_points(memory, std::min(a, b), std::max(a, b), 50));
    EXPECT_EQ(sd::display_value_at(mapped, a), sd::display_value_at(memory, a));
  }
  // A mapped column asked to change comes back into memory unchanged.
  auto copy = mapped;
  copy.values.edit().push_back(1.0);
  EXPECT_FALSE(copy.values.mapped());
  EXPECT_EQ(copy.values.size(), values.size() + 1);
  EXPECT_TRUE(std::ranges::equal(mapped.values.span(), values));
}


// Levels built as the values arrive are the levels built over the whole
// run, entry for entry, at the sizes where a level fills, spills into the
// next or stops.
TEST(Series, StreamedLevelsAreTheLevelsOfTheWholeRun) {
  std::mt19937_64 rng(5);
  for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 72u, 73u, 511u, 512u, 513u, 4097u, 40000u}) {
    std::vector<double> values(n);
    for (double& v : values) v = static_cast<double>(rng() % 7) - 3.0;
    if (n > 2) values[n / 2] = -0.0;
    const auto whole = sc::summary_levels_of(values);
    std::vector<std::vector<sc::SummaryEntry>> streamed;
    sc::SummaryLevelStream stream([&](std::size_t level, const sc::SummaryEntry& entry) {
      if (streamed.size() <= level) streamed.resize(level + 1);
      streamed[level].push_back(entry);
    });
    for (const double v : values) stream.add(v);
    stream.finish();
    EXPECT_EQ(stream.samples(), n);
    const std::vector<std::size_t> sizes = sc::summary_level_sizes(n);
    ASSERT_EQ(sizes.size(), whole.size()) << n;
    ASSERT_GE(streamed.size(), whole.size()) << n;
    for (std::size_t level = 0; level < whole.size(); ++level) {
      EXPECT_EQ(sizes[level], whole[level].size()) << n << " level " << level;
      EXPECT_EQ(streamed[level], whole[level]) << n << " level " << level;
    }
  }
}

// The mapping of /proc/self/smaps that holds `address`: whether its memory is
// in large pages now, or asked to be (the "hg" flag).
struct PagesOf {
  bool found = false;
  long anon_huge_kb = 0;
  bool asked = false;
};
PagesOf pages_of(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  PagesOf out;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
      if (inside) break;
      inside = at >= lo && at < hi;
      out.found = out.found || inside;
    } else if (inside && line.starts_with("AnonHugePages:")) {
      out.anon_huge_kb = std::strtol(line.c_str() + 14, nullptr, 10);
    } else if (inside && line.starts_with("VmFlags:")) {
      out.asked = line.find(" hg") != std::string::npos;
    }
  }
  return out;
}

TEST(SeriesColumn, ALongColumnAsksForLargePagesAndKeepsItsValues) {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  if (modes.empty() || modes.find("[never]") != std::string::npos)
    GTEST_SKIP() << "this system gives no large pages";
  // 32 MiB, written before the column takes it, as an extraction does.
  std::vector<double> values(std::size_t{4} << 20);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.25;
  const sc::SeriesColumn<double> column(std::move(values));
  const PagesOf pages = pages_of(column.span().data() + column.size() / 2);
  ASSERT_TRUE(pages.found);
  EXPECT_TRUE(pages.anon_huge_kb > 0 || pages.asked)
      << "the middle of a 32 MiB column is neither in large pages nor asked to be";
  for (std::size_t i = 0; i < column.size(); i += 4099) ASSERT_EQ(column[i], static_cast<double>(i) * 0.25);
  EXPECT_EQ(column[column.size() - 1], static_cast<double>(column.size() - 1) * 0.25);

  // Short runs and ranges without a whole large page are left alone.
  const std::vector<double> few(1000, 1.0);
  sc::prefer_large_pages(few.data(), few.size() * sizeof(double));
  sc::prefer_large_pages(nullptr, std::size_t{64} << 20);
  EXPECT_EQ(few[999], 1.0);
}

}  // namespace scope_series_test
