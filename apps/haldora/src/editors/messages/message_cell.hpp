#pragma once
// The cell editor the periodic and event message grids share: one cell of
// one row, drawn by the rule of its column, every accepted edit written
// into the row at once.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string_view>

#include "editors/messages/rows.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::messages {

using winforms::GridCell;

// What a column edits, by its stored-form name.
enum class CellRule : std::uint8_t {
  None,  // an empty cell
  TxIdentifier,
  RxIdentifier,
  Type,
  Brs,
  Length,
  Data,
  Period,
  Delay,
  Timeout,
  Attempts,
  Can0,
  Can1,
  Can2,
  Can3,
  LogTx,
  Linked,
  Name,
  ResponseText,
};

// The rule of a column name, matched whole with ASCII letters lower-cased;
// None for a name no rule knows.
CellRule column_rule(std::string_view column_name);

// The rule a cell is drawn by for this row: None where the grid leaves the
// cell empty (no period or bus choice on a row linked to the one above, the
// periodic grid's `colDelay` only on such rows, the link picture only on
// them).
CellRule cell_rule(std::string_view column_name, const OutputMessage& row, bool event_grid);

// Paints `text` in the 8.25-point form font inside the cell narrowed by 3
// pixels left and right, in the cell's colour and alignment.
void draw_cell_text(gui::DrawArea& area, const GridCell& cell, std::string_view text);

// The picture at its own pixel size centred in `rect` when its bytes are a
// PNG, else filling `rect`.
void draw_cell_icon(gui::DrawArea& area, const ImRect& rect, std::string_view picture_name);

// The width a type cell needs so that its drop-down face shows the widest
// offered type whole, in the language shown.
float type_cell_width(gui::DrawArea& area);

// Draws one cell in a child area whose identity comes from the cell's row
// and column numbers. True when the row changed in this frame.
bool message_cell(gui::DrawArea& area, const GridCell& cell, std::string_view column_name, OutputMessage& row,
                  bool data_editable, bool event_grid);

}  // namespace haldora::editors::messages
