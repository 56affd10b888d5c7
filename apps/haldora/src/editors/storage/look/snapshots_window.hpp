#pragma once
// The Snapshots window: the snapshot list editor, its "Add Items" menu, the
// "Select Items" window with the add-items dialog, the question before a
// snapshot file is removed, the DBC file loaded in a background job, and
// the message box for refusals and failures. Its state lives from frame to
// frame in the pane that draws it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editors/storage/add_items.hpp"
#include "editors/storage/jobs.hpp"
#include "editors/storage/look/add_items_form.hpp"
#include "editors/storage/snapshot_editor.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n_text.hpp"

namespace haldora::editors::storage::look::snapshots {

using DbcJobSlot = file_picker::JobSlot<jobs::DbcJobResult>;

struct SnapshotsWindowState {
  // The list editor's fields: selected file, edit values, editing, row
  // selection, the remove-file request and the "Add Items" menu.
  SnapshotEditorState editor;
  // Written out in the language shown each time it is drawn.
  std::optional<i18n::Text> message;
  std::optional<dbc::model::DbcDatabase> opened_dbc;
  // Raised whenever `opened_dbc` is replaced, so cached rows over it are
  // made again.
  std::uint64_t opened_revision = 0;
  AddItemsMode mode;
  bool menu_open = false;  // the "Add Items" drop-down was opened
  DbcJobSlot dbc_job;
  std::uint64_t owner_key = 0;
  InputItemRef selected_channel = kNoChannel;
  InputItemRef enable_request = kNoChannel;
  std::uint8_t internal_filter = 0;
  SignalRowCache rows;
};

// A fresh state for a window whose context carries `owner_key`.
SnapshotsWindowState fresh_snapshots_state(std::uint64_t owner_key);

// What the pane hands the window each frame.
struct SnapshotsWindowContext {
  std::span<const haldora_model::project::LibraryDbc> databases;
  const InputSettings* settings = nullptr;  // the Channels interface's, if any
  std::uint64_t owner_key = 0;
  std::uint8_t analog_count = 0;
  std::uint8_t digital_count = 0;
  std::vector<SnapshotFile>& files;
  std::uint64_t id = 0;  // the window's GUI memory
  // Where the DBC job takes the busy slot and asks for repaints; without
  // one "Open DBC" does nothing.
  gui::GuiContextHandle jobs;
};

// The drop-down body of "Add Items": "Add Signals" and "Add Internal
// Channels", each replacing the mode with a fresh one. True when an entry
// was chosen (the caller closes the menu).
bool add_items_menu(gui::GuiContext& context, AddItemsMode& mode);

// One frame of the window over the area's rectangle; true when the project
// changed.
bool show_snapshots_window(const SnapshotsWindowContext& context, gui::DrawArea& area, SnapshotsWindowState& state);

// Starts the DBC file job unless one is pending or the busy slot is taken
// ("Open DBC").
void start_dbc_job(const SnapshotsWindowContext& context, SnapshotsWindowState& state);

// The answer to "Are you sure…": Yes (2) removes the selected file and
// selects the last one left; any answer ends the question; 255 (none yet)
// keeps it. True when a file was removed.
bool answer_remove_file(SnapshotsWindowState& state, std::vector<SnapshotFile>& files, std::uint8_t answer);

// The GUI memory id of the "Select Items" window of the window `id`.
std::uint64_t select_items_window_id(std::uint64_t id);
// The window's message box (refusals and failures), for `id`.
std::uint64_t snapshots_message_id(std::uint64_t id);

// The notice after OK stopped at a full file.
i18n::Text full_file_notice();

}  // namespace haldora::editors::storage::look::snapshots
