#pragma once
// A toolkit child window drawn into a rectangle the caller has placed: the
// parent's layout cursor is put back afterwards, so the child takes no room
// in the parent's layout. Private to the kit's sources.

#include <imgui.h>
#include <imgui_internal.h>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms::detail {

class [[nodiscard]] KeepLayout {
 public:
  KeepLayout() : window_(ImGui::GetCurrentWindow()) {
    cursor_ = window_->DC.CursorPos;
    max_ = window_->DC.CursorMaxPos;
    prev_ = window_->DC.CursorPosPrevLine;
    prev_height_ = window_->DC.PrevLineSize;
  }
  ~KeepLayout() {
    window_->DC.CursorPos = cursor_;
    window_->DC.CursorMaxPos = max_;
    window_->DC.CursorPosPrevLine = prev_;
    window_->DC.PrevLineSize = prev_height_;
  }
  KeepLayout(const KeepLayout&) = delete;
  KeepLayout& operator=(const KeepLayout&) = delete;

 private:
  ImGuiWindow* window_;
  ImVec2 cursor_;
  ImVec2 max_;
  ImVec2 prev_;
  ImVec2 prev_height_;
};

// The current toolkit window (a child just begun) as an area of `parent`:
// its painter and rectangle, clipped to the parent, with the parent's
// enabled state and style and `id` as its seed.
inline gui::DrawArea area_in_child(const gui::DrawArea& parent, ImGuiID id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImRect rect{window->Pos, {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}};
  ImRect clip = window->ClipRect;
  clip.ClipWithFull(parent.clip());
  gui::DrawArea area(parent.context(), *window->DrawList, rect, clip, parent.enabled(), id);
  area.style() = parent.style();
  area.set_cursor(window->DC.CursorPos);
  return area;
}

}  // namespace haldora::editors::winforms::detail
