/*
 * Drives pane dragging from press to drop on hand-built dock states and checks where the pane ends
 * up. The usual path is three_columns for a laid-out state, start_drag to float the pane, then
 * follow_drag with pointer and button input until the drag ends in a drop or a cancel. Drop
 * targets come from the rectangles in state.layout, so a test whose drag empties a leaf may run
 * layout_pass again before the release. Other tests call drop_targets or drop_split_size directly,
 * or read the drawn overlay back from its triangles.
 */
#include <gtest/gtest.h>

#include "dock/drag.hpp"
#include "dock/frame_helpers.hpp"
#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "dock_fixtures.hpp"
#include "testkit/gui/headless.hpp"

namespace dock_drag_test {

using namespace haldora::dock;
using namespace dock_test;

// Tools | Library | document, all docked, over 0,0 – 900,600.
DockState three_columns() {
  DockState state;
  state.available_rect = ImRect(0, 0, 900, 600);
  state.central_rect = state.available_rect;
  // Rule First gives the first child a fixed 200, so Tools and then Library take their widths and
  // the document gets what is left of the 900.
  state.tree = split(SplitDirection::Horizontal, SplitRule::First, 200, tabs({kTools, kStorage}),
                     split(SplitDirection::Horizontal, SplitRule::First, 200, tabs({kLibrary}), document({kLive})));
  // The tree alone does not say that a pane is docked, since a floating pane can keep its leaf, so
  // the places are filled in as well.
  for (const PaneKind& p : {kTools, kStorage, kLibrary, kLive}) state.places[p] = TabPlace::Docked;
  layout_pass(state);
  return state;
}

// The input holds the cancel flag, the pointer and whether the button is still down. The final
// false is the release that ends the drag with a drop.
void release_at(DockState& state, ImVec2 at) { follow_drag(state, DragInput{false, at, false}); }

// Each row sets the pane's last rectangle and the press point inside the dragged widget, then
// checks the torn-off window. Its size is the last size kept between 160 x 80 and 90 % of the 900
// x 600 area, so 2000 x 2000 becomes 810 x 540.
TEST(DragStart, TearOffSizeAndGrabOffset) {
  struct Row {
    const char* name;
    ImVec2 last_size;
    ImVec2 press_in_widget;
    ImVec2 size;
    ImVec2 grab;
  };
  // The grab offset is kept inside the new window's top strip. For a window 300 wide, a press at
  // (290, 40) becomes (230, 22), and one at (2, -5) becomes (8, 1).
  const Row rows[] = {
      {"previous size", {300, 400}, {30, 10}, {300, 400}, {30, 10}},
      {"at most 90 %", {2000, 2000}, {30, 10}, {810, 540}, {30, 10}},
      {"at least 160 x 80", {50, 20}, {30, 10}, {160, 80}, {30, 10}},
      {"grab kept off the right edge", {300, 400}, {290, 40}, {300, 400}, {230, 22}},
      {"grab at least 8 and 1", {300, 400}, {2, -5}, {300, 400}, {8, 1}},
  };
  for (const Row& row : rows) {
    DockState state = three_columns();
    state.pane_rects[kLibrary] = ImRect(ImVec2(204, 0), ImVec2(204 + row.last_size.x, row.last_size.y));
    const ImVec2 widget{210, 20};
    const ImVec2 origin{widget.x + row.press_in_widget.x, widget.y + row.press_in_widget.y};
    // The pointer has already moved 3 to the right of the press. The window must hang from the
    // pointer, not the press: in the first row the press is at x 240, the pointer at 243 and the
    // window starts at 213.
    const ImVec2 pointer{origin.x + 3, origin.y};
    start_drag(state, kLibrary, origin, pointer, widget);
    ASSERT_TRUE(state.drag.running()) << row.name;
    EXPECT_EQ(*state.drag.from_place, TabPlace::Docked);
    EXPECT_EQ(tab_place(state, kLibrary), TabPlace::Floating);
    const ImRect window = state.floating_rects.at(kLibrary);
    EXPECT_FLOAT_EQ(window.GetWidth(), row.size.x) << row.name;
    EXPECT_FLOAT_EQ(window.GetHeight(), row.size.y) << row.name;
    EXPECT_FLOAT_EQ(state.drag.grab_offset.x, row.grab.x) << row.name;
    EXPECT_FLOAT_EQ(state.drag.grab_offset.y, row.grab.y) << row.name;
    EXPECT_FLOAT_EQ(window.Min.x, pointer.x - row.grab.x);
    // The leaf stays in the tree but takes no space while its pane floats.
    EXPECT_TRUE(tree_contains_tab(state.tree, kLibrary));
    layout_pass(state);
    // Only the Tools leaf and the document remain, because Library's pane is now floating.
    EXPECT_EQ(state.layout.leaves.size(), 2u);
  }
}

TEST(DragDrop, TargetsAndWhereThePaneLands) {
  DockState state = three_columns();
  // The Tools leaf is 0..200 wide: its compass centre is at (100, 300).
  start_drag(state, kLive, {700, 10}, {700, 12}, {690, 5});
  // Live has just left the document, so the rectangles are computed again before the drop looks
  // for a target under the pointer.
  layout_pass(state);
  // The arm is hit 36 left of the compass centre at x 100.
  release_at(state, {64, 300});  // the left arm
  ASSERT_FALSE(state.drag.running());
  EXPECT_EQ(tab_place(state, kLive), TabPlace::Docked);
  auto group = haldora::app::tab_group_of(state.tree, kLive);
  ASSERT_TRUE(group);
  EXPECT_EQ(*group, std::vector<PaneKind>{kLive});
  std::vector<std::uint8_t> path;
  ASSERT_TRUE(tree::path_to_tab(state.tree, kLive, path));
  // The path leads to the leaf holding Live. Dropping its last step gives the split that the drop
  // created around the old Tools leaf.
  path.pop_back();
  const auto& parent = std::get<DockSplit>(tree::node_at(state.tree, path)->node);
  // An arm over a docked leaf halves that leaf, whatever the size of the dragged window. The new
  // pane comes first because the left arm was used.
  EXPECT_EQ(parent.rule, SplitRule::Share);
  EXPECT_EQ(parent.value, 0.5f);
  EXPECT_EQ(std::get<DockTabs>(parent.first->node).tabs, std::vector<PaneKind>{kLive});
  EXPECT_EQ(std::get<DockTabs>(parent.second->node).tabs, (std::vector<PaneKind>{kTools, kStorage}));
  EXPECT_EQ(state.focused_pane, kLive);
  check_invariants(state.tree);
}

TEST(DragDrop, RightEdgeTakesTheFloatingWidthUpToHalf) {
  // The floating width carries over until it passes half of the 900 wide area: 300 stays 300,
  // while 700 is cut to 450.
  for (auto [floating_width, expected] : {std::pair{300.0f, 300.0f}, {700.0f, 450.0f}}) {
    DockState state = three_columns();
    state.places[kDatalogs] = TabPlace::Floating;
    state.floating_rects[kDatalogs] = ImRect(100, 100, 100 + floating_width, 400);
    start_drag(state, kDatalogs, {120, 105}, {120, 105}, {100, 100});
    // This is the right edge square, 24 in from the border. No new layout pass is needed because
    // Datalogs was never in the tree.
    release_at(state, {900 - 24, 300});
    EXPECT_EQ(tab_place(state, kDatalogs), TabPlace::Docked);
    const auto& root = std::get<DockSplit>(state.tree.node);
    // Rule Second fixes the size of the second child, so the value is the new right column's width
    // and the old tree takes the rest.
    EXPECT_EQ(root.rule, SplitRule::Second);
    EXPECT_EQ(root.value, expected);
    EXPECT_EQ(std::get<DockTabs>(root.second->node).tabs, std::vector<PaneKind>{kDatalogs});
  }
}

TEST(DragDrop, DocumentCentreMakesADocumentTabAndItsArmsUseTheWindowSize) {
  DockState state = three_columns();
  const ImVec2 centre = state.layout.document_rect.GetCenter();
  start_drag(state, kTools, {10, 10}, {10, 10}, {0, 0});
  release_at(state, centre);
  auto tabs_now = haldora::app::document_tabs(state.tree);
  ASSERT_TRUE(tabs_now);
  EXPECT_EQ(*tabs_now, (std::vector<PaneKind>{kLive, kTools}));
  auto found = tree::find_leaf(state.tree, kTools);
  ASSERT_TRUE(found);
  // The dropped pane is appended after Live and becomes the active tab.
  EXPECT_EQ(*found->first.active, 1u);

  // The left arm of the document: the window's width, at most half the
  // document rectangle.
  DockState other = three_columns();
  const ImRect doc = other.layout.document_rect;
  other.places[kSnapshots] = TabPlace::Floating;
  other.floating_rects[kSnapshots] = ImRect(0, 0, 600, 300);
  start_drag(other, kSnapshots, {5, 5}, {5, 5}, {0, 0});
  // The size depends on the kind of target here, so an empty rectangle will do. kNoPane as the
  // target means the document, not a leaf named by one of its tabs.
  const DropTarget arm{ImRect(), DropTargetKind::SplitLeft, DockSide::Left, kNoPane};
  const auto size = drop_split_size(other, kSnapshots, arm);
  EXPECT_EQ(size.first, SplitRule::First);
  // The window is 600 wide, more than half of a document that is itself under 600 wide, so the
  // half is used.
  EXPECT_EQ(size.second, doc.GetWidth() / 2);
}

TEST(DragCancel, EscapeRestoresDockedAndFloatingOrigins) {
  DockState state = three_columns();
  start_drag(state, kLibrary, {210, 10}, {220, 10}, {204, 0});
  // With the button down and no cancel, the drag just follows the pointer and stays running.
  follow_drag(state, DragInput{false, ImVec2(400, 300), true});
  EXPECT_TRUE(state.drag.running());
  // Cancel wins while the button is still held, so nothing is dropped at the pointer. Library
  // returns to its own leaf, which stayed in the tree during the drag.
  follow_drag(state, DragInput{true, ImVec2(400, 300), true});
  EXPECT_FALSE(state.drag.running());
  EXPECT_EQ(tab_place(state, kLibrary), TabPlace::Docked);
  EXPECT_EQ(haldora::app::tab_group_of(state.tree, kLibrary), std::vector<PaneKind>{kLibrary});

  state.places[kDatalogs] = TabPlace::Floating;
  const ImRect before(50, 60, 450, 360);
  state.floating_rects[kDatalogs] = before;
  // The press is 10 right of the window's left edge, so a pointer at x 300 puts the window at 290
  // until the cancel restores 50.
  start_drag(state, kDatalogs, {60, 65}, {80, 90}, {50, 60});
  follow_drag(state, DragInput{false, ImVec2(300, 300), true});
  EXPECT_EQ(state.floating_rects.at(kDatalogs).Min.x, 290);  // follows the pointer
  follow_drag(state, DragInput{true, ImVec2(300, 300), true});
  EXPECT_EQ(state.floating_rects.at(kDatalogs).Min.x, before.Min.x);
  EXPECT_EQ(state.floating_rects.at(kDatalogs).Min.y, before.Min.y);
  EXPECT_EQ(tab_place(state, kDatalogs), TabPlace::Floating);
}

TEST(DragDrop, ReleasedOverNothingStaysFloating) {
  DockState state = three_columns();
  start_drag(state, kLibrary, {210, 10}, {220, 10}, {204, 0});
  layout_pass(state);
  release_at(state, {500, 100});  // inside the document, away from every square
  EXPECT_EQ(tab_place(state, kLibrary), TabPlace::Floating);
  EXPECT_FALSE(state.drag.running());
}

TEST(DropTargets, ALeafHoldingOnlyTheDraggedPaneOffersNoCompass) {
  DockState state = three_columns();
  // The layout still lists Library (stored in the frame the drag began).
  state.drag.pane = kLibrary;
  state.drag.from_place = TabPlace::Docked;
  const auto targets = drop_targets(state, {300, 300});
  // Only the edge squares are left: a pane cannot be dropped into or beside a leaf that holds
  // nothing else.
  EXPECT_EQ(targets.size(), 4u);
  for (const DropTarget& target : targets) EXPECT_EQ(target.kind, DropTargetKind::Edge);
  // Over the Tools leaf the compass targets its first tab.
  const auto over_tools = drop_targets(state, {100, 300});
  // The compass squares come first, beginning with the centre, and the edge squares follow from
  // index 5. The overlay test below relies on this order.
  ASSERT_EQ(over_tools.size(), 9u);
  EXPECT_EQ(over_tools[0].kind, DropTargetKind::IntoLeaf);
  EXPECT_EQ(over_tools[0].target, kTools);
}

TEST(DropOverlay, HighlightsTheCompassWhileTheDropPrefersTheEdge) {
  testkit::gui::HeadlessContext ui({900, 600});
  DockState state = three_columns();
  // A narrow Tools column: its left arm overlaps the left edge square.
  state.tree = split(SplitDirection::Horizontal, SplitRule::First, 96, tabs({kTools}), document({kLive}));
  layout_pass(state);
  state.places[kDatalogs] = TabPlace::Floating;
  state.floating_rects[kDatalogs] = ImRect(300, 100, 500, 300);
  start_drag(state, kDatalogs, {310, 105}, {310, 105}, {300, 100});
  // The arm's centre is 36 left of 48, at x 12, so it reaches into the area of the edge square and
  // the pointer lies on both.
  const ImVec2 pointer{20, 300};  // the Tools compass centre is (48, 300)
  const auto targets = drop_targets(state, pointer);
  ASSERT_EQ(targets[1].kind, DropTargetKind::SplitLeft);
  ASSERT_TRUE(rect_holds(targets[1].rect, pointer));
  ASSERT_TRUE(rect_holds(targets.back().rect, ImVec2(450, 576)));

  ImDrawList* painter = nullptr;
  ui.frame([&] {
    painter = ImGui::GetForegroundDrawList();
    draw_drop_overlay(state, *painter, pointer);
  });
  // Sample each square's fill in a band clear of its rounded border, its icon
  // and the squares drawn over it.
  const auto colour_at = [&](ImVec2 at) {
    ImU32 found = 0;
    for (int i = 0; i + 2 < painter->IdxBuffer.Size; i += 3) {
      const ImDrawVert& a = painter->VtxBuffer[painter->IdxBuffer[i]];
      const ImDrawVert& b = painter->VtxBuffer[painter->IdxBuffer[i + 1]];
      const ImDrawVert& c = painter->VtxBuffer[painter->IdxBuffer[i + 2]];
      const auto side = [](ImVec2 p, ImVec2 q, ImVec2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
      // A triangle shrunk to one point would give three zeros and seem to cover every position.
      if (side(a.pos, b.pos, c.pos) == 0.0f) continue;  // no area
      const float d1 = side(a.pos, b.pos, at), d2 = side(b.pos, c.pos, at), d3 = side(c.pos, a.pos, at);
      const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
      const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
      // The top byte is alpha, so translucent shapes are passed over.
      if (!(negative && positive) && (a.col >> 24) == 0xFF) found = a.col;  // the last opaque fill wins
    }
    return found;
  };
  const ImU32 hover = IM_COL32(0xB4, 0xDE, 0xDB, 0xFF);
  const ImU32 plain = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  EXPECT_EQ(colour_at(ImVec2(targets[1].rect.Min.x + 5, targets[1].rect.Min.y + 16)), hover);
  EXPECT_EQ(colour_at(ImVec2(targets[0].rect.Min.x + 16, targets[0].rect.Min.y + 4)), plain);
  // The left edge square, in its band below the arm it overlaps.
  const DropTarget& edge = targets[5];
  ASSERT_EQ(edge.kind, DropTargetKind::Edge);
  EXPECT_EQ(colour_at(ImVec2(edge.rect.Min.x + 16, edge.rect.Max.y - 4)), plain);

  // The drop itself docks along the left edge of the whole tree.
  release_at(state, pointer);
  const auto& root = std::get<DockSplit>(state.tree.node);
  EXPECT_EQ(std::get<DockTabs>(root.first->node).tabs, std::vector<PaneKind>{kDatalogs});
  EXPECT_EQ(root.rule, SplitRule::First);
  // The window was 200 wide, below half of 900, so its width is kept.
  EXPECT_EQ(root.value, 200);
}

TEST(MakeFloating, OpensOverThePanesLastRectangle) {
  DockState state = three_columns();
  // The last rectangle is 100 x 30. The window keeps its corner at (204, 30) but grows to the 160
  // x 80 minimum.
  state.pane_rects[kLibrary] = ImRect(204, 30, 304, 60);
  make_floating(state, kLibrary);
  const ImRect window = state.floating_rects.at(kLibrary);
  EXPECT_EQ(window.Min.x, 204);
  EXPECT_EQ(window.Min.y, 30);
  EXPECT_EQ(window.GetWidth(), 160);
  EXPECT_EQ(window.GetHeight(), 80);
  EXPECT_EQ(state.focused_pane, kLibrary);
  // An unchanged generation shows that the second call did not open the window anew.
  const std::uint32_t generation = state.floating_generation.at(kLibrary);
  make_floating(state, kLibrary);  // already floating: nothing
  EXPECT_EQ(state.floating_generation.at(kLibrary), generation);
}

}  // namespace dock_drag_test
