// A live chart channel's kept summaries: the extremes of any range of the
// samples after appends and removals at the front, the line and the value
// range drawn from them compared with a from-scratch reduction of the same
// samples (ties included), and when the samples are known to be sound.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "live/chart.hpp"
#include "live/chart_samples.hpp"
#include "scope/series.hpp"

namespace haldora::live {
namespace live_chart_samples_test {

using Points = std::vector<std::pair<double, double>>;

// A small generator of repeatable noise.
struct Noise {
  std::uint64_t seed = 11;
  double next() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  }
};

// The channel's samples, oldest first.
std::vector<scope::TimedValue> copied(const ChartSamples& samples) {
  std::vector<scope::TimedValue> out;
  for (std::size_t i = 0; i < samples.size(); ++i) out.push_back(samples[i]);
  return out;
}

// The line of sorted finite samples from its definition: the samples that
// cover the window with a neighbour each side; all of them while there are
// at most 4 x width inside, else per pixel column (a sample is in the last
// column whose left edge t0 + j x step it has reached) its first, earliest
// smallest, earliest largest and last sample, with the neighbours.
Points scratch_line(const std::vector<scope::TimedValue>& all, double t0, double t1, std::size_t width) {
  std::size_t below = 0, at_or_below = 0;
  for (const auto& s : all) {
    below += s.time < t0 ? 1 : 0;
    at_or_below += s.time <= t1 ? 1 : 0;
  }
  const std::size_t from = below > 0 ? below - 1 : 0;
  const std::size_t to = std::min(at_or_below + 1, all.size());
  Points out;
  if (from >= to) return out;
  const std::vector<scope::TimedValue> run(all.begin() + static_cast<std::ptrdiff_t>(from),
                                           all.begin() + static_cast<std::ptrdiff_t>(to));
  std::size_t first = 0, last = 0;
  for (const auto& s : run) {
    first += s.time < t0 ? 1 : 0;
    last += s.time <= t1 ? 1 : 0;
  }
  const auto point = [&](std::size_t i) { return std::pair{run[i].time, run[i].value}; };
  if (last - first <= 4 * width) {
    for (std::size_t i = 0; i < run.size(); ++i) out.push_back(point(i));
    return out;
  }
  if (first > 0) out.push_back(point(first - 1));
  const double step = (t1 - t0) / static_cast<double>(width);
  std::size_t column = 0;
  std::size_t begin = first;
  for (std::size_t i = first; i <= last; ++i) {
    std::size_t here = column;
    if (i < last)
      while (here + 1 < width && run[i].time >= t0 + static_cast<double>(here + 1) * step) ++here;
    if (i > begin && (i == last || here != column)) {
      std::size_t low = begin, high = begin;
      for (std::size_t k = begin; k < i; ++k) {
        if (run[k].value < run[low].value) low = k;
        if (run[k].value > run[high].value) high = k;
      }
      std::vector<std::size_t> at = {begin, low, high, i - 1};
      std::ranges::sort(at);
      for (std::size_t k = 0; k < at.size(); ++k)
        if (k == 0 || at[k] != at[k - 1]) out.push_back(point(at[k]));
      begin = i;
    }
    column = here;
  }
  if (last < run.size()) out.push_back(point(last));
  return out;
}

TEST(ChartSamples, TheExtremesOfAnyRangeAreTheEarliestOfTheSamples) {
  ChartSamples samples;
  Noise noise;
  std::size_t pushed = 0;
  // Values of few levels, so that equal extremes abound; removals at the
  // front past multiples of 8 and 64 and across the ring's wrap.
  const auto push = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, ++pushed)
      samples.emplace_back(static_cast<double>(pushed), std::floor(noise.next() * 6.0) - 2.0);
  };
  const auto pop = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) samples.pop_front();
  };
  const std::vector<std::pair<std::size_t, std::size_t>> steps = {
      {5, 0}, {3, 0}, {700, 1}, {0, 7}, {4'100, 56}, {0, 513}, {9'000, 4'097}, {1, 0}, {0, 3'000}, {12'000, 8'000},
  };
  for (const auto& [in, out] : steps) {
    push(in);
    pop(out);
    const std::vector<scope::TimedValue> all = copied(samples);
    const std::size_t n = all.size();
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = {
        {0, n}, {0, 1}, {n - 1, n}, {n / 3, n / 3 + 9}, {1, n - 1}, {n / 2, n}, {7, std::min<std::size_t>(n, 520)},
    };
    for (const auto& [from, to] : ranges) {
      if (from >= to || to > n) continue;
      std::size_t low = from, high = from;
      for (std::size_t k = from; k < to; ++k) {
        if (all[k].value < all[low].value) low = k;
        if (all[k].value > all[high].value) high = k;
      }
      const ChartSamples::Extremes got = samples.extremes(from, to);
      EXPECT_EQ(got.low_at, low) << from << ".." << to << " of " << n;
      EXPECT_EQ(got.high_at, high) << from << ".." << to << " of " << n;
      EXPECT_EQ(got.low, all[low].value);
      EXPECT_EQ(got.high, all[high].value);
    }
  }
}

