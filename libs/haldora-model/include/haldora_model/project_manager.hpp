#pragma once
// The project files the project window lists, found in the folders the user
// works with, and the deletions the user confirms there. The folders of the
// listed files are kept in ProjectFolders.txt in the settings folder so the
// list comes back at the next start (see accounts::save_project_folders).
//
// File names on this system are case-sensitive: wherever a decision touches
// a file on disk (the file to delete, the files of a folder to delete, a
// folder or file already listed) paths are compared exactly, so deleting the
// projects of /data/proj never touches those of /data/Proj.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "haldora_model/project.hpp"

namespace haldora_model::project_manager {

struct ListedProject {
  std::string path;               // the file's full path
  std::optional<std::string> note;  // the project window's; left absent here
  friend bool operator==(const ListedProject&, const ListedProject&) = default;
};

struct ProjectList {
  std::string settings_folder;  // holds ProjectFolders.txt
  std::vector<ListedProject> project_files;
  std::string current_project;  // last opened, saved or registered; empty at first
  std::string last_project;     // the same; the first line of ProjectFolders.txt
};

// What the user has selected in the project window's list.
struct ProjectSelection {
  enum class Kind { Folder, ProjectFile, Other };
  Kind kind = Kind::Other;
  std::string path;
  friend bool operator==(const ProjectSelection&, const ProjectSelection&) = default;
};

struct ProjectManager {
  std::optional<ProjectList> project_list;  // absent without a settings folder
  std::optional<std::string> last_error;
  std::optional<ProjectSelection> selection;
  std::uint64_t change_count = 0;  // completed changes
};

namespace folder_change {
struct DeleteProject {
  std::string path;
};
struct DeleteFolderProjects {
  std::string folder;
};
}  // namespace folder_change
using FolderChange = std::variant<folder_change::DeleteProject, folder_change::DeleteFolderProjects>;

inline constexpr std::string_view kDeleteProjectPrompt = "Do you want to delete the selected project?";
inline constexpr std::string_view kDeleteFolderPrompt = "Do you want to delete all projects in the selected folder?";
inline constexpr std::string_view kFoldersFileName = "ProjectFolders.txt";

// The path without its last component, as text (broken UTF-8 repaired); the
// empty text when there is no folder part.
std::string folder_of(std::string_view path);

// The first listed file whose folder is the same path (same_path: letter
// case ignored) as `folder`; nothing when none is.
const ListedProject* find_same_path(std::span<const ListedProject> files, std::string_view folder);

// Appends the path with no note.
void push_project_file(ProjectList& list, std::string_view path);

// Performs a confirmed change when there is a project list; the outcome shows
// in last_error ("Delete failed: ..."), selection and change_count.
void apply_folder_change(ProjectManager& manager, const FolderChange& change);

// The files the user opened or saved lately, newest first, and the data
// folder that keeps them in RecentFiles.txt (one path a line, CR LF after
// each); without a data folder the list lives in memory only. Unlike the
// project list it compares paths without regard to letter case: it names
// files to offer again, and never decides which file to touch.
inline constexpr std::string_view kRecentFilesName = "RecentFiles.txt";
inline constexpr std::size_t kRecentFilesMax = 10;

struct RecentFiles {
  std::vector<std::string> paths;
  std::optional<std::filesystem::path> data_folder;
  friend bool operator==(const RecentFiles&, const RecentFiles&) = default;
};

// A path that names an existing plain file: not a folder, not a link.
bool names_plain_file(const std::filesystem::path& path);

// Puts the path (as text) at the head of the list, once, and stores the list
// when there is a data folder. A failed write leaves the list changed and
// gives the system's text.
std::expected<void, std::string> add_recent_file(RecentFiles& recent, const std::filesystem::path& path);

// Stores the list as it is in RecentFiles.txt; nothing without a data folder.
std::expected<void, std::string> write_recent_files(const RecentFiles& recent);

// The start's reading of RecentFiles.txt in the data folder: the lines, in
// file order, that name an existing plain file. A missing or unreadable file
// gives an empty list.
RecentFiles read_recent_files(const std::optional<std::filesystem::path>& data_folder);

// The stored name of a module database: the file name, the date-time as
// ddmmyyyyHHMMSS (hour 01 to 12 with the twelve-hour switch), ".isf", all
// lower-cased. Without a date-time the digits of 1601-01-01 00:00:00 are
// used as they are, in no time zone, so a project opens to the same names
// on every machine.
std::string module_file_name(const std::filesystem::path& file, const std::optional<project::LocalDateTime>& when,
                             bool twelve_hour);

}  // namespace haldora_model::project_manager
