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

namespace haldora::library {

// The first element of a selection path that names a database.
inline constexpr std::size_t kDatabaseNode = 0;

struct LibraryDatabase {
  std::string name;
  std::filesystem::path path;
};

struct LibraryState {
  file_picker::JobSlot<file_picker::ChosenFiles> file_dialog;
  std::vector<LibraryDatabase> databases;
  // A path into the tree: node kind, then the index in that kind's list.
  std::vector<std::size_t> selection;
  std::vector<std::string> notices;
  // Files chosen in the Import DBC dialog, waiting for their import.
  std::vector<std::filesystem::path> pending_imports;
  bool details_expanded = false;
  std::uint8_t tree_option = 0;
};

// The library operations the pane calls, in drawing order.
struct LibraryHooks {
  std::function<void(LibraryState&, gui::GuiContext&)> poll_imports;
  std::function<void(LibraryState&)> find_box;
  // Called only when there are notices or a database is selected; the
  // selected database or null.
  std::function<void(LibraryState&, const LibraryDatabase*)> notice_box;
  std::function<void(LibraryState&)> show_tree;
};

// What the App keeps for the Databases pane.
struct LibraryFamily {
  LibraryState state;
  LibraryHooks hooks;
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
void start_import(const gui::GuiContextHandle& context, LibraryState& library);
// Takes up the Import DBC dialog's outcome once it arrived: the chosen
// files join the pending imports, a failed dialog job leaves a notice, and
// the slot is free again (Import DBC enabled). The frame's poller calls it
// every frame, whether the pane is shown or not.
void poll_imports(LibraryState& library, gui::GuiContext& context);
// The selected database, when the selection names one that exists.
const LibraryDatabase* selected_database(const LibraryState& library);
// Removes the selected database and clears the selection; false when the
// selection names none.
bool delete_selected(LibraryState& library);
// Whether buttons of these full widths (with 1 px between them, 3 px in from
// both ends) fail to fit a strip of this width.
bool strip_icons_only(float strip_width, const std::vector<float>& full_widths, float after_buttons);

}  // namespace haldora::library
