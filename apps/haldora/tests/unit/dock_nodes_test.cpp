// The dock tree's look-ups and the insertion of a pane as a new column.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dock/nodes.hpp"

namespace dock_nodes_test {

using namespace haldora::dock;

// Builds a leaf with its first tab active. The list is taken by value and moved into the node.
DockTree tabs(std::vector<PaneKind> panes) { return DockTree{DockTabs{std::move(panes), 0}}; }
DockTree document() { return DockTree{DockDocument{{}, 0}}; }

// std::get throws if the node holds another kind, so a tree of the wrong shape ends the test. The
// reference points into the tree, so it is taken after the insertion that reshapes it.
const DockSplit& split_of(const DockTree& node) { return std::get<DockSplit>(node.node); }
const std::vector<PaneKind>& tabs_of(const DockTree& node) { return std::get<DockTabs>(node.node).tabs; }

constexpr PaneKind kProjects{PaneTag::Projects, 0};
constexpr PaneKind kTools{PaneTag::Tools, 0};
constexpr PaneKind kLive{PaneTag::Live, 0};
constexpr PaneKind kNew{PaneTag::ImuMapping, 0};

TEST(DockTree, LookUps) {
  // The document and Tools sit one split deeper than Projects, so a search that looks at the
  // root's own children only would miss them.
  DockTree root = new_split_node(kHorizontal, SplitRule::First, 200, tabs({kProjects}),
                                 new_split_node(kVertical, SplitRule::First, 100, document(), tabs({kTools})));
  EXPECT_TRUE(tree_has_document(root));
  EXPECT_FALSE(tree_has_document(tabs({kProjects})));
  EXPECT_TRUE(tree_contains_tab(root, kTools));
  EXPECT_FALSE(tree_contains_tab(root, kLive));
  // The index counts for EventMessages only.
  EXPECT_TRUE(tree_contains_tab(tabs({{PaneTag::Tools, 3}}), kTools));
  // Two event panes with different indexes are different tabs, unlike the two Tools values above.
  const DockTree events = tabs({{PaneTag::EventMessages, 1}});
  EXPECT_TRUE(tree_contains_tab(events, {PaneTag::EventMessages, 1}));
  EXPECT_FALSE(tree_contains_tab(events, {PaneTag::EventMessages, 2}));
}

TEST(DockTree, InsertWithoutAnchorGoesBeforeTheDocument) {
  DockTree root = new_split_node(kHorizontal, SplitRule::First, 250, tabs({kProjects}), document());
  // With no anchor the walk passes the Projects column and stops at the document leaf. That leaf
  // is replaced by a split of width 180 with the new pane first and the document second.
  insert_column(kNew, root, std::nullopt, 180);
  const DockSplit& top = split_of(root);
  // The split that was passed keeps its own width; the 180 belongs to the inserted one.
  EXPECT_FLOAT_EQ(top.value, 250);
  EXPECT_EQ(tabs_of(*top.first), std::vector<PaneKind>{kProjects});
  const DockSplit& inserted = split_of(*top.second);
  EXPECT_EQ(inserted.direction, kHorizontal);
  EXPECT_EQ(inserted.rule, SplitRule::First);
  EXPECT_FLOAT_EQ(inserted.value, 180);
  EXPECT_EQ(tabs_of(*inserted.first), std::vector<PaneKind>{kNew});
  EXPECT_EQ(std::get<DockTabs>(inserted.first->node).active, 0u);
  EXPECT_TRUE(std::holds_alternative<DockDocument>(inserted.second->node));
}

TEST(DockTree, InsertBeforeTheAnchorsColumn) {
  // Projects | Tools | Live | document: the new column comes before Live's.
  DockTree root = new_split_node(
      kHorizontal, SplitRule::First, 100, tabs({kProjects}),
      new_split_node(kHorizontal, SplitRule::First, 110, tabs({kTools}), new_split_node(kHorizontal, SplitRule::First, 120, tabs({kLive}), document())));
  // The walk passes Projects and Tools and stops at the split whose first child holds Live. That
  // whole split moves down to become the second child of the new one, so Live keeps its 120 px and
  // the new column gets 90.
  insert_column(kNew, root, kLive, 90);
  const DockSplit& second = split_of(*split_of(root).second);
  const DockSplit& inserted = split_of(*second.second);
  EXPECT_FLOAT_EQ(inserted.value, 90);
  EXPECT_EQ(tabs_of(*inserted.first), std::vector<PaneKind>{kNew});
  const DockSplit& former = split_of(*inserted.second);
  EXPECT_FLOAT_EQ(former.value, 120);
  EXPECT_EQ(tabs_of(*former.first), std::vector<PaneKind>{kLive});
}

TEST(DockTree, AbsentAnchorActsAsNoAnchor) {
  DockTree root = new_split_node(kHorizontal, SplitRule::First, 250, tabs({kProjects}), document());
  // Live is nowhere in this tree, so the walk runs on to the document and the result has the same
  // shape as with std::nullopt.
  insert_column(kNew, root, kLive, 180);
  const DockSplit& inserted = split_of(*split_of(root).second);
  EXPECT_EQ(tabs_of(*inserted.first), std::vector<PaneKind>{kNew});
  EXPECT_TRUE(std::holds_alternative<DockDocument>(inserted.second->node));
}

TEST(DockTree, StopsAtVerticalOrFlaggedSplitsAndAtALeafRoot) {
  // A "v" root: the whole tree becomes the second child.
  DockTree root = new_split_node(kVertical, SplitRule::First, 250, tabs({kProjects}), document());
  // The anchor is in the tree, yet a vertical split is no row of columns, so the walk ends at the
  // root and wraps it.
  insert_column(kNew, root, kProjects, 180);
  EXPECT_EQ(tabs_of(*split_of(root).first), std::vector<PaneKind>{kNew});
  EXPECT_EQ(split_of(*split_of(root).second).direction, kVertical);
  // A flagged "h" split stops the walk as well.
  DockTree flagged = new_split_node(kHorizontal, SplitRule::Second, 250, tabs({kProjects}), document());
  // A split with SplitRule::Second is not entered. It moves down whole, with its rule kept, where
  // a First split would have been passed on the way to the document.
  insert_column(kNew, flagged, std::nullopt, 180);
  EXPECT_EQ(split_of(*split_of(flagged).second).rule, SplitRule::Second);
  // A lone leaf is wrapped.
  DockTree leaf = document();
  // The root is changed in place: the variable that held the document now holds the split around
  // it.
  insert_column(kNew, leaf, kProjects, 70);
  EXPECT_EQ(tabs_of(*split_of(leaf).first), std::vector<PaneKind>{kNew});
  EXPECT_TRUE(std::holds_alternative<DockDocument>(split_of(leaf).second->node));
}

}  // namespace dock_nodes_test
