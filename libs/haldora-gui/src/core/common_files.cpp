/*
 * Gathers the path and file rules shared by the interface: the data folder, extension tests,
 * bookmark edits and the registration of an opened project. Paths are compared as repaired UTF-8
 * text, not looked up on disk. Bookmark edits write the whole list back, and a failed write ends
 * up in a text of the state instead of reaching the caller. Registering a project updates and
 * saves the project list if there is one, then remembers the file's folder.
 */
#include "haldora/common/files.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/project/files.hpp"
#include "haldora_model/accounts/files.hpp"
#include "haldora_model/accounts/project_folders.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/open.hpp"

namespace haldora::common {

std::string path_text(const std::filesystem::path& path) { return fenwyr_core::utf8::repair(path.string()); }

namespace {

namespace fs = std::filesystem;

// An unset callback counts as no listing running.
bool listing_runs(const FolderBrowserState& state) { return state.listing_running && state.listing_running(); }

// The named parts of a path: empty ones (from repeated or trailing
// separators) dropped, "\" counted as a separator like "/".
std::vector<std::string_view> path_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is closed too: "/a//b" gives "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool is_rooted(std::string_view text) { return !text.empty() && (text[0] == '/' || text[0] == '\\'); }

// The leading separator is compared on its own because path_parts drops it: "/a/b" equals "\a\b/"
// but not "a/b".
bool same_components(std::string_view a, std::string_view b) {
  return is_rooted(a) == is_rooted(b) && path_parts(a) == path_parts(b);
}

}  // namespace

std::optional<fs::path> app_data_dir(const platform::folders::EnvLookup& env,
                                     const platform::folders::KnownFolders& known) {
  fs::path base;
  // An empty variable is treated like an unset one, and both fall back to the known folder.
  if (auto local = env("LOCALAPPDATA"); local && !local->empty()) {
    base = *local;
  } else {
    base = known.local_app_data();
  }
  // With an empty base, the names appended below would form a path relative to the working
  // directory.
  if (base.empty()) return std::nullopt;
  return base / kMakerFolderName / kDataFolderName;
}

std::optional<fs::path> app_data_dir() {
  const platform::folders::EnvLookup env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, since a later change of the environment may invalidate the pointer from
    // getenv.
    return std::string(value);
  };
  return app_data_dir(env, platform::folders::system_folders());
}

bool is_zve_path(std::string_view name) {
  // Keeps the subtraction below from wrapping around. The bare name ".zve" passes.
  if (name.size() < 4) return false;
  return fenwyr_core::common::equals_ignore_ascii_case(name.substr(name.size() - 4), ".zve");
}

bool is_bus_database_file(std::string_view path, bool lin) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last point decides: "can.v2.DBC" has the extension "DBC", which matches "dbc" because
  // ASCII letter case is ignored.
  const std::size_t dot = name.rfind('.');
  // ".." and names whose only point leads them have no extension.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  const std::string_view extension = name.substr(dot + 1);
  const auto is = [&](std::string_view wanted) {
    return fenwyr_core::common::equals_ignore_ascii_case(extension, wanted);
  };
  return lin ? is("ldf") : (is("dbc") || is("arxml"));
}

std::string unique_name(std::span<const std::string> names) {
  // Counts from 1 and takes the first free number, so gaps are filled: with "key1" and "Key3"
  // present the result is "Key2".
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = "Key" + std::to_string(n);
    const bool taken = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return fenwyr_core::common::equals_ignore_ascii_case(name, candidate);
    });
    if (!taken) return candidate;
  }
}

// Does nothing while a listing runs. A folder that is already bookmarked is not added or saved
// again, but it still becomes the location and raises the change counter.
void add_folder_bookmark(FolderBrowserState& state, fs::path folder) {
  if (listing_runs(state)) return;
  const std::string text = path_text(folder);
  const bool known = std::any_of(state.bookmarks.begin(), state.bookmarks.end(), [&](const fs::path& bookmark) {
    return project::library::same_folder_path(path_text(bookmark), text);
  });
  if (!known) {
    // Has to copy, because `folder` is still needed for the location below.
    state.bookmarks.push_back(folder);
    save_folder_bookmarks(state);
  }
  ++state.change_counter;
  state.location = std::move(folder);
}

