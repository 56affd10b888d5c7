#pragma once
// The Databases pane: the database library's tool strip (Import DBC, Delete
// DBC, find box), its notice box, its tree and the hints for dropping files.
// The library's model, imports and tree drawing are the library module's;
// the pane reaches them through LibraryHooks.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora/file_picker/dialog_jobs.hpp"
#include "haldora/gui/context.hpp"
#include "library/entry.hpp"
#include "library/imports.hpp"
#include "library/tree/library_tree.hpp"

namespace haldora::library {

struct LibraryState {
  file_picker::JobSlot<file_picker::ChosenFiles> file_dialog;
  std::vector<LibraryEntry> entries;
  // Running imports in start order.
  std::vector<PendingLibraryImport> pending;
  // Shown in the language of the frame: an import's failure comes from its
  // thread in English.
  std::vector<i18n::Text> notices;
  tree::LibraryTreeState tree;
  tree::TreeColumnsMode columns = tree::TreeColumnsMode::Auto;
  bool details_expanded = false;
  // What one import runs on its own thread; tests put their own in.
  LibraryImportJob import_job = library::import_job;
};

// The library operations the pane calls, in drawing order.
struct LibraryHooks {
  std::function<void(LibraryState&, gui::GuiContext&)> poll_imports;
  std::function<void(LibraryState&)> find_box;
  // Called only when there are notices or a database is selected; the
  // selected database or null.
  std::function<void(LibraryState&, const LibraryEntry*)> notice_box;
  std::function<void(LibraryState&)> show_tree;
};

// The program's own hooks: the find box over the tree's filter, the notices
// and the selected database's file, and the tree with its drag preview.
LibraryHooks default_hooks(const gui::GuiContextHandle& context);

// What the App keeps for the Databases pane.
struct LibraryFamily {
  LibraryState state;
  LibraryHooks hooks;
  // The files the settings hold for the next start, as last written.
  std::vector<std::filesystem::path> kept;
};

// What the window reports this frame. The window toolkit here tells no
// files hovering the window before they are dropped, so the program passes
// false; tests set it.
struct LibraryPaneInput {
  bool files_hovering = false;
};

// What the pane drew, for the frame's own checks.
struct LibraryPaneDrawn {
  bool icons_only = false;
  bool import_enabled = false;
  bool delete_enabled = false;
  ImRect tree_area;
  enum class Hint : std::uint8_t { None, Empty, DropZone } hint = Hint::None;
};

void library_pane(const gui::GuiContextHandle& context, LibraryState& library, const LibraryHooks& hooks,
                  const LibraryPaneInput& input, LibraryPaneDrawn* drawn = nullptr);

// The open-files dialog of Import DBC with its five filters.
file_picker::FileDialog import_dialog(gui::GuiContext& context);
// Starts the dialog job under the single busy slot ("Import DBC") unless the
// library's dialog slot or the busy slot is taken.
void run_file_dialog(const gui::GuiContextHandle& context, LibraryState& library);
// Starts the import of one file on its own thread; its answer is pending
// until poll_imports takes it.
void start_import(LibraryState& library, const std::filesystem::path& path);
// Starts an import for each dropped database file and empties the queue.
void start_dropped_imports(LibraryState& library, std::vector<std::filesystem::path>& dropped);
// One pass that never waits: the files picked in the dialog start their
// imports, and answered imports join the entries (in place of an entry of
// the same path) or leave a notice. The frame's poller calls it every
// frame, whether the pane is shown or not.
void poll_imports(LibraryState& library, gui::GuiContext& context);
// The selected database, when a database row is selected.
const LibraryEntry* selected_database(const LibraryState& library);
// Removes the selected database; false when no database row is selected.
bool delete_selected(LibraryState& library);
// Whether buttons of these full widths (with 1 px between them, 3 px in from
// both ends) fail to fit a strip of this width.
bool strip_icons_only(float strip_width, const std::vector<float>& full_widths, float after_buttons);

}  // namespace haldora::library
