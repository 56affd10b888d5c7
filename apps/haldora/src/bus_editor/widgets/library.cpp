/*
 * Turns the project's DBC databases into a searchable two-level tree, databases with their
 * messages below, and draws it as a panel that returns the message clicked in the current frame.
 * Data goes from the databases to a flat list of labelled messages, then to the rows left by the
 * search and the collapsed databases, and last to the part of those rows in view. LibraryCache
 * keeps the list, its lower-case labels and the rows between frames; the rows point into the list,
 * so they are dropped when the list is replaced. Selection and collapsed databases live in the
 * context's memory under ids made from the panel's name.
 */
#include "bus_editor/widgets/library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "bus_editor/widgets/library_cache.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"

namespace haldora::bus_editor::widgets {

namespace wf = editors::winforms;
using dbc::model::DbcMsgType;

namespace {

constexpr std::string_view kDatabaseIcon = "FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/00";
constexpr std::string_view kMessageIcon = "FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/01";
// The tree begins this far below the panel's top, so what stands above it must fit: the find
// button reaches lowest and ends at 29.
constexpr float kStripHeight = 31.0f;
constexpr float kFindWidth = 122.0f;

// Decides how many digits the identifier gets in a label; J1939 parameter groups count as
// extended.
bool extended_type(DbcMsgType type) {
  return type == DbcMsgType::Extended || type == DbcMsgType::CanFDExtended || type == DbcMsgType::J1939PG;
}

// Hashes the name with the salt's hash as seed, so that one panel name gives different ids for its
// cache, its selection and its collapsed list.
std::uint64_t salted_id(std::string_view salt, std::string_view name) {
  const ImGuiID seed = ImHashStr(salt.data(), salt.size());
  return ImHashStr(name.data(), name.size(), seed);
}

// Keeps the parent's layout cursor across a child placed by hand, so that
// the tree's scroll area takes no room in the page's layout.
class KeepCursor {
 public:
  // Must be made while the parent is still the current window, before the cursor is moved for the
  // child, and must go out of scope after EndChild, which advances the parent's layout.
  KeepCursor() : window_(ImGui::GetCurrentWindow()) {
    cursor_ = window_->DC.CursorPos;
    max_ = window_->DC.CursorMaxPos;
  }
  ~KeepCursor() {
    window_->DC.CursorPos = cursor_;
    window_->DC.CursorMaxPos = max_;
  }
  KeepCursor(const KeepCursor&) = delete;
  KeepCursor& operator=(const KeepCursor&) = delete;

 private:
  ImGuiWindow* window_;
  ImVec2 cursor_;
  ImVec2 max_;
};

// A 16 × 16 box 2 points below the row's top; the picture keeps its own
// size inside it when it is smaller.
void row_icon(gui::DrawArea& area, float x, float top, std::string_view icon) {
  // A 12 × 10 picture is drawn at 12 × 10 from the box's top-left corner; a larger one is squeezed
  // to 16 on each side that exceeds it.
  ImVec2 size{16.0f, 16.0f};
  if (const std::optional<ImVec2> own = wf::picture_size(area.context(), icon)) {
    size = {std::min(own->x, 16.0f), std::min(own->y, 16.0f)};
  }
  const ImVec2 at{x, top + 2.0f};
  wf::paint_icon(area, ImRect{at, {at.x + size.x, at.y + size.y}}, icon);
}

}  // namespace

// Cuts at the last slash or backslash and then at the last dot: "dbs\body.v2.dbc" gives "body.v2".
// A leading dot is no extension, so ".dbc" stays whole, and a path that ends in a separator gives
// an empty stem. The repair comes last, so the result is valid UTF-8 for drawing.
std::string database_stem(std::string_view file_name) {
  const std::size_t cut = file_name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? file_name : file_name.substr(cut + 1);
  if (last == "." || last == "..") return {};
  const std::size_t dot = last.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) last = last.substr(0, dot);
  return fenwyr_core::utf8::repair(last);
}

// Keeps the order of the databases and of their messages. Identifier 0x1A reads "[0x01A]" for a
// standard message and "[0x0000001A]" for an extended one; the search runs over this label, so it
// finds digits as well as names.
std::vector<LibraryMessage> library_messages(std::span<const haldora_model::project::LibraryDbc> databases) {
  std::vector<LibraryMessage> out;
  for (const auto& library : databases) {
    const std::string stem = database_stem(library.record.FileName);
    for (const auto& message : library.record.Messages) {
      const bool extended = extended_type(message.MsgType);
      out.push_back({stem, fmt::format("[0x{:0{}X}] {}", message.CANID, extended ? 8 : 3, message.Name),
                     message.CANID, extended});
    }
  }
  return out;
}

