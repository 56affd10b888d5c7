/*
 * Decides whether a requested pane appears in the dock tree, in a floating window or from its side
 * strip, and builds the default arrangement. A pane's place and its position in the tree are
 * stored separately: dock_into_tree changes only the tree, float_pane_at changes the place and
 * leaves the tree alone, and open_pane sets both for a pane that docks. Requests go through
 * show_tab, which opens a hidden pane first and then checks the resulting place against the widths
 * of the last layout pass.
 */
#include "dock/show.hpp"

#include <algorithm>
#include <cmath>

#include "dock/drag.hpp"
#include "dock/frame_helpers.hpp"
#include "dock/registry.hpp"
#include "dock/tree.hpp"

namespace haldora::dock {

namespace {

using app::PanePlace;

float width_needed(const PaneKind& pane) { return app::describe(pane).width_needed; }

bool opens_docked(const PaneKind& pane) { return app::describe(pane).place != PanePlace::Floating; }

DockTree leaf_of(const PaneKind& pane) { return DockTree{DockTabs{{pane}, 0}}; }

// Replaces the leaf holding `anchor` by a vertical split with a new leaf for
// `pane` above or below it.
void beside_leaf(DockState& state, const PaneKind& pane, const PaneKind& anchor, bool above) {
  // SplitRule::Second fixes the length of the lower child, so without a stored share the lower
  // pane gets 448 pixels, whichever of the two is being inserted.
  const SplitRule rule = state.tools_share ? SplitRule::Share : SplitRule::Second;
  const float value = state.tools_share ? *state.tools_share : 448.0f;
  DropTarget target;
  target.kind = above ? DropTargetKind::SplitTop : DropTargetKind::SplitBottom;
  target.target = anchor;
  tree::insert_at_target(state.tree, pane, target, rule, value);
}

}  // namespace

ImVec2 default_floating_size(const DockState& state, const PaneKind& pane) {
  const app::PaneDescription& description = app::describe(pane);
  if (!description.floating_size_follows_area) return description.floating_size;
  const float width = state.available_rect.GetWidth();
  const float height = state.available_rect.GetHeight();
  // Each measure is bounded on both sides: an area of 1920 by 1000 gives 1300 by 650, because 1440
  // is over the cap, and one of 1000 by 600 gives 960 by 455.
  return {std::min(std::max(width, 1280.0f) * 0.75f, 1300.0f), std::min(std::max(height, 700.0f) * 0.65f, 750.0f)};
}

ImRect centred_in_available(const DockState& state, ImVec2 size) {
  const ImRect& area = state.available_rect;
  // The margin never goes below zero, so a window larger than the area starts at the area's
  // top-left corner and overhangs only to the right and below.
  const ImVec2 min{area.Min.x + std::max((area.GetWidth() - size.x) * 0.5f, 0.0f),
                   area.Min.y + std::max((area.GetHeight() - size.y) * 0.5f, 0.0f)};
  return ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
}

ImRect clear_of_floating(const DockState& state, const PaneKind& pane, const ImRect& rect) {
  // One caption's height down and right: the caption of every window below
  // stays in sight, and so does its left edge.
  constexpr float kStep = 24.0f;
  constexpr int kMostSteps = 16;
  const auto taken = [&](const ImRect& candidate) {
    for (const auto& [other, other_rect] : state.floating_rects) {
      // Rectangles stay in the map after a pane is docked or hidden, so the place decides whether
      // one still stands for a window. The pane's own former rectangle is no obstacle.
      if (other == pane || tab_place(state, other) != TabPlace::Floating) continue;
      // Corners less than 12 pixels apart on both axes count as the same. One step of 24 therefore
      // clears the window in the way, though it may land on another.
      if (std::fabs(other_rect.Min.x - candidate.Min.x) < kStep * 0.5f &&
          std::fabs(other_rect.Min.y - candidate.Min.y) < kStep * 0.5f) {
        return true;
      }
    }
    return false;
  };
  const ImRect& area = state.available_rect;
  ImRect candidate = rect;
  // With windows at (100, 100) and (124, 124), a third wanted at (100, 100) ends at (148, 148).
  // After 16 steps the last candidate is used even if its corner is taken.
  for (int step = 0; step < kMostSteps && taken(candidate); ++step) {
    candidate.Translate({kStep, kStep});
    // No room left to step into: the centred place it is.
    if (candidate.Max.x > area.Max.x + 0.5f || candidate.Max.y > area.Max.y + 0.5f) return rect;
  }
  return candidate;
}

void show_tab(DockState& state, const PaneKind& pane) {
  switch (tab_place(state, pane)) {
    case TabPlace::AutoHide:
      state.autohide_shown = pane;
      break;
    case TabPlace::Floating:
      state.raise_request = pane;
      break;
    case TabPlace::Hidden:
      open_pane(state, pane);
      break;
    case TabPlace::Docked:
      // find_leaf returns pointers into the tree, so this write selects the tab in the tree
      // itself. The index counts all tabs of the leaf, including those whose panes are not docked
      // now.
      if (auto found = tree::find_leaf(state.tree, pane)) *found->first.active = found->second;
      break;
  }

  const float need = width_needed(pane);
  // The place is read again because the switch may just have opened the pane. A need of zero means
  // the pane sets no minimum.
  if (need > 0.0f && tab_place(state, pane) == TabPlace::Docked) {
    const std::vector<PaneKind> group = app::tab_group_of(state.tree, pane).value_or(std::vector<PaneKind>{pane});
    float width = state.layout.document_rect.GetWidth();
    // The layout is that of the last pass, so a pane docked a moment ago is not in it yet. Its
    // leaf is recognised by whichever pane of the same tab group is shown; without a match the
    // document width stands in.
    for (const LeafRect& leaf : state.layout.leaves) {
      if (std::find(group.begin(), group.end(), leaf.shown) != group.end()) {
        width = leaf.rect.GetWidth();
        break;
      }
    }
    // Before the first layout pass the document rectangle has a width of minus infinity, and the
    // test for a positive width keeps the pane docked then.
    if (width > 0.0f && width < need) {
      float_pane_at(state, pane, clear_of_floating(state, pane, centred_in_available(state, {800.0f, need})));
      state.raise_request = pane;
    }
  }
  state.focused_pane = pane;
}

// The floating branch needs no set_place because float_pane_at writes the place. In the other
// branch set_place only records Docked, and a pane that is in no leaf would not be laid out, hence
// the insertion into the tree.
void open_pane(DockState& state, const PaneKind& pane) {
  if (!opens_docked(pane)) {
    float_pane_at(state, pane,
                  clear_of_floating(state, pane, centred_in_available(state, default_floating_size(state, pane))));
    return;
  }
  dock_into_tree(state, pane);
  set_place(state, pane, TabPlace::Docked);
}

void dock_into_tree(DockState& state, const PaneKind& pane) {
  // A pane that was floated or auto-hidden still has its tab in the tree, so docking it again
  // returns it there and not to its standard position.
  if (tree_contains_tab(state.tree, pane)) return;
  const PanePlace place = app::describe(pane).place;
  switch (place) {
    case PanePlace::LeftEdge: {
      DropTarget edge;
      edge.kind = DropTargetKind::Edge;
      edge.side = DockSide::Left;
      tree::insert_at_target(state.tree, pane, edge, SplitRule::First, state.projects_width);
      return;
    }
    case PanePlace::ToolColumn:
    case PanePlace::ToolColumnLower: {
      // The two panes of the column share it: the upper one goes above its
      // partner, the lower one below.
      const bool upper = place == PanePlace::ToolColumn;
      const PaneKind partner = app::pane_at(upper ? PanePlace::ToolColumnLower : PanePlace::ToolColumn);
      if (tree_contains_tab(state.tree, partner)) {
        beside_leaf(state, pane, partner, upper);
        return;
      }
      const PaneKind configuration = app::pane_at(PanePlace::ConfigurationColumn);
      const std::optional<PaneKind> anchor =
          tree_contains_tab(state.tree, configuration) ? std::optional<PaneKind>(configuration) : std::nullopt;
      insert_column(pane, state.tree, anchor, state.tools_width);
      return;
    }
    case PanePlace::ConfigurationColumn:
      insert_column(pane, state.tree, std::nullopt, state.configuration_width);
      return;
    case PanePlace::DocumentTop:
    case PanePlace::Floating:
      break;
  }
  DockTree* node = tree::document_node(state.tree);
  if (node == nullptr) return;
  // The node is moved into a local and then overwritten in place: the parent's link to it stays
  // valid, and the old document area becomes the lower child.
  DockTree old = std::move(*node);
  *node = new_split_node(SplitDirection::Vertical, SplitRule::First, state.document_top_height, leaf_of(pane),
                         std::move(old));
}

// The pane's tab stays in the tree, where layout skips it while its place is not Docked. The
// generation counts up on each call, also for a pane that floats already.
void float_pane_at(DockState& state, const PaneKind& pane, const ImRect& rect) {
  state.floating_rects[pane] = rect;
  ++state.floating_generation[pane];
  state.places[pane] = TabPlace::Floating;
  if (state.autohide_shown == pane) state.autohide_shown = kNoPane;
}

void build_default_tree(DockState& state) {
  const float e = std::max(state.available_rect.GetWidth(), 800.0f);
  // An unknown monitor width counts as large. This limit is higher than the one for unpinning
  // below: at 1750 pixels DockedUnlessSmallScreen gives AutoHide, while DockedWhenPinned still
  // docks if the setting is pinned.
  const bool small_screen = state.monitor_width && *state.monitor_width <= 1799.0f;
  state.projects_width = std::min(std::max(state.projects_width_setting, 80.0f), 600.0f) + 2.0f;
  // On a large monitor an area 1000 wide gives 300 here and 450 for the configuration column; the
  // caps of 336 and 531 take over from 1120 and 1180.
  state.tools_width = std::min(small_screen ? 262.0f : 336.0f, 0.3f * e);
  state.configuration_width = std::min(0.45f * e, 531.0f);
  state.document_top_height = 423.0f;
  state.tools_share.reset();

  // The default arrangement: the left edge, the tool column of two panes,
  // the configuration column and the document area, left to right.
  DockTree tools_column = new_split_node(SplitDirection::Vertical, SplitRule::Second, 448.0f,
                                         leaf_of(app::pane_at(PanePlace::ToolColumn)),
                                         leaf_of(app::pane_at(PanePlace::ToolColumnLower)));
  DockTree configuration_column =
      new_split_node(SplitDirection::Horizontal, SplitRule::First, state.configuration_width,
                     leaf_of(app::pane_at(PanePlace::ConfigurationColumn)), DockTree{DockDocument{}});
  DockTree rest = new_split_node(SplitDirection::Horizontal, SplitRule::First, state.tools_width,
                                 std::move(tools_column), std::move(configuration_column));
  state.tree = new_split_node(SplitDirection::Horizontal, SplitRule::First, state.projects_width,
                              leaf_of(app::pane_at(PanePlace::LeftEdge)), std::move(rest));

  state.places.clear();
  const bool unpinned = state.projects_pinned == 0 || (state.monitor_width && *state.monitor_width <= 1700.0f);
  for (const PaneKind& pane : standard_panes()) {
    TabPlace place = TabPlace::Hidden;
    switch (app::describe(pane).default_show) {
      case app::DefaultShow::Hidden: break;
      case app::DefaultShow::Docked: place = TabPlace::Docked; break;
      case app::DefaultShow::DockedUnlessSmallScreen: place = small_screen ? TabPlace::AutoHide : TabPlace::Docked; break;
      case app::DefaultShow::DockedWhenPinned: place = unpinned ? TabPlace::AutoHide : TabPlace::Docked; break;
    }
    // Places do not alter the tree built above: a pane set to AutoHide keeps its leaf there, which
    // takes no room until the pane is docked.
    state.places[pane] = place;
  }

  state.floating_rects.clear();
  state.edges.clear();
  state.slide_sizes.clear();
  state.pane_rects.clear();
  state.autohide_shown = kNoPane;
  state.drag = DockDrag{};
  state.focused_pane = app::pane_at(PanePlace::ConfigurationColumn);
  ++state.layout_generation;
}

void reset_to_default(DockState& state) {
  // Taken before the rebuild, which overwrites the places and with them the record of what was
  // open.
  const std::vector<PaneKind> open = open_standard_panes(state);
  build_default_tree(state);
  for (const PaneKind& pane : open)
    if (tab_place(state, pane) == TabPlace::Hidden) queue_close(state, pane);
}

}  // namespace haldora::dock