// Matches more loosely than adding does: repeated separators and "\" against "/" make no
// difference. "/a/b" and "/a//b" can therefore both be bookmarked, and one call removes both. The
// file is rewritten even when nothing matched.
void remove_folder_bookmark(FolderBrowserState& state, std::string_view path) {
  if (listing_runs(state)) return;
  std::erase_if(state.bookmarks,
                [&](const fs::path& bookmark) { return same_components(path_text(bookmark), path); });
  save_folder_bookmarks(state);
}

// Without a file the bookmarks live in memory only. A failed write changes just the status text;
// the list in memory keeps the edit.
void save_folder_bookmarks(FolderBrowserState& state) {
  if (!state.bookmarks_file) return;
  std::string text;
  for (const fs::path& bookmark : state.bookmarks) {
    text += path_text(bookmark);
    text += '\n';
  }
  if (auto written = haldora_model::accounts::write_file_atomically(*state.bookmarks_file, text); !written) {
    state.status_text = "Bookmarks: " + written.error().text();
  }
}

void register_project_file(project::ProjectFileState& window, const fs::path& path) {
  namespace pm = haldora_model::project_manager;
  if (window.project_manager && window.project_manager->project_list) {
    pm::ProjectManager& manager = *window.project_manager;
    pm::ProjectList& list = *manager.project_list;
    const std::string text = path_text(path);
    // Asked twice, because listing the folder may already have brought the file in, and pushing it
    // again would duplicate the entry.
    const auto listed = [&] {
      return std::any_of(list.project_files.begin(), list.project_files.end(), [&](const pm::ListedProject& p) {
        return haldora_model::project::same_path(p.path, text);
      });
    };
    if (!listed()) {
      // The folder's listing first: it lists nothing for a folder that
      // already has a listed file, which the new entry would be.
      haldora_model::project::open::list_project_files(list, path_text(path.parent_path()));
      if (!listed()) pm::push_project_file(list, text);
    }
    // Set and saved for a file that was already listed as well. If saving fails, the list in
    // memory stays changed and the error text is kept in the manager.
    list.current_project = text;
    list.last_project = text;
    if (auto saved = haldora_model::accounts::save_project_folders(list); !saved) {
      manager.last_error = "Project list: " + saved.error().text();
    }
  }
  // Runs with or without a project list, and after a failed save too.
  project::remember_file_folder(window, path_text(path));
}

// Either key is enough on its own; bucket, endpoint and key file count only when `full` is set.
// Text of white space alone counts as empty.
bool account_has_content(const haldora_model::accounts::CloudAccount& account, bool full,
                         std::string_view json_key_file) {
  const auto filled = [](std::string_view text) { return !fenwyr_core::unicode::trim(text).empty(); };
  if (filled(account.access_key) || filled(account.secret_key)) return true;
  return full && (filled(account.bucket) || filled(account.endpoint) || filled(json_key_file));
}

}  // namespace haldora::common

namespace haldora::project {
namespace {

// Returns a view into the caller's text. "/a/b//" becomes "/a/b", and "/" becomes empty, which
// remember_file_folder has to handle.
std::string_view without_trailing_separators(std::string_view text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  return text;
}

}  // namespace

void remember_file_folder(ProjectFileState& state, std::string_view path) {
  // A named string, since the trimmed view below points into it.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::string_view trimmed = without_trailing_separators(folder);
  // The root keeps its separator: without it there would be no folder.
  state.dialog_folder = trimmed.empty() ? folder : std::string(trimmed);
  // A bare file name such as "a.zve" has no folder: the dialog folder becomes empty and the set
  // gains nothing, but the file is still recorded as the last one.
  if (!folder.empty()) state.folders.insert(state.dialog_folder);
  state.last_file = std::string(path);
  ++state.file_uses;
}

namespace library {

bool same_folder_path(std::string_view folder, std::string_view path) {
  // Exact after the trailing separators: folder names that differ in letter
  // case are different folders on this system's file systems.
  return without_trailing_separators(folder) == without_trailing_separators(path);
}

}  // namespace library
}  // namespace haldora::project
