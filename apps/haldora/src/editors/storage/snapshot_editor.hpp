#pragma once
// The snapshot list editor: the project's snapshot files in a list, the
// selected file's items in a grid, a tool strip to add and remove files and
// items, and a small panel that names a file and sets its two rates. Drawn
// every frame from the stored form "FormSnapshots"; what needs a question or
// a dialog (removing a file, adding items) is left as a request in the
// state for the Snapshots window.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editors/storage/input_items.hpp"
#include "editors/storage/look/snapshot_grid.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::storage {

// One selected grid row: its list (0 signals, 1 input items) and its index
// within that list of the selected file.
using SnapshotRowRef = look::snapshots::SelectedItem;

// The values of the edit panel.
struct SnapshotEdit {
  std::string name;
  std::uint32_t sample_rate = 10;  // s
  std::uint32_t upload_rate = 60;  // s
  friend bool operator==(const SnapshotEdit&, const SnapshotEdit&) = default;
};

// What the "Add Items" menu asked for; the Snapshots window opens the
// dialog and clears it.
enum class AddItemsRequest : std::uint8_t { None, Signals, InternalChannels };

struct SnapshotEditorState {
  std::size_t selected_file = 0;
  std::optional<SnapshotEdit> edit;     // present while the edit panel is open
  std::optional<std::size_t> editing;   // the file the edit changes; none: a new file
  bool remove_file_request = false;     // the window asks, then removes the selected file
  std::vector<SnapshotRowRef> row_selection;
  // Where the "Add Items" menu opens (below its button) while it is open;
  // the window draws the menu and sets the request.
  std::optional<ImVec2> add_items_menu_at;
  AddItemsRequest add_items_request = AddItemsRequest::None;
  std::optional<std::string> error;     // the last refusal of OK, shown by the window
};

// Removes the selected rows from the file: signals and input items each
// from the highest index down, stale indexes skipped; the message copies
// stay. True when the selection named anything.
bool remove_snapshot_rows(SnapshotFile& file, std::span<const SnapshotRowRef> rows);

// A click on a grid row: alone, or with Ctrl toggled in the selection.
void click_snapshot_row(std::vector<SnapshotRowRef>& selection, SnapshotRowRef row, bool ctrl);

// Draws the editor over the area's rectangle for one frame and applies what
// the user did to the state and to `files`; `changed` is set when the files
// changed.
void show_snapshot_editor(SnapshotEditorState& state, std::vector<SnapshotFile>& files, bool& changed,
                          gui::DrawArea& area);

}  // namespace haldora::editors::storage
