#include "fenwyr_files/data/transformer.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace data = fenwyr_files::data;
namespace tr = fenwyr_files::data::transformer;
using data::ResampleMethod;
using data::TimeAxisStart;

namespace {

using Samples = std::vector<std::pair<double, double>>;

struct Case {
  const char* name;
  data::ResampleSettings settings;
  Samples input;
  double end_time;
  Samples want;
};

data::ResampleSettings rs(std::uint64_t rate_ms, ResampleMethod method, TimeAxisStart axis = TimeAxisStart::OwnFirstSample,
                          std::uint8_t before = 0, std::uint8_t after = 0, bool previous = false,
                          double file_first = 0.0) {
  data::ResampleSettings s;
  s.rate_ms = rate_ms;
  s.method = method;
  s.axis = axis;
  s.before_first = before;
  s.after_last = after;
  s.previous_at_sample_time = previous;
  s.file_first_time = file_first;
  return s;
}

Samples run(const data::ResampleSettings& settings, const Samples& input, double end_time) {
  data::ChannelStore store;
  store.keep_in_memory = true;
  store.resample = settings;
  auto i = data::add_column(store, 0, "A", "");
  EXPECT_TRUE(i);
  auto& ch = store.channels[*i];
  for (auto [t, v] : input) EXPECT_TRUE(tr::push_sample(ch, t, v));
  EXPECT_TRUE(tr::finish_channel(ch, end_time));
  Samples out;
  EXPECT_TRUE(ch.times.rewind());
  EXPECT_TRUE(ch.values.rewind());
  for (;;) {
    auto t = ch.times.next_value();
    auto v = ch.values.next_value();
    if (!t || !v || !*t || !*v) break;
    out.emplace_back(**t, **v);
  }
  EXPECT_EQ(out.size(), ch.stored);
  return out;
}

constexpr std::uint8_t kDup = data::kFillDuplicate;

const Case kCases[] = {
    {"last value", rs(1000, ResampleMethod::LastValue), {{0, 10}, {2, 20}}, 2.0, {{0, 10}, {1, 10}, {2, 20}}},
    {"last value, previous at sample time",
     rs(1000, ResampleMethod::LastValue, TimeAxisStart::OwnFirstSample, 0, 0, true),
     {{0, 10}, {2, 20}},
     2.0,
     {{0, 10}, {1, 10}, {2, 10}, {3, 20}}},
    {"no samples, both fills", rs(1000, ResampleMethod::Linear, TimeAxisStart::Zero, kDup, kDup, true), {}, 5.0, {}},
    {"nearest tie takes the later sample", rs(500, ResampleMethod::Nearest), {{0, 1}, {1, 2}}, 1.0,
     {{0, 1}, {0.5, 2}, {1, 2}}},
    {"nearest before the middle", rs(250, ResampleMethod::Nearest), {{0, 1}, {1, 2}}, 1.0,
     {{0, 1}, {0.25, 1}, {0.5, 2}, {0.75, 2}, {1, 2}}},
    {"linear between equal times falls back to last value", rs(1000, ResampleMethod::Linear),
     {{2, 5}, {2, 7}, {3, 9}}, 3.0, {{2, 7}, {3, 9}}},
    {"linear equal times, previous at sample time",
     rs(1000, ResampleMethod::Linear, TimeAxisStart::OwnFirstSample, 0, 0, true), {{2, 5}, {2, 7}, {3, 9}}, 3.0,
     {{2, 5}, {3, 9}, {4, 9}}},
    {"linear at the ends holds the end values",
     rs(1000, ResampleMethod::Linear, TimeAxisStart::Zero, kDup, kDup), {{0.5, 1}, {2.5, 5}}, 4.0,
     {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 5}}},
    {"before first duplicate from zero", rs(1000, ResampleMethod::LastValue, TimeAxisStart::Zero, kDup),
     {{2.5, 7}}, 2.5, {{0, 7}, {1, 7}, {2, 7}}},
    {"before first nothing from zero", rs(1000, ResampleMethod::LastValue, TimeAxisStart::Zero),
     {{2.5, 7}, {3.5, 8}}, 3.5, {{3, 7}}},
    {"after last duplicate to the end time",
     rs(1000, ResampleMethod::LastValue, TimeAxisStart::OwnFirstSample, 0, kDup), {{0, 1}, {7, 2}}, 10.0,
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 2}, {9, 2}, {10, 2}}},
    {"after last duplicate, previous at sample time, one past the end",
     rs(1000, ResampleMethod::LastValue, TimeAxisStart::OwnFirstSample, 0, kDup, true), {{0, 1}, {7, 2}}, 10.0,
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 2}, {9, 2}, {10, 2}, {11, 2}}},
    {"rate 0 stores samples as they come", rs(0, ResampleMethod::Linear, TimeAxisStart::Zero, kDup, kDup),
     {{0.3, 1}, {0.7, 2}}, 5.0, {{0.3, 1}, {0.7, 2}}},
    {"out of order samples never go back", rs(1000, ResampleMethod::LastValue),
     {{0, 1}, {2, 2}, {1, 3}, {3, 4}}, 3.0, {{0, 1}, {1, 1}, {2, 2}, {3, 4}}},
    {"grid from the file's first sample",
     rs(500, ResampleMethod::LastValue, TimeAxisStart::FirstSampleInFile, 0, 0, false, 0.25), {{1.0, 3}, {2.0, 4}},
     2.0, {{1.25, 3}, {1.75, 3}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ResampleTable : public ::testing::TestWithParam<Case> {};

TEST_P(ResampleTable, Emits) {
  const Case& c = GetParam();
  EXPECT_EQ(run(c.settings, c.input, c.end_time), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResampleTable, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
});

// The grid is origin + step + step + ...: ten additions of 0.1 stop just
// short of 1.0, so the last grid time is 0.9999999999999999, not 1.0.
TEST(Resample, GridIsMadeByRepeatedAddition) {
  const auto out = run(rs(100, ResampleMethod::Linear, TimeAxisStart::Zero), {{0, 0}, {1, 10}}, 1.0);
  ASSERT_EQ(out.size(), 11u);
  double t = 0.0;
  for (const auto& [time, value] : out) {
    EXPECT_EQ(time, t);
    EXPECT_DOUBLE_EQ(value, time * 10);
    t += 0.1;
  }
  EXPECT_LT(out.back().first, 1.0);
  EXPECT_EQ(out[3].first, 0.1 + 0.1 + 0.1);
}

TEST(Resample, FinishingTwiceEmitsAgainFromTheAdvancedTime) {
  data::ChannelStore store;
  store.keep_in_memory = true;
  store.resample = rs(1000, ResampleMethod::LastValue, TimeAxisStart::OwnFirstSample, 0, kDup);
  auto& ch = store.channels[*data::add_column(store, 0, "A", "")];
  ASSERT_TRUE(tr::push_sample(ch, 0, 1));
  ASSERT_TRUE(tr::finish_channel(ch, 2.0));
  EXPECT_EQ(ch.stored, 3u);
  ASSERT_TRUE(tr::finish_channel(ch, 3.0));
  EXPECT_EQ(ch.stored, 4u);
}

// A step far below the precision of the times cannot move the grid: the
// resampler stops instead of looping for ever.
TEST(Resample, StepBelowTimePrecisionDoesNotHang) {
  const auto out = run(rs(1, ResampleMethod::LastValue, TimeAxisStart::OwnFirstSample, 0, kDup), {{1e16, 1}, {2e16, 2}},
                       3e16);
  EXPECT_FALSE(out.empty());
  EXPECT_LT(out.size(), 10u);
}

}  // namespace
