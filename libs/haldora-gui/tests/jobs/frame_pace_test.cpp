// The window loop's sleep: what wakes it and how many frames it draws.

#include "haldora/gui/frame_pace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using haldora::gui::FramePace;
using haldora::gui::LoopRepainter;
using namespace std::chrono_literals;

// The window loop on a fake clock: each frame's panes ask what they ask,
// events arrive when the schedule says, a wake ends a wait at once. Counts
// the frames drawn over the run.
LoopRepainter::Clock::time_point fake_now_value;
LoopRepainter::Clock::time_point fake_now() { return fake_now_value; }

struct LoopRun {
  std::chrono::milliseconds length{10'000};
  std::vector<std::chrono::milliseconds> inputs;  // when input arrives
  std::function<void(LoopRepainter&, int frame)> frame;
};

int frames_drawn(const LoopRun& run) {
  using Clock = LoopRepainter::Clock;
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  fake_now_value = start;
  bool woken = false;
  LoopRepainter repainter([&] { woken = true; }, &fake_now);
  FramePace pace(repainter, 3, std::chrono::hours(24));
  std::size_t next_input = 0;
  int frames = 0;
  while (fake_now_value < start + run.length) {
    if (const auto wait = pace.wait_before_frame(fake_now_value)) {
      const Clock::time_point until = fake_now_value + *wait;
      const bool input = next_input < run.inputs.size() && start + run.inputs[next_input] <= until;
      bool early = woken || input;
      if (woken) {
        woken = false;
      } else if (input) {
        fake_now_value = std::max(fake_now_value, start + run.inputs[next_input++]);
      } else {
        fake_now_value = until;
      }
      if (fake_now_value >= start + run.length) break;
      pace.woke(fake_now_value, early);
    }
    ++frames;
    if (run.frame) run.frame(repainter, frames);
    fake_now_value += 1ms;  // drawing takes a little time
  }
  return frames;
}

TEST(FramePace, FramesOnlyForACause) {
  struct Case {
    const char* what;
    LoopRun run;
    int least;
    int most;
  };
  const std::vector<Case> cases = {
      // Start-up settles, then nothing asks: nothing more is drawn.
      {"idle", {10'000ms, {}, {}}, 3, 3},
      // A pane polling once a second: one frame a second, not a burst each.
      {"a one-second timer", {10'000ms, {}, [](LoopRepainter& r, int) { r.request_repaint_after(1000ms); }}, 10, 16},
      // Input settles in a few frames, then the loop sleeps again.
      {"two inputs", {10'000ms, {2000ms, 5000ms}, {}}, 9, 9},
      // Something moving (a playing chart) asks every frame: about sixty a second.
      {"moving", {10'000ms, {}, [](LoopRepainter& r, int) { r.request_repaint_after(16ms); }}, 500, 650},
      // A frame asking for the next at once draws the next at once.
      {"asked at once for a few frames",
       {10'000ms, {},
        [](LoopRepainter& r, int frame) {
          if (frame < 20) r.request_repaint();
        }},
       20, 20},
  };
  for (const Case& c : cases) {
    const int frames = frames_drawn(c.run);
    EXPECT_GE(frames, c.least) << c.what;
    EXPECT_LE(frames, c.most) << c.what;
  }
}

TEST(LoopRepainter, WakesOnlyASleepingLoop) {
  int wakes = 0;
  fake_now_value = LoopRepainter::Clock::time_point{} + std::chrono::hours(1);
  LoopRepainter repainter([&] { ++wakes; }, &fake_now);
  (void)repainter.wait_time(fake_now_value, 1s);
  repainter.request_repaint_after(500ms);  // from a job while the loop sleeps
  EXPECT_EQ(wakes, 1);
  repainter.woke(fake_now_value);
  repainter.request_repaint_after(100ms);  // from a pane during its frame
  repainter.request_repaint();
  EXPECT_EQ(wakes, 1);
  // The loop's next wait still sees the request: a frame is due at once.
  EXPECT_EQ(repainter.wait_time(fake_now_value, 1s), 0ns);
  repainter.request_repaint_after(100ms);  // during that frame: no wake either
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(repainter.wait_time(fake_now_value, 1s), 100ms);
  // The deadline is served by the frame the loop wakes for at its time.
  fake_now_value += 100ms;
  repainter.woke(fake_now_value);
  EXPECT_EQ(repainter.wait_time(fake_now_value, 1s), 1s);
}

}  // namespace
