/*
 * Checks the dock model: pane ids, tree searches and removals, place changes, the split arithmetic
 * of a layout pass and the geometry used for drops. Most trees are built by hand with split, tabs
 * and document, while a DockState holds the place of the panes. compute_layout reads both, so a
 * pane can stand in the tree and still take no space. The last test runs the same operations in
 * random order, renews the layout before each step and checks the tree after it.
 */
#include <gtest/gtest.h>

#include <random>

#include "dock/drag.hpp"
#include "dock/frame_helpers.hpp"
#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "dock_fixtures.hpp"

namespace dock_model_test {

using namespace haldora::dock;
using namespace dock_test;

// Ids are case-sensitive, and two panes differ only in the case of one letter, so a look-up that
// folds case would mix them up. Writing caps the event index, reading does not: events(7) gives
// EventMessages3, but EventMessages4 gives no pane.
TEST(PaneIds, ExactCaseAndBusRule) {
  EXPECT_EQ(pane_id(kDatalogs), "Datalogs");
  EXPECT_EQ(pane_id(kDataLogs), "DataLogs");
  EXPECT_EQ(pane_from_id("Datalogs"), kDatalogs);
  EXPECT_EQ(pane_from_id("DataLogs"), kDataLogs);
  EXPECT_FALSE(pane_from_id("datalogs"));
  EXPECT_EQ(pane_id(events(7)), "EventMessages3");
  EXPECT_EQ(pane_from_id("EventMessages2"), events(2));
  EXPECT_FALSE(pane_from_id("EventMessages4"));
  EXPECT_FALSE(pane_from_id("EventMessages"));
  // An ASSERT, because the next lines index the list up to 20.
  ASSERT_EQ(standard_panes().size(), 21u);
  EXPECT_EQ(standard_panes()[14], events(0));
  EXPECT_EQ(standard_panes()[20], pane(PaneTag::WebPortal));
}

TEST(DockModel, SearchesCompareTheIndexOnlyForEventMessages) {
  // The odd index 9 on the Tools tab must not matter: the index tells event panes apart and is
  // ignored for Tools.
  DockTree tree = split(SplitDirection::Horizontal, SplitRule::First, 100, tabs({events(1), {PaneTag::Tools, 9}}),
                        document());
  EXPECT_FALSE(tree_contains_tab(tree, events(2)));
  EXPECT_TRUE(tree_contains_tab(tree, events(1)));
  EXPECT_TRUE(tree_contains_tab(tree, kTools));
  auto found = tree::find_leaf(tree, kTools);
  ASSERT_TRUE(found);
  // The second part of the result is the tab's position in its leaf: events(1) is at 0, Tools at
  // 1.
  EXPECT_EQ(found->second, 1u);
  // The 7 stands for steps a caller has already collected. A failed search hands the path back
  // unchanged; a successful one appends to it, here 0 for the first child, which gives {7, 0}.
  std::vector<std::uint8_t> path{7};
  EXPECT_FALSE(tree::path_to_tab(tree, kLive, path));
  EXPECT_EQ(path, std::vector<std::uint8_t>{7});
  EXPECT_TRUE(tree::path_to_tab(tree, kTools, path));
  EXPECT_EQ(path, (std::vector<std::uint8_t>{7, 0}));
  // The no-pane value finds the document leaf.
  auto doc = tree::find_leaf(tree, kNoPane);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->first.is_document);
}

