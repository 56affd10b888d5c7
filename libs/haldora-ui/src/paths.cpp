// Path texts and folder helpers.

#include "haldora/editors/winforms/paths.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>

#include "haldora/i18n.hpp"

namespace haldora::editors::winforms {
namespace {

// Splits and compares path texts, lists a project folder and lets the user pick the database of a
// bus. Splitting treats both slashes alike, and the short text, the file name and the path
// comparison rest on it. A FolderListing carries the position between calls of
// list_project_folder, which yields one entry a call until nullopt. The picker first checks the
// choice against the entries, which may clear it, then draws the combo box, which may set it.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// The pieces of a path: a leading "/" (or, when `any_root`, a leading "\"
// as well) is a piece of its own, empty pieces are dropped.
std::vector<std::string_view> pieces(std::string_view path, bool any_root = false) {
  // The pieces are views into path, so its text must outlive them. "/a//b\c" gives "/", "a", "b",
  // "c".
  std::vector<std::string_view> out;
  if (!path.empty() && (path.front() == '/' || (any_root && path.front() == '\\'))) out.push_back("/");
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > start) out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// ext must be lower case and without its dot: "A.XML" matches "xml", while ".xml" counts as having
// no extension.
bool ends_with_ci(std::string_view name, std::string_view ext) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view e = name.substr(dot + 1);
  return e.size() == ext.size() && std::equal(e.begin(), e.end(), ext.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

std::string_view file_name(std::string_view path) {
  const auto p = pieces(path);
  return p.empty() ? std::string_view{} : p.back();
}

}  // namespace

std::string short_path_text(std::string_view path) {
  const auto p = pieces(path);
  // One or two pieces come back as written. Of four or more the middle is dropped: "/home/u/a.zpf"
  // becomes "/.../u/a.zpf" where the separator is "/".
  if (p.size() <= 2) return std::string(path);
  // Shown with the separator of the system the program runs on, whichever
  // the path was typed or stored with.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  std::string out(p.front());
  if (out != "/") out += separator;
  out += "...";
  out += separator;
  out += p[p.size() - 2];
  out += separator;
  out += p.back();
  return out;
}

// "a/b/" and "a/b" share one key, while "/" becomes empty.
std::string folder_key(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  return std::string(path);
}

void set_folder_expanded(std::set<std::string>& expanded, const FolderTreeRow& row) {
  if (!row.is_folder) return;
  std::string key = folder_key(row.path);
  if (row.open) {
    expanded.erase(key);
  } else {
    expanded.insert(std::move(key));
  }
}

FolderListing::FolderListing(const std::filesystem::path& folder) {
  std::error_code ec;
  it_ = std::filesystem::directory_iterator(folder, std::filesystem::directory_options::skip_permission_denied, ec);
  // A folder that fails to open does not throw; it lists as empty.
  if (ec) done_ = true;
}

std::optional<FolderListEntry> list_project_folder(FolderListing& listing) {
  namespace fs = std::filesystem;
  while (!listing.done_) {
    if (listing.it_ == fs::directory_iterator()) break;
    // Copied before the increment, which moves the iterator off this entry.
    const fs::directory_entry entry = *listing.it_;
    std::error_code ec;
    listing.it_.increment(ec);
    if (ec) listing.done_ = true;  // the enumeration cannot go on
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.front() == '$' || name.front() == '.') continue;
    std::error_code status_ec;
    // Links are not followed, so a link to a folder is not taken as a folder.
    const fs::file_status status = entry.symlink_status(status_ec);
    if (status_ec) continue;
    if (fs::is_directory(status)) return FolderListEntry{entry.path(), true};
    for (const std::string_view ext : {"zpf", "xml", "zvd", "zve"}) {
      if (ends_with_ci(name, ext)) return FolderListEntry{entry.path(), false};
    }
  }
  // The end: the enumeration handle is given back.
  listing.done_ = true;
  listing.it_ = fs::directory_iterator();
  return std::nullopt;
}

// Case counts, but the kind of slash and trailing separators do not: "\srv\a" equals "/srv/a/".
bool same_path_text(std::string_view a, std::string_view b) { return pieces(a, true) == pieces(b, true); }

bool fits_bus(DatabaseKind kind, bool lin) {
  return lin ? kind == DatabaseKind::Ldf : kind != DatabaseKind::Ldf && kind != DatabaseKind::A2l;
}

std::string database_choice_text(const std::vector<LibraryDatabase>& entries, std::optional<std::string>& choice,
                                 bool lin) {
  if (choice) {
    for (const auto& entry : entries) {
      if (fits_bus(entry.kind, lin) && same_path_text(*choice, entry.path)) return std::string(file_name(*choice));
    }
  }
  // Also reached when the chosen path is not among the entries or is of the wrong kind, so the
  // caller's choice itself is cleared.
  choice.reset();
  return "No database";
}

void bus_database_list(gui::DrawArea& area, const ImRect& strip, std::string_view id_text, std::string_view shown,
                       std::optional<std::string>& choice, const std::vector<LibraryDatabase>& entries, bool lin) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Put back at the end, so the combo box takes no room in the layout.
  const ImVec2 keep_cursor = window->DC.CursorPos;
  const ImVec2 keep_max = window->DC.CursorMaxPos;
  ImGui::PushOverrideID(area.make_id(id_text));
  ImGui::SetCursorScreenPos(strip.Min);
  // ImGui reads 0 as the default width and a negative one as right alignment, hence the minimum of
  // 1.
  ImGui::SetNextItemWidth(std::max(strip.GetWidth(), 1.0f));
  const std::string preview(shown);
  if (ImGui::BeginCombo("##database", preview.c_str())) {
    if (ImGui::Selectable("No database", !choice.has_value())) choice.reset();
    int index = 0;
    for (const auto& entry : entries) {
      // Counts skipped entries too, so equal paths still get separate ids and an entry keeps its
      // id whatever lin is.
      ++index;
      if (!fits_bus(entry.kind, lin)) continue;
      ImGui::PushID(index);
      const bool marked = choice && same_path_text(*choice, entry.path);
      if (ImGui::Selectable(entry.path.c_str(), marked)) choice = entry.path;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  window->DC.CursorPos = keep_cursor;
  window->DC.CursorMaxPos = keep_max;
}

void bus_database_picker(gui::DrawArea& area, const std::vector<LibraryDatabase>& entries, std::string_view bus_id,
                         std::optional<std::string>& choice, bool lin) {
  // A chosen database shows its file name; "No database" is looked up.
  std::string shown = database_choice_text(entries, choice, lin);
  // Tested after the lookup, which may have cleared the choice; a file name is shown untranslated.
  if (!choice) shown = i18n::tr(shown);
  const ImVec2 at = area.cursor();
  const float height = ImGui::GetFrameHeight();
  const ImRect strip(at, {std::max(area.rect().Max.x, at.x + 1.0f), at.y + height});
  std::string id_text = "log_database";
  id_text += bus_id;
  bus_database_list(area, strip, id_text, shown, choice, entries, lin);
  // The list restores the window's layout cursor, so the room for the strip is claimed here.
  area.set_cursor({at.x, strip.Max.y + area.style().item_spacing.y});
}

}  // namespace haldora::editors::winforms
