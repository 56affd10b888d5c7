/*
 * Runs the body callback straight on the given area when that is large enough, and otherwise
 * inside a child window of the area's size that scrolls over a larger laid-out rectangle.
 */
#include "editors/least_size.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace haldora::editors {

void draw_at_least(gui::DrawArea& ui, ImVec2 least, std::string_view salt,
                   const std::function<void(gui::DrawArea&)>& body, std::optional<float> end_within) {
  const ImRect rect = ui.rect();
  // Half a point of slack keeps rounding from starting a scroll: 299.6 high still passes for a
  // least of 300.
  if (rect.GetWidth() + 0.5f >= least.x && rect.GetHeight() + 0.5f >= least.y) {
    body(ui);
    return;
  }
  ImGuiWindow* outer = ImGui::GetCurrentWindow();
  const ImVec2 cursor = outer->DC.CursorPos;
  const ImVec2 reach = outer->DC.CursorMaxPos;
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  if (ImGui::BeginChild(ui.make_id(salt), {std::max(rect.GetWidth(), 1.0f), std::max(rect.GetHeight(), 1.0f)}, false,
                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground)) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (end_within) {
      // How far it scrolls down, a sideways scroll bar counted.
      const float bar = rect.GetWidth() + 0.5f < least.x ? ImGui::GetStyle().ScrollbarSize : 0.0f;
      // Least 300 with a 14 point bar in a 200 high area gives 114.
      const float reach = least.y + bar - rect.GetHeight();
      // Taken at the window's next start.
      if (reach <= *end_within) ImGui::SetScrollY(reach);
    }
    const ImVec2 origin = window->DC.CursorStartPos;
    const ImVec2 room = ImGui::GetContentRegionAvail();
    const ImRect laid(origin, {origin.x + std::max(room.x, least.x), origin.y + std::max(room.y, least.y)});
    ImRect clip = window->ClipRect;
    clip.ClipWithFull(ui.clip());
    gui::DrawArea inside(ui.context(), *window->DrawList, laid, clip, ui.enabled(), ui.id_seed());
    inside.style() = ui.style();
    body(inside);
    // Raises the content extent to the whole laid-out rectangle, since ImGui takes the scroll
    // range from it.
    window->DC.CursorMaxPos = ImMax(window->DC.CursorMaxPos, laid.Max);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Undoes what the child window did to the outer layout, so the caller's cursor and content size
  // stay as they were.
  outer->DC.CursorPos = cursor;
  outer->DC.CursorMaxPos = reach;
}

}  // namespace haldora::editors
