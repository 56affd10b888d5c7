#pragma once
// The window loop's sleep: the repaint requests it serves and the wait it
// takes before each frame, so that a program where nothing moves draws no
// frame until input, a job's result or a pane's timer asks for one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "haldora/gui/context.hpp"

namespace haldora::gui {

// Repaint requests of a frame loop that sleeps until an event arrives: a
// request made while the loop sleeps wakes it (`wake`, for GLFW
// `glfwPostEmptyEvent`); a delayed one leaves a deadline that the loop's
// wait honours. The earliest pending deadline counts. A request made while
// the loop is awake (a pane asking during its frame) wakes nothing: the
// loop's next wait sees the deadline, and a wake would cost a frame.
class LoopRepainter final : public Repainter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoopRepainter(std::function<void()> wake, Clock::time_point (*now)() = &Clock::now)
      : wake_(std::move(wake)), now_(now) {}

  void request_repaint() override;
  void request_repaint_after(std::chrono::milliseconds delay) override;

  // How long the loop may sleep, at most `idle`: 0 when a frame is due.
  // Taking it clears a deadline that has passed; from then on, until
  // woke(), the loop counts as asleep (unless a frame is due at once).
  std::chrono::nanoseconds wait_time(Clock::time_point now, std::chrono::nanoseconds idle);
  // The loop is awake at `now` and draws a frame, which serves a deadline
  // that has passed.
  void woke(Clock::time_point now);

 private:
  static constexpr std::int64_t kNone = INT64_MAX;
  bool lower_deadline(std::int64_t at);
  void clear_if_due(std::int64_t now);
  void wake_if_asleep();

  std::function<void()> wake_;
  Clock::time_point (*now_)();
  std::atomic<std::int64_t> deadline_{kNone};  // steady clock, nanoseconds
  // Until the loop first waits it counts as asleep, so that no request is
  // missed by a loop that has not started yet.
  std::atomic<bool> asleep_{true};
};

// The wait before each frame. After input the toolkit settles hover and
// layout in a few more frames drawn at once; after a wait that ran its full
// time (a deadline came) one frame is enough, so that a pane's timer costs
// one frame and not a burst.
class FramePace {
 public:
  using Clock = LoopRepainter::Clock;
  FramePace(LoopRepainter& repainter, int settle_frames, std::chrono::nanoseconds idle)
      : repainter_(repainter), settle_frames_(settle_frames), idle_(idle), settle_(settle_frames) {}

  // Before a frame: how long to wait for events first; none while settling.
  std::optional<std::chrono::nanoseconds> wait_before_frame(Clock::time_point now);
  // After the wait: the time now and whether the wait ended before its
  // time (an event or a wake arrived).
  void woke(Clock::time_point now, bool ended_early);

 private:
  LoopRepainter& repainter_;
  int settle_frames_;
  std::chrono::nanoseconds idle_;
  int settle_;
};

}  // namespace haldora::gui
