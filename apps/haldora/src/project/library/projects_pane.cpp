/*
 * Draws the project side pane one frame at a time and carries out the command the frame produced.
 * The strip buttons and the tree do not act themselves: they fill one optional action, which runs
 * after drawing has finished. The helpers without GUI calls turn the known files into rows and the
 * selection into what may be opened or deleted. The pane state persists between frames and holds
 * the expanded folders, the paths filed away and the viewers still running. Viewers started by one
 * frame's action are polled from the next frame on. Failures go to the status line.
 */
#include "project/library/projects_pane.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <variant>

#include "app/app.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "haldora/project/files.hpp"
#include "project/jobs.hpp"
#include "project/projects/tree.hpp"
#include "project/request.hpp"
#include "project/send.hpp"
#include "zvd_view/file_browser.hpp"

namespace haldora::project::library {

namespace wf = editors::winforms;
namespace pm = haldora_model::project_manager;

namespace {

constexpr float kStripHeight = 31.0f;
constexpr std::string_view kImportIcon = "FenwyrApps.Properties.Resources/Folder";
constexpr std::string_view kExternalIcon = "FenwyrApps.Forms.FormProjects/btnOpenInExternal.Image";
constexpr std::string_view kDeleteIcon = "FenwyrApps.Forms.FormProjects/btnDelete.Image";

// Cuts at either kind of slash, so "C:\p\a.zpf" and "/p/a.zpf" both give "a.zpf"; a path without
// one is used whole. The repair is for display only: rows keep the raw path next to this name,
// because a repaired name might no longer match the file on disk.
std::string name_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return fenwyr_core::utf8::repair(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

// `x` is both input and output: it is where this button starts and, on return, where the next one
// does, so the calls must follow the order on screen.
gui::Response side_strip_button(gui::DrawArea& area, const ImRect& strip, float& x, std::string_view salt,
                                std::string_view icon, std::string_view caption, bool enabled) {
  // The whole-number part of `x` goes into the ID, which tells apart buttons that share a salt.
  // The child area also confines the disabling below to this button.
  gui::DrawArea child = area.child(strip, area.make_id(salt, static_cast<std::uint64_t>(x)));
  if (!enabled) child.disable();
  StripIconButton look;
  look.icon = icon;
  look.caption = caption;
  look.height = 28.0f;
  look.strip = strip;
  // Centres the button in the strip: 28 high in a strip of 31 leaves 1.5 above and below.
  child.set_cursor({x, strip.Min.y + (strip.GetHeight() - look.height) / 2.0f});
  const gui::Response response = strip_icon_button(child, look);
  // Taken from the rectangle actually drawn, since the width depends on whether the caption is
  // shown; 2 is the gap between buttons.
  x = response.rect.Max.x + 2.0f;
  return response;
}

// Works in two passes: group the files by folder, then emit each folder row followed by its files.
// Files /a/x, /b/y, /a/z give the rows /a, x, z, /b, y. File rows are emitted for collapsed
// folders too; `expanded` only sets the folder row's flag, so whoever draws the rows has to skip
// the hidden ones.
std::vector<ProjectsRow> projects_rows(const std::vector<pm::ListedProject>& files,
                                       const std::set<std::string>& expanded) {
  // Holds the order of first appearance, which the unordered map does not keep.
  std::vector<std::string> folders;
  std::unordered_map<std::string, std::vector<const pm::ListedProject*>> by_folder;
  for (const pm::ListedProject& file : files) {
    std::string folder = pm::folder_of(file.path);
    // The key is copied into the map, so `folder` can still be moved into the list afterwards. The
    // stored pointers refer to elements of `files`, which stays unchanged during the call.
    auto [it, fresh] = by_folder.try_emplace(folder);
    if (fresh) folders.push_back(std::move(folder));
    it->second.push_back(&file);
  }
  std::vector<ProjectsRow> rows;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    const bool last_folder = f + 1 == folders.size();
    ProjectsRow folder_row;
    folder_row.folder = true;
    folder_row.path = folders[f];
    folder_row.expanded = expanded.contains(folders[f]);
    folder_row.last = last_folder;
    rows.push_back(folder_row);
    const auto& in_folder = by_folder[folders[f]];
    for (std::size_t i = 0; i < in_folder.size(); ++i) {
      ProjectsRow row;
      row.path = in_folder[i]->path;
      row.file_name = name_of(row.path);
      row.last = i + 1 == in_folder.size();
      // Repeats the folder's flag on the file row, so that a row can be drawn without looking back
      // for its folder row.
      row.folder_last = last_folder;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::optional<std::string> openable_path(const std::optional<ProjectSelection>& selection) {
  if (!selection) return std::nullopt;
  if (selection->kind == ProjectSelection::Kind::ProjectFile) return selection->path;
  // Here `open_file` is the free function, used only to test whether the path is acceptable; in
  // `deletable` the same name is a parameter holding the open project's path.
  if (selection->kind == ProjectSelection::Kind::Other && open_file(selection->path, 0)) return selection->path;
  return std::nullopt;
}

std::optional<ProjectsAction> deletable(const std::optional<ProjectSelection>& selection,
                                        const std::optional<std::filesystem::path>& open_file) {
  if (!selection) return std::nullopt;
  // Without an open file both comparisons below are skipped, so any selected folder or project
  // file can be deleted.
  const std::optional<std::string> open_path = open_file ? std::optional(open_file->string()) : std::nullopt;
  switch (selection->kind) {
    case ProjectSelection::Kind::Folder:
      if (open_path && same_folder_path(selection->path, pm::folder_of(*open_path))) return std::nullopt;
      return ProjectsAction{ProjectsCommand::DeleteFolder, selection->path};
    case ProjectSelection::Kind::ProjectFile:
      if (open_path && same_folder_path(selection->path, *open_path)) return std::nullopt;
      return ProjectsAction{ProjectsCommand::DeleteProject, selection->path};
    case ProjectSelection::Kind::Other:
      break;
  }
  return std::nullopt;
}

std::string logger_line(const std::optional<std::string>& status) {
  return "KOLVEN: " + (status ? *status : std::string("Not Connected"));
}

void projects_pane(app::App& app, gui::GuiContext& ui, ProjectsPaneState& state, const app::LinkHandle& link,
                   bool busy, ProjectsDrawn* drawn) {
  ProjectWindowState& window = app.project_window;
  reap_viewers(app, state);

  // 1-4: the logger line, the logger actions, what can be opened and deleted.
  std::optional<std::string> status;
  // A connected logger is enough for the text, but the actions below need more: a link, no running
  // work and a loaded codec. The line can therefore read as connected while the actions stay off.
  if (link || app.device.connected_logger) status = std::string(i18n::tr("Connected"));
  const std::string line = logger_line(status);
  const bool logger_actions = link && !busy && window.codec;
  // Stands in when there is no project manager, so `selection` is never null. Whatever the tree
  // writes to it is dropped at the end of the frame.
  std::optional<ProjectSelection> no_selection;
  pm::ProjectManager* manager = window.files.project_manager ? &*window.files.project_manager : nullptr;
  std::optional<ProjectSelection>* const selection = manager != nullptr ? &manager->selection : &no_selection;
  // Both are worked out before the tree is drawn, so a selection made in the tree this frame
  // reaches the strip buttons in the next one.
  const std::optional<std::string> openable = openable_path(*selection);
  const std::optional<ProjectsAction> deletion = deletable(*selection, window.current_file);

  // 5: the tool strip.
  std::optional<ProjectsAction> action;
  gui::DrawArea area = gui::DrawArea::current(ui);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImRect strip(origin, {right, origin.y + kStripHeight});
  area.painter().AddRectFilled(strip.Min, strip.Max, wf::rgb(0xFFFFFF));
  float x = strip.Min.x + 3.0f;
  if (side_strip_button(area, strip, x, "projects-strip", kImportIcon, i18n::tr("Import Project"), true).clicked)
    action = ProjectsAction{ProjectsCommand::ImportProject, {}};
  if (side_strip_button(area, strip, x, "projects-strip", kExternalIcon, i18n::tr("Edit in external application"),
                   openable.has_value())
          .clicked &&
      openable)
    action = ProjectsAction{ProjectsCommand::OpenExternal, *openable};
  if (side_strip_button(area, strip, x, "projects-strip", kDeleteIcon, i18n::tr("Delete Project"), deletion.has_value())
          .clicked &&
      deletion)
    action = deletion;
  // Half a pixel up puts the one-pixel line inside the strip's last row.
  area.painter().AddLine({strip.Min.x, strip.Max.y - 0.5f}, {strip.Max.x, strip.Max.y - 0.5f}, wf::rgb(0xD5D5D5));
  ImGui::SetCursorScreenPos({strip.Min.x, strip.Max.y + 2.0f});
  // ImGui extends the window's content bounds by submitted items, not by cursor moves, so an empty
  // item follows the move; the same is done after the tree.
  ImGui::Dummy({strip.GetWidth(), 0.0f});

  // 6: the rows and the tree.
  const std::vector<ProjectsRow> rows =
      manager != nullptr && manager->project_list ? projects_rows(manager->project_list->project_files, state.expanded)
                                                  : std::vector<ProjectsRow>{};
  {
    projects::ProjectsTreeInput input;
    // Borrowed, not copied: `rows` must outlive the tree call.
    input.rows = &rows;
    input.logger_line = line;
    input.logger_connected = link != nullptr;
    input.current_file = window.current_file;
    input.run_allowed = logger_actions;
    input.context = app.context;
    // The tree gets pointers to the live selection and expanded set. The rows are already built,
    // so a folder toggled now changes them in the next frame.
    const projects::ProjectsTreeState tree{selection, &state.expanded, &app.file_browser};
    gui::DrawArea body = gui::DrawArea::current(ui);
    body.set_cursor(ImGui::GetCursorScreenPos());
    projects::projects_tree(body, input, tree, action, drawn != nullptr ? drawn->tree : nullptr);
    ImGui::SetCursorScreenPos(body.cursor());
    ImGui::Dummy({0.0f, 0.0f});
  }

  // Recorded before the action runs, so the record shows the frame as drawn and not the action's
  // effects.
  if (drawn != nullptr) {
    drawn->logger_line = line;
    drawn->logger_actions = logger_actions;
    drawn->edit_enabled = openable.has_value();
    drawn->delete_enabled = deletion.has_value();
    drawn->rows = rows;
    drawn->action = action;
  }
  // 7: the action.
  if (action) carry_out(app, state, *action, link);
}

void carry_out(app::App& app, ProjectsPaneState& state, const ProjectsAction& action, const app::LinkHandle& link) {
  ProjectWindowState& window = app.project_window;
  switch (action.command) {
    case ProjectsCommand::OpenProject:
      jobs::begin_operation(app, request::OpenFile{action.path}, app.context);
      break;
    case ProjectsCommand::ImportProject:
      jobs::begin_operation(app, request::OpenProject{}, app.context);
      break;
    case ProjectsCommand::LoadFromLogger:
      // The codec is checked first, so its absence is reported even without a link. With a codec
      // but no link, nothing happens.
      if (!window.codec) set_status_error(app, i18n::Text::tr(kSchemaMissing));
      else if (link) jobs::begin_operation(app, request::LoadFromLogger{link}, app.context);
      break;
    case ProjectsCommand::SendToLogger:
      if (link) start_named_send(app, gather_job_input(app, link), action.path);
      break;
    case ProjectsCommand::DeleteProject:
      // Deletes nothing yet: it only sets the dialog, replacing one already set. The folder
      // command differs just in the change it passes along.
      window.project_dialog = dialog::DeleteProjects{pm::folder_change::DeleteProject{action.path}};
      break;
    case ProjectsCommand::DeleteFolder:
      window.project_dialog = dialog::DeleteProjects{pm::folder_change::DeleteFolderProjects{action.path}};
      break;
    case ProjectsCommand::OpenExternal: {
      // The path goes to the viewer as one argument, made absolute so that
      // a leading "-" is never read as an option.
      std::error_code error;
      // The overload with an error code does not throw; on failure its result is unusable, so the
      // path is taken as given.
      std::filesystem::path absolute = std::filesystem::absolute(action.path, error);
      if (error) absolute = action.path;
      auto started = common::start_with_desktop(absolute.string());
      // A string means the start failed and holds the reason. Otherwise the child is moved into
      // `viewers`, where `reap_viewers` finds it.
      if (auto* failure = std::get_if<std::string>(&started)) set_status_error(app, i18n::Text::known(std::move(*failure)));
      else state.viewers.push_back(std::move(std::get<common::DesktopChild>(started)));
      break;
    }
    case ProjectsCommand::FileAway:
      state.filed_paths.push_back(action.path);
      while (state.filed_paths.size() > kFiledPathsKept) state.filed_paths.pop_front();
      break;
    case ProjectsCommand::OpenConfiguration:
      schema_missing_notice(app, action.path);
      break;
    case ProjectsCommand::OpenLog:
    case ProjectsCommand::ShowFolder: {
      // The log viewer's own handling: a log joins the viewer's queue, a
      // folder goes to the desktop's file manager.
      const haldora::library::LibraryAction request{action.command == ProjectsCommand::OpenLog
                                                        ? haldora::library::LibraryActionKind::OpenInLogViewer
                                                        : haldora::library::LibraryActionKind::ShowInExplorer,
                                                    action.path};
      std::optional<std::string> failure;
      zvd_view::carry_out_action(request, app.dropped.log_views, failure);
      if (failure) set_status_error(app, i18n::Text::known(std::move(*failure)));
      break;
    }
    case ProjectsCommand::ConfigurationFromLog:
      // The viewer's poll starts it and brings the configuration forward.
      app.zvd_viewer.import_request = std::filesystem::path(action.path);
      break;
  }
}

// The poll has three outcomes: no value means the viewer still runs and is kept, an empty text
// means it ended with nothing to report, and any other text is shown before the entry is dropped.
// `projects_pane` calls this first in every frame.
void reap_viewers(app::App& app, ProjectsPaneState& state) {
  std::erase_if(state.viewers, [&app](const common::DesktopChild& child) {
    std::optional<std::string> ended = common::poll_desktop(child);
    if (!ended) return false;
    if (!ended->empty()) set_status_error(app, i18n::Text::known(std::move(*ended)));
    return true;
  });
}

}  // namespace haldora::project::library
