#pragma once
// What the database library tree keeps between frames: the find text and
// the applied filter, the expanded and selected nodes, the anchor of a
// Shift range, the entry paths it last saw and the databases drawn flagged.
// A plain value: copies are independent of each other.

#include <cstdint>
#include <compare>
#include <memory>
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

// The lower-cased names of one database's children, made once per database:
// signal names (CAN and LIN) or item names (A2L), all in one text so that
// one search over it finds every match of a filter.
struct LoweredNames {
  // Every name in tree order (the signals of the first message, then of the
  // next, ...; or the items), each ended by a line feed; a line feed inside
  // a name is held as a NUL so that the lines stay the names.
  std::string joined;
  // Where each line starts in `joined`.
  std::vector<std::size_t> line_starts;
  // Per message the line of its first signal, then one past the last line
  // (CAN and LIN; empty for A2L).
  std::vector<std::size_t> first_line;
};

// What the drawing keeps so that a frame does not redo the rows: the
// lower-cased names per database (held by the database they were made
// from, so a replaced database is never mistaken for the old one) and the
// visible rows with what they were made from. Not part of the state's
// value: it compares equal to any other cache.
struct TreeRowsCache {
  std::vector<std::shared_ptr<const void>> databases;
  std::vector<std::shared_ptr<const LoweredNames>> names;
  std::optional<std::string> filter;
  std::set<NodeKey> expanded;
  std::vector<NodeKey> rows;
  bool valid = false;
  friend bool operator==(const TreeRowsCache&, const TreeRowsCache&) { return true; }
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
  TreeRowsCache cache;
  friend bool operator==(const LibraryTreeState&, const LibraryTreeState&) = default;
};

}  // namespace haldora::library::tree
