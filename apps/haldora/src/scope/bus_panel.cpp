/*
 * Draws the library tree and the bus table side by side and turns what the user does there into
 * edits of the BusDatabaseMap. On each frame the map is flattened into a list of visible rows, the
 * grid asks for them by index, and its report of clicks, toggles and drops is then applied to the
 * map. Rows name buses, databases, messages and signals by position, so indices are checked before
 * use. Row rectangles are stored after drawing and serve as drop zones on the next frame. A true
 * result travels up through the calls to tell the caller that the assignment changed.
 */
#include "scope/bus_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "bus_editor/widgets/signal_table.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "library/labels.hpp"
#include "library/tree/library_view.hpp"
#include "scope/bus_common.hpp"

namespace haldora::scope {

namespace wf = editors::winforms;

namespace {

constexpr float kMinPanelWidth = 96.0f;
constexpr float kSplitterWidth = 4.0f;
constexpr float kHeaderStripHeight = 31.0f;

// Derives one id per purpose from a single base id: the purpose is multiplied by an odd constant
// and folded in, then shifts and a multiplication spread the bits, which matters because some
// results are cut down to a 32-bit ImGuiID. side_panel uses purposes 1 to 4 for the stored width,
// the left child, the tree and the table child; a further one needs a number of its own, or two
// widgets would share state.
std::uint64_t mix(std::uint64_t id, std::uint64_t purpose) {
  std::uint64_t x = id ^ (purpose * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  return x ^ (x >> 29);
}

}  // namespace

bool side_panel(logs::BusDatabaseMap& map, gui::DrawArea& area, std::span<const library::LibraryEntry> library,
                const LibraryHeader& header) {
  gui::GuiContext& ui = area.context();
  const std::uint64_t panel_id = area.make_id("bus-config-panel");
  const std::uint64_t width_id = mix(panel_id, 1);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // A width stored on an earlier frame wins. Without one the panel takes 49% of the space but at
  // least 260: with 1000 available it starts at 490, with 400 at 260, since 196 is too little.
  float width = ui.memory().read<float>(width_id).value_or(std::max(0.49f * avail.x, 260.0f));
  width = std::max(width, kMinPanelWidth);

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The children take no padding; what they hold (the table's context menu
  // among it) keeps the program's style.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  const bool side_open = ImGui::BeginChild(static_cast<ImGuiID>(mix(panel_id, 2)), {width, avail.y}, false,
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (side_open) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
    gui::DrawArea side = gui::DrawArea::current(ui);
    if (header) header(side, map);
    // A true result takes the Delete key away from the bus table, which acts on it only while
    // bus_table_active is set. Clicking a table row sets the flag again.
    if (library::tree::show_tree(map.library_tree, ui, mix(panel_id, 3), library,
                                 library::tree::TreeColumnsMode::Detailed)) {
      map.bus_table_active = false;
    }
    ImGui::PopStyleVar();
  }
  // ImGui wants EndChild whatever BeginChild returned, so it stands outside the test.
  ImGui::EndChild();

  // The splitter between the side panel and the table.
  ImGui::SetCursorScreenPos({origin.x + width, origin.y});
  // ImGui asserts on an invisible button with a zero side, hence the minimum height of 1.
  ImGui::InvisibleButton("##bus-config-splitter", {kSplitterWidth, std::max(avail.y, 1.0f)});
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // The side panel has already been drawn at the old width, so while dragging the table moves on
  // this frame and the side panel follows on the next one, which reads the width stored below.
  if (ImGui::IsItemActive()) width = std::max(kMinPanelWidth, width + ImGui::GetIO().MouseDelta.x);
  ui.memory().insert<float>(width_id, width);

  bool changed = false;
  ImGui::SetCursorScreenPos({origin.x + width + kSplitterWidth, origin.y});
  // Kept at 1 or more because ImGui reads a child width of 0 as all remaining space and a negative
  // one as a distance from the right edge.
  const float rest = std::max(avail.x - width - kSplitterWidth, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  const bool table_open = ImGui::BeginChild(static_cast<ImGuiID>(mix(panel_id, 4)), {rest, avail.y}, false,
                                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (table_open) changed = bus_config::show_bus_table(ui, map, library, panel_id);
  ImGui::EndChild();
  library::tree::draw_drag_preview(ui, library);
  return changed;
}

void library_header(gui::DrawArea& area, logs::BusDatabaseMap& map) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImRect strip(at, {at.x + width, at.y + kHeaderStripHeight});
  ImDrawList& painter = area.painter();
  painter.AddRectFilled(strip.Min, strip.Max, wf::rgb(0xFFFFFF));
  painter.AddLine({strip.Min.x, strip.Max.y - 1.0f}, {strip.Max.x, strip.Max.y - 1.0f}, wf::rgb(0xE6E6E6));

  const ImRect inner({strip.Min.x + 3.0f, strip.Min.y}, {strip.Max.x - 3.0f, strip.Max.y});
  gui::DrawArea box = area.child(inner, area.make_id("library-header"));
  box.style().item_spacing = {1.0f, 1.0f};
  wf::strip_fit::icons_only(box, strip);
  // Centres a height of 28 in the 31-point strip, which leaves 1.5 points above it.
  box.set_cursor({inner.Min.x, inner.Min.y + (kHeaderStripHeight - 28.0f) * 0.5f});
  // The filter goes through the box's state and is written back once the box has run. side_panel
  // calls the header before show_tree, so the tree is handed the edited filter on the same frame.
  wf::FindBoxState find{map.library_tree.filter_text, map.library_tree.filter};
  wf::find_box(find, box);
  map.library_tree.filter_text = std::move(find.find_text);
  map.library_tree.filter = std::move(find.active_filter);
  wf::strip_fit::measure(area.context(), strip.Min.x, strip.Min.y, box.cursor().x - 1.0f, 0.0f);

  // Painting the strip did not move the layout cursor. It is set to the strip's lower edge and an
  // empty item records the width, so that whatever comes next, in side_panel the tree, starts
  // below the strip.
  ImGui::SetCursorScreenPos({strip.Min.x, strip.Max.y});
  ImGui::Dummy({width, 0.0f});
}

}  // namespace haldora::scope

namespace haldora::scope::bus_config {

namespace wf = editors::winforms;

namespace {

constexpr grid::CellColour kMissing{0xC8, 0x1E, 0x1E, 0xFF};
constexpr std::size_t kSignalSearchLimit = 64'000;
const std::string kDatabaseIcon = std::string(bus_editor::widgets::kRowIconPrefix) + "00";
const std::string kMessageIcon = std::string(bus_editor::widgets::kRowIconPrefix) + "01";
const std::string kSignalIcon = std::string(bus_editor::widgets::kRowIconPrefix) + "02";

grid::GridCell text_cell(std::string text) { return {grid::CellKind::Text, false, {}, std::move(text)}; }

// Prints the value as stored, without padding and with the mark for extended kinds left in: an
// extended CAN identifier 0x18FEF100 has bit 31 set and reads 0x98FEF100.
std::string hex_identifier(std::uint32_t identifier) { return fmt::format("0x{:X}", identifier); }

// The first signal of message `message` named `name`, among its first
// 64,000 signals.
std::optional<std::size_t> find_signal(const LibraryEntry& database, std::size_t message, const std::string& name) {
  // A generic lambda lets CAN and LIN messages share one search, as it needs only Items whose
  // elements have a Name. A name that is not found makes bus_row show the bare name stored in the
  // map.
  const auto search = [&](const auto& items) -> std::optional<std::size_t> {
    const std::size_t n = std::min(items.size(), kSignalSearchLimit);
    for (std::size_t s = 0; s < n; ++s) {
      if (items[s].Name == name) return s;
    }
    return std::nullopt;
  };
  if (const auto* can = database.database.can(); can != nullptr && message < can->Messages.size()) {
    return search(can->Messages[message].Items);
  }
  if (const auto* lin = database.database.lin(); lin != nullptr && message < lin->Messages.size()) {
    return search(lin->Messages[message].Items);
  }
  return std::nullopt;
}

// The library tree's row of a node of a library database.
void library_row(grid::GridRow& row, const LibraryEntry& database, std::size_t position,
                 std::optional<std::size_t> message, std::optional<std::size_t> signal) {
  auto cells = bus_editor::widgets::signal_table(database, library::tree::NodeKey{position, message, signal});
  row.picture = std::move(cells.icon);
  for (auto& text : cells.cells) row.cells.push_back(text_cell(std::move(text)));
}

bool same_node(const BusTreeNode& a, const BusTreeNode& b) { return a == b; }

// A selected bus row gives none, which greys out Delete in the context menu and keeps the Delete
// key from acting. "Add database" reads selected_node itself and so still works on a bus row.
std::optional<BusTreeNode> menu_node_of(const BusDatabaseMap& map) {
  if (map.selected_node && map.selected_node->database) return map.selected_node;
  return std::nullopt;
}

}  // namespace

// The library tree's detailed columns: the table shows the same fields.
std::span<const grid::GridColumn> bus_table_columns() {
  return library::tree::tree_columns(library::tree::TreeColumnsMode::Detailed);
}

grid::GridLook bus_table_look() {
  grid::GridLook look;
  look.vertical_lines.reset();
  look.horizontal_lines.reset();
  look.header_fill = wf::rgb(0xF0F0F0);
  look.header_text_size = 11.0f;
  look.header_height = 20.0f;
  look.row_height = 20.0f;
  look.cell_text_size = 11.0f;
  look.selected_fill = wf::rgb(0xAFEEEE);
  look.selected_text = wf::rgb(0x000000);
  look.tree = true;
  return look;
}

// Accepts both kinds of separator on every platform and ignores trailing ones: "C:\dbc\body.dbc"
// gives "body.dbc" and "a/b/" gives "b". A path of separators alone, such as "/", leaves nothing
// after trimming and is returned whole.
std::string database_file_name(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  const std::size_t cut = rest.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  return std::string(name.empty() ? path : name);
}

// Walks the map depth first and leaves out everything under a collapsed row. With the default
// expansion, a bus with one database and two taken messages gives four rows; signal rows join once
// their message is toggled. The rows are positions, not references, so the list describes the map
// only as it stood when built.
std::vector<BusTreeNode> table_rows(const BusDatabaseMap& map) {
  std::vector<BusTreeNode> rows;
  for (std::size_t b = 0; b < map.entries.size(); ++b) {
    const BusTreeNode bus{b, {}, {}, {}};
    rows.push_back(bus);
    if (!is_expanded(map, bus)) continue;
    const auto& databases = map.entries[b].databases;
    for (std::size_t d = 0; d < databases.size(); ++d) {
      const BusTreeNode database{b, d, {}, {}};
      rows.push_back(database);
      if (!is_expanded(map, database)) continue;
      const auto& messages = databases[d].messages;
      for (std::size_t m = 0; m < messages.size(); ++m) {
        const BusTreeNode message{b, d, m, {}};
        rows.push_back(message);
        if (!is_expanded(map, message)) continue;
        for (std::size_t s = 0; s < messages[m].signal_names.size(); ++s) rows.push_back({b, d, m, s});
      }
    }
  }
  return rows;
}

// Every row below a bus counts as that bus, so a drop may land on a message row as well. The zones
// date from an earlier frame, which is why the bus position is checked against the current entries
// before it is used.
std::optional<std::size_t> drop_target(const BusDatabaseMap& map, std::span<const LibraryEntry> library,
                                       std::optional<ImVec2> pointer, std::span<const LibraryPick> payload) {
  if (!pointer || payload.empty()) return std::nullopt;
  for (const BusDropZone& zone : map.drop_zones) {
    const auto& r = zone.rect;
    // All four edges are inclusive, so a point on the border shared by two rows lies in both, and
    // the one painted first decides.
    const bool inside = pointer->x >= r[0] && pointer->y >= r[1] && pointer->x <= r[2] && pointer->y <= r[3];
    if (!inside) continue;
    // Only the first zone under the pointer counts.
    if (zone.node.bus < map.entries.size() && picks_fit(map.entries[zone.node.bus], payload, library)) {
      return zone.node.bus;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

grid::GridRow bus_row(std::span<const BusTreeNode> rows, const BusDatabaseMap& map,
                      std::span<const LibraryEntry> library, std::optional<std::size_t> drop_target,
                      std::uint64_t index) {
  grid::GridRow row;
  // A position that no longer matches the map yields an empty row, here and in the checks on
  // database, message and signal below.
  if (index >= rows.size() || rows[index].bus >= map.entries.size()) return row;
  const BusTreeNode& node = rows[index];
  const BusEntry& bus = map.entries[node.bus];
  bool has_children = false;

  if (!node.database) {
    row.cells.push_back(text_cell(fmt::format("{} {}", bus.is_lin ? "LIN" : "CAN", bus.bus_number)));
    row.picture = bus.is_lin ? kLinBusIcon : kCanBusIcon;
    row.indent_level = 0;
    has_children = !bus.databases.empty();
    // Only the bus row lights up, even when the pointer is on one of its children. An empty target
    // equals no bus.
    row.highlighted = drop_target == node.bus;
  } else {
    if (*node.database >= bus.databases.size()) return row;
    const AssignedDatabase& database = bus.databases[*node.database];
    const TakenMessage* message = nullptr;
    if (node.message) {
      if (*node.message >= database.messages.size()) return row;
      message = &database.messages[*node.message];
    }
    const std::string* signal = nullptr;
    if (node.signal) {
      if (message == nullptr || *node.signal >= message->signal_names.size()) return row;
      signal = &message->signal_names[*node.signal];
    }
    row.indent_level = signal != nullptr ? 3u : message != nullptr ? 2u : 1u;
    // The expander follows what the bus takes, not what the library offers: a message with 20
    // signals of which none is taken has no children here.
    has_children = signal != nullptr    ? false
                   : message != nullptr ? !message->signal_names.empty()
                                        : !database.messages.empty();

    const LibraryEntry* found = find_library_database(library, database.path);
    if (found == nullptr) {
      // Rows of a database that left the library stay visible, in red.
      std::string text = signal != nullptr    ? *signal
                         : message != nullptr ? hex_identifier(message->identifier)
                                              : database_file_name(database.path) + std::string(i18n::tr(kNotInLibrary));
      row.cells.push_back({grid::CellKind::ColouredText, false, kMissing, std::move(text)});
      row.picture = kDatabaseIcon;
    } else {
      // find_library_database points into the library span, so the distance from its start is the
      // database's position, which the library's node key needs.
      const auto position = static_cast<std::size_t>(found - library.data());
      if (message == nullptr) {
        library_row(row, *found, position, std::nullopt, std::nullopt);
      } else if (const auto m = find_message(*found, message->identifier); !m) {
        // The database is loaded but has no message with this identifier. The row then shows what
        // the map itself holds, for a signal its name and for a message its identifier, in the
        // normal colour.
        row.cells.push_back(text_cell(signal != nullptr ? *signal : hex_identifier(message->identifier)));
        row.picture = signal != nullptr ? kSignalIcon : kMessageIcon;
      } else if (signal == nullptr) {
        library_row(row, *found, position, *m, std::nullopt);
      } else if (const auto s = find_signal(*found, *m, *signal)) {
        library_row(row, *found, position, *m, *s);
      } else {
        row.cells.push_back(text_cell(*signal));
        row.picture = kSignalIcon;
      }
    }
  }
  if (has_children) row.expander = is_expanded(map, node) ? grid::Expander::Expanded : grid::Expander::Collapsed;
  row.selected = map.selected_node && same_node(*map.selected_node, node);
  return row;
}

std::vector<std::size_t> fitting_databases(const BusEntry& bus, std::span<const LibraryEntry> library) {
  std::vector<std::size_t> fitting;
  for (std::size_t i = 0; i < library.size(); ++i) {
    if (kind_fits(library[i].kind(), bus)) fitting.push_back(i);
  }
  return fitting;
}

bool add_database_menu(BusDatabaseMap& map, std::span<const LibraryEntry> library, std::size_t bus_index) {
  if (bus_index >= map.entries.size()) return false;
  bool changed = false;
  // These are positions in the library, which the menu does not change, so they stay right while a
  // pick alters the map.
  const std::vector<std::size_t> fitting = fitting_databases(map.entries[bus_index], library);
  for (const std::size_t i : fitting) {
    const LibraryEntry& entry = library[i];
    // The whole path is the label, which tells apart files of the same name in different folders.
    const std::string label = entry.path.native();
    if (ImGui::MenuItem(label.c_str())) {
      const std::array<LibraryPick, 1> pick{DragDatabase{entry.path, static_cast<std::uint8_t>(entry.kind())}};
      // The call stands to the left of ||, so it runs even when changed is already true. The other
      // edits in this code keep the same order; swapped round, an earlier change would suppress
      // the next edit.
      changed = add_picks(map.entries, bus_index, pick, library) || changed;
    }
  }
  if (fitting.empty()) ImGui::TextUnformatted(i18n::tr("No databases in Library"));
  return changed;
}

bool bus_table_menu(BusDatabaseMap& map, std::span<const LibraryEntry> library,
                    const std::optional<BusTreeNode>& menu_node) {
  bool changed = false;
  if (ImGui::MenuItem(i18n::tr("Delete"), "Del", false, menu_node.has_value()) && menu_node) {
    changed = remove_node(map, *menu_node);
  }
  // Tested again after Delete, because remove_node clears the selection when it removes something.
  // The bus position is then read only from a selection that still exists, and the submenu is left
  // out for the rest of that frame.
  if (map.selected_node) {
    const std::size_t bus = map.selected_node->bus;
    if (ImGui::BeginMenu(i18n::tr("Add database"))) {
      changed = add_database_menu(map, library, bus) || changed;
      ImGui::EndMenu();
    }
  }
  return changed;
}

bool show_bus_table(gui::GuiContext& ui, BusDatabaseMap& map, std::span<const LibraryEntry> library,
                    std::uint64_t panel_id) {
  // Built once, before drawing. The grid's answers below are indices into this list, so they must
  // be looked up in it and not in a list rebuilt after an edit.
  const std::vector<BusTreeNode> rows = table_rows(map);
  const ImGuiIO& io = ImGui::GetIO();
  const auto payload = library::tree::current_drag();
  std::optional<ImVec2> pointer;
  // ImGui keeps an invalid position when there is no mouse. The pointer then stays empty and
  // drop_target returns none.
  if (ImGui::IsMousePosValid(&io.MousePos)) pointer = io.MousePos;
  const std::span<const LibraryPick> picks =
      payload ? std::span<const LibraryPick>(*payload) : std::span<const LibraryPick>{};
  // From the rows as they were drawn on the last frame.
  const std::optional<std::size_t> target = drop_target(map, library, pointer, picks);

  const grid::GridLook look = bus_table_look();
  const std::uint64_t grid_id = panel_id ^ 0x6275'732d'7461'626cull;
  // Folds the upper half of the 64-bit id into the lower one, so that grids differing only in the
  // upper half still get separate menus. The constant keeps the menu's id apart from the grid's.
  const ImGuiID menu_id = static_cast<ImGuiID>(grid_id ^ (grid_id >> 32)) ^ 0x6d656e75u;
  const grid::GridOutput out = grid::draw_grid(ui, grid_id, look, bus_table_columns(), bus_table_columns().size(), rows.size(), false,
                                               [&](std::uint64_t i) { return bus_row(rows, map, library, target, i); });

  // Only the grid knows where the rows ended up, so the zones are replaced after it has drawn.
  // Rows that were not painted get no zone and cannot be a drop target on the next frame.
  map.drop_zones.clear();
  for (const grid::PaintedRow& painted : out.painted) {
    if (painted.index >= rows.size()) continue;
    map.drop_zones.push_back(
        {rows[painted.index], {painted.rect.Min.x, painted.rect.Min.y, painted.rect.Max.x, painted.rect.Max.y}});
  }

  if (payload && out.contains_pointer) {
    ImGui::SetMouseCursor(target ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_NotAllowed);
  }

  bool changed = false;
  // A drop: the payload is taken from the toolkit, which ends the drag.
  if (out.released_over_grid && out.pointed_row && *out.pointed_row < rows.size() && payload) {
    ImGui::ClearDragDrop();
    // The drop goes by the row under the pointer on this frame rather than by `target`, which
    // rests on the previous rectangles. add_picks checks the fit itself, so a list that does not
    // fit leaves the map and the selection unchanged.
    const std::size_t bus = rows[*out.pointed_row].bus;
    if (add_picks(map.entries, bus, *payload, library)) {
      changed = true;
      map.selected_node = BusTreeNode{bus, {}, {}, {}};
    }
  }

  // A click on an expander only folds or unfolds the row; it does not also select it.
  if (out.expander_toggled && *out.expander_toggled < rows.size()) {
    toggle_expanded(map, rows[*out.expander_toggled]);
  } else {
    std::optional<std::uint64_t> picked;
    if (out.clicked_row) {
      picked = out.clicked_row->row;
    } else if (out.secondary_clicked_row) {
      // A right click selects its row too, so the context menu opened below acts on the row under
      // the pointer.
      picked = out.secondary_clicked_row;
    }
    if (picked && *picked < rows.size()) {
      map.selected_node = rows[*picked];
      map.bus_table_active = true;
    }
  }

  // Read after the clicks have been applied; taken earlier, the menu would offer Delete for the
  // previously selected row.
  const std::optional<BusTreeNode> menu_node = menu_node_of(map);
  // The id is passed ready made, so opening and beginning the popup must use the same menu_id.
  // Unlike EndChild, EndPopup is called only when the begin call returned true.
  if (out.contains_pointer && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopupEx(menu_id);
  if (ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
    changed = bus_table_menu(map, library, menu_node) || changed;
    ImGui::EndPopup();
  }

  // Delete only while no widget holds the keyboard and the table was the
  // last thing the user worked in.
  const bool keyboard_free = !io.WantTextInput && !ImGui::IsAnyItemActive();
  // The false argument turns key repeat off, so holding Delete removes one item per press.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false) && keyboard_free && map.bus_table_active &&
      menu_node) {
    changed = remove_node(map, *menu_node) || changed;
  }
  return changed;
}

}  // namespace haldora::scope::bus_config
