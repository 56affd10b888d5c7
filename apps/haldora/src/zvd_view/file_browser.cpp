/*
 * Shows bookmarked folders as a tree and turns clicks and menu choices into library actions.
 * Folder contents reach listing_cache by a direct read in list_folder or, with a reader, through
 * ask_reader and a later poll_folder_reads. current_rows flattens bookmarks, folds and listings
 * into rows and keeps them until generation or the bookmarks differ, so code that changes a
 * listing or a fold has to raise generation. show_file_browser files finished listings first, then
 * draws the rows in view and returns at most one action. Bookmark edits are held off while the
 * bookmark job's slot is taken.
 */
#include "zvd_view/file_browser.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/paths.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/common/shell.hpp"
#include "haldora/i18n.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::library {

// Two paths are equal when neither sorts before the other, so "/a/b/" selects the same row as
// "/a/b". Other kinds compare by their text alone.
bool operator==(const LibrarySelection& a, const LibrarySelection& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == SelectionKind::Path) return !zvd_view::PathKeyLess{}(a.path, b.path) && !zvd_view::PathKeyLess{}(b.path, a.path);
  return a.text == b.text;
}

}  // namespace haldora::library

namespace haldora::zvd_view {

namespace fs = std::filesystem;

namespace {

// A file name may hold bytes that are not UTF-8. The repaired text is for showing and for name
// tests, while entries and rows keep the path as the disk gave it.
std::string name_text(const fs::path& path) { return fenwyr_core::utf8::repair(path.filename().native()); }
std::string full_text(const fs::path& path) { return fenwyr_core::utf8::repair(path.native()); }

// The text after the last "." of a name; none for a name whose only "."
// leads it, or without one.
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // For "run.old.zvd" this is "zvd"; for "log." it is an empty text, not none.
  return name.substr(dot + 1);
}

bool listed_file(std::string_view name) {
  const auto extension = extension_of(name);
  if (!extension) return false;
  // Lower-casing first lets "RUN.ZVD" be listed like "run.zvd".
  const std::string lower = fenwyr_core::unicode::to_lower(*extension);
  return lower == "zpf" || lower == "xml" || lower == "zvd" || lower == "zve";
}

// The components without the empty last one a trailing separator leaves.
fs::path key_of(const fs::path& path) {
  fs::path key;
  for (const fs::path& part : path) {
    // "/a/b/" comes apart as "/", "a", "b" and an empty part, and is put together again as "/a/b".
    // Nothing else is normalised: "/a/../b" and "/b" remain different keys.
    if (!part.empty()) key /= part;
  }
  return key;
}

}  // namespace

std::vector<FolderEntry> read_folder(const fs::path& folder, const std::function<bool()>& stopping) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return entries;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    // `stopping` is asked once per entry. A read that is stopped or fails midway still sorts and
    // returns what it has gathered.
    if (error || stopping()) break;
    const fs::directory_entry& entry = *it;
    const std::string name = name_text(entry.path());
    // Tested before the status is fetched, so a skipped name costs no look at the entry itself.
    if (name.empty() || name.front() == '$' || name.front() == '.') continue;
    std::error_code status_error;
    // The entry itself, never what a link points to: a link to a folder is
    // no folder here, so the tree never loops through links.
    const fs::file_status status = entry.symlink_status(status_error);
    if (status_error) continue;
    if (fs::is_directory(status)) {
      entries.push_back({entry.path(), true});
    } else if (listed_file(name)) {
      entries.push_back({entry.path(), false});
    }
  }
  // The lower-cased names are made once per entry instead of at every comparison of the sort.
  std::vector<std::pair<std::string, FolderEntry>> keyed;
  keyed.reserve(entries.size());
  for (FolderEntry& entry : entries) keyed.emplace_back(fenwyr_core::unicode::to_lower(name_text(entry.path)), std::move(entry));
  // Folder "zeta" comes before file "Alpha.zvd", which comes before "beta.zvd". Names that differ
  // only in letter case compare equal and keep the order the directory gave them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_folder != b.second.is_folder) return a.second.is_folder;
    return a.first < b.first;
  });
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
  return entries;
}

