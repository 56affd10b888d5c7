#pragma once
// The row of tabs of a leaf: above the document leaf (the active tab can be
// closed there) and below a leaf that shows two or more panes. Tabs append
// their requests to the frame's action list.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string_view>
#include <vector>

#include "panes/context.hpp"
#include "dock/state.hpp"

namespace haldora::dock {

using DockActions = std::vector<DockAction>;

enum class StripMode : std::uint8_t { DocumentTabs, ToolTabs };

inline constexpr float kTabStripHeight = 21.0f;
inline constexpr float kTabFontSize = 12.0f;

// Draws the strip into the current toolkit window.
void tab_strip(DockState& state, const ImRect& strip, const LeafRect& leaf, StripMode mode,
               app::PaneViewer& viewer, DockActions& actions);

// Where a drag of a caption or tab began, where the pointer is, and the
// widget's top-left corner.
struct DragGeometry {
  ImVec2 press_origin;
  ImVec2 pointer;
  ImVec2 widget_min;
};
// A drag of the widget once the pointer is more than 3 px from the press,
// and only while no other drag runs.
std::optional<DragGeometry> detect_tab_drag(const std::optional<TabPlace>& from_place, ImGuiID widget,
                                            const ImRect& rect);

// The widget identity of a salt and a pane's id string, in the current
// identity scope.
ImGuiID salted_id(const char* salt, const PaneKind& pane);

// The pane-mode menu's popup, opened under a caption's menu button or by a
// right click on a tab.
ImGuiID pane_menu_popup_id(const PaneKind& pane);
void pane_menu_popup(DockState& state, const PaneKind& pane, DockActions& actions);

}  // namespace haldora::dock
