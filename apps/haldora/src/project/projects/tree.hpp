#pragma once
// The Projects tree: the connected logger's row, the project folders with
// their files below the open ones, drawn as a classic tree view (dotted
// lines, plus and minus boxes), then the bookmarked-folder browser. The
// tree keeps no state: the selection, the open folders and the bookmarks
// belong to the pane and to the browser it shares.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "project/library/projects_pane.hpp"
#include "zvd_view/file_browser.hpp"

namespace haldora::project::projects {

using library::ProjectsAction;
using library::ProjectsCommand;
using library::ProjectsRow;
using library::ProjectSelection;

// One item of the tree or of the browser, as the row menu sees it.
struct RowItem {
  enum class Kind : std::uint8_t { Logger, Folder, ProjectFile, BrowserFile };
  Kind kind = Kind::Logger;
  std::string path;
  friend bool operator==(const RowItem&, const RowItem&) = default;
};

// What the row menu is told.
struct RowMenuInput {
  RowItem item;
  std::optional<std::filesystem::path> current_file;  // absent: never saved
  bool run_allowed = false;
  bool bookmarked = false;     // the item's folder is among the bookmarks
  bool bookmarks_idle = true;  // no bookmark job runs
};

// One entry of the row menu, in menu order.
struct RowMenuEntry {
  std::string_view caption;  // English; translated when drawn
  std::string_view icon;
  bool enabled = false;
};

// The run-configuration file of an item: a project file row's path, a
// browser file named ".zpf" or ".xml" (letter case ignored) with its flag
// (0 project, 1 configuration); nothing else.
struct RunnableFile {
  std::string path;
  std::uint8_t flag = 0;
  friend bool operator==(const RunnableFile&, const RunnableFile&) = default;
};
std::optional<RunnableFile> runnable_file(const RowItem& item);

// The folder the bookmark entry acts on: a folder row's own path, a
// project file's or browser file's parent folder; none for the logger.
std::optional<std::string> item_folder(const RowItem& item);

// The four entries ("Delete", "Run Configuration", "Open In External App",
// then "Add to bookmarks" or "Remove from bookmarks") and whether each is
// enabled.
std::vector<RowMenuEntry> row_menu_entries(const RowMenuInput& input);

// Draws the open row menu's entries; a click on one of the first three
// replaces `action`, one on the bookmark entry sets `bookmark_toggle`; an
// enabled click closes the menu. Call between BeginPopup and EndPopup.
void row_context_menu(gui::GuiContext& ui, const RowMenuInput& input, std::optional<ProjectsAction>& action,
                      bool& bookmark_toggle, std::vector<ImRect>* entry_rects = nullptr);

// What the tree is given each frame.
struct ProjectsTreeInput {
  const std::vector<ProjectsRow>* rows = nullptr;
  std::string_view logger_line;
  bool logger_connected = false;
  std::optional<std::filesystem::path> current_file;
  bool run_allowed = false;  // handed to the row menu and the browser
  gui::GuiContextHandle context;  // the browser's bookmark job
};

// What the tree works on: the pane's selection and open folders, and the
// browser shown below the rows (its bookmarks, selection and counter).
struct ProjectsTreeState {
  std::optional<ProjectSelection>* selection = nullptr;
  std::set<std::string>* expanded = nullptr;
  zvd_view::FileBrowser* browser = nullptr;
};

// Where a frame drew, for the tests and the scenes. Index 0 is the logger
// row.
struct ProjectsTreeLayout {
  std::vector<ImRect> rows;
  std::vector<ImRect> boxes;   // folder rows' boxes (empty elsewhere)
  std::vector<ImRect> labels;  // each label's text rectangle
  std::vector<bool> bold;
  std::vector<std::string> texts;
  std::optional<std::string> hover_text;
  std::vector<ImRect> menu_entries;  // the open row menu's entries
  std::optional<ImRect> status_line;  // the browser's status text, when shown
  float first_column = 0.0f;
  float second_column = 0.0f;
};

// The selection a row stands for. The logger's row is an entry of its own
// kind: "other" without a path, which nothing can open or delete.
ProjectSelection row_selection(const ProjectsRow& row);
inline ProjectSelection logger_selection() { return ProjectSelection{ProjectSelection::Kind::Other, {}}; }

// One frame of the tree at the area's cursor, then the browser. Writes
// `action` only when a row or the browser asked for one.
void projects_tree(gui::DrawArea& area, const ProjectsTreeInput& input, const ProjectsTreeState& state,
                   std::optional<ProjectsAction>& action, ProjectsTreeLayout* layout = nullptr);

// A browser request as the pane's action: "Open" of a project file is
// action 0 and of a configuration file action 8, "Run Configuration"
// action 3; logs, folders and configurations from logs keep their own
// commands.
std::optional<ProjectsAction> browser_action(const haldora::library::LibraryAction& request);

}  // namespace haldora::project::projects
