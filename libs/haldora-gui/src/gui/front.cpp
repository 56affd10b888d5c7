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

}  // namespace haldora::gui
