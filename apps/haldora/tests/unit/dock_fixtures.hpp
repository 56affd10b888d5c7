/*
 * Gives the dock tests short names for panes, builders for tree nodes, a layout step and a
 * structural check. Tests nest tabs, document and split into a tree, store it in a DockState, and
 * call layout_pass so that rectangles exist before anything depends on them. The builders take
 * their subtrees by value and move them into the new node. check_invariants can then walk whatever
 * tree an operation leaves behind.
 */
#pragma once
// Small builders for dock trees and states in tests.

#include <gtest/gtest.h>

#include <vector>

#include "dock/state.hpp"
#include "dock/tree.hpp"

namespace dock_test {

using haldora::dock::DockDocument;
using haldora::dock::DockSplit;
using haldora::dock::DockState;
using haldora::dock::DockTabs;
using haldora::dock::DockTree;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;
using haldora::dock::SplitDirection;
using haldora::dock::SplitRule;

constexpr PaneKind pane(PaneTag tag) { return PaneKind{tag, 0}; }
// The bus is part of the pane's identity, so panes of two buses may stand in one tree.
constexpr PaneKind events(std::uint8_t bus) { return PaneKind{PaneTag::EventMessages, bus}; }
constexpr PaneKind kProjects = pane(PaneTag::Projects);
constexpr PaneKind kTools = pane(PaneTag::Tools);
constexpr PaneKind kLibrary = pane(PaneTag::Library);
constexpr PaneKind kConfiguration = pane(PaneTag::Configuration);
constexpr PaneKind kStorage = pane(PaneTag::InternalStorage);
constexpr PaneKind kLive = pane(PaneTag::Live);
constexpr PaneKind kDatalogs = pane(PaneTag::Datalogs);
// This is a different pane from kDatalogs; the two names differ only in the capital L.
constexpr PaneKind kDataLogs = pane(PaneTag::DataLogs);
constexpr PaneKind kTriggers = pane(PaneTag::Triggers);
constexpr PaneKind kSnapshots = pane(PaneTag::Snapshots);

inline DockTree tabs(std::vector<PaneKind> panes, std::size_t active = 0) {
  return DockTree{DockTabs{std::move(panes), active}};
}
inline DockTree document(std::vector<PaneKind> panes = {}, std::size_t active = 0) {
  return DockTree{DockDocument{std::move(panes), active}};
}
// The rule decides what value means: First and Second give that child's size, Share gives the
// first child's fraction.
inline DockTree split(SplitDirection direction, SplitRule rule, float value, DockTree first, DockTree second) {
  return haldora::dock::new_split_node(direction, rule, value, std::move(first), std::move(second));
}

// The layout pass the docking area runs each frame, over the central area.
inline void layout_pass(DockState& state) {
  // Starting from an empty layout keeps rectangles of leaves that have since gone from staying
  // behind.
  state.layout = haldora::dock::DockLayout{};
  std::vector<std::uint8_t> path;
  haldora::dock::tree::compute_layout(state, state.tree, state.central_rect, path, state.layout);
}

// No pane twice, no empty Tabs leaf, every active index in range.
inline void check_invariants(const DockTree& root) {
  std::vector<PaneKind> seen;
  // An explicit stack replaces recursion; seen is shared by all leaves, so duplicates in different
  // leaves are found too.
  std::vector<const DockTree*> stack{&root};
  while (!stack.empty()) {
    const DockTree* node = stack.back();
    stack.pop_back();
    if (const auto* s = std::get_if<DockSplit>(&node->node)) {
      ASSERT_TRUE(s->first && s->second);
      stack.push_back(s->first.get());
      stack.push_back(s->second.get());
      continue;
    }
    const bool is_tabs = std::holds_alternative<DockTabs>(node->node);
    const auto& list = is_tabs ? std::get<DockTabs>(node->node).tabs : std::get<DockDocument>(node->node).tabs;
    const std::size_t active = is_tabs ? std::get<DockTabs>(node->node).active : std::get<DockDocument>(node->node).active;
    if (is_tabs) {
      ASSERT_FALSE(list.empty());
    }
    // An empty document is allowed, but its active index must then be 0.
    ASSERT_TRUE(list.empty() ? active == 0 : active < list.size());
    for (const PaneKind& p : list) {
      ASSERT_EQ(std::find(seen.begin(), seen.end(), p), seen.end()) << int(p.kind);
      seen.push_back(p);
    }
  }
}

}  // namespace dock_test