TEST(DockModel, PlacesAndTheProjectsPinRule) {
  DockState state;
  EXPECT_EQ(tab_place(state, kLive), TabPlace::Hidden);
  struct Row {
    TabPlace from;
    TabPlace to;
    std::uint8_t pin;
  };
  // A pin change is noted only for moves between the side strip and the tree: AutoHide to Docked
  // pins, Docked to AutoHide unpins. Coming from Hidden or Floating, or not moving at all, leaves
  // kPinNone.
  const Row rows[] = {
      {TabPlace::AutoHide, TabPlace::Docked, kPinPinned},
      {TabPlace::Hidden, TabPlace::AutoHide, kPinNone},
      {TabPlace::Docked, TabPlace::AutoHide, kPinUnpinned},
      {TabPlace::Floating, TabPlace::Docked, kPinNone},
      {TabPlace::Docked, TabPlace::Docked, kPinNone},
  };
  for (const Row& row : rows) {
    // The start place is written straight into the map, since set_place would apply the rule under
    // test. The pin field is cleared so that a value from the previous row cannot satisfy this
    // one.
    state.places[kProjects] = row.from;
    state.projects_pin_change = kPinNone;
    set_place(state, kProjects, row.to);
    EXPECT_EQ(state.projects_pin_change, row.pin) << int(row.from) << "->" << int(row.to);
    EXPECT_EQ(tab_place(state, kProjects), row.to);
  }
  // Placing Datalogs never moves DataLogs.
  set_place(state, kDatalogs, TabPlace::Floating);
  EXPECT_EQ(tab_place(state, kDataLogs), TabPlace::Hidden);
  // Leaving the side strip closes the slid-out panel.
  state.places[kLive] = TabPlace::AutoHide;
  state.autohide_shown = kLive;
  set_place(state, kLive, TabPlace::Floating);
  EXPECT_TRUE(is_no_pane(state.autohide_shown));
}

TEST(DockModel, RemovingTabs) {
  // The only tab of a Tabs leaf: the leaf and its split go.
  auto rest = tree::remove_tab(split(SplitDirection::Horizontal, SplitRule::First, 100, tabs({kTools}), document()),
                               kTools);
  ASSERT_TRUE(rest);
  EXPECT_TRUE(std::holds_alternative<DockDocument>(rest->node));
  // The only tab of the document leaf: the leaf stays, empty.
  rest = tree::remove_tab(DockTree{DockDocument{{kLive}, 0}}, kLive);
  ASSERT_TRUE(rest);
  EXPECT_TRUE(std::get<DockDocument>(rest->node).tabs.empty());

  struct Row {
    std::vector<PaneKind> tabs;
    std::size_t active;
    PaneKind removed;
    std::size_t expected_active;
  };
  const Row rows[] = {
      {{kTools, kLibrary, kLive}, 2, kTools, 1},   // before the active one
      {{kTools, kLibrary, kLive}, 2, kLive, 1},    // the active last one
      {{kTools, kLibrary, kLive}, 0, kLibrary, 0}, // after the active one
      {{kTools, kLibrary, kLive}, 0, kTools, 0},   // the active first one
  };
  // The active index has to follow its tab. With index 2, removing Tools gives 1, which is still
  // Live; removing Live also gives 1, now its left neighbour Library. With index 0, removing Tools
  // keeps 0, which then means Library.
  for (const Row& row : rows) {
    auto left = tree::remove_tab(DockTree{DockTabs{row.tabs, row.active}}, row.removed);
    ASSERT_TRUE(left);
    EXPECT_EQ(std::get<DockTabs>(left->node).active, row.expected_active);
  }

  // Hiding the last pane of the whole tree leaves one empty document leaf.
  DockState state;
  // This tree starts without a document leaf, so removing its only tab leaves nothing over; the
  // state must still end up with a valid root node.
  state.tree = tabs({kTools});
  state.places[kTools] = TabPlace::Docked;
  set_place(state, kTools, TabPlace::Hidden);
  ASSERT_TRUE(std::holds_alternative<DockDocument>(state.tree.node));
  EXPECT_TRUE(std::get<DockDocument>(state.tree.node).tabs.empty());
}

