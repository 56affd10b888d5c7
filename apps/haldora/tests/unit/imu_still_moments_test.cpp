#include "imu_mapping/from_log.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "haldora/i18n.hpp"
#include "platform/worker.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_still_moments_test {

namespace im = haldora::imu_mapping;
namespace fl = haldora::imu_mapping::from_log;
using im::ImuSample;
using Vec3 = haldora_services::imu::maths::Vec3;

constexpr double kPi = 3.14159265358979323846;
constexpr Vec3 kLevel{0.0, 0.0, 1.0};
constexpr Vec3 kSideways{1.0, 0.0, 0.0};

Vec3 tilted(double degrees) {
  const double r = degrees * kPi / 180.0;
  return {std::sin(r), 0.0, std::cos(r)};
}

// `count` samples from `start`, `rate` per second.
void append(std::vector<ImuSample>& log, double start, double rate, int count, Vec3 accel,
            std::optional<Vec3> gyro = std::nullopt) {
  for (int i = 0; i < count; ++i) log.push_back({start + i / rate, accel, gyro});
}

std::vector<ImuSample> still(double rate, int count) {
  std::vector<ImuSample> log;
  append(log, 0.0, rate, count, kLevel);
  return log;
}

TEST(StillMoments, ThreeSecondsAreTheShortestLog) {
  EXPECT_TRUE(fl::find_still_moments({}).empty());
  EXPECT_TRUE(fl::find_still_moments(still(20, 59)).empty()) << "2.9 s";
  const auto moments = fl::find_still_moments(still(20, 61));
  ASSERT_EQ(moments.size(), 1u) << "3.0 s";
  EXPECT_EQ(moments[0].start, 0.0);
  EXPECT_EQ(moments[0].end, 3.0);
  EXPECT_EQ(moments[0].pose.samples, 61u);
  EXPECT_DOUBLE_EQ(moments[0].pose.rate_hz, 61.0 / 3.0);
  EXPECT_EQ(moments[0].pose.accel, kLevel);
  EXPECT_EQ(moments[0].pose.gyro, std::nullopt);
}

// Fifteen still stretches of whole half seconds, each followed by a second
// of sideways movement, the first one at time 0.
std::vector<ImuSample> stretches(const std::vector<double>& seconds, std::vector<double>& starts) {
  std::vector<ImuSample> log;
  double t = 0.0;
  for (double d : seconds) {
    starts.push_back(t);
    append(log, t, 20, static_cast<int>(std::lround(d * 20)) + 1, kLevel, Vec3{0.25, 0.5, -0.125});
    append(log, t + d + 0.05, 20, 19, kSideways, Vec3{0, 0, 0});
    t += d + 1.0;
  }
  return log;
}

TEST(StillMoments, TheTwelveLongestInTimeOrderOfEqualLengths) {
  const std::vector<double> seconds = {3, 5, 4, 6, 3.5, 5, 7, 3, 4.5, 6.5, 3, 5.5, 8, 4, 3.5};
  std::vector<double> starts;
  const auto log = stretches(seconds, starts);
  const auto moments = fl::find_still_moments(log);
  // Longest first; 1 before 5, 2 before 13 and 4 before 14 (equal lengths);
  // the three of 3 s fall off.
  const std::vector<int> order = {12, 6, 9, 3, 11, 1, 5, 8, 2, 13, 4, 14};
  ASSERT_EQ(moments.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(moments[i].start, starts[order[i]]) << i;
    EXPECT_DOUBLE_EQ(moments[i].end - moments[i].start, seconds[order[i]]) << i;
    ASSERT_TRUE(moments[i].pose.gyro.has_value());
    EXPECT_EQ(*moments[i].pose.gyro, (Vec3{0.25, 0.5, -0.125}));
  }

  // The same samples given newest first, and with samples whose time is
  // not a number or infinite, give the same moments.
  std::vector<ImuSample> reversed(log.rbegin(), log.rend());
  EXPECT_EQ(fl::find_still_moments(reversed), moments);
  std::vector<ImuSample> spoiled = log;
  spoiled.insert(spoiled.begin() + 100, ImuSample{std::numeric_limits<double>::quiet_NaN(), kSideways, std::nullopt});
  spoiled.push_back({std::numeric_limits<double>::infinity(), kSideways, std::nullopt});
  spoiled.insert(spoiled.begin(), ImuSample{-std::numeric_limits<double>::quiet_NaN(), kSideways, std::nullopt});
  EXPECT_EQ(fl::find_still_moments(spoiled), moments);
}