namespace {

bool slot_empty(const FileBrowser& browser) { return browser.bookmark_job.empty(); }

}  // namespace

// Both keys are built anew at every comparison, so each lookup in expanded, reading or
// listing_cache pays for several of them.
bool PathKeyLess::operator()(const fs::path& a, const fs::path& b) const { return key_of(a) < key_of(b); }

std::shared_ptr<FolderReader> make_folder_reader(std::shared_ptr<gui::Repainter> repainter) {
  return std::make_shared<FolderReader>(read_folder, std::move(repainter));
}

namespace {

void ask_reader(FileBrowser& browser, const fs::path& folder) {
  // The insertion is the gate: a folder whose listing is still awaited is not asked for twice.
  // poll_folder_reads takes it out again, and only then can it be asked for anew.
  if (browser.reading.insert(folder).second) browser.reader->ask(folder);
}

}  // namespace

void poll_folder_reads(FileBrowser& browser) {
  if (!browser.reader) return;
  for (FolderReader::Listing& listing : browser.reader->take()) {
    // Must come before the next line, which moves the folder's path out of the listing.
    browser.reading.erase(listing.folder);
    browser.listing_cache.insert_or_assign(std::move(listing.folder), std::move(listing.entries));
    ++browser.folder_reads;
    // Raised for an empty listing too, so current_rows builds the rows again with whatever came
    // back.
    ++browser.generation;
  }
}

const std::vector<FolderEntry>& list_folder(FileBrowser& browser, const fs::path& folder) {
  // A cached listing is returned however old it is; toggle_folder and refresh are what renew it.
  if (auto hit = browser.listing_cache.find(folder); hit != browser.listing_cache.end()) return hit->second;
  if (browser.reader) {
    ask_reader(browser, folder);
    // Static because a reference is returned. It is not put in the cache, so an empty result here
    // stays distinct from a folder that was read and found empty.
    static const std::vector<FolderEntry> kNotYet;
    return kNotYet;
  }
  ++browser.folder_reads;
  // Raised during the walk that builds the rows, which is why current_rows notes the generation
  // only afterwards.
  ++browser.generation;
  // The map keeps its elements in place when others are added, so the reference stays good until
  // this folder's entry is erased. A read made here is never stopped early.
  return browser.listing_cache.emplace(folder, read_folder(folder, [] { return false; })).first->second;
}

void push_tree_rows(FileBrowser& browser, std::vector<FolderTreeRow>& rows, const fs::path& path, bool is_folder,
                    std::uint64_t depth, bool is_last, const std::vector<bool>& continuation) {
  // A file is never marked expanded, even if its path is in the set.
  const bool expanded = is_folder && !browser.expanded.empty() && browser.expanded.contains(path);
  rows.push_back({path, continuation, depth, is_folder, expanded, is_last});
  // A row at depth 32 is still listed, and may be marked expanded, but its children are not.
  if (!expanded || depth >= kTreeDepthLimit) return;
  // Listing a child may add cache entries, which leaves the map's other
  // entries where they are.
  const std::vector<FolderEntry>& children = list_folder(browser, path);
  std::vector<bool> flags = continuation;
  // One flag is added per level, so a row has as many flags as its depth. Under a bookmark that is
  // not the last, a child gets {true}; if that child is the last one, its own children get {true,
  // false}.
  flags.push_back(!is_last);
  for (std::size_t i = 0; i < children.size(); ++i) {
    push_tree_rows(browser, rows, children[i].path, children[i].is_folder, depth + 1, i + 1 == children.size(), flags);
  }
}

std::vector<FolderTreeRow> tree_rows(FileBrowser& browser) {
  std::vector<FolderTreeRow> rows;
  for (std::size_t i = 0; i < browser.bookmarks.size(); ++i) {
    // Every bookmark is listed as a folder without asking the disk. One that can't be read expands
    // to no children.
    push_tree_rows(browser, rows, browser.bookmarks[i], true, 0, i + 1 == browser.bookmarks.size(), {});
  }
  return rows;
}

