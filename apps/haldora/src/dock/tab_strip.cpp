/*
 * Draws one leaf's tabs from left to right and turns clicks, double clicks, drags and right clicks
 * on them into requests. Nothing is carried out while drawing: each request is appended to the
 * action list, so the leaf being iterated does not change under the loop. Widget and popup
 * identities come from salted_id, which keeps the tab, its close box and its menu apart although
 * all three belong to the same pane.
 */
#include "dock/tab_strip.hpp"

#include <cmath>
#include <string>

#include "dock/caption_button.hpp"
#include "dock/frame_input.hpp"
#include "dock/palette.hpp"
#include "dock/pane_frame.hpp"
#include "haldora/editors/winforms.hpp"

namespace haldora::dock {

using editors::winforms::rgb;

namespace {

constexpr ImU32 kStripFill = palette::kStrip;
constexpr ImU32 kActiveFill = palette::kAccent;
constexpr ImU32 kHoverFill = palette::kHover;
constexpr ImU32 kTabFill = palette::kWhite;
constexpr ImU32 kTabBorder = palette::kBorder;
constexpr ImU32 kActiveText = palette::kWhite;
constexpr ImU32 kTabText = rgb(0x444444);
constexpr ImU32 kCloseHover = palette::kWhiteVeil;

}  // namespace

// Pushing the salt makes it part of the hash, and popping it restores the caller's scope. The
// result also depends on the window and the ids already pushed, so a popup must be opened and
// drawn in the same scope to be found again.
ImGuiID salted_id(const char* salt, const PaneKind& pane) {
  const std::string_view id = pane_id(pane);
  ImGui::PushID(salt);
  const ImGuiID result = ImGui::GetID(id.data(), id.data() + id.size());
  ImGui::PopID();
  return result;
}

ImGuiID pane_menu_popup_id(const PaneKind& pane) { return salted_id("pane-mode-menu", pane); }

void pane_menu_popup(DockState& state, const PaneKind& pane, DockActions& actions) {
  ImGui::SetNextWindowSizeConstraints(ImVec2(150.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  // Called every frame, open or not: BeginPopupEx returns false while the popup is closed, and
  // EndPopup may only follow when it returned true.
  if (ImGui::BeginPopupEx(pane_menu_popup_id(pane), ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                         ImGuiWindowFlags_NoSavedSettings)) {
    pane_mode_menu(state, pane, actions);
    ImGui::EndPopup();
  }
}

std::optional<DragGeometry> detect_tab_drag(const std::optional<TabPlace>& from_place, ImGuiID widget,
                                            const ImRect& rect) {
  if (from_place) return std::nullopt;
  const auto drag = toolkit::primary_drag_beyond(widget, 3.0f);
  if (!drag) return std::nullopt;
  // The corner comes from the rectangle as passed in, so a caller should give the full widget and
  // not its clipped part, or the grab position would shift.
  return DragGeometry{drag->origin, drag->pointer, rect.Min};
}

void tab_strip(DockState& state, const ImRect& strip, const LeafRect& leaf, StripMode mode, app::PaneViewer& viewer,
               DockActions& actions) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList& painter = *window->DrawList;
  const ImGuiIO& io = ImGui::GetIO();
  painter.AddRectFilled(strip.Min, strip.Max, kStripFill);
  // The background is already painted here, so a strip without tabs still shows as an empty bar.
  if (leaf.tabs.empty()) return;
  ImFont* font = ImGui::GetFont();
  float x = strip.Min.x + 2.0f;
  for (const PaneKind& tab : leaf.tabs) {
    const bool active = tab == leaf.shown;
    const std::string title = app::pane_title(viewer, tab);
    const ImVec2 text = font->CalcTextSizeA(kTabFontSize, FLT_MAX, 0.0f, title.c_str(), title.c_str() + title.size());
    const bool closable = mode == StripMode::DocumentTabs && active;
    // Eight pixels of padding on each side of the text, and 16 more for the close box: a text 40
    // wide makes a tab of 56, or 72 with the box. Tabs are not shrunk to fit the strip.
    const float w = text.x + 16.0f + (closable ? 16.0f : 0.0f);
    const ImRect rect(x, strip.Min.y + 1.0f, x + w, strip.Max.y - 1.0f);
    ImRect interact = rect;
    // Only the pointer area is clipped, so that the part of a tab outside the window takes no
    // clicks. Painting and drag detection keep the full rectangle.
    interact.ClipWithFull(window->ClipRect);
    const float c = (rect.Min.y + rect.Max.y) / 2.0f;
    const ImU32 text_colour = active ? kActiveText : kTabText;

    // The close box is submitted first so that it wins the pointer over
    // the tab under it.
    bool close_hovered = false;
    bool close_clicked = false;
    ImVec2 close_centre{x + w - 11.0f, c};
    if (closable) {
      const ImGuiID close_id = salted_id("dock_tab_close", tab);
      ImRect close(close_centre.x - 7.0f, c - 7.0f, close_centre.x + 7.0f, c + 7.0f);
      close.ClipWithFull(window->ClipRect);
      bool held = false;
      close_clicked = hand_made_button(close, close_id, &close_hovered, &held);
    }
    const ImGuiID tab_id = salted_id("dock_tab", tab);
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    clicked = hand_made_button(interact, tab_id, &hovered, &held);

    painter.AddRectFilled(rect.Min, rect.Max, active ? kActiveFill : hovered ? kHoverFill : kTabFill);
    if (!active) editors::winforms::stroke_rect(painter, rect, kTabBorder, 0.0f);
    painter.AddText(font, kTabFontSize, ImVec2(x + 8.0f, c - text.y / 2.0f), text_colour, title.c_str(),
                    title.c_str() + title.size());
    if (closable) {
      if (close_hovered)
        painter.AddRectFilled(ImVec2(close_centre.x - 7.0f, c - 7.0f), ImVec2(close_centre.x + 7.0f, c + 7.0f),
                              kCloseHover);
      painter.AddLine(ImVec2(close_centre.x - 3.5f, c - 3.5f), ImVec2(close_centre.x + 3.5f, c + 3.5f), text_colour,
                      1.2f);
      painter.AddLine(ImVec2(close_centre.x + 3.5f, c - 3.5f), ImVec2(close_centre.x - 3.5f, c + 3.5f), text_colour,
                      1.2f);
      if (close_clicked) actions.push_back(DockAction{tab, DockActionKind::Hide});
    }

    // A click completes on release: a release that ends a double click
    // floats the pane, any other click activates it.
    if (clicked && io.MouseClickedLastCount[0] == 2) {
      actions.push_back(DockAction{tab, DockActionKind::ToggleFloating});
    } else if (clicked) {
      actions.push_back(DockAction{tab, DockActionKind::Activate});
    } else if (const auto drag = detect_tab_drag(state.drag.from_place, tab_id, rect)) {
      actions.push_back(DockAction{tab, DockActionKind::StartDrag, drag->press_origin, drag->pointer, drag->widget_min});
    }

    // The popup is opened once on release, while the call after it runs for each tab in every
    // frame, because an open popup vanishes as soon as it is no longer submitted.
    if (hovered && io.MouseReleased[1]) ImGui::OpenPopupEx(pane_menu_popup_id(tab));
    pane_menu_popup(state, tab, actions);
    x += w + 1.0f;
  }
}

}  // namespace haldora::dock