namespace {

// Spaces around the search don't count, and a blank search becomes the empty filter, which lets
// every message through.
std::string search_filter(std::string_view search) {
  return fenwyr_core::unicode::to_lower(fenwyr_core::unicode::trim(search));
}

// The rows over `messages` where `matches(i)` tells whether message i
// matches; databases in order of first appearance, equal stems in one row.
template <class Matches>
std::vector<LibraryRow> rows_of(std::span<const LibraryMessage> messages, const Matches& matches,
                                std::span<const std::string> collapsed) {
  // Runs parallel to `found`: both grow together, so `at` indexes either. A database is entered
  // even if none of its messages match, and is left out further down.
  std::vector<std::string_view> databases;
  std::vector<std::vector<std::size_t>> found;  // the matching messages of each database
  std::size_t at = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string_view database = messages[i].database;
    // A database's messages mostly come together: the last one is tried first.
    if (databases.empty() || databases[at] != database) {
      const auto known = std::find(databases.begin(), databases.end(), database);
      at = static_cast<std::size_t>(known - databases.begin());
      if (known == databases.end()) {
        databases.push_back(database);
        found.emplace_back();
      }
    }
    // For messages of databases A, B, A the third one goes back to A's list, so A gets one heading
    // with both of its messages under it.
    if (matches(i)) found[at].push_back(i);
  }
  std::vector<LibraryRow> rows;
  for (std::size_t d = 0; d < databases.size(); ++d) {
    if (found[d].empty()) continue;
    rows.push_back({databases[d], nullptr});
    // A collapsed database keeps its heading, and only when something in it matches; its messages
    // are left out even while a search is on.
    if (std::find(collapsed.begin(), collapsed.end(), databases[d]) != collapsed.end()) continue;
    for (const std::size_t i : found[d]) rows.push_back({databases[d], &messages[i]});
  }
  return rows;
}

// Compares addresses and counts rather than the messages themselves, so the check costs one step
// per database. A message changed in place, with the same storage and count, is noticed only
// through database_revision, so such an edit must change it.
bool same_sources(const LibraryCache& cache, const haldora_model::project::Project& project) {
  const auto& databases = project.dbc_databases;
  if (cache.revision != project.database_revision || cache.project != project.uuid ||
      cache.held_at != static_cast<const void*>(databases.data()) || cache.sources.size() != databases.size()) {
    return false;
  }
  for (std::size_t i = 0; i < databases.size(); ++i) {
    const auto& record = databases[i].record;
    if (cache.sources[i].file_name != record.FileName || cache.sources[i].messages != record.Messages.size() ||
        cache.sources[i].messages_at != static_cast<const void*>(record.Messages.data())) {
      return false;
    }
  }
  return true;
}

// Call this after each replacement of cache.messages. It keeps lowered[i] the lower-case label of
// messages[i], and it drops the rows, which still point into the old list. The new list_made value
// marks rows built earlier as outdated.
void lower_labels(LibraryCache& cache) {
  cache.lowered.clear();
  cache.lowered.reserve(cache.messages.size());
  for (const auto& message : cache.messages) cache.lowered.push_back(fenwyr_core::unicode::to_lower(message.label));
  ++cache.list_made;
  cache.rows_list.reset();
  cache.rows.clear();
}

}  // namespace

// Rebuilds the list only when the project's databases differ from those noted in the cache. The
// returned span views the cache's own list and holds until the next rebuild.
std::span<const LibraryMessage> library_messages(LibraryCache& cache, const haldora_model::project::Project& project) {
  if (same_sources(cache, project)) return cache.messages;
  cache.revision = project.database_revision;
  cache.project = project.uuid;
  cache.held_at = project.dbc_databases.data();
  cache.sources.clear();
  for (const auto& library : project.dbc_databases) {
    cache.sources.push_back({library.record.FileName, library.record.Messages.size(), library.record.Messages.data()});
  }
  cache.messages = library_messages(project.dbc_databases);
  lower_labels(cache);
  return cache.messages;
}

