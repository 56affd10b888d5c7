#pragma once
// The database library tree: one root node per database (labelled with its
// file name), its messages and their signals, narrowed by a lower-case find
// filter, with expansion and selection kept in the caller's TreeState.
//
// A database of several megabytes holds tens of thousands of names, so the
// names are lower-cased once per database (not per frame) and the visible
// rows are worked out again only when the databases, the filter or the
// expansion change; a frame then draws the rows in view only.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbc/model.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::library::tree {

// A node: a database, one of its messages, or one of that message's signals.
struct NodeRef {
  std::size_t database = 0;
  std::optional<std::size_t> message;
  std::optional<std::size_t> signal;
  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

// The lower-cased names of one database and its messages by identifier (the
// first message of each identifier).
struct DatabaseNames {
  std::vector<std::string> messages;
  std::vector<std::vector<std::string>> signals;
  // Per message, its signal names joined by line feeds: one search tells
  // whether any signal of the message matches a one-line filter.
  std::vector<std::string> joined_signals;
  std::unordered_map<std::uint32_t, std::size_t> message_by_id;
};

// What a DatabaseNames was built from; a different list rebuilds it.
struct DatabaseKey {
  const void* messages = nullptr;
  std::size_t count = 0;
  std::string file_name_serialized;
  friend bool operator==(const DatabaseKey&, const DatabaseKey&) = default;
};

struct TreeRow {
  NodeRef node;
  int depth = 0;
  bool expandable = false;
  bool expanded = false;
};

struct TreeState {
  std::optional<std::string> filter;  // lower-case; none shows everything
  // Expanded databases (message none) and messages.
  std::set<std::pair<std::size_t, std::size_t>> expanded;
  std::vector<NodeRef> selection;
  float scroll = 0.0f;

  // Worked out from the databases; kept between frames.
  std::vector<DatabaseKey> keys;
  std::vector<DatabaseNames> names;
  std::vector<TreeRow> rows;
  std::optional<std::string> rows_filter;
  bool rows_valid = false;
};

inline constexpr std::size_t kNoMessage = static_cast<std::size_t>(-1);
inline constexpr float kRowHeight = 18.0f;
inline constexpr float kIndent = 16.0f;

// Brings the lower-cased names up to date with `databases` (rebuilt only
// when the list changed) and returns them, one per database.
const std::vector<DatabaseNames>& names_of(TreeState& state, std::span<const dbc::model::DbcDatabase> databases);

// The rows shown for the state's filter and expansion, in drawing order.
const std::vector<TreeRow>& visible_rows(TreeState& state, std::span<const dbc::model::DbcDatabase> databases);

// The text of a node's row: the database's FileName, "Name (0x1AB)" for a
// message, the signal's name.
std::string node_label(std::span<const dbc::model::DbcDatabase> databases, const NodeRef& node);

// The message of `database` with that identifier, through the index.
const dbc::model::DbcMessage* find_message(TreeState& state, std::span<const dbc::model::DbcDatabase> databases,
                                           std::size_t database, std::uint32_t can_id);

// The row's top-left corner when the rows start at `top` (before scrolling).
inline float row_top(float top, std::size_t row) { return top + static_cast<float>(row) * kRowHeight; }

// Draws the tree into the area's rectangle; a click on a row's box toggles
// it, a click on its label selects it. True when a node was picked on this
// frame.
bool show_tree(TreeState& state, gui::DrawArea& area, ImGuiID identity,
               std::span<const dbc::model::DbcDatabase> databases);

}  // namespace haldora::library::tree
