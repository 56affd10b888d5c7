/*
 * Draws the projects tree row by row in immediate mode and turns clicks, double-clicks and menu
 * choices into at most one ProjectsAction per frame. projects_tree walks the logger row and the
 * pane's rows, then shows the file browser beneath them, whose requests pass through
 * browser_action. Rows and browser share one selection, kept consistent through the browser's
 * change counter. The row menu is split in two: row_menu_entries decides what is enabled, and
 * row_context_menu draws the entries and acts on them by position.
 */
#include "project/projects/tree.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/paths.hpp"
#include "haldora/icons/greyed.hpp"
#include "haldora/i18n.hpp"
#include "haldora/project/files.hpp"
#include "haldora/gui/hover.hpp"
#include "library/imports.hpp"

namespace haldora::project::projects {

namespace wf = editors::winforms;
namespace fs = std::filesystem;
using Kind = ProjectSelection::Kind;

namespace {

constexpr float kRowHeight = 16.0f;
// One tree level. Icons sit at base + 19 for the logger and folders and at base + 38 for files,
// the same step that separates the two line columns.
constexpr float kIndent = 19.0f;
constexpr ImU32 kDotColour = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kBoxBorder = IM_COL32(145, 145, 145, 255);
constexpr ImU32 kSelectionFill = IM_COL32(0, 120, 215, 255);
constexpr ImU32 kStatusError = IM_COL32(192, 0, 0, 255);
constexpr const char* kRowMenu = "projects-row-menu";
constexpr std::string_view kIconPrefix = "FenwyrApps.Forms.FormProjects/imageList1.ImageStream/";

std::string text_of(const fs::path& path) { return fenwyr_core::utf8::repair(path.native()); }

std::optional<std::string> extension_of(std::string_view path) {
  return haldora::library::file_extension(fs::path(std::string(path)));
}

// Cuts at the last slash of either kind and drops it: "/work/a/x.zpf" gives "/work/a", and a bare
// "x.zpf" gives an empty text.
std::string parent_text(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

RowItem item_of(const ProjectsRow& row) {
  return row.folder ? RowItem{RowItem::Kind::Folder, row.path} : RowItem{RowItem::Kind::ProjectFile, row.path};
}

// Compares by folder path rather than by raw text, with the same helper that the menu and the tree
// use for the current file.
bool bookmarked(const zvd_view::FileBrowser& browser, std::string_view folder) {
  return std::ranges::any_of(browser.bookmarks, [folder](const fs::path& mark) {
    return library::same_folder_path(text_of(mark), folder);
  });
}


void dot(ImDrawList& painter, float x, float y) { painter.AddRectFilled({x, y}, {x + 1.0f, y + 1.0f}, kDotColour); }

// A dotted vertical line through column x from y0 to y1, one dot every two
// pixels from the row's top.
// (x and the ends are line coordinates, on half pixels where the rules put
// them; the squares land on whole pixels).
void column(ImDrawList& painter, float x, float y0, float y1) {
  // Half a pixel is taken off x because the columns lie on half pixels: column 12.5 puts its
  // squares on pixel 12. The end y1 is included when a dot falls on it.
  for (float y = std::floor(y0); y <= y1; y += 2.0f) dot(painter, x - 0.5f, y);
}

void select_row(const ProjectsTreeState& state, const ProjectsRow* row) {
  *state.selection = row != nullptr ? row_selection(*row) : logger_selection();
  // One selection for the tree and the browser below it.
  state.browser->selection.reset();
  // The counter moves although the browser's selection was just emptied. projects_tree needs both:
  // a changed counter with an empty selection leaves the row's selection in place.
  ++state.browser->change_counter;
}

}  // namespace

// A project file row counts as a project whatever its extension, while a browser file is judged by
// its extension. The row menu and browser_action both rely on this, so they agree on the flag that
// goes with a send.
std::optional<RunnableFile> runnable_file(const RowItem& item) {
  switch (item.kind) {
    case RowItem::Kind::ProjectFile: return RunnableFile{item.path, 0};
    case RowItem::Kind::BrowserFile: {
      const std::optional<std::string> extension = extension_of(item.path);
      if (extension == "zpf") return RunnableFile{item.path, 0};
      if (extension == "xml") return RunnableFile{item.path, 1};
      return std::nullopt;
    }
    case RowItem::Kind::Logger:
    case RowItem::Kind::Folder: break;
  }
  return std::nullopt;
}

std::optional<std::string> item_folder(const RowItem& item) {
  switch (item.kind) {
    case RowItem::Kind::Folder: return item.path;
    case RowItem::Kind::ProjectFile:
    case RowItem::Kind::BrowserFile: return parent_text(item.path);
    case RowItem::Kind::Logger: break;
  }
  return std::nullopt;
}

// Builds the entries from the item and the program's state without drawing. Deleting is refused
// for what is in use: with "/p/a/x.zpf" current, the folder "/p/a" and that file are greyed, while
// "/p/b" can be deleted. When there is no current file, folder and project file rows are
// deletable.
std::vector<RowMenuEntry> row_menu_entries(const RowMenuInput& input) {
  const std::optional<std::string> current =
      input.current_file ? std::optional(text_of(*input.current_file)) : std::nullopt;
  // Stays false for the logger and for browser files, which neither branch below handles.
  bool deletable = false;
  if (input.item.kind == RowItem::Kind::Folder) {
    deletable = !current || !library::same_folder_path(input.item.path, parent_text(*current));
  } else if (input.item.kind == RowItem::Kind::ProjectFile) {
    deletable = !current || !library::same_folder_path(input.item.path, *current);
  }
  const bool runnable = runnable_file(input.item).has_value();
  const bool has_folder = item_folder(input.item).has_value();
  // The order is a contract with row_context_menu, which picks the command by index. Moving or
  // inserting an entry means changing its switch too.
  return {
      {"Delete", "FenwyrApps.Forms.FormProjects/PopupDelete.Image", deletable},
      {"Run Configuration", "Run_dark3", runnable && input.run_allowed},
      {"Open In External App", "FenwyrApps.Forms.FormProjects/PopupOpenInExternal.Image", runnable},
      input.bookmarked ? RowMenuEntry{"Remove from bookmarks", "Haldora-rs/bookmark", input.bookmarks_idle && has_folder}
                       : RowMenuEntry{"Add to bookmarks", "Haldora-rs/bookmark-add", input.bookmarks_idle && has_folder},
  };
}

void row_context_menu(gui::GuiContext& ui, const RowMenuInput& input, std::optional<ProjectsAction>& action,
                      bool& bookmark_toggle, std::vector<ImRect>* entry_rects) {
  const std::vector<RowMenuEntry> entries = row_menu_entries(input);
  const std::optional<RunnableFile> runnable = runnable_file(input.item);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RowMenuEntry& entry = entries[i];
    const std::string caption(i18n::tr(entry.caption));
    const common::EntryResponse response = common::menu_entry(caption.c_str(), entry.enabled);
    icons::paint_entry_icon(ui, response.rect, entry.icon, entry.enabled);
    if (entry_rects != nullptr) entry_rects->push_back(response.rect);
    // A click on a greyed entry is ignored and leaves the menu open.
    if (!response.clicked || !entry.enabled) continue;
    switch (i) {
      case 0:
        // Delete is enabled for folder and project file rows alone, so an item that is not a
        // folder is a project file here.
        action = ProjectsAction{input.item.kind == RowItem::Kind::Folder ? ProjectsCommand::DeleteFolder
                                                                          : ProjectsCommand::DeleteProject,
                                input.item.path};
        break;
      // Dereferencing runnable is valid here and in the next case because both entries are enabled
      // only when runnable_file gave a value for the same item.
      case 1: action = ProjectsAction{ProjectsCommand::SendToLogger, runnable->path, runnable->flag}; break;
      case 2: action = ProjectsAction{ProjectsCommand::OpenExternal, runnable->path}; break;
      default: bookmark_toggle = true; break;
    }
    ImGui::CloseCurrentPopup();
  }
}

ProjectSelection row_selection(const ProjectsRow& row) {
  return ProjectSelection{row.folder ? Kind::Folder : Kind::ProjectFile, row.path};
}

// Translates by request kind. An empty result means that the pane has nothing to do, as when a
// file that is neither ".zpf" nor ".xml" is opened.
std::optional<ProjectsAction> browser_action(const haldora::library::LibraryAction& request) {
  using haldora::library::LibraryActionKind;
  const std::string path = text_of(request.path);
  switch (request.kind) {
    case LibraryActionKind::Open: {
      const std::optional<std::string> extension = extension_of(path);
      if (extension == "zpf") return ProjectsAction{ProjectsCommand::OpenProject, path};
      if (extension == "xml") return ProjectsAction{ProjectsCommand::OpenConfiguration, path};
      return std::nullopt;
    }
    case LibraryActionKind::RunConfiguration: {
      // Wrapped as a browser file so that the extension decides: "a.zpf" is sent with flag 0,
      // "a.xml" with flag 1, and another file is not sent.
      const std::optional<RunnableFile> runnable = runnable_file({RowItem::Kind::BrowserFile, path});
      if (!runnable) return std::nullopt;
      return ProjectsAction{ProjectsCommand::SendToLogger, runnable->path, runnable->flag};
    }
    case LibraryActionKind::OpenInLogViewer: return ProjectsAction{ProjectsCommand::OpenLog, path};
    case LibraryActionKind::ShowInExplorer: return ProjectsAction{ProjectsCommand::ShowFolder, path};
    case LibraryActionKind::ImportConfigFromLog: return ProjectsAction{ProjectsCommand::ConfigurationFromLog, path};
  }
  return std::nullopt;
}

// Works in one pass: each visible row is measured, drawn and tested for input before y moves to
// the next. A request is held in row_action until the end, where the browser may replace it. The
// three pointers in the state are used without a test and must be set; the layout may be null.
void projects_tree(gui::DrawArea& area, const ProjectsTreeInput& input, const ProjectsTreeState& state,
                   std::optional<ProjectsAction>& action, ProjectsTreeLayout* layout) {
  ProjectsTreeLayout local;
  ProjectsTreeLayout& out = layout != nullptr ? *layout : local;
  // Emptied first, so a layout reused by the caller does not gather rows from earlier frames.
  out = {};
  gui::GuiContext& ui = area.context();
  ImDrawList& painter = area.painter();
  // Stands in for a null row list and must outlive the reference below, hence a named local.
  const std::vector<ProjectsRow> none;
  const std::vector<ProjectsRow>& rows = input.rows != nullptr ? *input.rows : none;
  const std::optional<std::string> current =
      input.current_file ? std::optional(text_of(*input.current_file)) : std::nullopt;

  const float left = area.rect().Min.x;
  const float available = area.rect().GetWidth();
  const float base = left + 2.0f;
  // Rounding and then adding a half keeps the lines crisp at fractional positions. With left at 0,
  // base is 2 and the columns fall on 12.5 and 31.5.
  const float first_column = std::round(base + 9.5f) + 0.5f;
  const float second_column = std::round(base + 28.5f) + 0.5f;
  out.first_column = first_column;
  out.second_column = second_column;
  const gui::FontId regular = wf::form_font(ui, wf::FormFontFamily::MsSansSerif, 8.25f);
  const gui::FontId bold = wf::form_font(ui, wf::FormFontFamily::MsSansSerifBold, 8.25f);

  std::optional<ProjectsAction> row_action;
  // Taken before any row is handled, so that the end of the function can tell whether the
  // selection changed during this frame.
  const std::uint64_t selections_before = state.browser->change_counter;
  float y = area.cursor().y;
  bool folder_open = true;
  // Index 0 is the logger row, then the pane's rows; file rows under a
  // closed folder are not drawn.
  for (std::size_t index = 0; index <= rows.size(); ++index) {
    const ProjectsRow* row = index == 0 ? nullptr : &rows[index - 1];
    // Holds for the file rows that follow until the next folder row, so the list must have each
    // folder directly before its files. Files ahead of the first folder are drawn, as the flag
    // starts true.
    if (row != nullptr && row->folder) folder_open = row->expanded;
    // A skipped row neither moves y nor adds to the layout, so layout indices count drawn rows and
    // can differ from index.
    if (row != nullptr && !row->folder && !folder_open) continue;
    const bool is_file = row != nullptr && !row->folder;
    const bool is_folder = row != nullptr && row->folder;
    const float level = is_file ? 1.0f : 0.0f;
    // With base at 2, a folder's icon starts at 21 and its text at 40; a file's icon starts at 40
    // and its text at 59.
    const float icon_x = base + kIndent * (level + 1.0f);
    const float text_x = icon_x + 16.0f + 3.0f;
    const std::string label = row == nullptr  ? std::string(input.logger_line)
                              : is_folder     ? wf::short_path_text(fenwyr_core::utf8::repair(row->path))
                                              : row->file_name;
    // The file that is open now is drawn bold. Its width is measured with that same font below, so
    // the rectangles fit the wider text.
    const bool is_current = is_file && current && library::same_folder_path(row->path, *current);
    const gui::FontId& font = is_current ? bold : regular;
    const float label_width = wf::one_line_width(ui, label, font);
    // At least as wide as the area, and wider when the label needs it: with left 0, 200 available,
    // text at 59 and a label of 180, the row is 243 wide.
    const ImRect rect{{left, y}, {left + std::max(available, text_x + label_width + 4.0f - left), y + kRowHeight}};
    // A row from 100 to 116 has its middle at 108.5, so the horizontal dots land on pixel 108.
    const float middle = std::round((rect.Min.y + rect.Max.y) / 2.0f) + 0.5f;
    const float top = std::round(rect.Min.y);

    // The tree lines.
    float line_from = first_column;
    if (row == nullptr) {
      // The line down from the logger starts at its middle and is left out when nothing hangs
      // below it.
      if (!rows.empty()) column(painter, first_column, middle, rect.Max.y);
    } else if (is_folder) {
      // The last folder's line stops at its middle, which forms the corner; the others run on to
      // the next row.
      column(painter, first_column, top, row->last ? middle : rect.Max.y);
    } else {
      // Beside a file the outer line continues only while more folders follow. The inner line
      // belongs to the file's own folder and ends at that folder's last file.
      if (!row->folder_last) column(painter, first_column, top, rect.Max.y);
      column(painter, second_column, top, row->last ? middle : rect.Max.y);
      line_from = second_column;
    }
    // For a folder with base 2 the dots sit at x 14, 16, 18 and 20, just short of the icon at 21.
    for (float x = line_from + 1.5f; x <= icon_x - 1.0f; x += 2.0f) dot(painter, x, middle - 0.5f);

    // The folder's box, a plus while closed, a minus while open.
    ImRect box;
    if (is_folder) {
      const float cx = first_column - 0.5f;
      const float cy = middle - 0.5f;
      // Nine pixels square around the column: with the centre at (12, 108) it spans 8 to 17 and
      // 104 to 113. It is painted after the lines so that its white fill covers the dots behind
      // it.
      box = ImRect{{cx - 4.0f, cy - 4.0f}, {cx + 5.0f, cy + 5.0f}};
      painter.AddRectFilled(box.Min, box.Max, IM_COL32_WHITE);
      painter.AddRect(box.Min, box.Max, kBoxBorder);
      painter.AddRectFilled({box.Min.x + 2.0f, cy}, {box.Max.x - 2.0f, cy + 1.0f}, IM_COL32_BLACK);
      // The upright bar turns the minus into a plus; both bars are five pixels long and one thick.
      if (!row->expanded) painter.AddRectFilled({cx, box.Min.y + 2.0f}, {cx + 1.0f, box.Max.y - 2.0f}, IM_COL32_BLACK);
    }

    // The icon: 03 logger, 00/01 closed and open folder, 02 project file.
    const char* number = row == nullptr ? "03" : is_folder ? (row->expanded ? "01" : "00") : "02";
    const float icon_top = (rect.Min.y + rect.Max.y) / 2.0f - 8.0f;
    wf::paint_icon(area, {{icon_x, icon_top}, {icon_x + 16.0f, icon_top + 16.0f}},
                   std::string(kIconPrefix) + number);

    // The selection and the label.
    const ProjectSelection item = row != nullptr ? row_selection(*row) : logger_selection();
    // The logger stands for "other" with an empty path. A file picked in the browser is also
    // "other" but has a path, so it does not light up the logger row.
    const bool selected = *state.selection && **state.selection == item;
    const ImRect text{{text_x, rect.Min.y}, {text_x + label_width + 4.0f, rect.Max.y}};
    if (selected) {
      // One pixel shorter than the row, so the fills of neighbouring rows would not touch.
      painter.AddRectFilled({text_x - 2.0f, rect.Min.y}, {text_x + label_width + 2.0f, rect.Min.y + 15.0f},
                            kSelectionFill);
    }
    wf::paint_text_aligned(area, text, label, font, selected ? IM_COL32_WHITE : IM_COL32_BLACK, wf::alignment(0, 1));

    // These five lists grow together, once per drawn row, so one index reads the same row in each.
    // A row without a box adds an empty rectangle to keep them aligned.
    out.rows.push_back(rect);
    out.boxes.push_back(box);
    out.labels.push_back({{text_x, rect.Min.y}, {text_x + label_width, rect.Max.y}});
    out.bold.push_back(is_current);
    out.texts.push_back(label);

    // Clicks.
    const gui::Response response =
        gui::interact(area, rect, area.make_id("projects-tree-row", index), gui::Sense::Click);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    ImRect hit = box;
    // Two extra pixels on each side make the small box easier to hit. Rows without a box would get
    // a tiny rectangle at the origin, which is why on_box tests is_folder first.
    hit.Expand(2.0f);
    const bool on_box = is_folder && hit.Contains(pointer);
    if (response.clicked) {
      // A click on the box changes the folder without selecting it. The rows themselves are not
      // altered here, so this frame goes on drawing the old state.
      if (on_box) wf::set_folder_expanded(*state.expanded, {row->path, true, row->expanded});
      else select_row(state, row);
    }
    // Double-clicks on the box are left out because the click branch already handles the box.
    if (response.double_clicked && !on_box) {
      if (row == nullptr) {
        if (input.logger_connected) row_action = ProjectsAction{ProjectsCommand::LoadFromLogger, {}};
      } else if (is_folder) {
        wf::set_folder_expanded(*state.expanded, {row->path, true, row->expanded});
      } else {
        row_action = ProjectsAction{ProjectsCommand::OpenProject, row->path};
      }
    }
    if (response.hovered && is_folder) {
      // The label may be shortened, so hovering shows the full path.
      out.hover_text = fenwyr_core::utf8::repair(row->path);
      gui::hover_box(*out.hover_text);
    }
    // The row menu: one per row, so that the menu knows its row without
    // the tree keeping any.
    ImGui::PushID(static_cast<int>(index));
    if (response.secondary_clicked) ImGui::OpenPopup(kRowMenu);
    if (ImGui::BeginPopup(kRowMenu)) {
      RowMenuInput menu;
      menu.item = row != nullptr ? item_of(*row) : RowItem{};
      menu.current_file = input.current_file;
      menu.run_allowed = input.run_allowed;
      // The bookmark entry is greyed while a bookmark job is under way.
      menu.bookmarks_idle = state.browser->bookmark_job.empty();
      const std::optional<std::string> folder = item_folder(menu.item);
      if (folder) menu.bookmarked = bookmarked(*state.browser, *folder);
      bool toggle = false;
      row_context_menu(ui, menu, row_action, toggle, &out.menu_entries);
      if (toggle && folder) {
        // Decided by the same value that chose the entry's caption, so the click does what the
        // menu showed.
        if (menu.bookmarked) zvd_view::remove_folder_bookmark(*state.browser, *folder);
        else zvd_view::add_folder_bookmark(*state.browser, *folder);
      }
      ImGui::EndPopup();
    }
    ImGui::PopID();
    y = rect.Max.y;
  }

  // The browser below the rows; its request wins over the rows'.
  area.set_cursor({area.cursor().x, y + 4.0f});
  if (std::optional<haldora::library::LibraryAction> request =
          zvd_view::show_file_browser(*state.browser, area, input.run_allowed, input.context)) {
    // A request with no matching action leaves a row's action of this frame standing.
    if (std::optional<ProjectsAction> mapped = browser_action(*request)) row_action = std::move(mapped);
  }
  // A bookmark list that could not be saved says so under the browser, with
  // the system's reason; the list itself keeps the change.
  if (const std::string& status = state.browser->status_text; !status.empty()) {
    const float top = area.cursor().y + 2.0f;
    const ImRect line{{base + 2.0f, top}, {base + 6.0f + wf::one_line_width(ui, status, regular), top + 16.0f}};
    wf::paint_text_aligned(area, line, status, regular, kStatusError, wf::alignment(0, 1));
    out.status_line = line;
    // Whatever the caller draws next starts below the status text.
    area.set_cursor({area.cursor().x, line.Max.y});
  }
  // A browser selection is the pane's selection too, so that the strip acts
  // on a project or configuration file picked there.
  if (state.browser->change_counter != selections_before && state.browser->selection &&
      state.browser->selection->kind == haldora::library::SelectionKind::Path) {
    *state.selection = ProjectSelection{Kind::Other, text_of(state.browser->selection->path)};
  }
  // Written only when something was asked for, so an action the caller already holds survives a
  // frame without input.
  if (row_action) action = std::move(row_action);
}

}  // namespace haldora::project::projects
