/*
 * Paints the internal-channel rows by handing a per-cell callback to the shared grid row drawer.
 * Whether a channel appears in the provided list decides its colour, its status text and whether
 * its box can be ticked. Ticks go straight into the caller's list, which is searched again for
 * each check box drawn, so no tick state is kept here.
 */
#include "editors/storage/look/internal_sources.hpp"

#include <algorithm>
#include <cmath>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::storage::look::snapshots {

std::size_t internal_source_row(gui::DrawArea& area, std::size_t first, std::size_t end,
                                const winforms::GridStyle& style, std::span<const InputGridColumn> columns,
                                std::span<const InputItemRef* const> rows, std::span<const InputItemRef> provided,
                                std::vector<InputItemRef>& ticked, GridRowEvents& events) {
  const inputs::GridRowPaint paint = [&](gui::DrawArea& row_area, std::size_t row, std::size_t column,
                                         const ImRect& cell, bool selected) {
    // A null entry leaves its row blank.
    if (rows[row] == nullptr) return;
    const InputItemRef item = *rows[row];
    const bool ready = std::find(provided.begin(), provided.end(), item) != provided.end();
    const InternalSourceTexts texts = internal_source_texts(item);
    if (column == 0) {
      bool on = std::find(ticked.begin(), ticked.end(), item) != ticked.end();
      gui::DrawArea box = row_area.child(cell, row_area.make_id("internal-source-tick", row));
      if (!ready) box.disable();
      // Centres a 13-pixel box on a whole pixel: a cell from 0 to 40 has its centre at 20, 13.5
      // rounds to 14, and the box spans 14 to 27.
      const float x = std::round(cell.GetCenter().x - 6.5f);
      const gui::Response response = winforms::form_check_box(box, {{x, cell.Min.y}, {x + 13.0f, cell.Max.y}}, on, "");
      if (!ready) winforms::hover_tooltip(response, texts.hint);
      if (response.changed && ready) set_ticked(ticked, item, on);
      return;
    }
    // Selection wins over grey, so a selected row that is not ready still uses the selection's
    // text colour.
    const ImU32 colour = selected ? style.selection_fore : (ready ? style.cell_fore : kGreyText);
    std::string shown;
    switch (column) {
      case 1: shown = internal_channel_name(item).first; break;
      case 2: shown = texts.source; break;
      case 3: shown = texts.units; break;
      case 4: shown = ready ? std::string(i18n::tr("Ready")) : std::string(texts.hint); break;
      default: return;
    }
    inputs::paint_cell_text(row_area, cell, shown, colour, columns[column].h_align);
  };
  return inputs::draw_grid_rows(area, first, end, rows.size(), style, columns, paint, events);
}

}  // namespace haldora::editors::storage::look::snapshots
