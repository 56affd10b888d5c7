/*
 * Deletes listed projects from disk and list, builds time-stamped .isf file names and keeps the
 * list of recent files. A folder change goes through apply_folder_change to one of two delete
 * helpers, which report through the manager: last_error on failure, a higher change_count and a
 * cleared selection on success. The recent list has two modes, chosen by whether it has a data
 * folder: without one it lives in memory only, with one each addition rewrites the file that
 * read_recent_files loads.
 */
#include "haldora_model/project_manager.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora_model/accounts/files.hpp"
#include "haldora_model/accounts/project_folders.hpp"

namespace haldora_model::project_manager {
namespace {

// Leaves change_count and selection alone, so a failed deletion does not show up as a change.
void fail(ProjectManager& manager, const accounts::IoError& error) {
  manager.last_error = "Delete failed: " + error.text();
}

void complete(ProjectManager& manager) {
  ++manager.change_count;
  manager.selection.reset();
}

// A path that is not listed touches no file and still counts as complete. The file goes before the
// list entry, so a project whose file cannot be removed stays listed.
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
  // Runs from the back, so that erasing an element does not shift those still to be visited. Three
  // projects are visited as 2, 1, 0, and an empty list skips the loop.
  for (std::size_t i = list.project_files.size(); i-- > 0;) {
    // The folder has to be spelled exactly as folder_of gives it; find_same_path compares with
    // same_path instead.
    if (folder_of(list.project_files[i].path) != folder) continue;
    if (auto r = accounts::remove_file_if_present(list.project_files[i].path); !r) return fail(manager, r.error());
    list.project_files.erase(list.project_files.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (auto r = accounts::save_project_folders(list); !r) return fail(manager, r.error());
  complete(manager);
}

}  // namespace

// Works on the text of the path alone, so the file need not exist; a bare file name gives an empty
// folder.
std::string folder_of(std::string_view path) {
  return fenwyr_core::utf8::repair(std::filesystem::path(path).parent_path().string());
}

const ListedProject* find_same_path(std::span<const ListedProject> files, std::string_view folder) {
  for (const auto& file : files) {
    if (project::same_path(folder_of(file.path), folder)) return &file;
  }
  return nullptr;
}

// Neither looks for duplicates nor saves the list; both are left to the caller.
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

// Appends day, month, year and time to the full file name, extension included. Motor.xml on 5
// March 2024 at 13:04:09 becomes motor.xml05032024130409.isf, or motor.xml05032024010409.isf with
// the twelve-hour clock, which adds no morning or afternoon mark.
std::string module_file_name(const std::filesystem::path& file, const std::optional<project::LocalDateTime>& when,
                             bool twelve_hour) {
  std::string name = fenwyr_core::utf8::repair(file.filename().string());
  char digits[32];
  if (when) {
    const auto& d = when->date;
    const unsigned secs = when->seconds_of_day % 86400;
    unsigned hour = secs / 3600;
    // Hours 0 and 12 both become 12, and 13 becomes 1.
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

namespace {

// The text without Unicode white space at its start.
std::string_view without_leading_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = fenwyr_core::utf8::decode_at(text, at);
    // An invalid byte ends the scan and stays in the text. If everything is white space, at
    // reaches the size and the result is empty.
    if (!decoded.valid || !fenwyr_core::unicode::is_white_space(decoded.code_point)) break;
    at += decoded.length;
  }
  return text.substr(at);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes must be compared first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

// Does not follow links, so a symbolic link to a file gives false. A missing path also gives false
// instead of throwing, thanks to the error code.
bool names_plain_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

std::expected<void, std::string> add_recent_file(RecentFiles& recent, const std::filesystem::path& path) {
  std::string text = fenwyr_core::utf8::repair(path.string());
  auto& paths = recent.paths;
  if (!recent.data_folder) {
    // Removing earlier copies first makes a reopened file move to the front instead of appearing
    // twice.
    std::erase_if(paths, [&](const std::string& p) { return equal_ignoring_ascii_case(p, text); });
    paths.insert(paths.begin(), std::move(text));
    if (paths.size() > kRecentFilesMax) paths.resize(kRecentFilesMax);
    return {};
  }
  text = std::string(without_leading_space(text));
  const auto same = std::find_if(paths.begin(), paths.end(),
                                 [&](const std::string& p) { return project::same_path(p, text); });
  if (same != paths.end()) paths.erase(same);
  // Makes room for the entry inserted next. It has to follow the erase: a full list that already
  // holds the path then loses only that old copy and no other file.
  if (paths.size() > kRecentFilesMax - 1) paths.resize(kRecentFilesMax - 1);
  paths.insert(paths.begin(), std::move(text));
  return write_recent_files(recent);
}

std::expected<void, std::string> write_recent_files(const RecentFiles& recent) {
  if (!recent.data_folder) return {};
  if (auto written = accounts::write_text_lines(*recent.data_folder / kRecentFilesName, recent.paths); !written)
    return std::unexpected(written.error().text());
  return {};
}

// An unreadable list gives an empty one that still has its data folder, so the next addition
// writes the file anew.
RecentFiles read_recent_files(const std::optional<std::filesystem::path>& data_folder) {
  RecentFiles recent;
  recent.data_folder = data_folder;
  if (!data_folder) return recent;
  auto lines = accounts::read_text_lines(*data_folder / kRecentFilesName);
  if (!lines) return recent;
  for (std::string& line : *lines) {
    // Blank lines and paths that no longer name a regular file are dropped in memory; the file on
    // disk keeps them until the next write.
    if (!line.empty() && names_plain_file(line)) recent.paths.push_back(std::move(line));
  }
  return recent;
}

}  // namespace haldora_model::project_manager
