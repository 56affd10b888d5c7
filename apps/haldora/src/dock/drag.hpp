#pragma once
// Moving panes by dragging: tearing a tab or caption off into a floating
// window, following the pointer, the drop squares, and docking the pane where
// it is released. The docking area calls these at fixed steps of its frame.

#include <imgui.h>

#include <optional>
#include <utility>
#include <vector>

#include "dock/state.hpp"

namespace haldora::dock {

enum class DropTargetKind : std::uint8_t {
  SplitLeft = 0,
  SplitRight = 1,
  SplitTop = 2,
  SplitBottom = 3,
  Edge = 4,
  IntoLeaf = 6,
};

struct DropTarget {
  ImRect rect;  // 32 × 32
  DropTargetKind kind = DropTargetKind::IntoLeaf;
  DockSide side = DockSide::Left;  // Edge only
  PaneKind target = kNoPane;       // a pane of the leaf; no pane: the document leaf
};

// The side a split square or an edge square works on.
DockSide target_side(const DropTarget& target);

// The compass on the leaf under the pointer, then the four edge squares.
std::vector<DropTarget> drop_targets(const DockState& state, ImVec2 pointer);
std::pair<SplitRule, float> drop_split_size(const DockState& state, const PaneKind& pane, const DropTarget& target);

namespace tree {
// Puts the pane beside a leaf, around the whole tree, or into a leaf; false
// when the target leaf is gone.
bool insert_at_target(DockTree& tree, const PaneKind& pane, const DropTarget& target, SplitRule rule, float value);
}  // namespace tree

// StartDrag: tears a docked or auto-hidden pane off into a window under the
// pointer, or starts moving a floating window.
void start_drag(DockState& state, const PaneKind& pane, ImVec2 press_origin, ImVec2 pointer, ImVec2 widget_min);
// MakeFloating from a menu: the window opens over the pane's last rectangle.
void make_floating(DockState& state, const PaneKind& pane);

// This frame's input as the drag sees it.
struct DragInput {
  bool escape_pressed = false;
  std::optional<ImVec2> pointer;
  bool primary_down = false;
};
DragInput drag_input_from(const ImGuiIO& io);

// At the start of a frame while a drag runs: cancel on Escape, move the
// window with the pointer, and on release dock the pane at the square under
// the pointer (an edge square wins over the compass).
void follow_drag(DockState& state, const DragInput& input);

// The drop squares and the preview of where the pane would go, drawn while
// a drag runs (the hovered square is the first under the pointer).
void draw_drop_overlay(const DockState& state, ImDrawList& painter, ImVec2 pointer);

}  // namespace haldora::dock
