#pragma once
// What the project window remembers of the files the user opens and saves:
// the folder the next file dialog starts in, the last file, how many were
// used, and the project manager whose list shows them.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "haldora_model/project_manager.hpp"

namespace haldora::project {

struct ProjectFileState {
  // Absent when the window runs without a project list.
  std::optional<haldora_model::project_manager::ProjectManager> project_manager;
  std::string dialog_folder;  // where the next file dialog starts
  // The folders the projects pane shows, without trailing separators.
  std::set<std::string> folders;
  std::string last_file;  // the pane's selected entry
  // Raised with every file remembered, so that the pane draws again.
  std::uint64_t file_uses = 0;
};

// Keeps the file's folder (trailing "\" and "/" dropped) for the next file
// dialog and among the pane's folders, selects the file itself, and counts
// the use.
void remember_file_folder(ProjectFileState& state, std::string_view path);

}  // namespace haldora::project

namespace haldora::project::library {

// The same folder: equal once trailing "\" and "/" are dropped from both.
// Letter case counts, as it does for the file system.
bool same_folder_path(std::string_view folder, std::string_view path);

}  // namespace haldora::project::library