const std::vector<FolderTreeRow>& current_rows(FileBrowser& browser) {
  FileBrowser::RowCache& cache = browser.row_cache;
  // The bookmarks are compared by value because poll_bookmark_job replaces the list without
  // raising generation.
  if (!cache.built || cache.generation != browser.generation || cache.bookmarks != browser.bookmarks) {
    cache.rows = tree_rows(browser);
    // After the walk: listing a folder on the way counts as a change.
    cache.generation = browser.generation;
    // A copy, so that a later edit of the browser's list shows up as a difference.
    cache.bookmarks = browser.bookmarks;
    cache.built = true;
  }
  return cache.rows;
}

void toggle_folder(FileBrowser& browser, const fs::path& folder) {
  ++browser.generation;
  if (auto at = browser.expanded.find(folder); at != browser.expanded.end()) {
    // Only this folder's fold goes; folds below it are kept, so expanding it again shows its
    // subfolders open as before.
    browser.expanded.erase(at);
    return;
  }
  if (browser.reader) {
    // The old listing stays in the cache and is shown until poll_folder_reads replaces it.
    ask_reader(browser, folder);
  } else {
    // Without a reader the entry is dropped, and the next build of the rows reads the folder
    // through list_folder.
    browser.listing_cache.erase(folder);
  }
  browser.expanded.insert(folder);
}

void refresh(FileBrowser& browser) {
  ++browser.generation;
  if (!browser.reader) {
    browser.listing_cache.clear();
    return;
  }
  // Listings of collapsed folders would be read again on expanding anyway.
  for (auto at = browser.listing_cache.begin(); at != browser.listing_cache.end();) {
    // Expanded folders keep their entry while the reader works, so the tree does not collapse to
    // nothing for a few frames. A folder already awaited is not asked for again.
    if (browser.expanded.contains(at->first)) {
      ask_reader(browser, at->first);
      ++at;
    } else {
      at = browser.listing_cache.erase(at);
    }
  }
}

// Judges by the name alone and never looks at the disk. A folder called "run.zvd" would pass too,
// so the callers here test is_folder first.
bool is_log_file(const fs::path& path) {
  if (!path.has_filename()) return false;
  const std::string name = name_text(path);
  if (name == "." || name == "..") return false;
  const auto extension = extension_of(name);
  if (!extension) return false;
  const std::string lower = fenwyr_core::unicode::to_lower(*extension);
  return lower == "zvd" || lower == "zve";
}

void select_path(FileBrowser& browser, const fs::path& path) {
  browser.selection = library::LibrarySelection::of_path(path);
  browser.location = path;
  // Goes up even when the same path is selected again; poll_bookmark_job takes any change as a
  // sign that the user has moved on.
  ++browser.change_counter;
}

void add_folder_bookmark(FileBrowser& browser, const fs::path& folder) {
  if (!slot_empty(browser)) return;
  // The shared operation shows through the counter whether it did something. Only then does the
  // selection follow the location it left.
  const std::uint64_t before = browser.change_counter;
  common::add_folder_bookmark(browser, folder);
  if (browser.change_counter != before) browser.selection = library::LibrarySelection::of_path(browser.location);
}

void remove_folder_bookmark(FileBrowser& browser, const fs::path& folder) {
  if (!slot_empty(browser)) return;
  common::remove_folder_bookmark(browser, full_text(folder));
}

void start_bookmark_job(FileBrowser& browser, const gui::GuiContextHandle& context) {
  if (!context || !slot_empty(browser)) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  const std::string title(i18n::tr("Bookmark a folder"));
  dialog.set_title(title);
  BookmarkInputs inputs;
  inputs.dialog = std::move(dialog);
  // The job gets its own copy of the list as text, so it does not read the browser's state while
  // it runs.
  for (const fs::path& mark : browser.bookmarks) inputs.bookmarks.push_back(full_text(mark));
  inputs.bookmarks_file = browser.bookmarks_file;
  // The selection counter is the slot's own: the poll compares it with the
  // browser's when the job ends.
  file_picker::spawn_job(browser.bookmark_job, context, title, true, std::move(inputs), bookmark_folder_job);
  // The slot is still empty when no job was started, and then there is no starting point to note.
  if (!slot_empty(browser)) browser.bookmark_started_at = browser.change_counter;
}

