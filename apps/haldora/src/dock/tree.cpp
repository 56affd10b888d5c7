/*
 * Searches, edits and measures the tree of splits and leaves. The tree keeps tabs of panes that
 * are not docked at the moment, so layout asks tab_place about each pane and gives room only to
 * branches with something to show. compute_layout walks down from the root rectangle, dividing it
 * at each split and using min_extent to see whether the fixed sizes of vertical splits fit. Leaves
 * and splitter bars are collected in a DockLayout, and each bar carries the path by which node_at
 * finds its split again.
 */
#include "dock/tree.hpp"

#include <algorithm>
#include <cmath>

namespace haldora::dock {

namespace {

constexpr float kBar = 4.0f;
constexpr float kLeafMinimum = 40.0f;

// Null means the node is a split; callers that dereference the result must have ruled that out.
const std::vector<PaneKind>* leaf_tabs(const DockTree& node) {
  if (const auto* tabs = std::get_if<DockTabs>(&node.node)) return &tabs->tabs;
  if (const auto* document = std::get_if<DockDocument>(&node.node)) return &document->tabs;
  return nullptr;
}

// Removes the first tab equal to the pane and keeps `active` in range.
void remove_from_leaf(std::vector<PaneKind>& tabs, std::size_t& active, const PaneKind& pane) {
  const auto at = std::find(tabs.begin(), tabs.end(), pane);
  if (at == tabs.end()) return;
  const auto position = static_cast<std::size_t>(at - tabs.begin());
  tabs.erase(at);
  // The index moves down when a tab before it goes, or when it would point past the end. With
  // three tabs and the third active, removing the first gives index 1, still the same pane;
  // removing the active middle tab keeps index 1, now the next pane.
  if ((position < active || active >= tabs.size()) && active > 0) --active;
}

void layout_leaf(const DockState& state, const std::vector<PaneKind>& tabs, std::size_t active, const ImRect& rect,
                 bool is_document, DockLayout& layout) {
  LeafRect leaf;
  for (const PaneKind& pane : tabs)
    if (tab_place(state, pane) == TabPlace::Docked) leaf.tabs.push_back(pane);
  if (leaf.tabs.empty()) return;
  leaf.rect = rect;
  leaf.is_document = is_document;
  // The index refers to the tree's full tab list, not to the filtered one in the leaf. If the
  // active pane floats, the first docked pane is shown, and the tree's own index stays as it is.
  const bool active_shown = active < tabs.size() && tab_place(state, tabs[active]) == TabPlace::Docked;
  leaf.shown = active_shown ? tabs[active] : leaf.tabs.front();
  layout.leaves.push_back(std::move(leaf));
}

// max(extent, value), taking the value when the extent is not a number.
float at_least(float extent, float value) { return std::isnan(extent) ? value : std::max(extent, value); }

}  // namespace

namespace tree {

// Searches depth first, the first child before the second, and returns pointers into the leaf
// itself. They hold only until the tree is changed.
std::optional<std::pair<LeafRef, std::size_t>> find_leaf(DockTree& node, const PaneKind& pane) {
  if (auto* split = std::get_if<DockSplit>(&node.node)) {
    if (split->first)
      if (auto found = find_leaf(*split->first, pane)) return found;
    if (split->second) return find_leaf(*split->second, pane);
    return std::nullopt;
  }
  LeafRef leaf;
  if (auto* tabs = std::get_if<DockTabs>(&node.node)) {
    leaf = {&tabs->tabs, &tabs->active, false};
  } else {
    auto& document = std::get<DockDocument>(node.node);
    leaf = {&document.tabs, &document.active, true};
  }
  // No pane stands for the document area: the first document leaf matches with index 0, even if it
  // has no tabs, so the index must not be used to read a tab.
  if (is_no_pane(pane)) {
    if (leaf.is_document) return std::make_pair(leaf, std::size_t{0});
    return std::nullopt;
  }
  const auto at = std::find(leaf.tabs->begin(), leaf.tabs->end(), pane);
  if (at == leaf.tabs->end()) return std::nullopt;
  return std::make_pair(leaf, static_cast<std::size_t>(at - leaf.tabs->begin()));
}

// Appends to the given path, which leads to the leaf on success and is back to its former content
// on failure.
bool path_to_tab(const DockTree& node, const PaneKind& pane, std::vector<std::uint8_t>& path) {
  if (const auto* split = std::get_if<DockSplit>(&node.node)) {
    for (std::uint8_t step = 0; step < 2; ++step) {
      const auto& child = step == 0 ? split->first : split->second;
      if (!child) continue;
      path.push_back(step);
      if (path_to_tab(*child, pane, path)) return true;
      path.pop_back();
    }
    return false;
  }
  const auto& tabs = *leaf_tabs(node);
  return std::find(tabs.begin(), tabs.end(), pane) != tabs.end();
}

// Takes the tree by value and returns what is left of it. A tab leaf that becomes empty disappears
// and its sibling takes the place of the split, so removing the only tab left of the document area
// leaves just the document leaf. Splits that keep both children are rebuilt with their direction,
// rule and value.
std::optional<DockTree> remove_tab(DockTree node, const PaneKind& pane) {
  if (auto* tabs = std::get_if<DockTabs>(&node.node)) {
    remove_from_leaf(tabs->tabs, tabs->active, pane);
    if (tabs->tabs.empty()) return std::nullopt;
    return node;
  }
  if (auto* document = std::get_if<DockDocument>(&node.node)) {
    remove_from_leaf(document->tabs, document->active, pane);
    return node;
  }
  auto& split = std::get<DockSplit>(node.node);
  std::optional<DockTree> first = split.first ? remove_tab(std::move(*split.first), pane) : std::nullopt;
  std::optional<DockTree> second = split.second ? remove_tab(std::move(*split.second), pane) : std::nullopt;
  if (!first && !second) return std::nullopt;
  if (!first) return std::move(*second);
  if (!second) return std::move(*first);
  return new_split_node(split.direction, split.rule, split.value, std::move(*first), std::move(*second));
}

bool has_document(const DockTree& node) { return tree_has_document(node); }

std::size_t count_documents(const DockTree& node) {
  if (std::holds_alternative<DockDocument>(node.node)) return 1;
  if (const auto* split = std::get_if<DockSplit>(&node.node))
    return (split->first ? count_documents(*split->first) : 0) + (split->second ? count_documents(*split->second) : 0);
  return 0;
}

bool has_shown_content(const DockState& state, const DockTree& node) {
  if (const auto* split = std::get_if<DockSplit>(&node.node))
    return (split->first && has_shown_content(state, *split->first)) ||
           (split->second && has_shown_content(state, *split->second));
  // A document leaf counts even without tabs, so the document area keeps its room when nothing is
  // open in it.
  if (std::holds_alternative<DockDocument>(node.node)) return true;
  const auto& tabs = std::get<DockTabs>(node.node).tabs;
  return std::any_of(tabs.begin(), tabs.end(),
                     [&](const PaneKind& pane) { return tab_place(state, pane) == TabPlace::Docked; });
}

// Estimates the length a subtree needs along one direction. A leaf counts 40 pixels, and so does a
// split across the other direction, whose children are not examined. A split with one visible
// child is passed through, as it draws no bar.
float min_extent(const DockState& state, const DockTree& node, SplitDirection direction) {
  const DockTree* at = &node;
  while (const auto* split = std::get_if<DockSplit>(&at->node)) {
    const bool first = split->first && has_shown_content(state, *split->first);
    const bool second = split->second && has_shown_content(state, *split->second);
    if (first && second) {
      if (split->direction != direction) return kLeafMinimum;
      const float f = min_extent(state, *split->first, direction);
      const float s = min_extent(state, *split->second, direction);
      switch (split->rule) {
        case SplitRule::Share:
          return f + s + kBar;
        case SplitRule::First:
          // The fixed size counts unless the child needs more: 423 above a single leaf gives 40 +
          // 423 + 4 = 467.
          return s + at_least(f, split->value) + kBar;
        case SplitRule::Second:
          return f + at_least(s, split->value) + kBar;
      }
      return f + s + kBar;
    }
    const auto& next = first ? split->first : split->second;
    if (!next) return kLeafMinimum;
    at = next.get();
  }
  return kLeafMinimum;
}

// The path must lead to this node on entry and is the same again on return.
void compute_layout(const DockState& state, const DockTree& node, const ImRect& rect, std::vector<std::uint8_t>& path,
                    DockLayout& layout) {
  if (const auto* tabs = std::get_if<DockTabs>(&node.node)) {
    layout_leaf(state, tabs->tabs, tabs->active, rect, false, layout);
    return;
  }
  if (const auto* document = std::get_if<DockDocument>(&node.node)) {
    // Set even when the document leaf has no docked tab and layout_leaf therefore records no leaf.
    layout.document_rect = rect;
    layout_leaf(state, document->tabs, document->active, rect, true, layout);
    return;
  }
  const auto& split = std::get<DockSplit>(node.node);
  const bool first_shows = split.first && has_shown_content(state, *split.first);
  const bool second_shows = split.second && has_shown_content(state, *split.second);
  if (!first_shows || !second_shows) {
    if (!first_shows && !second_shows) return;
    // The only visible child gets the whole rectangle without a bar. Its step still goes into the
    // path, because paths follow the real tree and not the visible one.
    path.push_back(first_shows ? 0 : 1);
    compute_layout(state, first_shows ? *split.first : *split.second, rect, path, layout);
    path.pop_back();
    return;
  }

  const bool horizontal = split.direction == SplitDirection::Horizontal;
  const float extent = horizontal ? rect.GetWidth() : rect.GetHeight();
  const float length = std::max(extent - kBar, 0.0f);
  bool squeezed = false;
  float wanted = 0.0f;
  switch (split.rule) {
    case SplitRule::Share:
      wanted = split.value * length;
      break;
    case SplitRule::First:
      wanted = split.value;
      if (!horizontal) {
        const float needed = min_extent(state, *split.second, SplitDirection::Vertical) + split.value;
        if (needed > length + 0.5f) {
          squeezed = true;
          // Only vertical splits are scaled to fit; horizontal ones rely on the limits further
          // down.
          wanted = split.value * length / std::max(needed, 1.0f);
        }
      }
      break;
    case SplitRule::Second: {
      float second = split.value;
      if (!horizontal) {
        const float needed = min_extent(state, *split.first, SplitDirection::Vertical) + split.value;
        if (needed > length + 0.5f) {
          squeezed = true;
          second = split.value * length / std::max(needed, 1.0f);
        }
      }
      // The first child is promised 150 pixels, or half the length if that is less, at the expense
      // of the fixed second size. With 448 below a single leaf and a length of 400, 488 are
      // needed, so 448 shrinks to about 367; the 33 left over are raised to 150 and the second
      // child ends with 250.
      wanted = std::max(length - second, std::min(0.5f * length, 150.0f));
      break;
    }
  }
  // Both children keep at least 40 pixels, or half each when the length is under 80: a length of
  // 60 gives 30 and 30. With this argument order a wanted length that is not a number falls back
  // to the lower limit.
  const float lo = std::min(0.5f * length, kLeafMinimum);
  const float hi = std::max(length - lo, lo);
  const float first_length = std::min(hi, std::max(lo, wanted));

  ImRect first_rect = rect;
  ImRect bar = rect;
  ImRect second_rect = rect;
  if (horizontal) {
    first_rect.Max.x = rect.Min.x + first_length;
    bar.Min.x = first_rect.Max.x;
    bar.Max.x = bar.Min.x + kBar;
    second_rect.Min.x = bar.Max.x;
  } else {
    first_rect.Max.y = rect.Min.y + first_length;
    bar.Min.y = first_rect.Max.y;
    bar.Max.y = bar.Min.y + kBar;
    second_rect.Min.y = bar.Max.y;
  }
  // The bar is stored before the children are visited, so an outer splitter precedes the ones
  // inside it, and its path is a copy that later steps do not alter.
  layout.splitters.push_back(SplitterRect{path, bar, length, first_length, split.direction, squeezed});
  path.push_back(0);
  compute_layout(state, *split.first, first_rect, path, layout);
  path.back() = 1;
  compute_layout(state, *split.second, second_rect, path, layout);
  path.pop_back();
}

// Returns a pointer into the tree, so a caller can replace the document leaf in place. If both
// branches hold a document, the first is taken.
DockTree* document_node(DockTree& node) {
  DockTree* at = &node;
  while (auto* split = std::get_if<DockSplit>(&at->node)) {
    if (split->first && has_document(*split->first)) {
      at = split->first.get();
    } else if (split->second && has_document(*split->second)) {
      at = split->second.get();
    } else {
      return nullptr;
    }
  }
  return std::holds_alternative<DockDocument>(at->node) ? at : nullptr;
}

// Follows a stored splitter path back to its node. An empty path gives the root, and a path that
// no longer fits the tree gives null, so the result needs a check after the tree has changed.
DockTree* node_at(DockTree& node, const std::vector<std::uint8_t>& path) {
  DockTree* at = &node;
  for (std::uint8_t step : path) {
    auto* split = std::get_if<DockSplit>(&at->node);
    if (split == nullptr) return nullptr;
    auto& child = step == 0 ? split->first : split->second;
    if (!child) return nullptr;
    at = child.get();
  }
  return at;
}

}  // namespace tree
}  // namespace haldora::dock
