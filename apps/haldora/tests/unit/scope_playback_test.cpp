#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "scope/playback.hpp"
#include "scope_fixture.hpp"
#include "testkit/gui/form_harness.hpp"

namespace scope_playback_test {

namespace sc = haldora::scope;
namespace pb = haldora::scope::playback;
using namespace std::chrono_literals;
using Window = std::pair<double, double>;

sc::ScopeState playing_scope(std::vector<double> times) {
  sc::ScopeState s;
  std::vector<double> values(times.size(), 1.0);
  sc::ScopeChannel c;
  c.series = std::make_shared<sc::ChannelSeries>(scope_fixture::make_series(times, values));
  s.channels.push_back(c);
  s.selected_channel = 0;
  if (!times.empty()) s.data_time_range = std::pair{times.front(), times.back()};
  s.view = {0.0, 10.0};
  return s;
}

TEST(ScopePlayback, TickAdvancesByTheInjectedClock) {
  testkit::gui::FormHarness harness;
  auto s = playing_scope({0.0, 100.0});
  const pb::Clock::time_point t0{};
  pb::tick(s, harness.context(), t0);  // no last tick: nothing moves
  s.playback.playing = true;
  s.playback.speed = 10.0;
  pb::tick(s, harness.context(), t0 + 16ms);
  EXPECT_NEAR(s.playback.playhead, 0.16, 1e-12);
  EXPECT_EQ(harness.repainter().last_delay_ms(), 16);
  // A long frame advances by all of it.
  pb::tick(s, harness.context(), t0 + 1016ms);
  EXPECT_NEAR(s.playback.playhead, 10.16, 1e-9);
  // The window followed: the playhead at 20 % of its width.
  EXPECT_NEAR(s.view.first, 10.16 - 2.0, 1e-9);
  EXPECT_NEAR(s.view.second - s.view.first, 10.0, 1e-9);

  // Paused: the clock still moves on, the playhead does not.
  s.playback.playing = false;
  pb::tick(s, harness.context(), t0 + 5s);
  EXPECT_NEAR(s.playback.playhead, 10.16, 1e-9);
  EXPECT_EQ(s.playback.last_tick, t0 + 5s);

  // Reaching the end stops exactly there.
  s.playback.playing = true;
  const int delayed = harness.repainter().delayed();
  pb::tick(s, harness.context(), t0 + 60s);
  EXPECT_EQ(s.playback.playhead, 100.0);
  EXPECT_FALSE(s.playback.playing);
  EXPECT_EQ(harness.repainter().delayed(), delayed);
  EXPECT_EQ(s.view, (Window{90.0, 100.0}));
}

TEST(ScopePlayback, EnsureVisibleKeepsTheWindowInTheData) {
  const struct {
    Window data;
    Window view;
    double playhead;
    Window want;
  } cases[] = {
      {{0, 100}, {0, 10}, 5, {0, 10}},          // inside: stays
      {{0, 100}, {0, 10}, 50, {48, 58}},        // 20 % rule
      {{0, 100}, {50, 60}, 1, {0, 10}},         // clamped at the start
      {{0, 100}, {0, 10}, 99, {90, 100}},       // clamped at the end
      {{0, 4}, {20, 30}, 3, {0, 4}},            // never wider than the data
      {{5, 5}, {0, 1}, 7, {0, 1}},              // would be narrower than 1e-6
      {{0, 100}, {20, 30}, -1e-300, {0, 10}},
  };
  for (const auto& c : cases) {
    sc::ScopeState s;
    s.data_time_range = c.data;
    s.view = c.view;
    s.playback.playhead = c.playhead;
    pb::ensure_playhead_visible(s);
    EXPECT_EQ(s.view, c.want) << c.playhead;
  }
}

TEST(ScopePlayback, StepsGoStrictlyBeforeAndAfter) {
  const struct {
    double playhead;
    pb::Direction direction;
    double want;
  } cases[] = {
      {2.0, pb::Direction::Backward, 1.0}, {2.0, pb::Direction::Forward, 3.0},
      {2.5, pb::Direction::Backward, 2.0}, {2.5, pb::Direction::Forward, 3.0},
      {1.0, pb::Direction::Backward, 1.0}, {3.0, pb::Direction::Forward, 3.0},
      {0.0, pb::Direction::Backward, 0.0}, {9.0, pb::Direction::Forward, 9.0},
  };
  for (const auto& c : cases) {
    auto s = playing_scope({1.0, 2.0, 2.0, 3.0});
    s.data_time_range = std::pair{0.0, 9.0};
    s.playback.playhead = c.playhead;
    s.playback.playing = true;
    pb::step_to_sample(s, c.direction);
    EXPECT_EQ(s.playback.playhead, c.want) << c.playhead;
    EXPECT_FALSE(s.playback.playing);
  }
  auto none = playing_scope({1.0, 2.0});
  none.selected_channel = 4;
  none.playback.playhead = 1.5;
  none.playback.playing = true;
  pb::step_to_sample(none, pb::Direction::Forward);
  EXPECT_EQ(none.playback.playhead, 1.5);
  EXPECT_FALSE(none.playback.playing);
}

TEST(ScopePlayback, SpeedTexts) {
  std::vector<std::string> texts;
  for (double f : sc::SPEED_CHOICES) texts.push_back(pb::speed_text(f));
  EXPECT_EQ(texts, (std::vector<std::string>{"0.25×", "0.5×", "1×", "2×", "5×", "10×"}));
}

TEST(ScopePlayback, NoSectionWithoutData) {
  testkit::gui::FormHarness harness;
  auto s = playing_scope({});
  ImDrawData* data = nullptr;
  for (int i = 0; i < 2; ++i) data = &harness.frame([&](haldora::gui::DrawArea& area) { pb::show_playback(s, area); });
  EXPECT_EQ(testkit::gui::vertex_count(*data), 0);
}

TEST(ScopePlayback, PlayAtTheEndRestartsAndButtonsAct) {
  testkit::gui::FormHarness harness{{800.0f, 400.0f}};
  auto s = playing_scope({0.0, 1.0, 2.0, 10.0});
  s.playback.playhead = 10.0;
  const pb::Clock::time_point now{std::chrono::seconds(100)};
  const auto draw = [&](haldora::gui::DrawArea& area) {
    ImGui::SetCursorScreenPos({0.0f, 0.0f});
    pb::show_playback(s, area, now);
  };
  harness.frame(draw);
  harness.frame(draw);
  // Start, Back, Play, Next from the left, each at least 40 wide and 23 high;
  // the combo after them.
  const float y = 11.0f;
  const auto x_of = [&](int k) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    return 20.0f + static_cast<float>(k) * (40.0f + spacing);
  };
  // Next is disabled at the end: a click does nothing.
  harness.click({x_of(3), y}, draw);
  EXPECT_EQ(s.playback.playhead, 10.0);
  harness.click({x_of(2), y}, draw);  // Play
  EXPECT_TRUE(s.playback.playing);
  EXPECT_EQ(s.playback.playhead, 0.0);
  EXPECT_EQ(s.playback.last_tick, now);
  harness.click({x_of(1), y}, draw);  // Back: disabled at the start
  EXPECT_TRUE(s.playback.playing);
  harness.click({x_of(3), y}, draw);  // Next: stops and steps
  EXPECT_FALSE(s.playback.playing);
  EXPECT_EQ(s.playback.playhead, 1.0);
  harness.click({x_of(1), y}, draw);  // Back
  EXPECT_EQ(s.playback.playhead, 0.0);
  s.playback.playhead = 5.0;
  s.playback.playing = true;
  harness.click({x_of(0), y}, draw);  // Start
  EXPECT_EQ(s.playback.playhead, 0.0);
  EXPECT_FALSE(s.playback.playing);

  // The slider of the second row, moved while playing, stops playback and
  // keeps the playhead in view.
  s.view = {0.0, 1.0};
  s.playback.playing = true;
  harness.click({760.0f, 23.0f + 4.0f + 9.0f}, draw);
  EXPECT_FALSE(s.playback.playing);
  EXPECT_GT(s.playback.playhead, 8.0);
  EXPECT_LE(s.playback.playhead, 10.0);
  EXPECT_LE(s.view.first, s.playback.playhead);
  EXPECT_GE(s.view.second, s.playback.playhead);
}

}  // namespace scope_playback_test
