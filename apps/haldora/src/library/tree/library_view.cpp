/*
 * Draws the library tree through the shared grid and turns mouse input into calls on the tree
 * logic that changes LibraryTreeState. On each call show_tree first settles the state against the
 * entries, then paints, then looks for a drag and only after that for a click. A drag leaves its
 * items in a store held by this process and hands ImGui just a number. current_drag joins the two
 * again, for the preview as for other callers.
 */
#include "library/tree/library_view.hpp"

#include <imgui.h>

#include <array>
#include <cstring>
#include <cmath>

#include "bus_editor/widgets/signal_table.hpp"
#include "haldora/editors/winforms.hpp"
#include "library/labels.hpp"
#include "library/tree/node_row.hpp"

namespace haldora::library::tree {

namespace {

constexpr std::array<grid::GridColumn, 1> kCompact = {{{"Message/Signal", 200.0f, false}}};
constexpr std::array<grid::GridColumn, 10> kDetailed = {{{"Message/Signal", 320.0f, false},
                                                         {"Size", 33.0f, false},
                                                         {"Type", 108.0f, false},
                                                         {"Units/Transmitter", 108.0f, false},
                                                         {"Pos", 30.0f, false},
                                                         {"Length", 48.0f, false},
                                                         {"Order", 58.0f, false},
                                                         {"Value type", 80.0f, false},
                                                         {"Formula", 150.0f, false},
                                                         {"Comment", 200.0f, false}}};

// The payload of the drag running now and its serial: the ImGui payload
// carries only the serial, so a stale or foreign payload finds nothing.
struct DragStore {
  // Raised before each payload is set, so the first drag carries 1.
  std::uint64_t serial = 0;
  // Shared and const: a caller of current_drag keeps its list alive even when a later drag
  // replaces this pointer.
  std::shared_ptr<const std::vector<LibraryDragItem>> items;
};
DragStore& drag_store() {
  static DragStore store;
  return store;
}

// Gives 0 for a message index past the end and for a database that is neither CAN nor LIN.
std::size_t signal_count(const LibraryEntry& entry, std::uint64_t message) {
  if (const auto* can = entry.database.can()) return message < can->Messages.size() ? can->Messages[message].Items.size() : 0;
  if (const auto* lin = entry.database.lin()) return message < lin->Messages.size() ? lin->Messages[message].Items.size() : 0;
  return 0;
}

bool has_children(const LibraryEntry& entry, const NodeKey& key) {
  if (key.signal) return false;
  if (!key.message) return database_can_open(entry);
  return signal_count(entry, *key.message) != 0;
}

}  // namespace

// The spans point at constants that live as long as the program. Auto would get the compact set
// here, so it has to go through columns_for first.
std::span<const grid::GridColumn> tree_columns(TreeColumnsMode resolved) {
  if (resolved == TreeColumnsMode::Detailed) return kDetailed;
  return kCompact;
}

grid::GridRow draw_row(std::span<const NodeKey> rows, std::uint64_t index, std::span<const LibraryEntry> entries,
                       std::size_t column_count, const LibraryTreeState& state, bool filtered) {
  grid::GridRow row;
  if (index >= rows.size() || rows[index].database >= entries.size()) return row;
  // A filter shows every match: the rows under it are drawn open.
  LibraryNodeRow node =
      node_row(rows, index, entries, column_count, state.expanded, state.selected, state.flagged_paths, filtered);
  // Gives the row exactly one cell per column, whatever number node_row filled.
  node.cells.resize(column_count);
  for (auto& text : node.cells) row.cells.push_back({grid::CellKind::Text, false, {}, std::move(text)});
  row.indent_level = node.level;
  if (node.can_open) row.expander = node.open ? grid::Expander::Expanded : grid::Expander::Collapsed;
  if (!node.icon.empty()) row.picture = std::move(node.icon);
  row.selected = node.selected;
  return row;
}

// True only when a click went to the selection, on a row or on the empty part; starting a drag or
// toggling an expander gives false. side_panel_body closes on true.
bool show_tree(LibraryTreeState& state, gui::GuiContext& ui, std::uint64_t grid_id,
               std::span<const LibraryEntry> entries, TreeColumnsMode columns) {
  // Must run before the rows are taken: keys hold entry indexes, so after a changed list an old
  // expanded key could open a different database.
  reset_on_changed_paths(state, entries);
  // Refers to the rows inside the state's cache. A toggle below changes only the expanded set, so
  // these rows and `key` stay valid until the next call rebuilds them.
  const std::vector<NodeKey>& rows = cached_rows(state, entries);
  const auto layout = tree_columns(columns_for(columns, ImGui::GetContentRegionAvail().x));
  grid::GridLook look;
  look.tree = true;
  const bool filtered = state.filter.has_value();
  const grid::GridOutput out =
      grid::draw_grid(ui, grid_id, look, layout, layout.size(), rows.size(), false, [&](std::uint64_t index) {
        return draw_row(rows, index, entries, layout.size(), state, filtered);
      });

  const ImGuiIO& io = ImGui::GetIO();
  const auto row_at = [&out](ImVec2 at) -> const grid::PaintedRow* {
    for (const auto& painted : out.painted) {
      if (painted.rect.Contains(at)) return &painted;
    }
    return nullptr;
  };
  // A drag from a row: the payload goes to the store, its serial to ImGui.
  if (out.contains_pointer && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !ImGui::GetDragDropPayload()) {
    // Looks up where the button was pressed, since the pointer may have reached another row by the
    // time ImGui counts the movement as a drag.
    if (const auto* from = row_at(io.MouseClickedPos[0]); from != nullptr && from->index < rows.size()) {
      auto items = start_drag(state, entries, rows[from->index]);
      if (!items.empty()) begin_library_drag(std::move(items));
      return false;
    }
  }
  if (!out.clicked) return false;
  const grid::PaintedRow* hit = out.pointed_row ? row_at(io.MousePos) : nullptr;
  if (hit == nullptr || hit->index >= rows.size()) {
    click_empty(state);
    return true;
  }
  const NodeKey& key = rows[hit->index];
  // The expander's box as the grid draws it, 2 points larger on each side.
  const auto cell = grid::tree_cell_layout(true, key.signal ? 2u : key.message ? 1u : 0u, true, false);
  const float expander_left = hit->rect.Min.x + *cell.expander - 2.0f;
  // Tested before the row click, so that opening a node leaves selection and anchor alone. On a
  // row without children the same spot selects the row.
  if (io.MousePos.x >= expander_left && io.MousePos.x < expander_left + grid::kExpanderSide + 4.0f &&
      has_children(entries[key.database], key)) {
    toggle_expanded(state, key);
    return false;
  }
  click_row(state, rows, hit->index, io.KeyCtrl || io.KeySuper, io.KeyShift);
  return true;
}

void side_panel_body(bool& open, const std::function<void()>& header, LibraryTreeState& state, gui::GuiContext& ui,
                     std::uint64_t grid_id, std::span<const LibraryEntry> entries) {
  if (header) header();
  // Detailed is passed as it is, so the panel's width plays no part in the choice of columns.
  if (show_tree(state, ui, grid_id, entries, TreeColumnsMode::Detailed)) open = false;
}

void begin_library_drag(std::vector<LibraryDragItem> items) {
  // SourceExtern starts the drag without an ImGui item, as the rows are found by their painted
  // rectangles. When ImGui refuses, the store keeps its former items and serial.
  if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern | ImGuiDragDropFlags_SourceNoPreviewTooltip)) return;
  DragStore& store = drag_store();
  store.items = std::make_shared<const std::vector<LibraryDragItem>>(std::move(items));
  ++store.serial;
  ImGui::SetDragDropPayload(kLibraryDragPayload, &store.serial, sizeof store.serial);
  ImGui::EndDragDropSource();
}

