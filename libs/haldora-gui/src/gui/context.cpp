#include "haldora/gui/context.hpp"

#include <imgui.h>

#include "haldora/gui/fonts.hpp"

namespace haldora::gui {
namespace {
std::int64_t ticks(DeadlineRepainter::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

bool DeadlineRepainter::lower_deadline(std::int64_t at) {
  std::int64_t current = deadline_.load(std::memory_order_relaxed);
  while (at < current) {
    if (deadline_.compare_exchange_weak(current, at, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void DeadlineRepainter::request_repaint() {
  lower_deadline(ticks(Clock::now()));
  if (wake_) wake_();
}

void DeadlineRepainter::request_repaint_after(std::chrono::milliseconds delay) {
  // The loop may be asleep with a longer wait: wake it so it sleeps again
  // with the earlier deadline. A later deadline than one pending changes nothing.
  if (lower_deadline(ticks(Clock::now() + delay)) && wake_) wake_();
}

std::chrono::nanoseconds DeadlineRepainter::wait_time(Clock::time_point now, std::chrono::nanoseconds idle) {
  const std::int64_t at = deadline_.load(std::memory_order_acquire);
  if (at == kNone) return idle;
  const std::int64_t left = at - ticks(now);
  if (left <= 0) {
    // Due: this frame serves it. A request made meanwhile lowered the
    // deadline again and is kept.
    std::int64_t expected = at;
    deadline_.compare_exchange_strong(expected, kNone, std::memory_order_acq_rel);
    return std::chrono::nanoseconds(0);
  }
  return std::min(std::chrono::nanoseconds(left), idle);
}

bool GuiContext::begin_pass() {
  ++pass_;
  if (imgui_ == nullptr) return false;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imgui_);
  const bool rebuilt = fonts_.apply(*ImGui::GetIO().Fonts, program_glyph_ranges());
  ImGui::SetCurrentContext(previous);
  return rebuilt;
}

}  // namespace haldora::gui
