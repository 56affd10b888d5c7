/*
 * Moves a pane with the pointer as a floating window and, on release over a drop square, gives it
 * a new place in the dock tree. start_drag stores the grab offset and the pane's former place in
 * state.drag; follow_drag relies on them on later calls until a release or Escape resets
 * from_place. drop_targets works the squares out afresh from the leaf rectangles in state.layout
 * and from state.central_rect, for the overlay and the release alike. drop_split_size likewise
 * serves both the preview and the drop, so the shaded rectangle and the resulting split start from
 * the same rule and value.
 */
#include "dock/drag.hpp"

#include <algorithm>

#include "dock/frame_helpers.hpp"
#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "haldora/editors/winforms.hpp"

namespace haldora::dock {

namespace {

// Half of a square's 32 px side. The other distances build on it: compass arms 36 px from the
// centre leave 4 px between neighbouring squares, and edge squares centred 24 px inside the area
// keep 8 px clear of its border.
constexpr float kHalfSquare = 16.0f;
constexpr float kCompassArm = 36.0f;
constexpr float kEdgeInset = 24.0f;
// Smallest size a pane takes when it is torn off or floated from its last rectangle. A window that
// already floats keeps its own size when dragged.
constexpr float kMinFloatWidth = 160.0f;
constexpr float kMinFloatHeight = 80.0f;
constexpr float kDroppedDefault = 300.0f;

using editors::winforms::rgb;

constexpr ImU32 kAccent = rgb(0x1DA099);
constexpr ImU32 kHoverFill = rgb(0xB4DEDB);
constexpr ImU32 kSquareFill = rgb(0xFFFFFF);
constexpr ImU32 kIconOutline = rgb(0x6D6D6D);
// Alpha 80 out of 255, so the panes below stay readable through the preview.
constexpr ImU32 kPreviewFill = IM_COL32(0x1D, 0xA0, 0x99, 80);
constexpr ImU32 kBackdrop = IM_COL32(255, 255, 255, 220);

ImRect square_at(ImVec2 centre) {
  return ImRect(centre.x - kHalfSquare, centre.y - kHalfSquare, centre.x + kHalfSquare, centre.y + kHalfSquare);
}

DropTarget square(ImVec2 centre, DropTargetKind kind, const PaneKind& target, DockSide side = DockSide::Left) {
  return DropTarget{square_at(centre), kind, side, target};
}

bool is_split_square(DropTargetKind kind) {
  return kind == DropTargetKind::SplitLeft || kind == DropTargetKind::SplitRight || kind == DropTargetKind::SplitTop ||
         kind == DropTargetKind::SplitBottom;
}

// The length of the rectangle across the side, and the floating window's
// extent along the same axis (300 without a window).
std::pair<SplitRule, float> edge_size(const DockState& state, const PaneKind& pane, const ImRect& reference,
                                      DockSide side) {
  // Left and right splits divide the width, top and bottom ones the height, so the window's extent
  // is read along that same axis.
  const bool across = side == DockSide::Left || side == DockSide::Right;
  const float length = across ? reference.GetWidth() : reference.GetHeight();
  float extent = kDroppedDefault;
  if (const auto found = state.floating_rects.find(pane); found != state.floating_rects.end())
    extent = across ? found->second.GetWidth() : found->second.GetHeight();
  // Takes the window's extent but never more than half the length, with a floor of 40 that itself
  // gives way to the half. Extent 300 gives 300 in a length of 1000, 200 in a length of 400, and
  // 30 in a length of 60.
  const float value = std::max(std::min(extent, length / 2.0f), std::min(length / 2.0f, 40.0f));
  // The size belongs to the dropped pane's side of the split: the first part for left or top, the
  // second for right or bottom.
  const SplitRule rule = side == DockSide::Left || side == DockSide::Top ? SplitRule::First : SplitRule::Second;
  return {rule, value};
}

// The rectangle the preview covers for a hovered target.
ImRect preview_rect(const DockState& state, const DropTarget& target) {
  const auto [rule, value] = drop_split_size(state, state.drag.pane, target);
  if (target.kind == DropTargetKind::Edge) return app::dock_side_extent(state.central_rect, target.side, rule, value);
  // The document rectangle stands when the target is kNoPane, and also when no leaf of the layout
  // lists the target pane.
  ImRect leaf = state.layout.document_rect;
  if (!is_no_pane(target.target)) {
    for (const LeafRect& rect : state.layout.leaves) {
      if (std::find(rect.tabs.begin(), rect.tabs.end(), target.target) != rect.tabs.end()) {
        leaf = rect.rect;
        break;
      }
    }
  }
  // Joining a leaf as a tab splits nothing, so the preview covers the whole leaf and the rule and
  // value go unused.
  if (target.kind == DropTargetKind::IntoLeaf) return leaf;
  return app::dock_side_extent(leaf, target_side(target), rule, value);
}

void draw_icon(ImDrawList& painter, const DropTarget& target) {
  // The 7 px margin leaves an 18 × 18 picture inside the 32 px square.
  const ImRect area(target.rect.Min.x + 7.0f, target.rect.Min.y + 7.0f, target.rect.Max.x - 7.0f,
                    target.rect.Max.y - 7.0f);
  if (target.kind == DropTargetKind::IntoLeaf) {
    painter.AddRectFilled(area.Min, area.Max, kHoverFill);
    painter.AddRectFilled(area.Min, ImVec2(area.Min.x + 9.0f, area.Min.y + 4.0f), kAccent);
  } else {
    const DockSide side = target_side(target);
    // The picture is halved at its centre: the filled half shows where the pane would go, and the
    // other half holds the arrow.
    ImRect filled = area;
    ImRect other = area;
    const ImVec2 centre = area.GetCenter();
    switch (side) {
      case DockSide::Left: filled.Max.x = centre.x; other.Min.x = centre.x; break;
      case DockSide::Right: filled.Min.x = centre.x; other.Max.x = centre.x; break;
      case DockSide::Top: filled.Max.y = centre.y; other.Min.y = centre.y; break;
      case DockSide::Bottom: filled.Min.y = centre.y; other.Max.y = centre.y; break;
    }
    painter.AddRectFilled(filled.Min, filled.Max, kAccent);
    // A triangle in the middle of the other half pointing at the filled
    // half: tip 3 px towards the side, base 2 px behind, 6 px long.
    const ImVec2 middle = other.GetCenter();
    ImVec2 towards{0.0f, 0.0f};
    switch (side) {
      case DockSide::Left: towards = {-1.0f, 0.0f}; break;
      case DockSide::Right: towards = {1.0f, 0.0f}; break;
      case DockSide::Top: towards = {0.0f, -1.0f}; break;
      case DockSide::Bottom: towards = {0.0f, 1.0f}; break;
    }
    // Swapping the components turns an axis-aligned unit vector onto the other axis: left (-1, 0)
    // gives (0, -1). Its sign doesn't matter, since the base corners are taken on both sides.
    const ImVec2 across{towards.y, towards.x};
    const ImVec2 tip{middle.x + towards.x * 3.0f, middle.y + towards.y * 3.0f};
    const ImVec2 base{middle.x - towards.x * 2.0f, middle.y - towards.y * 2.0f};
    painter.AddTriangleFilled(tip, ImVec2(base.x + across.x * 3.0f, base.y + across.y * 3.0f),
                              ImVec2(base.x - across.x * 3.0f, base.y - across.y * 3.0f), kAccent);
  }
  // The half pixel inset puts the one pixel outline on pixel centres, which keeps it sharp.
  painter.AddRect(ImVec2(area.Min.x + 0.5f, area.Min.y + 0.5f), ImVec2(area.Max.x - 0.5f, area.Max.y - 0.5f),
                  kIconOutline);
}

}  // namespace

DockSide target_side(const DropTarget& target) {
  switch (target.kind) {
    case DropTargetKind::SplitLeft: return DockSide::Left;
    case DropTargetKind::SplitRight: return DockSide::Right;
    case DropTargetKind::SplitTop: return DockSide::Top;
    case DropTargetKind::SplitBottom: return DockSide::Bottom;
    // Edge squares carry their side in the field. IntoLeaf also lands here, but its side is just
    // the default and has no meaning.
    default: return target.side;
  }
}

std::vector<DropTarget> drop_targets(const DockState& state, ImVec2 pointer) {
  std::vector<DropTarget> targets;
  std::optional<ImRect> compass;
  // kNoPane names the document leaf throughout, so it stays in place for both document cases
  // below.
  PaneKind compass_target = kNoPane;
  const LeafRect* under = nullptr;
  for (const LeafRect& leaf : state.layout.leaves) {
    if (rect_holds(leaf.rect, pointer)) {
      under = &leaf;
      break;
    }
  }
  if (under != nullptr) {
    // The document leaf is named without a pane, so it gets a compass even when the dragged pane
    // is its only tab or it has none.
    if (under->is_document) {
      compass = under->rect;
    } else {
      // The leaf is named by a tab other than the dragged one, because follow_drag takes the
      // dragged pane out of the tree before looking the target up. A leaf holding A and B while A
      // is dragged is named by B; one holding only A gets no compass.
      const auto other = std::find_if(under->tabs.begin(), under->tabs.end(),
                                      [&](const PaneKind& pane) { return !(pane == state.drag.pane); });
      if (other != under->tabs.end()) {
        compass = under->rect;
        compass_target = *other;
      }
    }
  } else if (rect_holds(state.layout.document_rect, pointer)) {
    compass = state.layout.document_rect;
  }
  if (compass) {
    const ImVec2 c = compass->GetCenter();
    targets.push_back(square(c, DropTargetKind::IntoLeaf, compass_target));
    targets.push_back(square({c.x - kCompassArm, c.y}, DropTargetKind::SplitLeft, compass_target));
    targets.push_back(square({c.x + kCompassArm, c.y}, DropTargetKind::SplitRight, compass_target));
    targets.push_back(square({c.x, c.y - kCompassArm}, DropTargetKind::SplitTop, compass_target));
    targets.push_back(square({c.x, c.y + kCompassArm}, DropTargetKind::SplitBottom, compass_target));
  }
  const ImRect& area = state.central_rect;
  const float mid_x = (area.Min.x + area.Max.x) / 2.0f;
  const float mid_y = (area.Min.y + area.Max.y) / 2.0f;
  // The edge squares are offered wherever the pointer is, so the list has either four entries or
  // nine, with the compass first.
  targets.push_back(square({area.Min.x + kEdgeInset, mid_y}, DropTargetKind::Edge, kNoPane, DockSide::Left));
  targets.push_back(square({area.Max.x - kEdgeInset, mid_y}, DropTargetKind::Edge, kNoPane, DockSide::Right));
  targets.push_back(square({mid_x, area.Min.y + kEdgeInset}, DropTargetKind::Edge, kNoPane, DockSide::Top));
  targets.push_back(square({mid_x, area.Max.y - kEdgeInset}, DropTargetKind::Edge, kNoPane, DockSide::Bottom));
  return targets;
}

std::pair<SplitRule, float> drop_split_size(const DockState& state, const PaneKind& pane, const DropTarget& target) {
  if (target.kind == DropTargetKind::Edge) return edge_size(state, pane, state.central_rect, target.side);
  // Splitting the document gives the pane a size in points taken from its window, while splitting
  // any other leaf shares it equally.
  if (is_split_square(target.kind) && is_no_pane(target.target))
    return edge_size(state, pane, state.layout.document_rect, target_side(target));
  return {SplitRule::Share, 0.5f};
}

namespace tree {

bool insert_at_target(DockTree& root, const PaneKind& pane, const DropTarget& target, SplitRule rule, float value) {
  if (target.kind == DropTargetKind::Edge) {
    // The whole tree is moved into the call and replaced by its result, so leaf pointers or paths
    // taken earlier must not be used afterwards.
    root = app::wrap_with_new_leaf(std::move(root), pane, target.side, rule, value);
    return true;
  }
  if (target.kind == DropTargetKind::IntoLeaf) {
    auto found = find_leaf(root, target.target);
    if (!found) return false;
    // The pane goes last and becomes the active tab: joining a leaf of three tabs, it gets index
    // 3.
    found->first.tabs->push_back(pane);
    *found->first.active = found->first.tabs->size() - 1;
    return true;
  }
  // The node of the leaf itself, so that it can be wrapped.
  DockTree* node = nullptr;
  // A null node means the target can't be found. The tree is then left as it was, and false tells
  // the caller to find another place.
  if (is_no_pane(target.target)) {
    node = document_node(root);
  } else if (std::vector<std::uint8_t> path; path_to_tab(root, target.target, path)) {
    node = node_at(root, path);
  }
  if (node == nullptr) return false;
  *node = app::wrap_with_new_leaf(std::move(*node), pane, target_side(target), rule, value);
  return true;
}

}  // namespace tree

void start_drag(DockState& state, const PaneKind& pane, ImVec2 press_origin, ImVec2 pointer, ImVec2 widget_min) {
  // Read before the pane is floated, since this is the place Escape has to return it to.
  const TabPlace place = tab_place(state, pane);
  if (place == TabPlace::Hidden) return;
  if (place == TabPlace::Floating) {
    ImRect& rect = state.floating_rects.try_emplace(pane, centred_in_available(state, default_floating_size(state, pane)))
                       .first->second;
    // The offset is measured from where the button went down, not from the current pointer, so the
    // movement made before the drag started is caught up at once. A press 40 px into the window
    // puts its left edge 40 px left of the pointer.
    const ImVec2 grab{press_origin.x - rect.Min.x, press_origin.y - rect.Min.y};
    // Copied before the rectangle is changed through the reference, as Escape puts this one back.
    const ImRect before = rect;
    const ImVec2 size = rect.GetSize();
    rect.Min = ImVec2(pointer.x - grab.x, pointer.y - grab.y);
    rect.Max = ImVec2(rect.Min.x + size.x, rect.Min.y + size.y);
    state.drag = DockDrag{grab, before, pane, TabPlace::Floating};
  } else {
    const ImRect& area = state.available_rect;
    ImVec2 size = default_floating_size(state, pane);
    if (const auto found = state.pane_rects.find(pane); found != state.pane_rects.end()) size = found->second.GetSize();
    // The pane keeps its last drawn size, raised to the minimum and capped at nine tenths of the
    // area, a cap that never falls below the minimum. In an area 1000 wide, a pane of 1200 becomes
    // 900 and one of 100 becomes 160.
    const float w = std::min(std::max(0.9f * area.GetWidth(), kMinFloatWidth), std::max(kMinFloatWidth, size.x));
    const float h = std::min(std::max(0.9f * area.GetHeight(), kMinFloatHeight), std::max(kMinFloatHeight, size.y));
    // Keeps the pointer over the top strip of the new window, wherever the tab was pressed.
    // Across, the offset lies between 8 and the width less 70; down, between 1 and 22. At width
    // 300, a press 260 into the widget is held at 230.
    const ImVec2 grab{std::min(std::max(w - 70.0f, 8.0f), std::max(8.0f, press_origin.x - widget_min.x)),
                      std::min(22.0f, std::max(1.0f, press_origin.y - widget_min.y))};
    const ImVec2 min{pointer.x - grab.x, pointer.y - grab.y};
    float_pane_at(state, pane, ImRect(min, ImVec2(min.x + w, min.y + h)));
    // The start rectangle stays empty because follow_drag reads it only for a drag that began on a
    // floating window.
    state.drag = DockDrag{grab, empty_rect(), pane, place};
  }
  state.raise_request = pane;
  state.focused_pane = pane;
}

void make_floating(DockState& state, const PaneKind& pane) {
  const TabPlace place = tab_place(state, pane);
  if (place == TabPlace::Floating) return;
  // Used for a pane with no recorded rectangle and for a hidden one; a docked or auto-hidden pane
  // with a recorded rectangle replaces it below.
  ImRect rect = clear_of_floating(state, pane, centred_in_available(state, default_floating_size(state, pane)));
  const auto last = state.pane_rects.find(pane);
  if ((place == TabPlace::Docked || place == TabPlace::AutoHide) && last != state.pane_rects.end()) {
    const ImVec2 size{std::max(last->second.GetWidth(), kMinFloatWidth),
                      std::max(last->second.GetHeight(), kMinFloatHeight)};
    // The top left corner is kept, so a pane below the minimum grows right and down: 120 × 300
    // becomes 160 × 300.
    rect = ImRect(last->second.Min, ImVec2(last->second.Min.x + size.x, last->second.Min.y + size.y));
  }
  float_pane_at(state, pane, rect);
  state.focused_pane = pane;
}

DragInput drag_input_from(const ImGuiIO& io) {
  DragInput input;
  // The toolkit maps a key to -1 when the backend hasn't set it, so the index is checked before it
  // is used.
  const int escape = io.KeyMap[ImGuiKey_Escape];
  // A duration of exactly zero marks the frame the key went down, so a held Escape doesn't count
  // again.
  input.escape_pressed = escape >= 0 && escape < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[escape] &&
                         io.KeysDownDuration[escape] == 0.0f;
  // Left empty when the toolkit has no valid mouse position, so the drag never works with its huge
  // negative placeholder.
  if (ImGui::IsMousePosValid(&io.MousePos)) input.pointer = io.MousePos;
  input.primary_down = io.MouseDown[0];
  return input;
}

void follow_drag(DockState& state, const DragInput& input) {
  if (!state.drag.running()) return;
  const PaneKind pane = state.drag.pane;
  // Escape is handled before the move and the release, so a button let go in the same frame
  // doesn't dock the pane.
  if (input.escape_pressed) {
    // Copied out before the reset, which is what ends the drag.
    const TabPlace from = *state.drag.from_place;
    state.drag.from_place.reset();
    if (from == TabPlace::Floating)
      state.floating_rects[pane] = state.drag.start_rect;
    else
      set_place(state, pane, from);
    return;
  }
  // The window moves before the release is looked at, so letting go away from the squares leaves
  // it at the final pointer position. Only the corner follows; the size is kept.
  if (input.pointer) {
    if (auto found = state.floating_rects.find(pane); found != state.floating_rects.end()) {
      const ImVec2 size = found->second.GetSize();
      const ImVec2 min{input.pointer->x - state.drag.grab_offset.x, input.pointer->y - state.drag.grab_offset.y};
      found->second = ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
    }
  }
  if (input.primary_down) return;

  // From here the button is up and the drag is over, whether or not a square is hit. Without a
  // pointer the window stays where it last was.
  state.drag.from_place.reset();
  if (!input.pointer) return;
  const std::vector<DropTarget> targets = drop_targets(state, *input.pointer);
  const DropTarget* chosen = nullptr;
  // Edge squares are tried in a pass of their own because the list puts the compass first, and the
  // two can overlap when a leaf is small or lies at the border.
  for (const DropTarget& target : targets) {
    if (target.kind == DropTargetKind::Edge && rect_holds(target.rect, *input.pointer)) {
      chosen = &target;
      break;
    }
  }
  if (chosen == nullptr) {
    for (const DropTarget& target : targets) {
      if (target.kind != DropTargetKind::Edge && rect_holds(target.rect, *input.pointer)) {
        chosen = &target;
        break;
      }
    }
  }
  if (chosen == nullptr) return;

  // Worked out before the tree and the pane's place change, since it reads the floating window's
  // rectangle.
  const auto [rule, value] = drop_split_size(state, pane, *chosen);
  // The pane is taken out first so that it can't end up in the tree twice.
  std::optional<DockTree> rest = tree::remove_tab(std::move(state.tree), pane);
  // No result means no tree is left, so a fresh document leaf takes over; the insertion below
  // needs a root to work on.
  state.tree = rest ? std::move(*rest) : DockTree{DockDocument{}};
  // Removing the pane may have changed the tree, so a target that can no longer be found falls
  // back to the general docking routine.
  if (!tree::insert_at_target(state.tree, pane, *chosen, rule, value)) dock_into_tree(state, pane);
  set_place(state, pane, TabPlace::Docked);
  // The leaf is looked up again because the insertion may have moved nodes, and this also brings
  // the pane to the front when the fallback placed it.
  if (auto found = tree::find_leaf(state.tree, pane)) *found->first.active = found->second;
  state.focused_pane = pane;
}

void draw_drop_overlay(const DockState& state, ImDrawList& painter, ImVec2 pointer) {
  const std::vector<DropTarget> targets = drop_targets(state, pointer);
  const DropTarget* hovered = nullptr;
  for (const DropTarget& target : targets) {
    if (rect_holds(target.rect, pointer)) {
      hovered = &target;
      break;
    }
  }
  if (hovered != nullptr) {
    const ImRect preview = preview_rect(state, *hovered);
    painter.AddRectFilled(preview.Min, preview.Max, kPreviewFill);
    painter.AddRect(preview.Min, preview.Max, kAccent, 0.0f, 0, 2.0f);
  }
  // At most one IntoLeaf square exists and it marks the compass centre, so without a compass no
  // backdrop is drawn.
  for (const DropTarget& target : targets) {
    if (target.kind != DropTargetKind::IntoLeaf) continue;
    const ImVec2 c = target.rect.GetCenter();
    // The two bars form a cross 4 px larger than the squares: an arm's square ends 36 + 16 = 52
    // from the centre and the bar at 56, and across it is 16 against 20.
    painter.AddRectFilled(ImVec2(c.x - 56.0f, c.y - 20.0f), ImVec2(c.x + 56.0f, c.y + 20.0f), kBackdrop, 3.0f);
    painter.AddRectFilled(ImVec2(c.x - 20.0f, c.y - 56.0f), ImVec2(c.x + 20.0f, c.y + 56.0f), kBackdrop, 3.0f);
    break;
  }
  // Drawn last, so the squares lie over both the preview and the backdrop.
  for (const DropTarget& target : targets) {
    // Comparing addresses works because hovered points into this same list, which isn't changed
    // after it was searched.
    painter.AddRectFilled(target.rect.Min, target.rect.Max, &target == hovered ? kHoverFill : kSquareFill, 3.0f);
    painter.AddRect(ImVec2(target.rect.Min.x + 0.5f, target.rect.Min.y + 0.5f),
                    ImVec2(target.rect.Max.x - 0.5f, target.rect.Max.y - 0.5f), kAccent, 3.0f);
    draw_icon(painter, target);
  }
}

}  // namespace haldora::dock
