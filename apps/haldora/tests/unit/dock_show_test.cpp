/*
 * Checks the default arrangement, what show_tab does with a pane in different places, and the
 * reset. build_default_tree fills the tree, places and widths from the monitor, window and
 * settings in the DockState; show_tab then docks, floats or raises a pane from there. The expected
 * trees are read by walking down the first and second children, so these tests fix the order of
 * the columns as well as their sizes.
 */
#include <gtest/gtest.h>

#include "dock/frame_helpers.hpp"
#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "dock_fixtures.hpp"

namespace dock_show_test {

using namespace haldora::dock;
using namespace dock_test;

// Throws if the node is not a split, so a wrong step on the way down ends the test.
const DockSplit& split_of(const DockTree& node) { return std::get<DockSplit>(node.node); }

TEST(DefaultArrangement, MonitorsAndSettings) {
  struct Row {
    const char* name;
    std::optional<float> monitor;
    ImVec2 window;
    std::uint8_t pinned;
    float tools_width;
    float configuration_width;
    TabPlace projects;
    TabPlace library;
  };
  // A narrower monitor first sends Library to the side strip (1750), then Projects too (1600).
  // Without a monitor width the result is that of the 1920 row, though the window is only 1280
  // wide. The 700 px window lowers the column widths to 240 and 360.
  const Row rows[] = {
      {"1920 monitor", 1920.0f, {1600, 900}, 1, 336, 531, TabPlace::Docked, TabPlace::Docked},
      {"1600 monitor", 1600.0f, {1600, 900}, 1, 262, 531, TabPlace::AutoHide, TabPlace::AutoHide},
      {"1750 monitor", 1750.0f, {1600, 900}, 1, 262, 531, TabPlace::Docked, TabPlace::AutoHide},
      {"narrow window", 1600.0f, {700, 600}, 1, 240, 360, TabPlace::AutoHide, TabPlace::AutoHide},
      {"no monitor, pinned", std::nullopt, {1280, 700}, 1, 336, 531, TabPlace::Docked, TabPlace::Docked},
      {"no monitor, unpinned", std::nullopt, {1280, 700}, 0, 336, 531, TabPlace::AutoHide, TabPlace::Docked},
  };
  for (const Row& row : rows) {
    DockState state;
    state.monitor_width = row.monitor;
    state.available_rect = ImRect(0, 0, row.window.x, row.window.y);
    state.projects_pinned = row.pinned;
    build_default_tree(state);
    EXPECT_FLOAT_EQ(state.tools_width, row.tools_width) << row.name;
    EXPECT_FLOAT_EQ(state.configuration_width, row.configuration_width) << row.name;
    EXPECT_EQ(tab_place(state, kProjects), row.projects) << row.name;
    EXPECT_EQ(tab_place(state, kLibrary), row.library) << row.name;
    EXPECT_EQ(tab_place(state, kTools), TabPlace::Docked) << row.name;
    EXPECT_EQ(tab_place(state, kConfiguration), TabPlace::Docked) << row.name;
    EXPECT_EQ(tab_place(state, kLive), TabPlace::Hidden) << row.name;
    EXPECT_EQ(state.focused_pane, kConfiguration);
    // Projects | (Tools over Library 448) | Configuration | document.
    const DockSplit& root = split_of(state.tree);
    // Checked for every row, including those with Projects or Library in the side strip: such
    // panes keep their leaf in the tree, and only their place says they are not docked.
    EXPECT_EQ(std::get<DockTabs>(root.first->node).tabs, std::vector<PaneKind>{kProjects});
    const DockSplit& tools = split_of(*split_of(*root.second).first);
    EXPECT_EQ(tools.rule, SplitRule::Second);
    EXPECT_EQ(tools.value, 448);
    const DockSplit& configuration = split_of(*split_of(*root.second).second);
    EXPECT_TRUE(std::holds_alternative<DockDocument>(configuration.second->node));
    check_invariants(state.tree);
  }
}

TEST(DefaultArrangement, ProjectsWidthIsClampedPlusTwo) {
  // The setting is held between 80 and 600 before 2 is added: 1000 gives 602, 20 gives 82, and 250
  // passes through as 252.
  for (auto [setting, width] : {std::pair{1000.0f, 602.0f}, {20.0f, 82.0f}, {250.0f, 252.0f}}) {
    DockState state;
    state.projects_width_setting = setting;
    build_default_tree(state);
    EXPECT_EQ(state.projects_width, width);
    EXPECT_EQ(split_of(state.tree).value, width);
  }
}

TEST(ShowTab, FloatingKindsOpenCentredAndAreRaisedAfterwards) {
  DockState state;
  build_default_tree(state);
  show_tab(state, kLive);
  EXPECT_EQ(tab_place(state, kLive), TabPlace::Floating);
  const ImRect rect = state.floating_rects.at(kLive);
  EXPECT_EQ(rect.Min.x, 240);  // (1280 - 800) / 2
  EXPECT_EQ(rect.Min.y, 125);  // (700 - 450) / 2
  EXPECT_EQ(rect.GetWidth(), 800);
  EXPECT_EQ(rect.GetHeight(), 450);
  // The generation counts openings, so it must stay at 1 when the second call merely raises the
  // window.
  EXPECT_EQ(state.floating_generation.at(kLive), 1u);
  EXPECT_EQ(state.focused_pane, kLive);
  show_tab(state, kLive);
  EXPECT_EQ(state.raise_request, kLive);
  EXPECT_EQ(state.floating_generation.at(kLive), 1u);  // not opened again
  EXPECT_EQ(state.floating_rects.at(kLive).Min.x, 240);
}

TEST(ShowTab, NarrowLeavesFloatPanesThatNeedRoom) {
  // A docked pane that needs room is floated when its leaf was narrow at the last pass: 300 px is
  // too little, 500 is enough. A width of 0 is not taken as narrow.
  for (auto [width, floats] : {std::pair{300.0f, true}, {500.0f, false}, {0.0f, false}}) {
    DockState state;
    build_default_tree(state);
    show_tab(state, kTriggers);
    ASSERT_EQ(tab_place(state, kTriggers), TabPlace::Docked);
    // The last layout pass saw Triggers in a leaf of this width.
    state.layout.leaves.push_back(LeafRect{{kTriggers}, ImRect(0, 0, width, 400), kTriggers, false});
    // Cleared so that a raise seen below comes from the second call.
    state.raise_request = kNoPane;
    show_tab(state, kTriggers);
    EXPECT_EQ(tab_place(state, kTriggers) == TabPlace::Floating, floats) << width;
    if (floats) {
      EXPECT_EQ(state.raise_request, kTriggers);
      EXPECT_EQ(state.floating_rects.at(kTriggers).GetWidth(), 800);
      EXPECT_EQ(state.floating_rects.at(kTriggers).GetHeight(), 450);
    }
  }
}

TEST(ShowTab, EditorsStackAboveTheDocument) {
  DockState state;
  build_default_tree(state);
  // Each editor is put directly above the document, so the later one ends up nearer to it:
  // Triggers lands below Snapshots and not on top.
  show_tab(state, kSnapshots);
  show_tab(state, kTriggers);
  // The document column: Snapshots over (Triggers over the document).
  const DockSplit& column = split_of(*split_of(*split_of(*split_of(state.tree).second).second).second);
  EXPECT_EQ(column.direction, SplitDirection::Vertical);
  EXPECT_EQ(column.value, 423);
  EXPECT_EQ(std::get<DockTabs>(column.first->node).tabs, std::vector<PaneKind>{kSnapshots});
  const DockSplit& inner = split_of(*column.second);
  EXPECT_EQ(std::get<DockTabs>(inner.first->node).tabs, std::vector<PaneKind>{kTriggers});
  EXPECT_EQ(inner.value, 423);
  EXPECT_TRUE(std::holds_alternative<DockDocument>(inner.second->node));
}

TEST(ShowTab, ToolsReturnsAboveLibrary) {
  DockState state;
  build_default_tree(state);
  // Hiding Tools removes its leaf and the split it shared with Library, so show_tab has to build
  // that split again.
  set_place(state, kTools, TabPlace::Hidden);
  show_tab(state, kTools);
  auto group = haldora::app::tab_group_of(state.tree, kTools);
  ASSERT_TRUE(group);
  std::vector<std::uint8_t> tools_path;
  std::vector<std::uint8_t> library_path;
  ASSERT_TRUE(tree::path_to_tab(state.tree, kTools, tools_path));
  ASSERT_TRUE(tree::path_to_tab(state.tree, kLibrary, library_path));
  // Without its last step the path leads to the parent, the split that should hold both panes.
  tools_path.pop_back();
  DockTree* pair = tree::node_at(state.tree, tools_path);
  ASSERT_NE(pair, nullptr);
  const DockSplit& s = split_of(*pair);
  EXPECT_EQ(s.direction, SplitDirection::Vertical);
  EXPECT_EQ(s.rule, SplitRule::Second);
  // With SplitRule::Second the 448 is the height of Library below; Tools takes what is left.
  EXPECT_EQ(s.value, 448);
  EXPECT_EQ(std::get<DockTabs>(s.first->node).tabs, std::vector<PaneKind>{kTools});
  EXPECT_EQ(std::get<DockTabs>(s.second->node).tabs, std::vector<PaneKind>{kLibrary});
}

TEST(ResetToDefault, ClosesWhatItHidesOnce) {
  DockState state;
  build_default_tree(state);
  show_tab(state, kLive);
  reset_to_default(state);
  // The second reset finds Live already hidden and must not report it as closed again.
  reset_to_default(state);
  EXPECT_EQ(state.closed_panes, std::vector<PaneKind>{kLive});
  EXPECT_EQ(tab_place(state, kLive), TabPlace::Hidden);
  // The saved window position is forgotten, while the opening count below is not, so the next
  // opening gets a new number.
  EXPECT_TRUE(state.floating_rects.empty());
  EXPECT_EQ(state.floating_generation.at(kLive), 1u);  // kept across resets
  EXPECT_EQ(state.layout_generation, 3u);
}

}  // namespace dock_show_test
