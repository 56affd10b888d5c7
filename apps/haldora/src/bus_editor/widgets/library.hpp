#pragma once
// The messages of the project's databases as the filter editors offer them:
// the flat list (database, label, identifier, extended flag) and the panel
// that shows it as a tree of databases and their messages, with a find box,
// from which the user picks a message instead of typing its identifier.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::bus_editor::widgets {

struct LibraryMessage {
  std::string database;  // the file stem of the database's file name
  std::string label;     // "[0x07F] Speed"
  std::uint32_t identifier = 0;
  bool extended = false;
  friend bool operator==(const LibraryMessage&, const LibraryMessage&) = default;
};

// The file stem of a database file name: the last path component ("/" or
// "\\") without its last extension; a leading dot alone is no extension,
// and "", "." or ".." give an empty text. Broken UTF-8 becomes U+FFFD.
std::string database_stem(std::string_view file_name);

// One entry per message, databases in the project's order and messages in
// each database's order. Rebuilt from scratch on every call.
std::vector<LibraryMessage> library_messages(std::span<const haldora_model::project::LibraryDbc> databases);

// One visible row of the panel's tree: a database, or one of its messages.
struct LibraryRow {
  std::string_view database;
  const LibraryMessage* message = nullptr;  // none: the database's own row
};

// The rows the tree shows: each database once (in order of first
// appearance) that has a message matching the search (the trimmed,
// lower-cased text found in the lower-cased label; an empty search matches
// all), followed by its matching messages unless it is collapsed.
std::vector<LibraryRow> library_rows(std::span<const LibraryMessage> messages, std::string_view search,
                                     std::span<const std::string> collapsed);

// The selection key of a row: the database text, or database "|" label.
std::string library_row_key(const LibraryRow& row);

inline constexpr float kLibraryRowHeight = 20.0f;
// A press closer than this to a database row's left edge toggles it.
inline constexpr float kExpanderReach = 14.0f;

// The rows `first` to `end` of `rows`, the first at `top_left`, each
// `width` wide. A press near a database row's expander sets `toggle`; any
// other click selects the row, and a message row's click also sets `picked`.
void library_row(gui::DrawArea& area, std::span<const LibraryRow> rows, std::size_t first, std::size_t end,
                 ImVec2 top_left, float width, const std::string& selected_key,
                 std::span<const std::string> collapsed, std::optional<std::string>& toggle,
                 std::optional<LibraryRow>& picked, std::string& new_selected_key);

// The panel in `rect`; `search` is the host's text, edited by the find box.
// The selection and the collapsed databases live in the context memory
// under `name`. Returns the message picked in this frame.
std::optional<LibraryMessage> library_panel(gui::DrawArea& area, const ImRect& rect, std::optional<ImU32> accent,
                                            std::string_view name, std::string& search,
                                            std::span<const LibraryMessage> messages);

// The memory ids of a panel's selection and collapsed list.
std::uint64_t library_selected_id(std::string_view name);
std::uint64_t library_collapsed_id(std::string_view name);

}  // namespace haldora::bus_editor::widgets

namespace haldora::bus_editor {
using widgets::library_messages;
using widgets::LibraryMessage;
}  // namespace haldora::bus_editor