TEST(StillMoments, ADeviatingSampleCutsOrDropsTheStretch) {
  // 100 samples, 12 a second: the last window ends at 8.0 s, so a still
  // stretch keeps 97 samples; 40 samples span 3.25 s.
  struct Case {
    int tilted_index;  // -1: none
    double degrees;
    std::optional<std::uint64_t> kept;  // none: no moment
  };
  const Case cases[] = {
      {-1, 0.0, 97},
      {9, 4.0, std::nullopt},   // the tenth sample: dropped
      {10, 4.0, std::nullopt},  // the eleventh: ten kept, but they span under 2.7 s
      {40, 4.0, 40},            // the 41st: the first 40 kept
      {40, 2.5, 97},            // within 3 degrees
  };
  for (const Case& c : cases) {
    auto log = still(12, 100);
    if (c.tilted_index >= 0) log[c.tilted_index].accel = tilted(c.degrees);
    const auto moments = fl::find_still_moments(log);
    if (!c.kept) {
      EXPECT_TRUE(moments.empty()) << c.tilted_index;
      continue;
    }
    ASSERT_EQ(moments.size(), 1u) << c.tilted_index;
    EXPECT_EQ(moments[0].pose.samples, *c.kept) << c.tilted_index;
    EXPECT_EQ(moments[0].start, 0.0);
    EXPECT_EQ(moments[0].end, log[*c.kept - 1].time) << c.tilted_index;
  }
}

// Nine sparse samples over 2.72 s, then 100 a second: cut before its tenth
// sample the stretch would still span 2.7 s, so only the rule on the first
// ten samples drops it.
TEST(StillMoments, ACutBeforeTheTenthSampleDropsEvenALongStretch) {
  std::vector<ImuSample> log;
  for (int i = 0; i < 9; ++i) log.push_back({i * 0.34, kLevel, std::nullopt});
  append(log, 2.75, 100, 326, kLevel);
  auto moments = fl::find_still_moments(log);
  ASSERT_EQ(moments.size(), 1u) << "the stretch is still";
  EXPECT_EQ(moments[0].start, 0.0);
  log[9].accel = tilted(4.0);
  moments = fl::find_still_moments(log);
  EXPECT_TRUE(moments.empty()) << moments.size();
}

TEST(StillMoments, OneSampleWithoutGyroLeavesTheMomentWithout) {
  std::vector<ImuSample> log;
  append(log, 0.0, 20, 81, kLevel, Vec3{1.0, 2.0, 3.0});
  auto moments = fl::find_still_moments(log);
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(moments[0].pose.gyro, (Vec3{1.0, 2.0, 3.0}));
  log[40].gyro.reset();
  moments = fl::find_still_moments(log);
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(moments[0].pose.gyro, std::nullopt);
  EXPECT_EQ(moments[0].pose.samples, 81u);
}

TEST(StillMoments, AGapInTheLogIsCrossedWithoutLosingWindows) {
  // Two stretches a day apart: the walk jumps over the empty windows.
  std::vector<ImuSample> log;
  append(log, 0.0, 20, 81, kLevel);
  append(log, 86400.25, 20, 101, tilted(30));
  const auto moments = fl::find_still_moments(log);
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[0].start, 86400.5) << "the first window start on the half-second grid inside it";
  EXPECT_DOUBLE_EQ(moments[0].end, 86400.25 + 100 / 20.0 - 0.25);
  EXPECT_EQ(moments[1].start, 0.0);
  EXPECT_EQ(moments[1].end, 4.0);
}

TEST(StillMoments, ADamagedTimeStampEndsTheWalk) {
  // Half-second steps cannot move a window start near 1e300: the walk stops
  // there instead of measuring the same window for ever.
  std::vector<ImuSample> log;
  append(log, 0.0, 20, 81, kLevel);
  log.push_back({1e300, kLevel, std::nullopt});
  auto moments = fl::find_still_moments(log);
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(moments[0].end, 4.0);

  log.insert(log.begin(), ImuSample{-1e300, kLevel, std::nullopt});
  EXPECT_TRUE(fl::find_still_moments(log).empty());
}

