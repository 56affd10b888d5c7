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
#include "project/request.hpp"

namespace haldora::project::library {

namespace wf = editors::winforms;
namespace pm = haldora_model::project_manager;

namespace {

constexpr float kStripHeight = 31.0f;
constexpr std::string_view kImportIcon = "FenwyrApps.Properties.Resources/Folder";
constexpr std::string_view kExternalIcon = "FenwyrApps.Forms.FormProjects/btnOpenInExternal.Image";
constexpr std::string_view kDeleteIcon = "FenwyrApps.Forms.FormProjects/btnDelete.Image";

std::string name_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return fenwyr_core::utf8::repair(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

gui::Response strip_button(gui::DrawArea& area, const ImRect& strip, float& x, bool icons_only, std::string_view icon,
                           std::string_view caption, bool enabled) {
  gui::GuiContext& context = area.context();
  gui::DrawArea child = area.child(strip, area.make_id("projects-strip", static_cast<std::uint64_t>(x)));
  if (!enabled) child.disable();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const float caption_width = wf::one_line_width(context, caption, font);
  StripIconButton look;
  look.icon = icon;
  look.caption = icons_only ? std::string_view{} : caption;
  look.height = 28.0f;
  child.set_cursor({x, strip.Min.y + (kStripHeight - look.height) / 2.0f});
  gui::Response response = strip_icon_button(child, look);
  x = response.rect.Max.x + 2.0f;
  wf::strip_fit::measure(context, strip.Min.x, strip.Min.y, response.rect.Max.x,
                         icons_only ? caption_width + 3.0f : 0.0f);
  if (icons_only && response.hovered) ImGui::SetTooltip("%s", std::string(caption).c_str());
  if (!enabled) response.clicked = false;
  return response;
}

// The rows listed plainly, until the project tree body is connected: a
// click selects a row, a double click on a file opens it.
void plain_rows(const std::vector<ProjectsRow>& rows, std::set<std::string>& expanded,
                std::optional<ProjectSelection>& selection, std::optional<ProjectsAction>& action) {
  bool open = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ProjectsRow& row = rows[i];
    ImGui::PushID(static_cast<int>(i));
    if (row.folder) {
      open = row.expanded;
      const bool selected = selection && selection->kind == ProjectSelection::Kind::Folder && selection->path == row.path;
      ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_NoTreePushOnOpen |
                                 ImGuiTreeNodeFlags_SpanAvailWidth;
      if (selected) flags |= ImGuiTreeNodeFlags_Selected;
      ImGui::SetNextItemOpen(row.expanded);
      const std::string shown = fenwyr_core::utf8::repair(row.path.empty() ? std::string_view(".") : row.path);
      const bool now_open = ImGui::TreeNodeEx("##folder", flags, "%s", shown.c_str());
      if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen())
        selection = ProjectSelection{ProjectSelection::Kind::Folder, row.path};
      if (now_open != row.expanded) {
        if (now_open) expanded.insert(row.path);
        else expanded.erase(row.path);
      }
    } else if (open) {
      const bool selected = selection && selection->kind != ProjectSelection::Kind::Folder && selection->path == row.path;
      ImGui::Indent(18.0f);
      if (ImGui::Selectable(row.file_name.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
        selection = ProjectSelection{ProjectSelection::Kind::ProjectFile, row.path};
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
          action = ProjectsAction{ProjectsCommand::OpenProject, row.path};
      }
      ImGui::Unindent(18.0f);
    }
    ImGui::PopID();
  }
}

}  // namespace

std::vector<ProjectsRow> projects_rows(const std::vector<pm::ListedProject>& files,
                                       const std::set<std::string>& expanded) {
  std::vector<std::string> folders;
  std::unordered_map<std::string, std::vector<const pm::ListedProject*>> by_folder;
  for (const pm::ListedProject& file : files) {
    std::string folder = pm::folder_of(file.path);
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
      row.folder_last = last_folder;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::optional<std::string> openable_path(const std::optional<ProjectSelection>& selection) {
  if (!selection) return std::nullopt;
  if (selection->kind == ProjectSelection::Kind::ProjectFile) return selection->path;
  if (selection->kind == ProjectSelection::Kind::Other && open_file(selection->path, 0)) return selection->path;
  return std::nullopt;
}

std::optional<ProjectsAction> deletable(const std::optional<ProjectSelection>& selection,
                                        const std::optional<std::filesystem::path>& open_file) {
  if (!selection) return std::nullopt;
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
  return "KOLVEN: " + (status ? *status : std::string(i18n::tr("Not Connected")));
}

void projects_pane(app::App& app, gui::GuiContext& ui, ProjectsPaneState& state, const app::LinkHandle& link,
                   bool busy, ProjectsDrawn* drawn) {
  ProjectWindowState& window = app.project_window;
  reap_viewers(app, state);

  // 1-4: the logger line, the logger actions, what can be opened and deleted.
  std::optional<std::string> status;
  if (link || app.device.connected_logger) status = std::string(i18n::tr("Connected"));
  const std::string line = logger_line(status);
  const bool logger_actions = link && !busy && window.codec;
  std::optional<ProjectSelection> no_selection;
  pm::ProjectManager* manager = window.files.project_manager ? &*window.files.project_manager : nullptr;
  std::optional<ProjectSelection>* const selection = manager != nullptr ? &manager->selection : &no_selection;
  const std::optional<std::string> openable = openable_path(*selection);
  const std::optional<ProjectsAction> deletion = deletable(*selection, window.current_file);

  // 5: the tool strip.
  std::optional<ProjectsAction> action;
  gui::DrawArea area = gui::DrawArea::current(ui);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImRect strip(origin, {right, origin.y + kStripHeight});
  area.painter().AddRectFilled(strip.Min, strip.Max, wf::rgb(0xFFFFFF));
  const bool icons_only = wf::strip_fit::icons_only(area, strip);
  float x = strip.Min.x + 3.0f;
  if (strip_button(area, strip, x, icons_only, kImportIcon, i18n::tr("Import Project"), true).clicked)
    action = ProjectsAction{ProjectsCommand::ImportProject, {}};
  if (strip_button(area, strip, x, icons_only, kExternalIcon, i18n::tr("Edit in external application"),
                   openable.has_value())
          .clicked &&
      openable)
    action = ProjectsAction{ProjectsCommand::OpenExternal, *openable};
  if (strip_button(area, strip, x, icons_only, kDeleteIcon, i18n::tr("Delete Project"), deletion.has_value())
          .clicked &&
      deletion)
    action = deletion;
  area.painter().AddLine({strip.Min.x, strip.Max.y - 0.5f}, {strip.Max.x, strip.Max.y - 0.5f}, wf::rgb(0xD5D5D5));
  ImGui::SetCursorScreenPos({strip.Min.x, strip.Max.y + 2.0f});
  ImGui::Dummy({strip.GetWidth(), 0.0f});

  // 6: the rows and the tree.
  const std::vector<ProjectsRow> rows =
      manager != nullptr && manager->project_list ? projects_rows(manager->project_list->project_files, state.expanded)
                                                  : std::vector<ProjectsRow>{};
  ImGui::Indent(4.0f);
  ImGui::TextUnformatted(line.c_str());
  ImGui::Unindent(4.0f);
  if (state.tree_body) {
    ProjectsTreeInput input{&rows, line, status, window.current_file, logger_actions};
    state.tree_body(ui, input, *selection, action);
  } else {
    plain_rows(rows, state.expanded, *selection, action);
  }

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
      if (!window.codec) set_status_error(app, std::string(kSchemaMissing));
      else if (link) jobs::begin_operation(app, request::LoadFromLogger{link}, app.context);
      break;
    case ProjectsCommand::SendToLogger:
      if (link && state.send_file) state.send_file(app, action.path, link);
      break;
    case ProjectsCommand::DeleteProject:
      window.project_dialog = dialog::DeleteProjects{pm::folder_change::DeleteProject{action.path}};
      break;
    case ProjectsCommand::DeleteFolder:
      window.project_dialog = dialog::DeleteProjects{pm::folder_change::DeleteFolderProjects{action.path}};
      break;
    case ProjectsCommand::OpenExternal: {
      // The path goes to the viewer as one argument, made absolute so that
      // a leading "-" is never read as an option.
      std::error_code error;
      std::filesystem::path absolute = std::filesystem::absolute(action.path, error);
      if (error) absolute = action.path;
      auto started = common::start_with_desktop(absolute.string());
      if (auto* failure = std::get_if<std::string>(&started)) set_status_error(app, std::move(*failure));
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
  }
}

void reap_viewers(app::App& app, ProjectsPaneState& state) {
  std::erase_if(state.viewers, [&app](const common::DesktopChild& child) {
    std::optional<std::string> ended = common::poll_desktop(child);
    if (!ended) return false;
    if (!ended->empty()) set_status_error(app, std::move(*ended));
    return true;
  });
}

}  // namespace haldora::project::library
