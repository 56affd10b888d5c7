#pragma once
// The file browser of the library pane: bookmarked folders shown as a tree
// in which logs, project and configuration files are found and opened.
// Folders are read once and served from a cache until Refresh or until
// they are expanded again; the rows are rebuilt only when a listing, a fold
// or the bookmarks change, and only the rows in view are drawn. With a
// folder reader (the program's browser) folders are read off the GUI
// thread: a folder shows its children once its listing is back, and a
// folder read again shows its last listing meanwhile.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/common/files.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/zvd_view/bookmarks.hpp"
#include "library/selection.hpp"
#include "zvd_view/folder_reader.hpp"

namespace haldora::zvd_view {

// Rows are listed no deeper than this.
inline constexpr std::uint64_t kTreeDepthLimit = 32;

struct FolderTreeRow {
  std::filesystem::path path;
  // Per ancestor level: that ancestor is not the last child of its parent.
  std::vector<bool> continuation;
  std::uint64_t depth = 0;
  bool is_folder = false;
  bool is_expanded = false;
  bool is_last = false;
};

// Paths compared by their components; a trailing separator makes no
// difference, letter case does.
struct PathKeyLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

// The bookmark operations' part (bookmarks, their file, the status text,
// the selection counter) is the common browser state; `location` there
// follows the path selection.
struct FileBrowser : common::FolderBrowserState {
  std::optional<library::LibrarySelection> selection;
  // The pending "Bookmark a folder" job.
  file_picker::JobSlot<BookmarkOutcome> bookmark_job;
  std::set<std::filesystem::path, PathKeyLess> expanded;
  std::map<std::filesystem::path, std::vector<FolderEntry>, PathKeyLess> listing_cache;
  // The selection counter when the bookmark job started.
  std::uint64_t bookmark_started_at = 0;
  // Counts the directory reads, for the tests of the cache.
  std::uint64_t folder_reads = 0;
  // None: folders are read where they are first listed.
  std::shared_ptr<FolderReader> reader;
  // Folders asked of the reader whose listing is not back yet.
  std::set<std::filesystem::path, PathKeyLess> reading;
  // Counts the changes of the listings and the folds.
  std::uint64_t generation = 0;
  struct RowCache {
    std::vector<FolderTreeRow> rows;
    std::vector<std::filesystem::path> bookmarks;
    std::uint64_t generation = 0;
    bool built = false;
  } row_cache;
};

// The reader the program's browser uses: `read_folder` on a thread of its
// own, each finished listing asking `repainter` for a frame.
std::shared_ptr<FolderReader> make_folder_reader(std::shared_ptr<gui::Repainter> repainter);

// Every folder's entries as the browser lists them (see list_folder); an
// unreadable folder has none. Stops early once `stopping` says so.
std::vector<FolderEntry> read_folder(const std::filesystem::path& folder, const std::function<bool()>& stopping);

// Files the listings the reader has finished (once per frame).
void poll_folder_reads(FileBrowser& browser);

// The folder's entries from the cache, else read from disk (links are no
// folders; hidden, unreadable and other files left out; folders first,
// then by lower-cased name) and cached, also when empty. With a reader a
// folder not in the cache is asked for and has no entries until its
// listing is filed.
const std::vector<FolderEntry>& list_folder(FileBrowser& browser, const std::filesystem::path& folder);

// Appends the entry's row and, for an expanded folder below the depth
// limit, its descendants' rows.
void push_tree_rows(FileBrowser& browser, std::vector<FolderTreeRow>& rows, const std::filesystem::path& path,
                    bool is_folder, std::uint64_t depth, bool is_last, const std::vector<bool>& continuation);

// The rows of every bookmark, in list order.
std::vector<FolderTreeRow> tree_rows(FileBrowser& browser);
// The same rows, built again only after a change.
const std::vector<FolderTreeRow>& current_rows(FileBrowser& browser);

// Collapses an expanded folder (its listing stays cached) or expands a
// collapsed one, which reads it afresh (with a reader, the cached listing
// shows until the fresh one is back).
void toggle_folder(FileBrowser& browser, const std::filesystem::path& folder);

// Refresh: every expanded folder is read again for the next rows (with a
// reader, each shows its last listing until the fresh one is back).
void refresh(FileBrowser& browser);

// A ZVD or ZVE log by its name's extension, letter case ignored.
bool is_log_file(const std::filesystem::path& path);

// The bookmark operations on the browser: ignored while the bookmark job
// is pending; adding also selects the folder.
void add_folder_bookmark(FileBrowser& browser, const std::filesystem::path& folder);
void remove_folder_bookmark(FileBrowser& browser, const std::filesystem::path& folder);

// Makes `path` the browser's selection and counts the change.
void select_path(FileBrowser& browser, const std::filesystem::path& path);

// Starts the "Bookmark a folder" job unless one is pending or another
// dialog or job has the busy slot.
void start_bookmark_job(FileBrowser& browser, const gui::GuiContextHandle& context);

// Takes the ended bookmark job's result: the list and its failure text,
// and the chosen folder selected unless the selection changed meanwhile.
void poll_bookmark_job(FileBrowser& browser);

// Where the browser drew its rows, for the tests and the scenes.
struct BrowserLayout {
  ImRect header;
  std::vector<ImRect> rows;
  std::vector<ImRect> boxes;  // the expander of each row (empty for files)
};

// One frame of the browser at the area's cursor; at most one request.
std::optional<library::LibraryAction> show_file_browser(FileBrowser& browser, gui::DrawArea& area,
                                                        bool run_config_enabled, const gui::GuiContextHandle& context,
                                                        BrowserLayout* layout = nullptr);

// What the host does with a request until the Projects tree carries them
// out: a log joins `log_queue` (the viewer opens it with channels), a
// folder is shown by the desktop's file manager (a failure's text goes to
// `failure`); the other requests are the project window's and stay unused
// here.
// The items of a row's context menu, in their order: for a folder its
// bookmark edit and Refresh, for a log opening it and importing its
// configuration, for another file Open and Run Configuration; then Show in
// Explorer for every row. Labels are catalog keys.
enum class EntryCommand {
  RemoveBookmark,
  BookmarkFolder,
  Refresh,
  OpenInLogViewer,
  ImportConfig,
  Open,
  RunConfiguration,
  ShowInFolder,
};
struct EntryMenuItem {
  const char* label;
  EntryCommand command;
  bool enabled = true;
};
std::vector<EntryMenuItem> entry_menu(const FolderTreeRow& row, bool run_config_enabled, bool bookmark_slot_free);

// Carries out a chosen menu item: bookmark edits and Refresh act on the
// browser; the others come back as the action for the frame. Show in
// Explorer names the row's folder, a file's own folder for a file.
std::optional<library::LibraryAction> choose_entry(FileBrowser& browser, const FolderTreeRow& row,
                                                   EntryCommand command);

void carry_out_action(const library::LibraryAction& action, std::vector<std::filesystem::path>& log_queue,
                      std::optional<std::string>& failure);

}  // namespace haldora::zvd_view
