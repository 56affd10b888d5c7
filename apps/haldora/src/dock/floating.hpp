#pragma once
// The two places outside the central tree: auto-hide strips along the edges
// with the panel that slides out of them, and floating windows.

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>
#include <vector>

#include "panes/context.hpp"
#include "dock/state.hpp"
#include "dock/tab_strip.hpp"

namespace haldora::dock {

inline constexpr float kStripThickness = 22.0f;

struct AutoHideStrip {
  DockSide side = DockSide::Left;
  ImRect rect;
  std::vector<PaneKind> panes;
};

// Reserves and draws the strips of the sides that have auto-hidden panes;
// returns them with the rectangle they leave.
std::pair<std::vector<AutoHideStrip>, ImRect> auto_hide_strips(DockState& state, const ImRect& area,
                                                               app::PaneViewer& viewer);

// Every floating pane in a window of its own, placed by the dock each frame.
void floating_windows(DockState& state, app::PaneViewer& viewer, DockActions& actions);

// The panel of the pane named by `autohide_shown`, beside its strip.
void slide_out_panel(DockState& state, const std::vector<AutoHideStrip>& strips, app::PaneViewer& viewer,
                     DockActions& actions);

// The window identity of a floating pane: its id string, its generation and
// the layout generation. A new one makes the toolkit forget the window's
// remembered geometry.
ImGuiID floating_window_id(const DockState& state, const PaneKind& pane);

// The window's size and position after the clamps that keep it reachable.
ImVec2 clamped_floating_size(const DockState& state, ImVec2 size);
ImVec2 clamped_floating_position(const DockState& state, ImVec2 position, ImVec2 size);

}  // namespace haldora::dock