// Creates the cache on the first call for a name and hands out the same one afterwards, as long as
// the context's memory keeps it. The caller shares ownership through the returned pointer.
std::shared_ptr<LibraryCache> library_cache(gui::GuiContext& context, std::string_view name) {
  const std::uint64_t id = salted_id("haldora-bus-lib-cache", name);
  std::shared_ptr<LibraryCache> held = context.memory().read<std::shared_ptr<LibraryCache>>(id).value_or(nullptr);
  if (!held) {
    held = std::make_shared<LibraryCache>();
    context.memory().insert(id, held);
  }
  return held;
}

// Copies the messages and leaves the source fields at their defaults, since this cache is filled
// from a list and not from a project.
LibraryCache library_cache_of(std::span<const LibraryMessage> messages) {
  LibraryCache cache;
  cache.messages.assign(messages.begin(), messages.end());
  lower_labels(cache);
  return cache;
}

// Works without a cache and lowers the labels again on each call. The rows point into `messages`,
// which must outlive them.
std::vector<LibraryRow> library_rows(std::span<const LibraryMessage> messages, std::string_view search,
                                     std::span<const std::string> collapsed) {
  const std::string filter = search_filter(search);
  return rows_of(
      messages,
      [&](std::size_t i) {
        return filter.empty() || fenwyr_core::unicode::to_lower(messages[i].label).find(filter) != std::string::npos;
      },
      collapsed);
}

// Reuses the last rows while the list, the trimmed lower-case filter and the collapsed names,
// order included, are unchanged. Going from "Engine" to "engine " therefore rebuilds nothing.
std::span<const LibraryRow> library_rows(LibraryCache& cache, std::string_view search,
                                         std::span<const std::string> collapsed) {
  std::string filter = search_filter(search);
  if (cache.rows_list == cache.list_made && cache.rows_filter == filter &&
      std::ranges::equal(cache.rows_collapsed, collapsed)) {
    return cache.rows;
  }
  cache.rows = rows_of(
      cache.messages,
      [&](std::size_t i) { return filter.empty() || cache.lowered[i].find(filter) != std::string::npos; },
      collapsed);
  cache.rows_list = cache.list_made;
  // The filter may be moved away only now, because the matching above reads it by reference.
  cache.rows_filter = std::move(filter);
  cache.rows_collapsed.assign(collapsed.begin(), collapsed.end());
  return cache.rows;
}

// Identifies a row across frames by its text, so a selection survives when a search shifts the
// row's index. Messages with equal labels under one stem share a key and are highlighted together.
std::string library_row_key(const LibraryRow& row) {
  if (row.message == nullptr) return std::string(row.database);
  return fmt::format("{}|{}", row.database, row.message->label);
}

std::uint64_t library_selected_id(std::string_view name) { return salted_id("haldora-bus-lib-selected", name); }
std::uint64_t library_collapsed_id(std::string_view name) { return salted_id("haldora-bus-lib-collapsed", name); }

// Draws and handles the rows from `first` up to but excluding `end`, which is cut to the number of
// rows. `top_left` is where row 0 stands, even when that is scrolled out of view. `toggle`,
// `picked` and `new_selected_key` are written only on a click.
void library_row(gui::DrawArea& area, std::span<const LibraryRow> rows, std::size_t first, std::size_t end,
                 ImVec2 top_left, float width, const std::string& selected_key,
                 std::span<const std::string> collapsed, std::optional<std::string>& toggle,
                 std::optional<LibraryRow>& picked, std::string& new_selected_key) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  end = std::min(end, rows.size());
  for (std::size_t i = first; i < end; ++i) {
    const LibraryRow& row = rows[i];
    const float top = top_left.y + static_cast<float>(i) * kLibraryRowHeight;
    const ImRect rect{{top_left.x, top}, {top_left.x + width, top + kLibraryRowHeight}};
    const std::string key = library_row_key(row);
    const gui::Response response = gui::interact(area, rect, area.make_id("haldora-bus-lib-row", i), gui::Sense::Click);
    if (key == selected_key) area.painter().AddRectFilled(rect.Min, rect.Max, wf::rgb(0xAFEEEE));
    // Each text starts 4 points after its 16-point icon: a message's icon is at 36 and its text at
    // 56, a database's at 16 and 36.
    float text_x = rect.Min.x + 56.0f;
    if (row.message == nullptr) {
      const bool closed = std::find(collapsed.begin(), collapsed.end(), row.database) != collapsed.end();
      const ImVec2 c{rect.Min.x + 8.0f, rect.Min.y + 10.0f};
      const ImU32 grey = wf::rgb(0x696969);
      if (closed) {
        area.painter().AddTriangleFilled({c.x - 2.0f, c.y - 4.0f}, {c.x + 2.0f, c.y}, {c.x - 2.0f, c.y + 4.0f}, grey);
      } else {
        area.painter().AddTriangleFilled({c.x - 4.0f, c.y - 2.0f}, {c.x + 4.0f, c.y - 2.0f}, {c.x, c.y + 2.0f}, grey);
      }
      row_icon(area, rect.Min.x + 16.0f, rect.Min.y, kDatabaseIcon);
      text_x = rect.Min.x + 36.0f;
    } else {
      row_icon(area, rect.Min.x + 36.0f, rect.Min.y, kMessageIcon);
    }
    const std::string_view text = row.message == nullptr ? row.database : std::string_view(row.message->label);
    wf::paint_text_aligned(area, {{text_x, rect.Min.y}, rect.Max}, text, font, wf::rgb(0x000000),
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    if (!response.clicked) continue;
    // The press, not the release, decides: a drag onto the name still toggles.
    const float press_x = ImGui::GetIO().MouseClickedPos[0].x;
    // A press on the expander part of a database row folds or unfolds it and leaves the selection
    // alone. Further right the row is selected, but a database is not reported as picked.
    if (row.message == nullptr && press_x - rect.Min.x < kExpanderReach) {
      toggle = std::string(row.database);
      continue;
    }
    new_selected_key = key;
    if (row.message != nullptr) picked = row;
  }
}