TEST(PoseStatus, TextOfEachOutcome) {
  namespace pose = haldora_services::imu::maths::pose;
  const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
  const std::vector<std::pair<im::PoseResult, std::string>> cases = {
      {im::Pose{}, ""},
      {im::Pose{kLevel, Vec3{}, 60, 20.0}, ""},
      {pose::TooShort{1.0}, "Hold still\u2026"},
      {pose::RateTooLow{7.6}, "Sample rate too low (8 Hz)."},
      {pose::RateTooLow{7.4}, "Sample rate too low (7 Hz)."},
      {pose::NotGravity{2.0}, "Hold it still."},
      {pose::Drifting{1.0}, "Hold it still."},
      {pose::Rotating{9.0}, "Hold it still."},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(im::pose_status_text(result), text) << text;
  EXPECT_EQ(im::stillness_text(pose::TooShort{0.0}), "Hold still\u2026");
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(im::pose_status_text(pose::TooShort{1.0}), "请保持静止…");
  EXPECT_EQ(im::pose_status_text(pose::RateTooLow{7.6}), "采样率过低（8 Hz）。");
}

// A 10-minute log at about 20 samples a second: still stretches of many
// lengths with sensor noise, slow and quick turns, a stretch without gyro
// and one that rotates, all from a fixed pseudo-random sequence.
std::vector<ImuSample> synthetic_log() {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto uniform = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  std::vector<ImuSample> log;
  double t = 0.0;
  int phase = 0;
  while (t < 600.0) {
    const double length = 2.0 + 6.0 * (uniform() + 0.5);
    const int kind = phase++ % 5;
    const Vec3 base = tilted(10.0 * phase);
    for (double end = t + length; t < end; t += 0.05 + 0.004 * uniform()) {
      Vec3 accel = base;
      std::optional<Vec3> gyro = Vec3{0.3 + 0.5 * uniform(), -0.2 + 0.5 * uniform(), 0.1 + 0.5 * uniform()};
      for (double& c : accel) c += 0.002 * uniform();
      switch (kind) {
        case 1: accel = tilted(10.0 * phase + 40.0 * (t - end + length)); break;  // turning over
        case 2: if (uniform() < 0.25) gyro.reset(); break;                       // gyro often missing
        case 3: (*gyro)[2] += 12.0 * uniform(); break;                            // rotating
        default: break;
      }
      log.push_back({t, accel, gyro});
    }
  }
  return log;
}

TEST(StillMoments, AgreeWithAReferenceWalkOverATenMinuteLog) {
  const auto log = synthetic_log();
  const auto moments = fl::find_still_moments(log);
  ASSERT_GE(moments.size(), 3u) << "the log is meant to hold still moments";

  nlohmann::json samples = nlohmann::json::array();
  for (const ImuSample& s : log) {
    nlohmann::json row{s.time, s.accel[0], s.accel[1], s.accel[2]};
    if (s.gyro) {
      for (double g : *s.gyro) row.push_back(g);
    }
    samples.push_back(std::move(row));
  }
  testkit::TempDir dir;
  const auto file = dir.write("log.json", nlohmann::json{{"samples", samples}}.dump());
  const auto python =
      testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "still_moments_reference.py", {file.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  const auto reference = nlohmann::json::parse(python.output);
  ASSERT_EQ(reference.size(), moments.size()) << python.output;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const auto& r = reference[i];
    const auto& m = moments[i];
    EXPECT_EQ(m.start, r["start"].get<double>()) << i;
    EXPECT_EQ(m.end, r["end"].get<double>()) << i;
    EXPECT_EQ(m.pose.samples, r["samples"].get<std::uint64_t>()) << i;
    EXPECT_NEAR(m.pose.rate_hz, r["rate"].get<double>(), 1e-12) << i;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(m.pose.accel[a], r["accel"][a].get<double>(), 1e-12) << i;
    ASSERT_EQ(m.pose.gyro.has_value(), !r["gyro"].is_null()) << i;
    if (m.pose.gyro) {
      for (int a = 0; a < 3; ++a) EXPECT_NEAR((*m.pose.gyro)[a], r["gyro"][a].get<double>(), 1e-12) << i;
    }
  }
}

// The search handed one sample at a time.
std::vector<fl::StillMoment> streamed(const std::vector<ImuSample>& log, bool* in_order = nullptr) {
  fl::StillSearch search;
  for (const ImuSample& s : log) search.add(s);
  if (in_order != nullptr) *in_order = search.in_order();
  return search.finish();
}

struct SearchCase {
  const char* name;
  std::vector<ImuSample> log;
};

// Logs in time order that the searches must agree on.
std::vector<SearchCase> search_cases() {
  std::vector<double> starts;
  const auto many = stretches({3, 5, 4, 6, 3.5, 5, 7, 3, 4.5, 6.5, 3, 5.5, 8, 4, 3.5}, starts);
  std::vector<ImuSample> gap;
  append(gap, 0.0, 20, 81, kLevel);
  append(gap, 86400.25, 20, 101, tilted(30));
  std::vector<ImuSample> damaged;
  append(damaged, 0.0, 20, 81, kLevel);
  damaged.push_back({1e300, kLevel, std::nullopt});
  std::vector<ImuSample> sparse;
  for (int i = 0; i < 9; ++i) sparse.push_back({i * 0.34, kLevel, std::nullopt});
  append(sparse, 2.75, 100, 326, kLevel);
  std::vector<ImuSample> cut_late = still(12, 100);
  cut_late[40].accel = tilted(4.0);
  std::vector<ImuSample> cut_early = still(12, 100);
  cut_early[9].accel = tilted(4.0);
  std::vector<ImuSample> no_gyro;
  append(no_gyro, 0.0, 20, 81, kLevel, Vec3{1.0, 2.0, 3.0});
  no_gyro[40].gyro.reset();
  // An hour parked at 100 Hz: one stretch far longer than any window.
  std::vector<ImuSample> parked;
  append(parked, 0.0, 100, 360'000, tilted(1.5), Vec3{0.01, 0.02, 0.03});
  // Equal times: many samples in one window.
  std::vector<ImuSample> bunched;
  for (int i = 0; i < 40; ++i) append(bunched, i * 0.25, 1e9, 50, kLevel);
  return {
      {"empty", {}},
      {"2.9 s", still(20, 59)},
      {"3.0 s", still(20, 61)},
      {"fifteen stretches", many},
      {"a day's gap", gap},
      {"a damaged time", damaged},
      {"nine sparse samples", sparse},
      {"cut after 40", cut_late},
      {"cut before the tenth", cut_early},
      {"one without gyro", no_gyro},
      {"ten minutes", synthetic_log()},
      {"an hour parked", parked},
      {"bunched times", bunched},
  };
}

TEST(StillSearch, SamplesOneAtATimeGiveTheMomentsOfTheWholeList) {
  for (const auto& c : search_cases()) {
    bool in_order = false;
    const auto moments = streamed(c.log, &in_order);
    EXPECT_TRUE(in_order) << c.name;
    EXPECT_EQ(moments, fl::find_still_moments(c.log)) << c.name;
  }
  // The last window that fits ends at 3599.5 s, before the last sample.
  std::vector<ImuSample> parked;
  append(parked, 0.0, 100, 360'000, tilted(1.5), Vec3{0.01, 0.02, 0.03});
  const auto hour = streamed(parked);
  ASSERT_EQ(hour.size(), 1u);
  EXPECT_EQ(hour[0].end, 3599.5);
  EXPECT_EQ(hour[0].pose.samples, 359'951u);
}

TEST(StillSearch, SamplesInBlocksGiveTheMomentsOfOneAtATime) {
  // Blocks of every size, the windows measured on one thread or several.
  for (const auto& c : search_cases()) {
    const auto expected = streamed(c.log);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, c.log.size() + 1}) {
      for (const unsigned threads : {1u, 4u}) {
        fl::StillSearch search;
        for (std::size_t at = 0; at < c.log.size(); at += block)
          search.add(std::span(c.log).subspan(at, std::min(block, c.log.size() - at)), threads);
        EXPECT_TRUE(search.in_order()) << c.name;
        EXPECT_EQ(search.finish(), expected) << c.name << ", blocks of " << block << ", " << threads << " threads";
      }
    }
  }
  // A sample out of order inside a block ends the search there, as it
  // does one at a time.
  auto log = still(20, 200);
  log.insert(log.begin() + 100, ImuSample{1.0, kLevel, std::nullopt});
  fl::StillSearch search;
  search.add(std::span(log).first(150), 4);
  EXPECT_FALSE(search.in_order());
  search.add(std::span(log).subspan(150), 4);
  EXPECT_FALSE(search.in_order());
  EXPECT_TRUE(search.finish().empty());
}

TEST(StillSearch, SamplesOutOfTimeOrderAreLeftToTheWholeList) {
  const struct {
    const char* name;
    double time;
  } cases[] = {
      {"back in time", 1.0},
      {"not a number", std::numeric_limits<double>::quiet_NaN()},
      {"infinite", std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    auto log = still(20, 200);
    log.insert(log.begin() + 100, ImuSample{c.time, kLevel, std::nullopt});
    bool in_order = true;
    EXPECT_TRUE(streamed(log, &in_order).empty()) << c.name;
    EXPECT_FALSE(in_order) << c.name;
  }
  bool in_order = false;
  streamed(still(20, 200), &in_order);
  EXPECT_TRUE(in_order);
}

}  // namespace imu_still_moments_test

namespace imu_still_moments_test {

// Blocks measured on the search's own threads, used later in window
// order: the moments are those of one sample at a time, whatever the
// blocks' sizes and threads, also when single samples come between blocks
// (the windows found ahead are used first) and when the threads could not
// be started.
TEST(StillSearch, BlocksMeasuredOnTheSearchsOwnThreadsGiveTheMomentsOfOneAtATime) {
  for (const auto& c : search_cases()) {
    const auto expected = streamed(c.log);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, c.log.size() + 1}) {
      for (const unsigned threads : {2u, 4u}) {
        fl::StillSearch search(threads);
        for (std::size_t at = 0; at < c.log.size(); at += block)
          search.add(std::span(c.log).subspan(at, std::min(block, c.log.size() - at)));
        EXPECT_TRUE(search.in_order()) << c.name;
        EXPECT_EQ(search.finish(), expected) << c.name << ", blocks of " << block << ", " << threads << " threads";
      }
    }
    // Every third piece a single sample, the others blocks of 500.
    fl::StillSearch mixed(3);
    std::size_t at = 0;
    for (int piece = 0; at < c.log.size(); ++piece) {
      if (piece % 3 == 2) {
        mixed.add(c.log[at++]);
        continue;
      }
      const std::size_t n = std::min<std::size_t>(500, c.log.size() - at);
      mixed.add(std::span(c.log).subspan(at, n));
      at += n;
    }
    EXPECT_EQ(mixed.finish(), expected) << c.name << ", mixed";
  }
  // Threads the system refuses, or bodies a starter runs at once on the
  // starting thread: the blocks are measured where they come.
  struct StarterReset {
    ~StarterReset() { platform::worker::set_starter({}); }
  } reset;
  const platform::worker::Starter starters[] = {
      [](std::move_only_function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      },
      [](std::move_only_function<void()> body) { body(); },
  };
  const auto ten_minutes = synthetic_log();
  for (const auto& starter : starters) {
    platform::worker::set_starter(starter);
    fl::StillSearch search(4);
    for (std::size_t at = 0; at < ten_minutes.size(); at += 1000)
      search.add(std::span(ten_minutes).subspan(at, std::min<std::size_t>(1000, ten_minutes.size() - at)));
    EXPECT_EQ(search.finish(), streamed(ten_minutes));
  }
  platform::worker::set_starter({});

  // A sample out of order ends the search with blocks still measured.
  auto log = still(20, 2000);
  log.insert(log.begin() + 1500, ImuSample{1.0, kLevel, std::nullopt});
  fl::StillSearch search(4);
  for (std::size_t at = 0; at < log.size(); at += 100)
    search.add(std::span(log).subspan(at, std::min<std::size_t>(100, log.size() - at)));
  EXPECT_FALSE(search.in_order());
  EXPECT_TRUE(search.finish().empty());
}

}  // namespace imu_still_moments_test
