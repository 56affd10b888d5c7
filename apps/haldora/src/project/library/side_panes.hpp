#pragma once
// The project's side panes through one entry with a mode: 1 the project
// databases ("Project Databases (DBC, LDF, A2L)"), 2 the log export
// settings, 3 the triggers, 4 the configuration summary, 5 the projects
// list. Every mode first takes up the project jobs and works out the
// busy rule it shares with the others.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/i18n_text.hpp"
#include "library/tree/state.hpp"
#include "panes/context.hpp"
#include "project/library/deletion.hpp"
#include "project/library/export.hpp"
#include "project/library/database_rows.hpp"
#include "project/library/projects_pane.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project::library {

inline constexpr std::uint8_t kModeDatabases = 1;
inline constexpr std::uint8_t kModeExportSettings = 2;
inline constexpr std::uint8_t kModeTriggers = 3;
inline constexpr std::uint8_t kModeSummary = 4;
inline constexpr std::uint8_t kModeProjects = 5;

// What the project databases pane keeps between frames.
struct ProjectLibraryPaneState {
  DatabaseRows databases;  // rows and their keys
  haldora::library::tree::LibraryTreeState tree;
  // The last refusal of a deletion, shown until dismissed.
  std::optional<std::string> error_text;
  std::optional<DeleteConfirmation> pending;
};

// The side panes' states, kept for the program's life in the memory of the
// App's GUI context (one per App).
struct SidePanesState {
  ProjectLibraryPaneState library;
  ExportSettingsState export_settings;
  ProjectsPaneState projects;
};
SidePanesState& side_panes(gui::GuiContext& ui);

// What a frame of a side pane asks for once it is drawn.
enum class PaneAction : std::uint8_t { Nothing, Import, Deleted };

// The busy rule of every side pane: a configuration transfer runs (the
// transfer slot holds a job, or a project job transfers the configuration).
bool side_pane_busy(const app::App& app);

// The labels of the running database imports, in job order.
std::vector<std::string> import_lines(const app::App& app);

// The stored name of the database selected for "Delete DBC": the row of the
// first selected node, when that node is a database row.
std::optional<std::size_t> selected_database_row(const haldora::library::tree::LibraryTreeState& tree,
                                                 std::size_t rows);

// The paths of the rows linked to at least one bus.
std::set<std::string> flagged_paths(const DatabaseRows& databases,
                                    const std::vector<haldora_model::project::SignalRef>& refs);

// The sum of the rows' warnings.
std::size_t warning_count(const DatabaseRows& databases);

// What a frame of a side pane drew, for tests and the frame's own checks.
struct ProjectLibraryDrawn {
  bool icons_only = false;
  bool import_enabled = false;
  bool delete_enabled = false;
  ImRect import_button;
  ImRect delete_button;
  bool status_shown = false;
  std::size_t spinners = 0;
  std::size_t warnings = 0;  // N of "Import warnings: N"
  ImRect warnings_frame;
};

// One frame of the side pane of `mode`.
void show_pane(app::App& app, gui::GuiContext& ui, std::uint8_t mode, const app::LinkHandle& link,
               ProjectLibraryDrawn* drawn = nullptr);

// The modes show_pane draws itself.
constexpr bool draws_mode(std::uint8_t mode) { return mode >= kModeDatabases && mode <= kModeProjects; }

// The database file dialog: every database kind and several files, or with
// `lin_only` one LDF file. Nothing opens while busy or while another dialog
// or job holds the busy slot; false then.
bool pick_database_files(app::App& app, bool lin_only);

// The strip of "Import DBC", "Delete DBC" and the find box over a tree,
// drawn at the window's cursor: the header of both side panes. Answers
// Import, Deleted (a deletion without question) or Nothing.
struct DatabaseStripInput {
  bool busy = false;
};
PaneAction database_strip(gui::GuiContext& ui, haldora_model::project::Project& project, const DatabaseRows& rows,
                          haldora::library::tree::LibraryTreeState& tree, std::optional<std::string>& error_text,
                          std::optional<DeleteConfirmation>& pending, const DatabaseStripInput& input,
                          ProjectLibraryDrawn* drawn = nullptr);

// The configuration summary of `project`.
void summary_panel(gui::DrawArea& area, const haldora_model::project::Project& project);

// One label per database conflict, in order: 11 points, crimson, with the
// hint to delete or unlink one of the two on hover.
void conflict_labels(const std::vector<std::string>& conflicts);

// The status area: a spinner row per running import, the refusal and the
// last failed import, each of the two with its "Dismiss"; drawn only when
// there is one of them (true then).
bool status_rows(gui::GuiContext& ui, const std::vector<std::string>& import_lines,
                 std::optional<std::string>& error_text, std::optional<i18n::Text>& import_error,
                 std::size_t* spinners = nullptr);

}  // namespace haldora::project::library
