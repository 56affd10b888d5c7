/*
 * Lays out regions by rectangle on top of ImGui. take_panel cuts from the right or bottom of a
 * rectangle passed by reference, so the order of calls decides which panel gets the full edge. Its
 * size comes from panel_size, which reads back from the context's memory what an earlier drag
 * stored. A PlacedChild begins an ImGui child when built and ends it when destroyed, so nested
 * ones must end in reverse order.
 */
#include "scope/panels.hpp"

#include <algorithm>

namespace haldora::scope {

PlacedChild::PlacedChild(const gui::DrawArea& parent, const ImRect& rect, ImGuiID id, ImGuiWindowFlags flags)
    : parent_window_(ImGui::GetCurrentWindow()) {
  // Saved before SetCursorScreenPos and BeginChild, which change the parent's layout state.
  cursor_ = parent_window_->DC.CursorPos;
  max_ = parent_window_->DC.CursorMaxPos;
  prev_line_ = parent_window_->DC.CursorPosPrevLine;
  prev_size_ = parent_window_->DC.PrevLineSize;
  // ImGui takes a child size of zero as "use the room left", so an empty rectangle becomes one
  // pixel instead.
  const ImVec2 size{std::max(rect.GetWidth(), 1.0f), std::max(rect.GetHeight(), 1.0f)};
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  open_ = ImGui::BeginChild(id, size, false, flags);
  ImGui::PopStyleVar();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect inner{window->Pos, {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}};
  ImRect clip = window->ClipRect;
  clip.ClipWithFull(parent.clip());
  area_.emplace(parent.context(), *window->DrawList, inner, clip, parent.enabled(), id);
  area_->style() = parent.style();
  area_->set_cursor(window->DC.CursorPos);
}

PlacedChild::~PlacedChild() {
  // ImGui wants EndChild even when BeginChild gave false. It also advances the parent's layout, so
  // the saved fields go back after it.
  ImGui::EndChild();
  parent_window_->DC.CursorPos = cursor_;
  parent_window_->DC.CursorMaxPos = max_;
  parent_window_->DC.CursorPosPrevLine = prev_line_;
  parent_window_->DC.PrevLineSize = prev_size_;
}

std::uint64_t panel_size_key(std::uint64_t id) { return (id * 0x9E3779B97F4A7C15ull) ^ 0x70616e656c2d737aull; }

float panel_size(gui::GuiContext& context, const PanelSpec& spec) {
  // std::clamp needs low <= high: a max_size below min_size gives a fixed panel of min_size.
  const float hi = std::max(spec.max_size, spec.min_size);
  float size = spec.default_size;
  if (spec.resizable) size = context.memory().read<float>(panel_size_key(spec.id)).value_or(size);
  return std::clamp(size, spec.min_size, hi);
}

ImRect take_panel(gui::DrawArea& area, ImRect& rest, const PanelSpec& spec) {
  float size = panel_size(area.context(), spec);
  if (spec.resizable) {
    // The grip lies along the panel's inner edge; a drag moves that edge.
    const ImRect grip = spec.side == PanelSide::Right
                            ? ImRect{{rest.Max.x - size - kPanelGrip * 0.5f, rest.Min.y},
                                     {rest.Max.x - size + kPanelGrip * 0.5f, rest.Max.y}}
                            : ImRect{{rest.Min.x, rest.Max.y - size - kPanelGrip * 0.5f},
                                     {rest.Max.x, rest.Max.y - size + kPanelGrip * 0.5f}};
    const gui::Response r = gui::interact(area, grip, static_cast<ImGuiID>(spec.id ^ 0x67726970u),
                                          gui::Sense::ClickAndDrag);
    if (r.hovered || r.dragged) {
      ImGui::SetMouseCursor(spec.side == PanelSide::Right ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    }
    // Without a pointer ImGui reports -FLT_MAX, which would store the largest size.
    if (r.dragged && ImGui::IsMousePosValid()) {
      const ImVec2 pointer = ImGui::GetIO().MousePos;
      const float wanted = spec.side == PanelSide::Right ? rest.Max.x - pointer.x : rest.Max.y - pointer.y;
      size = std::clamp(wanted, spec.min_size, std::max(spec.max_size, spec.min_size));
      area.memory().insert<float>(panel_size_key(spec.id), size);
    }
  }
  ImRect panel = rest;
  if (spec.side == PanelSide::Right) {
    // A panel larger than the room takes all of it: 200 wanted from x 0 to 150 starts at 0 and
    // leaves `rest` with no width, not a negative one.
    panel.Min.x = std::max(rest.Max.x - size, rest.Min.x);
    rest.Max.x = panel.Min.x;
  } else {
    panel.Min.y = std::max(rest.Max.y - size, rest.Min.y);
    rest.Max.y = panel.Min.y;
  }
  return panel;
}

}  // namespace haldora::scope
