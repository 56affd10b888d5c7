#include "dock/tree_sides.hpp"

#include "dock/tree.hpp"

namespace haldora::dock::tree {

DockSide auto_hide_side(const DockTree& tree, const PaneKind& pane) {
  std::vector<std::uint8_t> path;
  if (!path_to_tab(tree, pane, path)) return DockSide::Left;
  DockSide side = DockSide::Left;
  const DockTree* node = &tree;
  for (const std::uint8_t step : path) {
    const auto* split = std::get_if<DockSplit>(&node->node);
    if (split == nullptr) break;
    const DockTree* other = step == 0 ? split->second.get() : split->first.get();
    if (other != nullptr && has_document(*other))
      side = static_cast<DockSide>(step + 2 * static_cast<unsigned>(split->direction));
    node = step == 0 ? split->first.get() : split->second.get();
    if (node == nullptr) break;
  }
  return side;
}

}  // namespace haldora::dock::tree
