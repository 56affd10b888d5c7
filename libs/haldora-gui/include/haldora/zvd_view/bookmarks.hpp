#pragma once
// The log viewer file browser's "Add folder bookmark…" job.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"

namespace haldora::zvd_view {

struct BookmarkInputs {
  file_picker::FileDialog dialog;
  std::vector<std::string> bookmarks;
  std::optional<std::filesystem::path> bookmarks_file;  // none: in memory only
};

struct BookmarkResult {
  std::vector<std::string> bookmarks;  // possibly one longer
  std::filesystem::path folder;
  std::optional<std::filesystem::path> bookmarks_file;
  std::optional<std::string> failure;  // "Bookmarks: " and the system's text
};

// Nothing when no folder was chosen.
using BookmarkOutcome = std::optional<BookmarkResult>;

// Adds `folder` unless a bookmark names it already; writes the file (one
// folder per line) only when the list grew and a file is known.
BookmarkResult add_bookmark(std::vector<std::string> bookmarks, std::filesystem::path folder,
                            std::optional<std::filesystem::path> bookmarks_file);

void bookmark_folder_job(file_picker::JobArgs<BookmarkInputs, BookmarkOutcome> args);

}  // namespace haldora::zvd_view
