/*
 * Fills the snapshot items grid one cell at a time and lays out the stored form that holds it. One
 * run of row numbers covers two lists, so each cell first works out which list and index its row
 * means, then paints the highlight and its content. Signals can have their bus changed in place
 * through the caller's vector; internal channels are read-only text.
 */
#include "editors/storage/look/snapshot_grid.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "editors/storage/input_items.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::storage::look::snapshots {

namespace wf = winforms;

std::string ident_text(std::uint32_t id) { return fmt::format("0x{:X}", id); }

std::string_view bus_text(std::uint8_t bus) {
  static constexpr std::string_view kBuses[] = {"CAN 0", "CAN 1", "CAN 2", "CAN 3"};
  return bus < 4 ? kBuses[bus] : std::string_view{};
}

// Returns a response holding just the cell's rectangle when there is nothing to draw. `hovered` is
// set only by text cells and `changed` only by a bus choice.
gui::Response draw_grid_cell(const SnapshotCellItems& items, gui::DrawArea& area, const wf::GridCell& cell,
                             std::string_view column) {
  gui::Response response;
  response.rect = cell.rect;
  const bool item = column == "ColItem", ident = column == "ColIdent", source = column == "ColSourceCan";
  if (!item && !ident && !source) return response;

  const std::size_t signals = items.signals.size();
  const bool is_signal = cell.row < signals;
  // With 3 signals, row 2 is signal 2 and row 4 is internal channel 1. Signal rows are in range by
  // this test; channel rows need the check that follows.
  const SelectedItem self{static_cast<std::uint8_t>(is_signal ? 0 : 1), is_signal ? cell.row : cell.row - signals};
  if (!is_signal && self.index >= items.channels.size()) return response;
  const bool selected = std::find(items.selection.begin(), items.selection.end(), self) != items.selection.end();
  // Filled before the text or drop-down, which would otherwise be covered.
  if (selected) wf::fill_rect(area, cell.rect, wf::rgb(kSnapshotHighlight), 0.0f);
  const ImU32 colour = selected ? wf::rgb(0xFFFFFF) : cell.text_colour;
  const ImRect inset({cell.rect.Min.x + 3.0f, cell.rect.Min.y}, {cell.rect.Max.x - 3.0f, cell.rect.Max.y});
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const auto text = [&](std::string_view shown) {
    response.hovered = ImGui::IsMouseHoveringRect(cell.rect.Min, cell.rect.Max);
    wf::paint_text_aligned(area, inset, shown, font, colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
    return response;
  };

  if (!is_signal) {
    const auto [name, group] = internal_channel_name(items.channels[self.index]);
    if (item) return text(name);
    // An internal channel has no bus to choose, so its group name stands in the source column.
    if (source) return text(group);
    return response;  // no identifier
  }
  SnapshotSignal& signal = items.signals[self.index];
  if (item) return text(signal.signal.Name);
  if (ident) return text(ident_text(signal.can_id));

  // The source bus: a drop-down per row.
  static constexpr std::string_view kTexts[] = {"CAN 0", "CAN 1", "CAN 2", "CAN 3"};
  const auto entry = [](std::size_t i) { return kTexts[i]; };
  // The list is at least as wide as the cell and grows if the bus names need more room.
  const float list_width = std::max(cell.rect.GetWidth(), wf::combo_natural_width(area, 4, entry));
  // The row number is part of the id, so each row's drop-down keeps its own state.
  const ImGuiID id = wf::chained_id(area, "haldora-combo", {"ColSourceCan", std::to_string(cell.row)});
  // A stored bus above 3 shows an empty box with no entry marked, and stays as it is until one is
  // picked.
  const auto picked = wf::drop_down(
      area, cell.rect, id, wf::combo_look(), bus_text(signal.bus), 4, entry,
      [&](std::size_t i) { return i == signal.bus; }, list_width);
  // `items` is const, but its members are references, so the bus and the flag are written in the
  // caller's data.
  if (picked) {
    signal.bus = static_cast<std::uint8_t>(*picked);
    items.changed = true;
    response.changed = true;
  }
  return response;
}

}  // namespace haldora::editors::storage::look::snapshots

namespace haldora::editors::winforms {

// Builds a plain view at the form's stored size and passes it to the overload below; callers
// needing overrides use that one directly.
GridResponse grid_snapshots(gui::DrawArea& area, const ImRect& form_rect, std::size_t row_count,
                            std::optional<std::size_t>& selection, const designer::DesignerCellFn& cell) {
  const auto [w, h] = common::stored_form_size("FormSnapshots");
  return grid_snapshots(area, designer::form("FormSnapshots", form_rect, {w, h}), row_count, selection, cell);
}

GridResponse grid_snapshots(gui::DrawArea& area, const designer::FormView& view, std::size_t row_count,
                            std::optional<std::size_t>& selection, const designer::DesignerCellFn& cell) {
  return designer::designer_grid(area, view, "gridSnapshots", row_count, selection, cell);
}

}  // namespace haldora::editors::winforms
