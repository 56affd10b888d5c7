#include "dock/frame_helpers.hpp"

#include <algorithm>

namespace haldora::app {

using dock::DockDocument;
using dock::DockSide;
using dock::DockSplit;
using dock::DockTabs;
using dock::DockTree;
using dock::PaneKind;
using dock::SplitRule;

std::optional<std::vector<PaneKind>> tab_group_of(const DockTree& tree, const PaneKind& pane) {
  if (const auto* split = std::get_if<DockSplit>(&tree.node)) {
    if (split->first)
      if (auto found = tab_group_of(*split->first, pane)) return found;
    if (split->second) return tab_group_of(*split->second, pane);
    return std::nullopt;
  }
  const auto& tabs = std::holds_alternative<DockTabs>(tree.node) ? std::get<DockTabs>(tree.node).tabs
                                                                   : std::get<DockDocument>(tree.node).tabs;
  if (std::find(tabs.begin(), tabs.end(), pane) == tabs.end()) return std::nullopt;
  return tabs;
}

std::optional<std::vector<PaneKind>> document_tabs(const DockTree& tree) {
  if (const auto* document = std::get_if<DockDocument>(&tree.node)) return document->tabs;
  if (const auto* split = std::get_if<DockSplit>(&tree.node)) {
    if (split->first)
      if (auto found = document_tabs(*split->first)) return found;
    if (split->second) return document_tabs(*split->second);
  }
  return std::nullopt;
}

DockTree wrap_with_new_leaf(DockTree subtree, const PaneKind& pane, DockSide side, SplitRule rule, float value) {
  const auto direction = side == DockSide::Top || side == DockSide::Bottom ? dock::SplitDirection::Vertical
                                                                           : dock::SplitDirection::Horizontal;
  DockTree leaf{DockTabs{{pane}, 0}};
  if (side == DockSide::Left || side == DockSide::Top)
    return dock::new_split_node(direction, rule, value, std::move(leaf), std::move(subtree));
  return dock::new_split_node(direction, rule, value, std::move(subtree), std::move(leaf));
}

ImRect dock_side_extent(const ImRect& area, DockSide side, SplitRule rule, float value) {
  const bool across = side == DockSide::Left || side == DockSide::Right;
  const float length = across ? area.GetWidth() : area.GetHeight();
  const float half = length / 2.0f;
  float first = value;
  if (rule == SplitRule::Second) first = std::max(length - value, std::min(half, 150.0f));
  if (rule == SplitRule::Share) first = value * length;
  const float lo = std::min(half, 40.0f);
  first = std::min(std::max(length - lo, lo), std::max(lo, first));
  const float extent = side == DockSide::Left || side == DockSide::Top ? first : length - first;
  ImRect rect = area;
  switch (side) {
    case DockSide::Left: rect.Max.x = area.Min.x + extent; break;
    case DockSide::Right: rect.Min.x = area.Max.x - extent; break;
    case DockSide::Top: rect.Max.y = area.Min.y + extent; break;
    case DockSide::Bottom: rect.Min.y = area.Max.y - extent; break;
  }
  return rect;
}

}  // namespace haldora::app
