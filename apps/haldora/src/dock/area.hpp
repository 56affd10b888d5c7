#pragma once
// The docking area, drawn once per frame into the space the program frame
// leaves: the central tree with its splitter bars, tab strips and pane
// frames, the auto-hide strips and their panel, the floating windows and the
// drop overlay. Every structural change asked for while the frame is drawn
// is collected and applied at the end, so one frame is drawn from one tree.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "panes/context.hpp"
#include "dock/state.hpp"
#include "dock/tab_strip.hpp"
#include "dock/tree_sides.hpp"

namespace haldora::dock {

// Draws the area into the whole space the current toolkit window has left
// and applies the frame's requests.
void show_dock_area(DockState& state, app::PaneViewer& viewer);

// The floating Configuration Summary or Log Export Settings window that
// Escape would close now, or none.
std::optional<PaneKind> escape_close_candidate(const DockState& state, const ImGuiContext& context);

namespace tree {
// Whether the document leaf's tab list holds the pane.
bool in_document_tabs(const DockTree& tree, const PaneKind& pane);
}  // namespace tree

// A splitter bar dragged this frame.
struct PendingResize {
  std::vector<std::uint8_t> path;
  float delta = 0.0f;
  float length = 0.0f;
};
// Applies the drags to the tree, after the squeezed splits took the sizes
// they were drawn at.
void apply_resizes(DockState& state, const std::vector<PendingResize>& resizes);
// Applies the frame's requests in order.
void apply_actions(DockState& state, app::PaneViewer& viewer, const DockActions& actions);

}  // namespace haldora::dock
