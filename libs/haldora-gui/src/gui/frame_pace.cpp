#include "haldora/gui/frame_pace.hpp"

#include <algorithm>

namespace haldora::gui {
namespace {
std::int64_t ticks(LoopRepainter::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

bool LoopRepainter::lower_deadline(std::int64_t at) {
  std::int64_t current = deadline_.load(std::memory_order_seq_cst);
  while (at < current) {
    if (deadline_.compare_exchange_weak(current, at, std::memory_order_seq_cst)) return true;
  }
  return false;
}

void LoopRepainter::wake_if_asleep() {
  // The deadline was stored before this load, and the loop marks itself
  // asleep before it reads the deadline: either the loop's wait sees the
  // deadline or this sees the loop asleep.
  if (wake_ && asleep_.load(std::memory_order_seq_cst)) wake_();
}

void LoopRepainter::request_repaint() {
  lower_deadline(ticks(now_()));
  wake_if_asleep();
}

void LoopRepainter::request_repaint_after(std::chrono::milliseconds delay) {
  // A sleeping loop may wait longer: woken, it sleeps again with the
  // earlier deadline. A later deadline than one pending changes nothing.
  if (lower_deadline(ticks(now_() + delay))) wake_if_asleep();
}

void LoopRepainter::clear_if_due(std::int64_t now) {
  // A request made meanwhile lowered the deadline again and is kept.
  std::int64_t at = deadline_.load(std::memory_order_seq_cst);
  if (at != kNone && at <= now) deadline_.compare_exchange_strong(at, kNone, std::memory_order_seq_cst);
}

std::chrono::nanoseconds LoopRepainter::wait_time(Clock::time_point now, std::chrono::nanoseconds idle) {
  asleep_.store(true, std::memory_order_seq_cst);
  const std::int64_t at = deadline_.load(std::memory_order_seq_cst);
  if (at == kNone) return idle;
  const std::int64_t left = at - ticks(now);
  if (left <= 0) {
    // Due: this frame serves it, and the loop does not sleep.
    clear_if_due(ticks(now));
    asleep_.store(false, std::memory_order_seq_cst);
    return std::chrono::nanoseconds(0);
  }
  return std::min(std::chrono::nanoseconds(left), idle);
}

void LoopRepainter::woke(Clock::time_point now) {
  asleep_.store(false, std::memory_order_seq_cst);
  clear_if_due(ticks(now));
}

std::optional<std::chrono::nanoseconds> FramePace::wait_before_frame(Clock::time_point now) {
  if (settle_ > 0) {
    --settle_;
    return std::nullopt;
  }
  return repainter_.wait_time(now, idle_);
}

void FramePace::woke(Clock::time_point now, bool ended_early) {
  repainter_.woke(now);
  settle_ = ended_early ? settle_frames_ - 1 : 0;
}

}  // namespace haldora::gui
