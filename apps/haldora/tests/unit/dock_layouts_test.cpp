/*
 * Checks that a layout read from JSON text turns a dock state into the described arrangement. A
 * test usually takes a default state from fresh, parses text with from_text, calls
 * apply_dock_layout and compares the tree, the places and the sizes. A usable dock tree in the
 * layout decides the arrangement; otherwise the default tree is rebuilt and named sizes and pane
 * placements are worked into it. The last test closes the circle by writing random arrangements
 * out and applying them to a new state.
 */
#include <gtest/gtest.h>

#include <random>

#include "dock/drag.hpp"
#include "layout/apply.hpp"
#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "dock/tree_json.hpp"
#include "dock/tree_sides.hpp"
#include "dock_fixtures.hpp"
#include "layout/files.hpp"

namespace dock_layouts_test {

using namespace haldora::dock;
using namespace dock_test;
using haldora::layout::Layout;
using haldora::layout::LayoutPlace;
using haldora::layout::PanePlacement;
using nlohmann::json;

DockState fresh() {
  DockState state;
  build_default_tree(state);
  return state;
}

// The check is a plain EXPECT because an ASSERT cannot be used in a function that returns a value.
// Unreadable text therefore marks the test as failed and carries on with an empty layout.
Layout from_text(const std::string& text) {
  auto layout = haldora::layout::read_layout_json(text);
  EXPECT_TRUE(layout) << text;
  return layout ? *layout : Layout{};
}

std::string tree_text(const DockState& state) { return tree::json::write_node(state.tree).dump(); }

// Lists visible panes in the order of standard_panes, not the order of the layout, so that two
// states compare as text.
std::string places_text(const DockState& state) {
  std::string out;
  for (const PaneKind& pane : standard_panes()) {
    const TabPlace place = tab_place(state, pane);
    if (place == TabPlace::Hidden) continue;
    // The letter is picked by the numeric value of the place, so the string must follow the order
    // of the TabPlace values. Hidden panes were skipped above.
    out += std::string(pane_id(pane)) + ":" + "DAFH"[static_cast<int>(place)] + " ";
  }
  return out;
}

// Follows the steps from the root, 0 for the first child and 1 for the second. Each node on the
// way and the last one must be splits, or std::get throws. The result points into the given tree.
const DockSplit& split_at(const DockTree& node, std::initializer_list<int> path) {
  const DockTree* at = &node;
  for (int step : path) {
    const auto& s = std::get<DockSplit>(at->node);
    at = step == 0 ? s.first.get() : s.second.get();
  }
  return std::get<DockSplit>(at->node);
}

// A usable tree needs exactly one document. The tests paste this text into larger layouts as the
// value of "tree".
const char* kSmallTree = R"({"split":"h","first":300,"a":{"tabs":["Tools","Live"]},"b":{"document":["Summary"]}})";

TEST(ApplyLayout, TreeWinsOverSizes) {
  DockState state = fresh();
  haldora::dock::layouts::apply_dock_layout(
      state, from_text(std::string(R"({"version":2,"sizes":{"projects":900},"dock":{"tree":)") + kSmallTree + "}}"));
  EXPECT_EQ(split_at(state.tree, {}).value, 300.0f);
  // Panes that the tree does not name are hidden, even without only_listed.
  EXPECT_EQ(places_text(state), "Tools:D Live:D Summary:D ");
  EXPECT_NE(state.projects_width, 900.0f);
}

TEST(ApplyLayout, UnusableTreesAndEmptyLayoutsGiveTheDefault) {
  const DockState reference = fresh();
  // In order: two documents, no document, a tree that is a string, no dock entry, and a dock entry
  // that is an array. With no panes named, neither only_listed nor the projects size of 900 has an
  // effect.
  const std::string trees[] = {
      R"({"version":2,"dock":{"tree":{"split":"h","first":5,"a":{"document":[]},"b":{"document":[]}}}})",
      R"({"version":2,"dock":{"tree":{"tabs":["Live"]}}})",
      R"({"version":2,"dock":{"tree":"none"},"only_listed":true})",
      R"({"version":2,"only_listed":true,"sizes":{"projects":900}})",
      R"({"version":2,"dock":[]})",
  };
  for (const std::string& text : trees) {
    DockState state = fresh();
    state.layout_generation = 10;
    haldora::dock::layouts::apply_dock_layout(state, from_text(text));
    EXPECT_EQ(tree_text(state), tree_text(reference)) << text;
    EXPECT_EQ(places_text(state), places_text(reference)) << text;
    // Applying must raise the generation even when the result equals the default, here from 10 to
    // 11.
    EXPECT_EQ(state.layout_generation, 11u) << text;
  }
}

TEST(ApplyLayout, TreeWithOnlyListedAndNoPanesHidesEverything) {
  DockState state = fresh();
  haldora::dock::layouts::apply_dock_layout(
      state, from_text(std::string(R"({"version":2,"only_listed":true,"dock":{"tree":)") + kSmallTree + "}}"));
  EXPECT_EQ(places_text(state), "");
  // Once the panes are gone their leaves collapse, and of the tree's splits only the empty
  // document is left.
  EXPECT_EQ(tree_text(state), R"({"active":0,"document":[]})");
  // The panes the default arrangement had open close on the next frame.
  EXPECT_EQ(state.closed_panes, (std::vector<PaneKind>{kProjects, kTools, kLibrary, kConfiguration}));
}

TEST(ApplyLayout, EdgesAndSlideSizes) {
  DockState state = fresh();
  haldora::dock::layouts::apply_dock_layout(
      state, from_text(std::string(R"({"version":2,"dock":{"tree":)") + kSmallTree +
                       R"(,"edges":{"Live":"right","Tools":"middle","Summary":"Left","Nope":"left","Projects":5},)"
                       R"("slide":{"Live":12000,"Tools":0,"Summary":-3,"Library":"9","Projects":1e-30,"Snapshots":250.5}}})"));
  // Only Live has both a known pane name and a known side. "Left" fails on its capital letter, and
  // the number 5 is not a side.
  EXPECT_EQ(state.edges, (PaneMap<DockSide>{{kLive, DockSide::Right}}));
  // Slide sizes must be numbers above zero and are cut at 5000, so 12000 becomes 5000. There is no
  // lower limit beyond that, as 1e-30 shows.
  EXPECT_EQ(state.slide_sizes, (PaneMap<float>{{kLive, 5000.0f}, {kProjects, 1e-30f}, {kSnapshots, 250.5f}}));
}

// Out-of-range sizes are clamped: projects 10 becomes 60 and 2500 becomes 2000. The library value
// is a share of the Tools column, so 0.3 leaves 0.7 for tools. It is first kept between 0.05 and
// 0.95, so 0.01 gives 0.95.
TEST(ApplyLayout, NamedSizesGoIntoTheDefaultTree) {
  struct Row {
    const char* sizes;
    float projects, tools, configuration, document;
    std::optional<float> tools_share;
  };
  DockState defaults = fresh();
  // Sizes that a row does not name must keep these defaults.
  const float p = defaults.projects_width, t = defaults.tools_width, c = defaults.configuration_width;
  const Row rows[] = {
      {R"({"projects":10})", 60, t, c, 423, std::nullopt},
      {R"({"projects":2500,"tools":100,"configuration":5000,"document":20})", 2000, 100, 3000, 40, std::nullopt},
      {R"({"library":0.3})", p, t, c, 423, 0.7f},
      {R"({"library":0.99})", p, t, c, 423, 1.0f - 0.95f},
      {R"({"library":0.01,"document":700})", p, t, c, 700, 0.95f},
  };
  for (const Row& row : rows) {
    DockState state = fresh();
    // The panes entry is what makes the sizes count; the test above shows that sizes without one
    // leave the default unchanged.
    haldora::dock::layouts::apply_dock_layout(
        state, from_text(std::string(R"({"version":2,"panes":{"Live":"hidden"},"sizes":)") + row.sizes + "}"));
    EXPECT_FLOAT_EQ(state.projects_width, row.projects) << row.sizes;
    EXPECT_FLOAT_EQ(state.tools_width, row.tools) << row.sizes;
    EXPECT_FLOAT_EQ(state.configuration_width, row.configuration) << row.sizes;
    EXPECT_FLOAT_EQ(state.document_top_height, row.document) << row.sizes;
    EXPECT_EQ(state.tools_share.has_value(), row.tools_share.has_value()) << row.sizes;
    // The default tree nests to the right: projects at the root, tools next, configuration below
    // that. Path {1, 0} is the split inside the tools column.
    EXPECT_EQ(split_at(state.tree, {}).value, state.projects_width);
    EXPECT_EQ(split_at(state.tree, {1}).value, state.tools_width);
    EXPECT_EQ(split_at(state.tree, {1, 1}).value, state.configuration_width);
    const DockSplit& tools = split_at(state.tree, {1, 0});
    if (row.tools_share) {
      EXPECT_FLOAT_EQ(*state.tools_share, *row.tools_share) << row.sizes;
      EXPECT_EQ(tools.rule, SplitRule::Share);
      EXPECT_EQ(tools.value, *state.tools_share);
    } else {
      EXPECT_EQ(tools.rule, SplitRule::Second);
      // Without a library share, the lower part of the column has the fixed size 448.
      EXPECT_EQ(tools.value, 448.0f);
    }
  }
}

TEST(ApplyLayout, PlacementsFocusAndPin) {
  DockState state = fresh();
  float_pane_at(state, kSnapshots, ImRect(0, 0, 100, 100));
  // Snapshots is already queued for closing before the call, so the later check can tell whether
  // it is queued a second time.
  state.closed_panes = {kSnapshots};
  state.layout_generation = 3;
  haldora::dock::layouts::apply_dock_layout(
      state, from_text(R"({"version":2,"active":"Live","only_listed":true,)"
                       R"("order":["Projects","Tools","Triggers","Live","Datalogs","Library","Configuration","Unknown","Summary"],)"
                       R"("panes":{"Projects":"autohide","Tools":"docked","Triggers":"default","Live":"hidden",)"
                       R"("Datalogs":{"floating":[5,6,700,500]},"Library":"autohide","Configuration":"docked",)"
                       R"("Unknown":"docked","Summary":"default"}})"));
  // "default" gives different places for different panes: Summary floats while Triggers is docked.
  // The name Unknown is ignored.
  EXPECT_EQ(places_text(state), "Projects:A Tools:D Library:A Configuration:D Datalogs:F Summary:F Triggers:D ");
  EXPECT_EQ(state.floating_rects.at(kDatalogs).Min.x, 5.0f);
  // The four floating numbers are x, y, width and height, so the bottom edge is 6 + 500 = 506.
  EXPECT_EQ(state.floating_rects.at(kDatalogs).Max.y, 506.0f);
  // Projects sits left of the document, Library below Tools and beside it.
  EXPECT_EQ(state.edges.at(kProjects), DockSide::Left);
  EXPECT_EQ(state.edges.at(kLibrary), DockSide::Left);
  EXPECT_TRUE(tree_contains_tab(state.tree, kTriggers));
  // Live is hidden by the layout: the focus stays where the default put it.
  EXPECT_EQ(state.focused_pane, kConfiguration);
  // Placing Projects in auto-hide through a layout must not leave a pin change pending.
  EXPECT_EQ(state.projects_pin_change, kPinNone);
  EXPECT_EQ(state.layout_generation, 5u);
  // Snapshots was floating and is not shown: queued once.
  EXPECT_EQ(state.closed_panes, std::vector<PaneKind>{kSnapshots});

  // The second layout goes onto the state left by the first. Its active pane is visible this time,
  // so the focus follows it.
  haldora::dock::layouts::apply_dock_layout(state, from_text(R"({"version":2,"active":"Library","panes":{"Live":"docked"}})"));
  EXPECT_EQ(state.focused_pane, kLibrary);
  EXPECT_EQ(tab_place(state, kLive), TabPlace::Docked);
}

// The side comes from the split that has the pane under one child and the document under the
// other; its direction and the pane's position give the answer. A split whose children both lie
// away from the document does not count. Left is the answer when no such split exists.
TEST(AutoHideSide, ByTheSplitBesideTheDocument) {
  struct Row {
    const char* name;
    DockTree tree;
    PaneKind pane;
    DockSide side;
  };
  Row rows[] = {
      {"left column", split(kHorizontal, SplitRule::First, 10, tabs({kTools}), document()), kTools, DockSide::Left},
      {"right column", split(kHorizontal, SplitRule::First, 10, document(), tabs({kTools})), kTools, DockSide::Right},
      {"above", split(kVertical, SplitRule::First, 10, tabs({kTools}), document()), kTools, DockSide::Top},
      {"below", split(kVertical, SplitRule::First, 10, document(), tabs({kTools})), kTools, DockSide::Bottom},
      {"deepest split decides",
       split(kHorizontal, SplitRule::First, 10, document(),
             split(kVertical, SplitRule::First, 10, tabs({kLive}), tabs({kTools}))),
       kTools, DockSide::Right},
      {"inner split beside the document",
       split(kHorizontal, SplitRule::First, 10, tabs({kLive}), split(kVertical, SplitRule::First, 10, document(), tabs({kTools}))),
       kTools, DockSide::Bottom},
      {"not in the tree", split(kHorizontal, SplitRule::First, 10, document(), tabs({kTools})), kLive, DockSide::Left},
      {"in the document", document({kTools}), kTools, DockSide::Left},
  };
  for (const Row& row : rows) EXPECT_EQ(tree::auto_hide_side(row.tree, row.pane), row.side) << row.name;
}

// Any arrangement written to a file, read back and applied to a fresh dock
// gives the same tree, places, sides, slide sizes and floating windows.
TEST(ApplyLayout, WriteReadApplyRoundTrip) {
  // The fixed seed makes the generator give the same numbers each time, so a failing run number
  // can be reproduced.
  std::mt19937 random(86);
  const auto& panes = standard_panes();
  for (int run = 0; run < 60; ++run) {
    DockState state = fresh();
    for (int step = 0; step < 40; ++step) {
      // The previous step may have changed the tree, and a drop needs current rectangles.
      layout_pass(state);
      const PaneKind pane = panes[random() % panes.size()];
      switch (random() % 6) {
        case 0: show_tab(state, pane); break;
        case 1: set_place(state, pane, TabPlace::Hidden); break;
        case 2: {
          const float x = float(random() % 900), y = float(random() % 500);
          float_pane_at(state, pane, ImRect(x, y, x + 50 + float(random() % 400), y + 50 + float(random() % 300)));
          break;
        }
        case 3: {
          const ImVec2 at{float(random() % 1280), float(random() % 700)};
          // A hidden pane has nothing to drag, so this step does nothing.
          if (tab_place(state, pane) == TabPlace::Hidden) break;
          start_drag(state, pane, at, at, {at.x - 5, at.y - 5});
          // The pane has left its place, so the targets are laid out again before the release at a
          // random point, which may hit a target or leave the pane floating.
          layout_pass(state);
          follow_drag(state, DragInput{false, ImVec2{float(random() % 1280), float(random() % 700)}, false});
          break;
        }
        case 4:
          // The pane is docked first because auto_hide_side needs to find it in the tree;
          // otherwise the side would be Left each time.
          dock_into_tree(state, pane);
          state.edges[pane] = tree::auto_hide_side(state.tree, pane);
          // Steps of one eighth are exact in a float, and the largest value, 599.875, is below the
          // 5000 limit. The sizes can therefore be compared for equality at the end.
          state.slide_sizes[pane] = 100.0f + float(random() % 4000) / 8.0f;
          set_place(state, pane, TabPlace::AutoHide);
          break;
        case 5: dock_into_tree(state, pane); set_place(state, pane, TabPlace::Docked); break;
      }
    }
    const std::string text = haldora::layout::layout_json_text(haldora::layout::current_layout(state));
    DockState applied = fresh();
    haldora::dock::layouts::apply_dock_layout(applied, from_text(text));
    // Tree and places are asserted first, because the rectangle lookups below expect the same
    // panes to be floating in both states.
    ASSERT_EQ(tree_text(applied), tree_text(state)) << run;
    ASSERT_EQ(places_text(applied), places_text(state)) << run;
    for (const PaneKind& pane : panes) {
      if (tab_place(state, pane) == TabPlace::AutoHide) {
        EXPECT_EQ(applied.edges.at(pane), state.edges.at(pane)) << run;
      }
      if (tab_place(state, pane) != TabPlace::Floating) continue;
      const ImRect a = applied.floating_rects.at(pane), b = state.floating_rects.at(pane);
      EXPECT_EQ(a.Min.x, b.Min.x);
      EXPECT_EQ(a.Min.y, b.Min.y);
      // A floating window is read as position and size, so the far corner is a sum that may be
      // rounded. The near corner must match exactly.
      EXPECT_NEAR(a.Max.x, b.Max.x, 1e-3);
      EXPECT_NEAR(a.Max.y, b.Max.y, 1e-3);
    }
    // The whole maps are compared, so sides and slide sizes remembered for panes that are not in
    // auto-hide now must survive too.
    EXPECT_EQ(applied.edges, state.edges) << run;
    EXPECT_EQ(applied.slide_sizes, state.slide_sizes) << run;
  }
}

}  // namespace dock_layouts_test
