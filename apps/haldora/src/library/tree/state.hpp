#pragma once
// What the database library tree keeps between frames: the find text and
// the applied filter, the expanded and selected nodes, the anchor of a
// Shift range, the entry paths it last saw and the databases drawn flagged.
// A plain value: copies are independent of each other.

#include <cstdint>
#include <compare>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace haldora::library::tree {

// One node of the tree: a database (index into the caller's entry list),
// one of its messages, or one of that message's signals. Keys order by
// database, then message, then signal, an absent index first.
struct NodeKey {
  std::uint64_t database = 0;
  std::optional<std::uint64_t> message;
  std::optional<std::uint64_t> signal;
  friend auto operator<=>(const NodeKey&, const NodeKey&) = default;
  friend bool operator==(const NodeKey&, const NodeKey&) = default;
};

struct LibraryTreeState {
  std::optional<NodeKey> anchor;         // last plain or Ctrl click
  std::string filter_text;               // as typed into the find box
  std::vector<NodeKey> selection_order;  // selected nodes, in selection order
  std::vector<std::string> known_paths;  // the entry paths of the previous frame
  std::optional<std::string> filter;     // applied, lower-cased; none shows everything
  std::set<NodeKey> expanded;
  std::set<NodeKey> selected;
  std::set<std::string> flagged_paths;  // databases drawn with the flagged icon
  friend bool operator==(const LibraryTreeState&, const LibraryTreeState&) = default;
};

}  // namespace haldora::library::tree
