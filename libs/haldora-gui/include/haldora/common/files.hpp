#pragma once
// Where the desktop program keeps its own files, and how it recognises files
// and names: the per-user data folder, encrypted log names, bus database
// files, free key names, the bookmarked folders of the log viewer's file
// browser, the project files the project window lists, and whether a cloud
// account holds anything. None of these keeps state of its own; they run on
// the GUI thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora_model/accounts.hpp"
#include "platform/folders.hpp"

namespace haldora::project {
struct ProjectFileState;
}

namespace haldora::common {

// A path as an owned text; bytes that are no valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A closure that stores the value it is given into `slot`; the slot must
// outlive it.
template <class T>
auto set_value(T& slot) {
  return [&slot](T value) { slot = std::move(value); };
}


// The program's data folder below the maker's folder.
inline constexpr std::string_view kMakerFolderName = "Fenwyr Technology";
inline constexpr std::string_view kDataFolderName = "Haldora-rs";

// $LOCALAPPDATA when it is set and not empty, else the local data folder of
// the XDG rules, then "Fenwyr Technology" / "Haldora-rs". Absent only when
// neither gives a folder. Nothing is created.
std::optional<std::filesystem::path> app_data_dir();
std::optional<std::filesystem::path> app_data_dir(const platform::folders::EnvLookup& env,
                                                  const platform::folders::KnownFolders& known);

// An encrypted log's name: ends with ".zve", letter case ignored.
bool is_zve_path(std::string_view name);

// A bus database by the extension of the file name: "ldf" in the LIN form,
// "dbc" or "arxml" otherwise (ASCII letter case ignored).
bool is_bus_database_file(std::string_view path, bool lin);

// "Key1", "Key2", ...: the first that no key's name equals (ASCII letter
// case ignored).
std::string unique_name(std::span<const std::string> names);

// What the bookmark operations touch of a file browser pane. The pane owns
// the rest (its special places, the listing itself).
struct FolderBrowserState {
  std::vector<std::filesystem::path> bookmarks;  // in the user's order
  // bookmarks.txt; absent: the list lives in memory only.
  std::optional<std::filesystem::path> bookmarks_file;
  std::filesystem::path location;  // the folder shown
  std::uint64_t change_counter = 0;  // location changes
  std::string status_text;
  // Whether the folder listing job runs; the pane answers it by locking its
  // listing job slot and looking. Empty: no listing job exists.
  std::function<bool()> listing_running;
};

// Adds a folder to the bookmarks unless one is the same folder (trailing
// separators and letter case ignored), saving the list when it grew, and in
// both cases moves the browser there. Ignored while a listing runs.
void add_folder_bookmark(FolderBrowserState& state, std::filesystem::path folder);

// Removes every bookmark that is the same path as `path`, compared component
// by component (separators "\" and "/", repeated and trailing ones make no
// difference; letter case does), and saves the list. Ignored while a listing
// runs.
void remove_folder_bookmark(FolderBrowserState& state, std::string_view path);

// Writes the bookmarks, one a line ended by "\n", over the bookmarks file;
// a failure leaves the old file and shows "Bookmarks: <reason>".
void save_folder_bookmarks(FolderBrowserState& state);

// Records an opened or saved project file: listed once in the project
// manager (with the other project files of its folder when the folder is
// new there), made the current project, the list stored; then the next file
// dialog starts in its folder. A failed store shows
// "Project list: <reason>" as the manager's error.
void register_project_file(project::ProjectFileState& window, const std::filesystem::path& path);

// Whether an account holds anything worth keeping: an access key or a
// secret key; for the full test also a bucket, an endpoint or a JSON key
// file. Texts are trimmed first. The account record keeps no JSON key file,
// so the importer passes the one it read beside it.
bool account_has_content(const haldora_model::accounts::CloudAccount& account, bool full,
                         std::string_view json_key_file = {});

}  // namespace haldora::common