// The bar between the sides takes 4 px, so lengths are worked out from L = extent - 4. In 64 px L
// is 60, and First 500 ends at half, 30. In 400 px L is 396, and First 448 is cut to L - 40 = 356.
// Second 448 in 300 px would leave 296 - 448 = -152 for the first side, which gets half of 296
// instead. Share takes 0.25 * 400 = 100.
TEST(DockLayoutPass, SplitLengths) {
  struct Row {
    const char* name;
    SplitDirection direction;
    SplitRule rule;
    float value;
    ImRect rect;
    float first_length;
    // Expected true for the vertical rows whose fixed length did not fit; horizontal rows expect
    // false even where the length was cut.
    bool squeezed;
  };
  const Row rows[] = {
      {"narrow First", SplitDirection::Horizontal, SplitRule::First, 500, ImRect(0, 0, 64, 100), 30, false},
      {"squeezed vertical", SplitDirection::Vertical, SplitRule::First, 448, ImRect(0, 0, 100, 400), 356, true},
      {"Second in 300", SplitDirection::Vertical, SplitRule::Second, 448, ImRect(0, 0, 100, 300), 148, true},
      {"Second horizontal", SplitDirection::Horizontal, SplitRule::Second, 448, ImRect(0, 0, 300, 100), 148, false},
      {"Share", SplitDirection::Horizontal, SplitRule::Share, 0.25f, ImRect(0, 0, 404, 100), 100, false},
      {"roomy First", SplitDirection::Vertical, SplitRule::First, 100, ImRect(0, 0, 100, 400), 100, false},
  };
  for (const Row& row : rows) {
    DockState state;
    // Both panes must be docked, or their leaves would take no space and there would be no
    // splitter to measure.
    state.places[kTools] = TabPlace::Docked;
    state.places[kLibrary] = TabPlace::Docked;
    DockTree tree = split(row.direction, row.rule, row.value, tabs({kTools}), tabs({kLibrary}));
    DockLayout layout;
    std::vector<std::uint8_t> path;
    tree::compute_layout(state, tree, row.rect, path, layout);
    ASSERT_EQ(layout.splitters.size(), 1u) << row.name;
    const SplitterRect& bar = layout.splitters[0];
    EXPECT_NEAR(bar.first_length, row.first_length, 0.01) << row.name;
    EXPECT_EQ(bar.squeezed, row.squeezed) << row.name;
    ASSERT_EQ(layout.leaves.size(), 2u);
    const bool horizontal = row.direction == SplitDirection::Horizontal;
    const float first = horizontal ? layout.leaves[0].rect.GetWidth() : layout.leaves[0].rect.GetHeight();
    const float second = horizontal ? layout.leaves[1].rect.GetWidth() : layout.leaves[1].rect.GetHeight();
    const float extent = horizontal ? row.rect.GetWidth() : row.rect.GetHeight();
    EXPECT_NEAR(first, row.first_length, 0.01) << row.name;
    // Both sides and the bar must fill the extent: 356 + 4 + 40 = 400 in the squeezed vertical
    // row.
    EXPECT_NEAR(second, extent - 4 - row.first_length, 0.01) << row.name;
    EXPECT_EQ(layout.leaves[0].shown, kTools);
  }
}

TEST(DockLayoutPass, HiddenSidesTakeNoSpaceAndTheDocumentAlwaysShows) {
  DockState state;
  // Neither pane of the root's first side is docked, so that side and its splitter drop out and
  // the second side gets the full 600 px.
  state.places[kTools] = TabPlace::Floating;
  state.places[kLibrary] = TabPlace::AutoHide;
  state.places[kLive] = TabPlace::Docked;
  // Live is not the active tab but the only docked one: it is shown.
  DockTree tree = split(SplitDirection::Horizontal, SplitRule::First, 200, tabs({kTools, kLibrary}),
                        split(SplitDirection::Vertical, SplitRule::First, 100, DockTree{DockTabs{{kLibrary, kLive}, 0}},
                              document()));
  DockLayout layout;
  std::vector<std::uint8_t> path;
  tree::compute_layout(state, tree, ImRect(0, 0, 600, 400), path, layout);
  ASSERT_EQ(layout.splitters.size(), 1u);
  // The remaining splitter belongs to the root's second child, hence the path {1}.
  EXPECT_EQ(layout.splitters[0].path, std::vector<std::uint8_t>{1});
  // The document is reported through document_rect and not in leaves, so the one entry is Live's
  // leaf.
  ASSERT_EQ(layout.leaves.size(), 1u);
  EXPECT_EQ(layout.leaves[0].shown, kLive);
  EXPECT_EQ(layout.leaves[0].rect.GetWidth(), 600);
  // Live's 100 px and the 4 px bar lie above the document.
  EXPECT_EQ(layout.document_rect.Min.y, 104);
  EXPECT_EQ(layout.document_rect.GetWidth(), 600);
  // The path is a working stack: the steps pushed on the way down must be popped again.
  EXPECT_TRUE(path.empty());
}