// The drawn lines and value ranges of a channel that slides as the stream
// does (appends at the back, the oldest out at the front) are those of the
// from-scratch reduction, over windows inside, across and outside the
// samples and widths from one column up. Times repeat now and then.
TEST(ChartSamples, TheLinesFromTheSummariesAreThoseOfAFullReduction) {
  LiveChannel channel;
  Noise noise;
  double time = 0.0;
  std::size_t pushed = 0;
  const auto push = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, ++pushed) {
      if (noise.next() > 0.05) time += 0.001 + 0.002 * noise.next();
      channel.samples.emplace_back(time, std::round(std::sin(static_cast<double>(pushed) * 0.002) * 5.0 +
                                                    noise.next()));
    }
  };
  const std::vector<std::tuple<double, double, std::size_t>> windows = {
      {0.0, 1e9, 300}, {2.0, 9.0, 1}, {5.0, 5.5, 7}, {1.0, 30.0, 640}, {20.0, 21.0, 13}, {-5.0, 3.0, 100},
      {44.0, 90.0, 250}, {3.0, 3.0001, 2}, {100.0, 200.0, 50},
  };
  const std::vector<std::pair<std::size_t, std::size_t>> steps = {{6'000, 0}, {5'000, 2'500}, {9'000, 7'001}, {17, 9}};
  for (const auto& [in, out] : steps) {
    push(in);
    for (std::size_t i = 0; i < out; ++i) channel.samples.pop_front();
    const std::vector<scope::TimedValue> all = copied(channel.samples);
    ASSERT_TRUE(channel.samples.known_sound(0, all.size()));
    for (const auto& [start, end, width] : windows) {
      EXPECT_EQ(plot_channel_line(channel, start, end, width), scratch_line(all, start, end, width))
          << start << ".." << end << " at " << width << " after " << pushed;
      // The value range is that of every sample the window covers.
      LiveChannel scanned;
      for (const auto& [t, v] : scratch_line(all, start, end, std::numeric_limits<std::size_t>::max() / 8))
        scanned.samples.emplace_back(t, v);
      scanned.samples.emplace_back(1e301, std::nan(""));  // not sound: read sample by sample
      const std::pair<double, double> expected =
          scanned.samples.size() > 1 ? channel_y_range(scanned, -1e300, 1e300) : std::pair{-1.0, 1.0};
      EXPECT_EQ(channel_y_range(channel, start, end), expected) << start << ".." << end;
    }
  }
}

// A range is known sound only while no sample in it is not finite and none
// in it is earlier than the one before it; the first sample's order against
// one before the range does not count.
TEST(ChartSamples, ARangeIsKnownSoundOnlyWithoutABadSampleInIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    scope::TimedValue bad;  // pushed at position 10 of 20 samples at times 0..19
    std::size_t from, to;
    bool sound;
  };
  const Case cases[] = {
      {{10.0, nan}, 0, 20, false}, {{10.0, nan}, 10, 11, false}, {{10.0, nan}, 11, 20, true},
      {{nan, 1.0}, 5, 15, false},  {{nan, 1.0}, 11, 20, true},    {{3.0, 1.0}, 9, 12, false},
      {{3.0, 1.0}, 10, 20, true},  {{3.0, 1.0}, 11, 20, true},    {{10.0, 1.0}, 0, 20, true},
      {{9.0, 2.0}, 0, 20, true},  // as early as the one before: still in order
  };
  for (const Case& c : cases) {
    ChartSamples samples;
    for (int i = 0; i < 20; ++i)
      samples.push_back(i == 10 ? c.bad : scope::TimedValue{static_cast<double>(i), static_cast<double>(i % 3)});
    EXPECT_EQ(samples.known_sound(c.from, c.to), c.sound) << c.bad.time << "," << c.bad.value << " " << c.from << ".."
                                                         << c.to;
  }
  // Once the bad sample has left the front, the rest is sound again.
  ChartSamples samples;
  samples.emplace_back(0.0, nan);
  for (int i = 1; i < 10; ++i) samples.emplace_back(i, i);
  EXPECT_FALSE(samples.known_sound(0, samples.size()));
  samples.pop_front();
  EXPECT_TRUE(samples.known_sound(0, samples.size()));
  samples.clear();
  samples.emplace_back(1.0, 1.0);
  EXPECT_TRUE(samples.known_sound(0, 1));
}

// A window holding a sample out of order is still drawn from the samples
// themselves: sorted, the bad one in its place.
TEST(ChartSamples, AnOutOfOrderSampleInTheWindowIsDrawnSorted) {
  LiveChannel channel;
  for (int i = 0; i < 5'000; ++i) channel.samples.emplace_back(i * 0.01, i % 7);
  channel.samples.emplace_back(10.005, 50.0);  // arrives late
  for (int i = 5'000; i < 6'000; ++i) channel.samples.emplace_back(i * 0.01, i % 7);
  const Points line = plot_channel_line(channel, 0.0, 60.0, 100);
  EXPECT_TRUE(std::ranges::is_sorted(line, {}, &std::pair<double, double>::first));
  EXPECT_NE(std::ranges::find(line, std::pair{10.005, 50.0}), line.end());
  EXPECT_GT(channel_y_range(channel, 0.0, 60.0).second, 50.0);
}

}  // namespace live_chart_samples_test
}  // namespace haldora::live
