#pragma once
// The logic of the database library tree over a LibraryTreeState: the reset
// on a changed list, the visible rows under the filter and the expansion,
// row clicks with Ctrl and Shift, the drag payload and the column layout.
// Drawing calls these; tests drive them directly.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "library/entry.hpp"
#include "library/tree/state.hpp"

namespace haldora::library::tree {

using library::DatabaseKind;

enum class TreeColumnsMode : std::uint8_t { Compact = 0, Detailed = 1, Auto = 2 };

// The width from which Auto shows the detailed columns.
inline constexpr float kDetailedFromWidth = 640.0f;

// Compact or Detailed for the width available; Auto picks Detailed from
// 640 pixels on, Compact below and for a width that is not a number.
TreeColumnsMode columns_for(TreeColumnsMode mode, float width);

struct DragDatabase {
  std::filesystem::path path;
  // Copied from the library entry (its kind code) and kept with the
  // database on a bus; nothing reads it back.
  std::uint8_t marker = 0;
  friend bool operator==(const DragDatabase&, const DragDatabase&) = default;
};
struct DragMessage {
  std::filesystem::path path;
  std::uint32_t identifier = 0;  // bit 31 set for an extended identifier
  friend bool operator==(const DragMessage&, const DragMessage&) = default;
};
struct DragSignal {
  std::string name;
  std::filesystem::path path;
  std::uint32_t identifier = 0;
  friend bool operator==(const DragSignal&, const DragSignal&) = default;
};
using LibraryDragItem = std::variant<DragDatabase, DragMessage, DragSignal>;

// Clears the selection, expansion and anchor when the entry paths differ
// from those of the previous call; the filter stays. True when it reset.
bool reset_on_changed_paths(LibraryTreeState& state, std::span<const LibraryEntry> entries);

// The rows shown, in drawing order.
std::vector<NodeKey> visible_rows(const LibraryTreeState& state, std::span<const LibraryEntry> entries);

// The same rows through the state's cache: names are lower-cased once per
// database and the rows made again only when a database, the filter or the
// expansion changed.
const std::vector<NodeKey>& cached_rows(LibraryTreeState& state, std::span<const LibraryEntry> entries);

void select_only(LibraryTreeState& state, const NodeKey& key);

// A click on row `row` of `rows` with the modifiers held.
void click_row(LibraryTreeState& state, std::span<const NodeKey> rows, std::size_t row, bool ctrl, bool shift);

// A click on the empty part of the table: nothing selected, the anchor kept.
void click_empty(LibraryTreeState& state);

// Inserts or removes the key from the expanded set.
void toggle_expanded(LibraryTreeState& state, const NodeKey& key);

// The payload of a drag that starts on `key`: the selection in key order when
// the key is selected, else the key alone; A2L databases and items and keys
// past the end are left out. A non-empty payload of an unselected key
// selects it alone.
std::vector<LibraryDragItem> start_drag(LibraryTreeState& state, std::span<const LibraryEntry> entries,
                                        const NodeKey& key);

// The label of a drag preview: "{} items" for any count but one, else the
// item's own name.
std::string drag_label(std::span<const LibraryDragItem> items, std::span<const LibraryEntry> entries);

// The icon resource of a drag preview, by its first item.
std::string drag_icon(const LibraryDragItem& first);

}  // namespace haldora::library::tree
