#pragma once
// The Projects pane: the project files the program knows, grouped by
// folder, the connected logger's line, and the commands on them (import,
// open, load from the logger, send, delete, open in the desktop's
// application for the file).

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/common/shell.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project_manager.hpp"
#include "panes/context.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project::projects {
struct ProjectsTreeLayout;
}

namespace haldora::project::library {

// One captioned picture button of a side pane's tool strip at `x`, which
// moves past it; the strip drops the captions when its row does not fit.
// `salt` keeps one strip's buttons apart from another's.
gui::Response side_strip_button(gui::DrawArea& area, const ImRect& strip, float& x, std::string_view salt,
                                std::string_view icon, std::string_view caption, bool enabled);

// One row handed to the tree body, built every frame.
struct ProjectsRow {
  bool folder = false;
  std::string path;       // the folder's or the file's path
  std::string file_name;  // file rows: the name, repaired to text
  bool expanded = false;  // folder rows
  bool last = false;      // folder rows: the last folder; file rows: last in its folder
  bool folder_last = false;  // file rows: their folder's last flag
  friend bool operator==(const ProjectsRow&, const ProjectsRow&) = default;
};

// The one command of a frame.
enum class ProjectsCommand : std::uint8_t {
  OpenProject = 0,
  ImportProject = 1,
  LoadFromLogger = 2,
  SendToLogger = 3,
  DeleteProject = 4,
  DeleteFolder = 5,
  OpenExternal = 6,
  FileAway = 7,
  OpenConfiguration = 8,
  // Requests of the bookmarked-folder browser below the tree.
  OpenLog = 9,                // opened in the log viewer
  ShowFolder = 10,            // shown by the desktop's file manager
  ConfigurationFromLog = 11,  // a project from the configuration a log was made with
};
struct ProjectsAction {
  ProjectsCommand command = ProjectsCommand::ImportProject;
  std::string path;
  std::uint8_t flag = 0;  // SendToLogger: 0 a project file, 1 a configuration file
  friend bool operator==(const ProjectsAction&, const ProjectsAction&) = default;
};

using haldora_model::project_manager::ProjectSelection;

// Folder rows, each followed by its file rows, from the known files in
// order of first appearance. Folders are grouped exactly: on this system
// names that differ in letter case are different folders.
std::vector<ProjectsRow> projects_rows(const std::vector<haldora_model::project_manager::ListedProject>& files,
                                       const std::set<std::string>& expanded);

// The path the selection can be opened from: a project file, or another
// file named ".zpf" or ".xml" in any letter case.
std::optional<std::string> openable_path(const std::optional<ProjectSelection>& selection);

// The deletion the selection allows against the open project's file (none
// for a project never saved): a folder other than the open project's gives
// DeleteFolder, a project file other than the open one DeleteProject.
std::optional<ProjectsAction> deletable(const std::optional<ProjectSelection>& selection,
                                        const std::optional<std::filesystem::path>& open_file);

// "KOLVEN: " with the status text, or with "Not Connected" without one. Not
// looked up: of the pane's texts only its column captions are, so the line
// reads the same in both languages.
std::string logger_line(const std::optional<std::string>& status);

// The pane's own state over frames.
struct ProjectsPaneState {
  std::set<std::string> expanded;
  // Action 7's paths, kept for nothing to read yet; only the latest stay.
  std::deque<std::string> filed_paths;
  // Viewers started by "Edit in external application" and not reaped yet.
  std::vector<common::DesktopChild> viewers;
};
inline constexpr std::size_t kFiledPathsKept = 100;

// What a frame drew, for tests and the frame's own checks.
struct ProjectsDrawn {
  std::string logger_line;
  bool logger_actions = false;
  bool edit_enabled = false;
  bool delete_enabled = false;
  std::vector<ProjectsRow> rows;
  std::optional<ProjectsAction> action;
  // When set, where the tree drew its rows.
  projects::ProjectsTreeLayout* tree = nullptr;
};

// One frame of the pane after the shared first steps; `busy` is the side
// panes' busy rule.
void projects_pane(app::App& app, gui::GuiContext& ui, ProjectsPaneState& state, const app::LinkHandle& link,
                   bool busy, ProjectsDrawn* drawn = nullptr);

// Carries out one action, as the pane does at the end of its frame.
void carry_out(app::App& app, ProjectsPaneState& state, const ProjectsAction& action, const app::LinkHandle& link);

// Reaps the viewers that ended; a failed one leaves its words in the
// status line.
void reap_viewers(app::App& app, ProjectsPaneState& state);

}  // namespace haldora::project::library
