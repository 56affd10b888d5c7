#include "haldora_model/project_manager.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora_model/accounts/project_folders.hpp"

namespace haldora_model::project_manager {
namespace {

void fail(ProjectManager& manager, const accounts::IoError& error) {
  manager.last_error = "Delete failed: " + error.text();
}

void complete(ProjectManager& manager) {
  ++manager.change_count;
  manager.selection.reset();
}

void delete_project(ProjectManager& manager, ProjectList& list, const std::string& path) {
  const auto it = std::find_if(list.project_files.begin(), list.project_files.end(),
                               [&](const ListedProject& p) { return p.path == path; });
  if (it != list.project_files.end()) {
    if (auto r = accounts::remove_file_if_present(it->path); !r) return fail(manager, r.error());
    list.project_files.erase(it);
    if (auto r = accounts::save_project_folders(list); !r) return fail(manager, r.error());
  }
  complete(manager);
}

void delete_folder_projects(ProjectManager& manager, ProjectList& list, const std::string& folder) {
  for (std::size_t i = list.project_files.size(); i-- > 0;) {
    if (folder_of(list.project_files[i].path) != folder) continue;
    if (auto r = accounts::remove_file_if_present(list.project_files[i].path); !r) return fail(manager, r.error());
    list.project_files.erase(list.project_files.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (auto r = accounts::save_project_folders(list); !r) return fail(manager, r.error());
  complete(manager);
}

}  // namespace

std::string folder_of(std::string_view path) {
  return fenwyr_core::utf8::repair(std::filesystem::path(path).parent_path().string());
}

const ListedProject* find_same_path(std::span<const ListedProject> files, std::string_view folder) {
  for (const auto& file : files) {
    if (project::same_path(folder_of(file.path), folder)) return &file;
  }
  return nullptr;
}

void push_project_file(ProjectList& list, std::string_view path) {
  list.project_files.push_back({std::string(path), std::nullopt});
}

void apply_folder_change(ProjectManager& manager, const FolderChange& change) {
  if (!manager.project_list) return;
  ProjectList& list = *manager.project_list;
  if (const auto* d = std::get_if<folder_change::DeleteProject>(&change)) {
    delete_project(manager, list, d->path);
  } else if (const auto* f = std::get_if<folder_change::DeleteFolderProjects>(&change)) {
    delete_folder_projects(manager, list, f->folder);
  }
}

std::string module_file_name(const std::filesystem::path& file, const std::optional<project::LocalDateTime>& when,
                             bool twelve_hour) {
  std::string name = fenwyr_core::utf8::repair(file.filename().string());
  char digits[32];
  if (when) {
    const auto& d = when->date;
    const unsigned secs = when->seconds_of_day % 86400;
    unsigned hour = secs / 3600;
    if (twelve_hour) hour = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(digits, sizeof digits, "%02u%02u%04d%02u%02u%02u", static_cast<unsigned>(d.day()),
                  static_cast<unsigned>(d.month()), static_cast<int>(d.year()), hour, secs / 60 % 60, secs % 60);
  } else {
    // The earliest instant of the file-time scale, written as its UTC digits.
    std::snprintf(digits, sizeof digits, "%s", twelve_hour ? "01011601120000" : "01011601000000");
  }
  name += digits;
  name += ".isf";
  return fenwyr_core::unicode::to_lower(name);
}

}  // namespace haldora_model::project_manager