// show_file_browser does not call this, so the job's result has to be polled for separately.
void poll_bookmark_job(FileBrowser& browser) {
  auto polled = file_picker::poll_job(browser.bookmark_job, nullptr);
  if (!polled) return;
  if (!*polled) {
    browser.status_text = polled->error();
    return;
  }
  BookmarkOutcome& outcome = **polled;
  // An outcome without a value changes neither the list nor the selection.
  if (!outcome) return;
  browser.bookmarks.assign(outcome->bookmarks.begin(), outcome->bookmarks.end());
  // The new list and a failure text can arrive together; the list has been taken over by then and
  // stays.
  if (outcome->failure) browser.status_text = *outcome->failure;
  // If the job started at counter 5 and a click has since made it 6, the user's selection stays
  // and the new folder is only added to the list.
  if (browser.change_counter == browser.bookmark_started_at) select_path(browser, outcome->folder);
}

// ---- drawing -----------------------------------------------------------------------

namespace {

namespace wf = editors::winforms;

constexpr float kIndent = 19.0f;
constexpr float kRowHeight = 16.0f;
constexpr ImU32 kDotColour = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kBoxBorder = IM_COL32(145, 145, 145, 255);
constexpr ImU32 kSelectionFill = IM_COL32(0, 120, 215, 255);
constexpr const char* kHeaderMenu = "file-browser-bookmarks";
constexpr const char* kEntryMenu = "file-browser-entry";

// Whole pixels keep the one-pixel dots and box strokes of neighbouring rows in line.
float nearest(float v) { return std::round(v); }

void dot(ImDrawList& painter, float x, float y) { painter.AddRectFilled({x, y}, {x + 1.0f, y + 1.0f}, kDotColour); }

std::string_view icon_key(const FolderTreeRow& row) {
  // Tested first, so a bookmark keeps its own icon whether it is folded or not.
  if (row.depth == 0) return "Haldora-rs/bookmark";
  if (row.is_folder) {
    return row.is_expanded ? "FenwyrApps.Forms.FormProjects/imageList1.ImageStream/01"
                           : "FenwyrApps.Forms.FormProjects/imageList1.ImageStream/00";
  }
  if (is_log_file(row.path)) return "FenwyrApps.Properties.Resources/DatalogNormal";
  return "FenwyrApps.Forms.FormProjects/imageList1.ImageStream/02";
}

fs::path shown_folder(const FolderTreeRow& row) {
  if (row.is_folder) return row.path;
  // A bare file name has no parent and stands for itself.
  return row.path.has_parent_path() ? row.path.parent_path() : row.path;
}

}  // namespace