TEST(FrameHelpers, SideExtentGroupsAndWrapping) {
  const ImRect area(0, 0, 400, 300);
  const ImRect left = haldora::app::dock_side_extent(area, DockSide::Left, SplitRule::First, 120);
  EXPECT_EQ(left.Max.x, 120);
  const ImRect right = haldora::app::dock_side_extent(area, DockSide::Right, SplitRule::Second, 1000);
  // max(400 - 1000, min(200, 150)) = 150 first, the new leaf the other 250.
  EXPECT_EQ(right.Min.x, 150);
  // 0.99 * 300 = 297 exceeds 300 - 40 = 260, so the first side stops there and the new leaf keeps
  // 40 px.
  const ImRect bottom = haldora::app::dock_side_extent(area, DockSide::Bottom, SplitRule::Share, 0.99f);
  EXPECT_EQ(bottom.Min.y, 260);  // clamped to L - 40

  DockTree tree = split(SplitDirection::Horizontal, SplitRule::First, 100, tabs({kTools, kLibrary}),
                        DockTree{DockDocument{{kLive}, 0}});
  EXPECT_EQ(haldora::app::tab_group_of(tree, kLibrary), (std::vector<PaneKind>{kTools, kLibrary}));
  // A pane found in no leaf has no group, which is told apart from a group with no tabs.
  EXPECT_FALSE(haldora::app::tab_group_of(tree, kProjects));
  EXPECT_EQ(haldora::app::document_tabs(tree), std::vector<PaneKind>{kLive});
  EXPECT_FALSE(haldora::app::document_tabs(tabs({kTools})));

  DockTree wrapped = haldora::app::wrap_with_new_leaf(tabs({kTools}), kLive, DockSide::Bottom, SplitRule::Share, 0.5f);
  const auto& top = std::get<DockSplit>(wrapped.node);
  // Bottom means a vertical split with the new leaf as its second child, below the old tree.
  EXPECT_EQ(top.direction, SplitDirection::Vertical);
  EXPECT_EQ(std::get<DockTabs>(top.second->node).tabs, std::vector<PaneKind>{kLive});
}

// Random show, hide, float, drop and reset sequences keep the tree sound.
TEST(DockModel, RandomSequencesKeepTheInvariants) {
  // The seed is fixed, so the run and step printed by a failure lead back to the same operations.
  std::mt19937 random(20261218);
  const auto& panes = standard_panes();
  for (int run = 0; run < 40; ++run) {
    DockState state;
    build_default_tree(state);
    for (int step = 0; step < 120; ++step) {
      // The previous step may have changed the tree, and show_tab decides from the leaf widths of
      // the latest pass.
      layout_pass(state);
      const PaneKind pane = panes[random() % panes.size()];
      switch (random() % 6) {
        case 0: show_tab(state, pane); break;
        case 1: set_place(state, pane, TabPlace::Hidden); break;
        case 2: make_floating(state, pane); break;
        case 3: {
          // A whole drag: torn off at the pane's caption, dropped somewhere.
          const ImVec2 at{float(random() % 1280), float(random() % 700)};
          // Leaves the switch only, so the checks below still run for this step.
          if (tab_place(state, pane) == TabPlace::Hidden) break;
          start_drag(state, pane, at, at, {at.x - 5, at.y - 5});
          // Starting the drag can change the tree, so the drop needs a layout that matches it.
          layout_pass(state);
          const ImVec2 drop{float(random() % 1280), float(random() % 700)};
          follow_drag(state, DragInput{false, drop, false});
          break;
        }
        case 4: reset_to_default(state); break;
        // Tree and place are two records of the same pane, so both are updated.
        case 5: dock_into_tree(state, pane); set_place(state, pane, TabPlace::Docked); break;
      }
      ASSERT_EQ(tree::count_documents(state.tree), 1u) << run << ":" << step;
      check_invariants(state.tree);
    }
  }
}

}  // namespace dock_model_test
