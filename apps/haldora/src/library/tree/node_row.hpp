#pragma once
// What one node of the database library tree shows: its cells, the label of
// a database row with its kind and counts, its indentation, its icon and
// whether it can open, is open and is selected. Worked out afresh for every
// visible node in every frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "library/entry.hpp"
#include "library/tree/state.hpp"

namespace haldora::library::tree {

struct LibraryNodeRow {
  std::vector<std::string> cells;    // at most the tree's column count
  std::optional<std::string> label;  // database rows only
  std::uint32_t level = 0;
  std::string icon;
  bool can_open = false;
  bool open = false;
  bool selected = false;
  bool reserved = false;  // never set
  friend bool operator==(const LibraryNodeRow&, const LibraryNodeRow&) = default;
};

// "DBC", "LDF", "A2L" or "ARXML".
const char* kind_tag(DatabaseKind kind);

// "[TAG] path", a line break and the counts of the database, then, with
// warnings, a line break and "N warnings".
std::string database_label(const LibraryEntry& entry);

// Whether a database row has children to show.
bool database_can_open(const LibraryEntry& entry);

// The row of node `index` of `nodes`. The tree asks only for nodes it built,
// so the index and the node's entry are valid. `marked` holds the paths of
// the databases drawn with their marked icon.
LibraryNodeRow node_row(std::span<const NodeKey> nodes, std::size_t index, std::span<const LibraryEntry> entries,
                        std::size_t column_count, const std::set<NodeKey>& open, const std::set<NodeKey>& selected,
                        const std::set<std::string>& marked, bool expand_all);

}  // namespace haldora::library::tree