std::optional<library::LibraryAction> show_file_browser(FileBrowser& browser, gui::DrawArea& area,
                                                        bool run_config_enabled, const gui::GuiContextHandle& context,
                                                        BrowserLayout* layout) {
  BrowserLayout local;
  BrowserLayout& out = layout != nullptr ? *layout : local;
  // Clears the caller's layout as well, so no rectangle of an earlier frame is left in it.
  out = {};
  std::optional<library::LibraryAction> action;
  gui::GuiContext& ui = area.context();
  ImDrawList& painter = area.painter();
  const float left = area.rect().Min.x;
  const float available = area.rect().GetWidth();
  float y = area.cursor().y;

  // Header.
  {
    const ImRect header{{left, y}, {left + available, y + 20.0f}};
    out.header = header;
    const gui::Response response = gui::interact(area, header, area.make_id("file-browser-header"), gui::Sense::Click);
    const gui::FontId bold = wf::form_font(ui, wf::FormFontFamily::MsSansSerifBold, 8.25f);
    const std::string_view text = browser.bookmarks.empty() ? i18n::tr("Bookmarks (right-click to add a folder)")
                                                            : i18n::tr("Bookmarks");
    wf::paint_text_aligned(area, {{left + 4.0f, header.Min.y + 2.0f}, {header.Max.x, header.Max.y + 2.0f}}, text, bold,
                           IM_COL32(70, 70, 70, 255), wf::alignment(0, 1));
    if (response.secondary_clicked) ImGui::OpenPopup(kHeaderMenu);
    if (ImGui::BeginPopup(kHeaderMenu)) {
      ImGui::BeginDisabled(!slot_empty(browser));
      if (ImGui::MenuItem(i18n::tr("Add folder bookmark…"))) start_bookmark_job(browser, context);
      ImGui::EndDisabled();
      if (ImGui::MenuItem(i18n::tr("Refresh"))) refresh(browser);
      ImGui::EndPopup();
    }
    y = header.Max.y + ImGui::GetStyle().ItemSpacing.y;
  }

  // Filed before the rows are fetched, so a listing that has just come in shows in this frame. The
  // rows are a reference into the cache: nothing in the loop below may call current_rows, or the
  // vector could be rebuilt under it.
  poll_folder_reads(browser);
  // The cache's rows: what the menus below change shows from the next frame.
  const std::vector<FolderTreeRow>& rows = current_rows(browser);
  const float base = left + 2.0f;
  const gui::FontId font = wf::form_font(ui, wf::FormFontFamily::MsSansSerif, 8.25f);
  // Rows are evenly spaced, so those in view are found without a walk; the
  // others only take their place (nothing of them can be seen or clicked).
  const float pitch = kRowHeight + ImGui::GetStyle().ItemSpacing.y;
  const float top = y;
  const auto row_at = [&](float at) {
    // Clamped before the cast: an area without a clip reaches to ±FLT_MAX.
    const float index = std::clamp(std::floor((at - top) / pitch), 0.0f, static_cast<float>(rows.size()));
    return std::min(rows.size(), static_cast<std::size_t>(index));
  };
  // With a spacing of 4 the pitch is 20, so a clip that begins 50 pixels below the first row gives
  // floor(50 / 20) = 2. The end is exclusive, hence the added one: a clip ending at 130 gives 6 +
  // 1 = 7, and rows 2 to 6 are drawn.
  const std::size_t first_shown = row_at(area.clip().Min.y);
  const std::size_t end_shown = std::min(rows.size(), row_at(area.clip().Max.y) + 1);
  if (layout != nullptr) {
    out.rows.reserve(rows.size());
    out.boxes.reserve(rows.size());
  }
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const FolderTreeRow& row = rows[index];
    if (index < first_shown || index >= end_shown) {
      if (layout != nullptr) {
        // Placeholders keep the layout's vectors in step with the row indices.
        out.rows.push_back({{left, y}, {left + available, y + kRowHeight}});
        out.boxes.emplace_back();
      }
      y = y + kRowHeight + ImGui::GetStyle().ItemSpacing.y;  // as a drawn row's end
      continue;
    }
    const auto d = static_cast<float>(row.depth);
    // A bookmark shows its shortened full path, since it has no parent row to tell where it lies;
    // the rows below it show their names.
    const std::string label = row.depth == 0 ? wf::short_path_text(full_text(row.path)) : name_text(row.path);
    const bool selected = browser.selection && *browser.selection == library::LibrarySelection::of_path(row.path);
    const float icon_x = base + (d + 1.0f) * kIndent;
    const float text_x = icon_x + 16.0f + 3.0f;
    const float label_width = wf::one_line_width(ui, label, font);
    // The row spans the area and grows for a long label: at left 0 with 100 available, text from
    // 80 and 60 wide gives max(100, 144) = 144.
    const ImRect rect{{left, y}, {left + std::max(available, text_x + label_width + 4.0f - left), y + kRowHeight}};
    out.rows.push_back(rect);
    const gui::Response response =
        gui::interact(area, rect, area.make_id("file-browser-row", index), gui::Sense::Click);
    const float cy = (rect.Min.y + rect.Max.y) / 2.0f;
    const float y0 = nearest(rect.Min.y);
    const float ym = nearest(cy) + 0.5f;
    for (std::size_t k = 0; k < row.continuation.size(); ++k) {
      // Level k is the ancestor at depth k. Its line passes through this row only while more of
      // its siblings follow further down.
      if (!row.continuation[k]) continue;
      const float x = nearest((static_cast<float>(k) + 0.5f) * kIndent + base);
      for (float dy = y0; dy <= rect.Max.y; dy += 2.0f) dot(painter, x, dy);
    }
    const float xc = nearest((d + 0.5f) * kIndent + base);
    // The row's own line stops at the middle for a last child, which makes a corner, and runs to
    // the bottom edge for the others.
    for (float dy = y0; dy <= (row.is_last ? ym : rect.Max.y); dy += 2.0f) dot(painter, xc, dy);
    for (float dx = xc + 2.0f; dx <= icon_x - 1.0f; dx += 2.0f) dot(painter, dx, nearest(cy));
    ImRect box;
    if (row.is_folder) {
      // Nine pixels square around the line's pixel, from xc - 4 up to xc + 5.
      box = ImRect{{xc - 4.0f, nearest(cy) - 4.0f}, {xc + 5.0f, nearest(cy) + 5.0f}};
      painter.AddRectFilled(box.Min, box.Max, IM_COL32_WHITE);
      painter.AddRect(box.Min, box.Max, kBoxBorder);
      painter.AddRectFilled({box.Min.x + 2.0f, ym - 0.5f}, {box.Max.x - 2.0f, ym + 0.5f}, IM_COL32_BLACK);
      // The horizontal bar alone is the minus of an expanded folder; the upright makes it the plus
      // of a collapsed one.
      if (!row.is_expanded) {
        painter.AddRectFilled({xc, box.Min.y + 2.0f}, {xc + 1.0f, box.Max.y - 2.0f}, IM_COL32_BLACK);
      }
    }
    out.boxes.push_back(box);
    wf::paint_icon(area, {{icon_x, cy - 8.0f}, {icon_x + 16.0f, cy + 8.0f}}, icon_key(row));
    // Painted before the label so that the white text lies on top of it.
    if (selected) painter.AddRectFilled({text_x - 2.0f, rect.Min.y}, {text_x + label_width + 2.0f, rect.Min.y + 15.0f}, kSelectionFill);
    wf::paint_text_aligned(area, {{text_x, rect.Min.y}, {text_x + label_width + 4.0f, rect.Max.y}}, label, font,
                           selected ? IM_COL32_WHITE : IM_COL32_BLACK, wf::alignment(0, 1));

    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // The whole row is one click target, so the pointer's position decides whether the expander
    // was meant.
    const bool on_box = row.is_folder && pointer.x >= box.Min.x && pointer.x <= box.Max.x && pointer.y >= box.Min.y &&
                        pointer.y <= box.Max.y;
    std::optional<library::LibraryAction> row_action;
    if (response.clicked && on_box) {
      // Changes the fold only; the selection stays where it was. The rows in hand are untouched
      // until the next frame fetches them.
      toggle_folder(browser, row.path);
    } else if (response.clicked || response.secondary_clicked) {
      select_path(browser, row.path);
    }
    // Double clicks on the box are left out because clicks there toggle already, and one more
    // toggle would undo the change.
    if (response.double_clicked && !on_box) {
      if (row.is_folder) {
        toggle_folder(browser, row.path);
      } else if (is_log_file(row.path)) {
        row_action = library::LibraryAction{library::LibraryActionKind::OpenInLogViewer, row.path};
      } else {
        row_action = library::LibraryAction{library::LibraryActionKind::Open, row.path};
      }
    }
    if (response.hovered) gui::hover_box(full_text(row.path));
    // All rows use the same popup name, so the index keeps their menus apart. Opening and
    // beginning the popup both have to happen inside this scope.
    ImGui::PushID(static_cast<int>(index));
    if (response.secondary_clicked) ImGui::OpenPopup(kEntryMenu);
    if (ImGui::BeginPopup(kEntryMenu)) {
      for (const EntryMenuItem& item : entry_menu(row, run_config_enabled, slot_empty(browser))) {
        if (ImGui::MenuItem(i18n::tr(item.label), nullptr, false, item.enabled)) {
          // Bookmark edits and Refresh act on the browser at once and give nothing back, so they
          // leave any action of the row as it is. The row stays usable afterwards, being part of
          // the cache and not of the bookmark list.
          if (auto chosen = choose_entry(browser, row, item.command)) row_action = std::move(chosen);
        }
      }
      ImGui::EndPopup();
    }
    ImGui::PopID();
    // If several rows yield an action in one frame, the lowest one in the tree is returned.
    if (row_action) action = std::move(row_action);
    y = rect.Max.y + ImGui::GetStyle().ItemSpacing.y;
  }
  // The cursor ends below all the rows, drawn or not, so the content's height does not depend on
  // how far it is scrolled.
  area.set_cursor({area.cursor().x, y});
  return action;
}