std::shared_ptr<const std::vector<LibraryDragItem>> current_drag() {
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  // The size is checked before the copy below, which reads exactly eight bytes.
  if (payload == nullptr || !payload->IsDataType(kLibraryDragPayload) || payload->DataSize != sizeof(std::uint64_t)) {
    return nullptr;
  }
  std::uint64_t serial = 0;
  std::memcpy(&serial, payload->Data, sizeof serial);
  const DragStore& store = drag_store();
  return serial == store.serial ? store.items : nullptr;
}

void draw_drag_preview(gui::GuiContext& ui, std::span<const LibraryEntry> entries) {
  const auto items = current_drag();
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  // Also ends here during a drag of another type, for which current_drag gives null; past this
  // line items->front() exists.
  if (!items || items->empty() || !ImGui::IsMousePosValid(&pointer)) return;
  const std::string label = drag_label(*items, entries);
  ImDrawList& painter = *ImGui::GetForegroundDrawList();
  const ImVec2 text = ImGui::CalcTextSize(label.c_str());
  const float icon = 16.0f;
  const ImVec2 min{pointer.x + 14.0f, pointer.y + 10.0f};
  // With the pointer at (100, 50) and a text of 60 by 13, the box runs from (114, 60) to (202,
  // 80): 4 + 16 + 4 + 60 + 4 wide and 2 + 16 + 2 high. The icon starts at x 118 and the text at
  // 138.
  const ImVec2 max{min.x + 4.0f + icon + 4.0f + text.x + 4.0f, min.y + 2.0f + std::max(icon, text.y) + 2.0f};
  painter.AddRectFilled(min, max, IM_COL32(0xEB, 0xEB, 0xEB, 235));
  painter.AddRect(min, max, IM_COL32(0x1D, 0xA0, 0x99, 255));
  const float top = min.y + 2.0f;
  editors::winforms::paint_icon(ui, ImRect({min.x + 4.0f, top}, {min.x + 4.0f + icon, top + icon}),
                                drag_icon(items->front()));
  painter.AddText({min.x + 4.0f + icon + 4.0f, top}, IM_COL32_BLACK, label.c_str());
}

}  // namespace haldora::library::tree