// Builds a cache for this one call, so the list is copied and lowered each frame; the message
// comes back by value and outlives it.
std::optional<LibraryMessage> library_panel(gui::DrawArea& area, const ImRect& rect, std::optional<ImU32> accent,
                                            std::string_view name, std::string& search,
                                            std::span<const LibraryMessage> messages) {
  LibraryCache library = library_cache_of(messages);
  return library_panel(area, rect, accent, name, search, library);
}

std::optional<LibraryMessage> kept_library_panel(gui::DrawArea& area, const ImRect& rect, std::optional<ImU32> accent,
                                                 std::string_view name, std::string& search,
                                                 std::span<const LibraryMessage> messages) {
  // Uses the kept cache, and so its ready rows, only when `messages` is the very list that cache
  // holds, judged by address and length. Another list takes the path that copies it.
  const std::shared_ptr<LibraryCache> kept = library_cache(area.context(), name);
  const bool own = kept->messages.data() == messages.data() && kept->messages.size() == messages.size();
  return own ? library_panel(area, rect, accent, name, search, *kept)
             : library_panel(area, rect, accent, name, search, messages);
}

// Reads the kept selection and collapsed names, draws with them, then applies this frame's click
// and stores both again. A fold or a new selection thus shows from the next frame on.
std::optional<LibraryMessage> library_panel(gui::DrawArea& area, const ImRect& rect, std::optional<ImU32> accent,
                                            std::string_view name, std::string& search, LibraryCache& library) {
  gui::GuiContext& context = area.context();
  gui::DrawArea panel = area.child(rect, area.make_id("haldora-bus-lib", salted_id("panel", name)));
  panel.painter().AddRectFilled(rect.Min, rect.Max, wf::rgb(0xFFFFFF));

  // The tool strip: import and remove belong to the database library pane,
  // so they only show here, greyed.
  const ImRect strip{rect.Min, {rect.Min.x + 58.0f, rect.Min.y + kStripHeight}};
  {
    gui::DrawArea tools = panel.child(strip, panel.make_id("lib-tools"));
    tools.disable();
    wf::paint_icon(tools, ImRect({strip.Min.x + 3.0f, strip.Min.y + 3.0f}, {strip.Min.x + 27.0f, strip.Min.y + 27.0f}),
                   "FenwyrApps.Forms.FormDbcLibrary/btnImportDBC.Image");
    wf::paint_icon(tools, ImRect({strip.Min.x + 30.0f, strip.Min.y + 3.0f}, {strip.Min.x + 54.0f, strip.Min.y + 27.0f}),
                   "FenwyrApps.Forms.FormDbcLibrary/btnDelete.Image");
    wf::stroke_rect(tools, strip, wf::rgb(0xDCDCDC), 0.0f);
  }
  // The find box: the search applies as the text changes; its button only shows.
  const float find_x = strip.Max.x + 4.0f;
  wf::TextBoxStyle find_style;
  find_style.text = &search;
  // Edits `search` in place before the rows are made below, so the tree already follows what was
  // typed in this frame.
  wf::text_box(panel, find_style, ImRect{{find_x, rect.Min.y + 5.0f}, {find_x + kFindWidth, rect.Min.y + 26.0f}});
  wf::ButtonStyle find_button;
  find_button.image = "FenwyrApps.Forms.FormDbcLibrary/btnFindText.Image";
  find_button.flat_colours = std::pair{wf::rgb(0xFFFFFF), wf::rgb(0xFFFFFF)};
  const float button_x = find_x + kFindWidth + 3.0f;
  wf::button(panel, find_button, ImRect{{button_x, rect.Min.y + 2.0f}, {button_x + 27.0f, rect.Min.y + 29.0f}});

  const std::uint64_t selected_id = library_selected_id(name);
  const std::uint64_t collapsed_id = library_collapsed_id(name);
  std::string selected = context.memory().read<std::string>(selected_id).value_or(std::string{});
  std::vector<std::string> collapsed =
      context.memory().read<std::vector<std::string>>(collapsed_id).value_or(std::vector<std::string>{});
  const std::span<const LibraryRow> rows = library_rows(library, search, collapsed);

  const ImRect tree{{rect.Min.x, rect.Min.y + kStripHeight}, rect.Max};
  wf::stroke_rect(panel, tree, wf::rgb(0xA0A0A0), 0.0f);
  const ImRect inner{{tree.Min.x + 1.0f, tree.Min.y + 1.0f}, {tree.Max.x - 1.0f, tree.Max.y - 1.0f}};
  std::optional<std::string> toggle;
  std::optional<LibraryRow> picked;
  // ImGui takes a zero or negative child size as a share of the remaining room, so a panel too
  // small for the tree skips the child altogether.
  if (inner.GetWidth() > 0.0f && inner.GetHeight() > 0.0f) {
    const KeepCursor keep;
    const ImGuiID tree_id = panel.make_id("haldora-bus-lib-tree");
    ImGui::SetCursorScreenPos(inner.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
    // EndChild has to follow even when BeginChild returns false, so it stands outside this branch.
    if (ImGui::BeginChild(tree_id, inner.GetSize(), false, ImGuiWindowFlags_NoBackground)) {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      const ImRect view{window->Pos, {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}};
      ImRect clip = window->ClipRect;
      // Rows must stay inside both the scrolling child and whatever part of the panel is visible
      // itself.
      clip.ClipWithFull(panel.clip());
      gui::DrawArea body(context, *window->DrawList, view, clip, panel.enabled(), tree_id);
      body.style() = panel.style();
      const float total = static_cast<float>(rows.size()) * kLibraryRowHeight;
      // Gives the child the height of the whole list, so the scroll range is right although only
      // the rows in view are drawn.
      ImGui::Dummy({1.0f, std::max(total, 1.0f)});
      const float scroll = window->Scroll.y;
      const auto first = static_cast<std::size_t>(std::max(0.0f, scroll / kLibraryRowHeight));
      // The two extra rows cover the ones cut at the top and bottom edges. Scrolled by 2.5 rows in
      // a view 10 rows high, this draws rows 2 to 13, of which 2 to 12 show.
      const auto end = first + static_cast<std::size_t>(window->InnerRect.GetHeight() / kLibraryRowHeight) + 2;
      // This start position already has the scroll offset taken off, so row tops computed from it
      // move with scrolling.
      const ImVec2 origin = window->DC.CursorStartPos;
      // A separate copy takes the new key, so that the rows drawn after the clicked one still
      // compare with the old selection.
      std::string now_selected = selected;
      library_row(body, rows, first, end, origin, window->InnerRect.GetWidth(), selected, collapsed, toggle, picked,
                  now_selected);
      selected = std::move(now_selected);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
  }
  // Applied after drawing, since the rows and their arrows were made from the list as it was. The
  // changed list makes library_rows rebuild in the next frame.
  if (toggle) {
    const auto at = std::find(collapsed.begin(), collapsed.end(), *toggle);
    if (at != collapsed.end()) {
      collapsed.erase(at);
    } else {
      collapsed.push_back(*toggle);
    }
  }
  context.memory().insert(selected_id, std::move(selected));
  context.memory().insert(collapsed_id, std::move(collapsed));
  // The draw list's rectangle already centres its 1-point line on the
  // edge pixels; a further half point would put the accent between two
  // pixels, half-toned in both.
  if (accent) panel.painter().AddRect(rect.Min, rect.Max, *accent, 0.0f, 0, 1.0f);
  if (picked && picked->message != nullptr) return *picked->message;
  return std::nullopt;
}

}  // namespace haldora::bus_editor::widgets
