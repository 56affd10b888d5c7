#pragma once
// A 64-deep chain of alternating splits whose fixed sizes make the vertical
// ones look at the minimum extent below them (panes repeat down the chain:
// the dock does not care), for the dock benches.

#include "dock/state.hpp"

namespace bench_dock {

inline void deep_tree(haldora::dock::DockState& state) {
  using namespace haldora::dock;
  DockTree tree{DockDocument{}};
  const auto& panes = standard_panes();
  for (int level = 0; level < 64; ++level) {
    const PaneKind pane = panes[static_cast<std::size_t>(level) % panes.size()];
    state.places[pane] = TabPlace::Docked;
    DockTree leaf{DockTabs{{pane}, 0}};
    tree = new_split_node(level % 2 ? SplitDirection::Vertical : SplitDirection::Horizontal,
                          level % 3 ? SplitRule::First : SplitRule::Second, 30.0f, std::move(leaf), std::move(tree));
  }
  state.tree = std::move(tree);
}

}  // namespace bench_dock
