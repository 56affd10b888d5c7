#include "dock/nodes.hpp"

#include <algorithm>
#include <utility>

namespace haldora::dock {

namespace {

const DockSplit* as_split(const DockTree& node) { return std::get_if<DockSplit>(&node.node); }

// A Split the column walk may step through: horizontal, rule First, and its
// first child does not hold the document area.
bool column_split(const DockSplit& split) {
  return split.direction == kHorizontal && split.rule == SplitRule::First && split.first && split.second &&
         !tree_has_document(*split.first);
}

// The number of steps to second children from the root to the target.
std::optional<std::size_t> anchor_path(const DockTree& root, const PaneKind& anchor) {
  std::size_t steps = 0;
  const DockSplit* split = as_split(root);
  while (split != nullptr) {
    if (!column_split(*split)) return std::nullopt;
    if (tree_contains_tab(*split->first, anchor)) return steps;
    ++steps;
    split = as_split(*split->second);
  }
  return std::nullopt;
}

std::size_t document_path(const DockTree& root) {
  std::size_t steps = 0;
  const DockSplit* split = as_split(root);
  while (split != nullptr && column_split(*split)) {
    ++steps;
    split = as_split(*split->second);
  }
  return steps;
}

}  // namespace

bool tree_has_document(const DockTree& node) {
  if (std::holds_alternative<DockDocument>(node.node)) return true;
  const DockSplit* split = as_split(node);
  if (split == nullptr) return false;
  return (split->first && tree_has_document(*split->first)) || (split->second && tree_has_document(*split->second));
}

bool tree_contains_tab(const DockTree& node, const PaneKind& pane) {
  const auto lists = [&](const std::vector<PaneKind>& tabs) {
    return std::find(tabs.begin(), tabs.end(), pane) != tabs.end();
  };
  if (const auto* tabs = std::get_if<DockTabs>(&node.node)) return lists(tabs->tabs);
  if (const auto* document = std::get_if<DockDocument>(&node.node)) return lists(document->tabs);
  const DockSplit& split = std::get<DockSplit>(node.node);
  return (split.first && tree_contains_tab(*split.first, pane)) ||
         (split.second && tree_contains_tab(*split.second, pane));
}

DockTree new_split_node(SplitDirection direction, SplitRule rule, float value, DockTree first, DockTree second) {
  return DockTree{DockSplit{direction, rule, value, std::make_unique<DockTree>(std::move(first)),
                            std::make_unique<DockTree>(std::move(second))}};
}

void insert_column(const PaneKind& pane, DockTree& root, std::optional<PaneKind> anchor, float size) {
  std::optional<std::size_t> steps;
  if (anchor && as_split(root) != nullptr) steps = anchor_path(root, *anchor);
  if (!steps) steps = document_path(root);

  DockTree* target = &root;
  for (std::size_t i = 0; i < *steps; ++i) {
    auto* split = std::get_if<DockSplit>(&target->node);
    if (split == nullptr || !split->second) break;
    target = split->second.get();
  }
  DockTree column{DockTabs{{pane}, 0}};
  DockTree former = std::move(*target);
  *target = new_split_node(kHorizontal, SplitRule::First, size, std::move(column), std::move(former));
}

}  // namespace haldora::dock
