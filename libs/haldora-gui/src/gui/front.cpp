#include "haldora/gui/front.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace haldora::gui {

void raise_below_popups(ImGuiWindow* window) {
  if (window == nullptr) return;
  ImGui::BringWindowToDisplayFront(window);
  // The stack runs from the first popup opened to the innermost one, which
  // therefore ends up in front.
  for (const ImGuiPopupData& popup : GImGui->OpenPopupStack) {
    ImGuiWindow* shown = popup.Window;
    // A list nested in a window is drawn with it; only lists of their own move.
    if (shown == nullptr || shown == window || !shown->WasActive || (shown->Flags & ImGuiWindowFlags_ChildWindow) != 0)
      continue;
    ImGui::BringWindowToDisplayFront(shown);
  }
}

bool close_popup_on_escape() {
  ImGuiContext& g = *GImGui;
  if (g.OpenPopupStack.Size == 0) return false;
  const ImGuiPopupData& top = g.OpenPopupStack.back();
  // A popup asked for in this frame has not been drawn yet; a modal one
  // keeps its own Escape.
  if (top.Window == nullptr || (top.Window->Flags & ImGuiWindowFlags_Modal) != 0) return false;
  ImGuiIO& io = ImGui::GetIO();
  const int escape = io.KeyMap[ImGuiKey_Escape];
  if (escape < 0 || escape >= IM_ARRAYSIZE(io.KeysDown)) return false;
  if (!ImGui::IsKeyPressed(escape, false)) return false;
  // Focus goes back to the window the popup was opened from, so that the
  // next press lands where the pointer is.
  ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
  io.KeysDown[escape] = false;
  io.KeysDownDuration[escape] = -1.0f;
  return true;
}

}  // namespace haldora::gui
