#pragma once
// The small tree helpers the application frame and the docking area share.

#include <optional>
#include <vector>

#include "dock/state.hpp"

namespace haldora::app {

// A copy of the tab list of the leaf (Tabs or Document) that holds the pane.
std::optional<std::vector<dock::PaneKind>> tab_group_of(const dock::DockTree& tree, const dock::PaneKind& pane);
// The tab list of the first document leaf met.
std::optional<std::vector<dock::PaneKind>> document_tabs(const dock::DockTree& tree);
// A split around `subtree` with a new leaf holding only `pane` on the given
// side: first child for Left and Top, second for Right and Bottom.
dock::DockTree wrap_with_new_leaf(dock::DockTree subtree, const dock::PaneKind& pane, dock::DockSide side,
                                  dock::SplitRule rule, float value);
// The rectangle a new leaf would take at one side of the area.
ImRect dock_side_extent(const ImRect& area, dock::DockSide side, dock::SplitRule rule, float value);

}  // namespace haldora::app
