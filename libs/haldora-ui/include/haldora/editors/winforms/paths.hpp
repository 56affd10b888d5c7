#pragma once
// Path texts and folder helpers of the file-oriented panes: shortened path
// texts, the open folders of the database library's tree, the step of a
// project-folder listing, and the per-bus database drop-down.
//
// Paths are split at both "\" and "/". A path rooted at "/" keeps "/" as its
// first piece. Folder keys are the paths as typed without trailing
// separators and compare exactly: on Linux two names that differ only by
// case are two folders, so keys are not lower-cased as a case-blind file
// system would allow.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

// At most two pieces: the text unchanged; otherwise the first piece,
// "...", the second-to-last piece and the last piece, joined by the
// system's separator ("/" here; a leading "/" is not doubled).
std::string short_path_text(std::string_view path);

// One row of the database library's folder tree.
struct FolderTreeRow {
  std::string path;
  bool is_folder = false;
  bool open = false;  // shown open now
};

// Toggles a folder row: a closed row's key joins `expanded`, an open one's
// leaves it. Other rows are ignored.
void set_folder_expanded(std::set<std::string>& expanded, const FolderTreeRow& row);

// The key of a folder in the expanded set: the path without trailing "\"
// and "/".
std::string folder_key(std::string_view path);

struct FolderListEntry {
  std::filesystem::path path;
  bool is_folder = false;
};

// One folder's listing in the order the system enumerates it; a folder that
// cannot be opened lists nothing.
class FolderListing {
 public:
  explicit FolderListing(const std::filesystem::path& folder);

 private:
  friend std::optional<FolderListEntry> list_project_folder(FolderListing& listing);
  std::filesystem::directory_iterator it_;
  bool done_ = false;
};

// The next sub-folder (not a link) or project, configuration or log file
// (".zpf", ".xml", ".zvd", ".zve" in any case); names beginning with "$" or
// "." are skipped. None at the end, and on every later call.
std::optional<FolderListEntry> list_project_folder(FolderListing& listing);

// A database of the library as the pickers see it.
enum class DatabaseKind : std::uint8_t { Dbc = 0, Ldf = 1, A2l = 2, Arxml = 3 };

struct LibraryDatabase {
  DatabaseKind kind = DatabaseKind::Dbc;
  std::string path;
};

// Whether two path texts name the same path, piece by piece, "\" and "/"
// being the same separator.
bool same_path_text(std::string_view a, std::string_view b);

// Whether a database of `kind` fits a LIN bus (LDF) or a CAN bus (DBC,
// ARXML).
bool fits_bus(DatabaseKind kind, bool lin);

// The text a bus's drop-down shows: the file name of a choice that matches
// a fitting library entry; otherwise the choice is cleared and the text is
// "No database".
std::string database_choice_text(const std::vector<LibraryDatabase>& entries, std::optional<std::string>& choice,
                                 bool lin);

// The drop-down of `bus_database_picker` with the widget id text
// `id_text`: "No database", then every fitting entry; choosing one writes
// the choice.
void bus_database_list(gui::DrawArea& area, const ImRect& strip, std::string_view id_text, std::string_view shown,
                       std::optional<std::string>& choice, const std::vector<LibraryDatabase>& entries, bool lin);

// The database drop-down of one bus ("CAN0", "LIN1", ...) across the rest of
// the area's row at its cursor.
void bus_database_picker(gui::DrawArea& area, const std::vector<LibraryDatabase>& entries, std::string_view bus_id,
                         std::optional<std::string>& choice, bool lin);

}  // namespace haldora::editors::winforms
