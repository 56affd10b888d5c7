#pragma once
// Operations on the central dock tree: searches, removal and the layout pass
// that turns the tree into leaf and splitter rectangles. Every walk visits a
// split's first child completely before its second, a leaf's tabs in order,
// and the first match wins.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dock/state.hpp"

namespace haldora::dock {

// Whether a leaf of the tree holds the pane.
using haldora::dock::tree_contains_tab;

namespace tree {

// A leaf (Tabs or Document) as a view of its tab list and active index.
struct LeafRef {
  std::vector<PaneKind>* tabs = nullptr;
  std::size_t* active = nullptr;
  bool is_document = false;
};

// The leaf holding the pane and the pane's position in it; the no-pane value
// finds the document leaf.
std::optional<std::pair<LeafRef, std::size_t>> find_leaf(DockTree& tree, const PaneKind& pane);
// Appends the steps to the leaf holding the pane; on a miss `path` keeps its
// length.
bool path_to_tab(const DockTree& tree, const PaneKind& pane, std::vector<std::uint8_t>& path);
// The tree without the pane. A Tabs leaf left empty goes, and a split left
// with one child becomes that child; the document leaf always stays.
std::optional<DockTree> remove_tab(DockTree tree, const PaneKind& pane);
bool has_document(const DockTree& tree);
std::size_t count_documents(const DockTree& tree);
bool has_shown_content(const DockState& state, const DockTree& tree);
float min_extent(const DockState& state, const DockTree& tree, SplitDirection direction);
// Lays the subtree out in `rect`, appending leaves and splitters to `layout`.
void compute_layout(const DockState& state, const DockTree& tree, const ImRect& rect, std::vector<std::uint8_t>& path,
                    DockLayout& layout);
// The first document leaf in search order, as a node that can be replaced;
// null when the tree has none.
DockTree* document_node(DockTree& tree);
// The node at the end of `path`, or null when a step meets a leaf.
DockTree* node_at(DockTree& tree, const std::vector<std::uint8_t>& path);

}  // namespace tree
}  // namespace haldora::dock