std::vector<EntryMenuItem> entry_menu(const FolderTreeRow& row, bool run_config_enabled, bool bookmark_slot_free) {
  std::vector<EntryMenuItem> items;
  if (row.is_folder) {
    // Bookmark edits wait while the folder chooser's job runs.
    if (row.depth == 0) {
      items.push_back({"Remove bookmark", EntryCommand::RemoveBookmark, bookmark_slot_free});
    } else {
      items.push_back({"Bookmark this folder", EntryCommand::BookmarkFolder, bookmark_slot_free});
    }
    items.push_back({"Refresh", EntryCommand::Refresh});
  } else if (is_log_file(row.path)) {
    items.push_back({"Open in data-log viewer", EntryCommand::OpenInLogViewer});
    items.push_back({"Import config used to make this file", EntryCommand::ImportConfig});
  } else {
    items.push_back({"Open", EntryCommand::Open});
    // Shown greyed out when it can't be run, so the menu keeps its shape.
    items.push_back({"Run Configuration", EntryCommand::RunConfiguration, run_config_enabled});
  }
  items.push_back({"Show in Explorer", EntryCommand::ShowInFolder});
  return items;
}

std::optional<library::LibraryAction> choose_entry(FileBrowser& browser, const FolderTreeRow& row,
                                                   EntryCommand command) {
  using library::LibraryActionKind;
  switch (command) {
    case EntryCommand::RemoveBookmark:
      remove_folder_bookmark(browser, row.path);
      return std::nullopt;
    case EntryCommand::BookmarkFolder:
      add_folder_bookmark(browser, row.path);
      return std::nullopt;
    case EntryCommand::Refresh:
      // Applies to the whole browser, not just to the folder whose menu was opened.
      refresh(browser);
      return std::nullopt;
    case EntryCommand::OpenInLogViewer:
      return library::LibraryAction{LibraryActionKind::OpenInLogViewer, row.path};
    case EntryCommand::ImportConfig:
      return library::LibraryAction{LibraryActionKind::ImportConfigFromLog, row.path};
    case EntryCommand::Open:
      return library::LibraryAction{LibraryActionKind::Open, row.path};
    case EntryCommand::RunConfiguration:
      return library::LibraryAction{LibraryActionKind::RunConfiguration, row.path};
    case EntryCommand::ShowInFolder:
      return library::LibraryAction{LibraryActionKind::ShowInExplorer, shown_folder(row)};
  }
  return std::nullopt;
}

void carry_out_action(const library::LibraryAction& action, std::vector<fs::path>& log_queue,
                      std::optional<std::string>& failure) {
  // `failure` is written only when the desktop could not open the folder; otherwise a text already
  // in it stays.
  switch (action.kind) {
    case library::LibraryActionKind::OpenInLogViewer:
      log_queue.push_back(action.path);
      break;
    case library::LibraryActionKind::ShowInExplorer:
      // The path is xdg-open's one argument; no shell reads it.
      if (auto failed = common::open_with_desktop(full_text(action.path))) failure = std::move(*failed);
      break;
    default:
      break;
  }
}

}  // namespace haldora::zvd_view
