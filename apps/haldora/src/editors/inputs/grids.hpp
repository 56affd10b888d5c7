#pragma once
// The analog and digital input grids: one row per input, drawn only for the
// rows in view, each row one click target whose events go to the form.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::editors::inputs {

// The project's records under the names the input editors use.
using haldora_model::buses::AnalogInput;
using haldora_model::buses::DigitalInput;
using haldora_model::buses::InputSettings;
using AnalogChannelRow = AnalogInput;
using DigitalChannelRow = DigitalInput;

// The row events a form owns; the row drawing only sets them.
struct GridRowEvents {
  std::optional<std::size_t> selected;
  std::optional<std::size_t> clicked;
  std::optional<std::size_t> context_clicked;
  std::optional<std::size_t> double_clicked;
};

struct InputGridColumn {
  float width = 100.0f;
  std::uint8_t h_align = 0;  // 0 start, 1 centre, 2 end
};

// A coefficient as the shortest plain decimal that reads back as the same
// 32-bit float (no exponent: one ten-millionth is "0.0000001").
std::string coefficient_text(float value);

// The size a picture is drawn at in the image column: its own when its
// bytes are a PNG header (at least 24 bytes, signature first), the cell's
// otherwise.
ImVec2 image_cell_size(std::optional<std::span<const std::uint8_t>> bytes, ImVec2 cell);

// Paints one row in the input grids' look (its back colour, the row header
// with the selection triangle, the grid lines) and reads its clicks into the
// events; `paint` draws the content of each column's cell.
using GridCellPaint = std::function<void(gui::DrawArea&, std::size_t column, const ImRect& cell, bool selected)>;
void paint_grid_row(gui::DrawArea& area, std::size_t index, const ImRect& row, bool selected,
                    const winforms::GridStyle& style, std::span<const InputGridColumn> columns,
                    const GridCellPaint& paint, GridRowEvents& events);

// A cell's text in the form font at 8.25 points, inset 3 points left and
// right, vertically centred, aligned as the column says.
void paint_cell_text(gui::DrawArea& area, const ImRect& cell, std::string_view text, ImU32 colour,
                     std::uint8_t h_align);

// Rows [first, end) of `count` at the area's cursor, one under the other,
// the selected row as the events held it when the frame began; the index one
// past the last row drawn.
using GridRowPaint =
    std::function<void(gui::DrawArea&, std::size_t row, std::size_t column, const ImRect& cell, bool selected)>;
std::size_t draw_grid_rows(gui::DrawArea& area, std::size_t first, std::size_t end, std::size_t count,
                           const winforms::GridStyle& style, std::span<const InputGridColumn> columns,
                           const GridRowPaint& paint, GridRowEvents& events);

// The header row of a grid, `height` high at `at`: the row header's corner,
// then each column's translated header text; a width of 0 hides a column.
void grid_header(gui::DrawArea& area, ImVec2 at, float height, const winforms::GridStyle& style,
                 std::span<const winforms::GridColumn> columns, std::span<const float> widths);

// The scroll body of a grid at the area's cursor, `size` large: `rows` draws
// the rows in view, [first, end), at the inner area's cursor.
using GridRowsFn = std::function<std::size_t(gui::DrawArea&, std::size_t first, std::size_t end)>;
void grid_rows_body(gui::DrawArea& area, ImVec2 size, const winforms::GridStyle& style,
                    std::span<const InputGridColumn> columns, std::size_t count, const GridRowsFn& rows);

namespace analog {
// Draws rows [first, end) at the area's cursor, one under the other; the
// index one past the last row drawn.
std::size_t draw_grid_row(gui::DrawArea& area, std::size_t first, std::size_t end,
                          const winforms::GridStyle& style, std::span<const InputGridColumn> columns,
                          std::span<const AnalogInput> rows, std::string_view image_name, GridRowEvents& events);
// The grid's scroll body at the area's cursor, `size` large: only the rows
// in view are drawn.
void grid_body(gui::DrawArea& area, ImVec2 size, const winforms::GridStyle& style,
               std::span<const InputGridColumn> columns, std::span<const AnalogInput> rows, std::string_view image_name,
               GridRowEvents& events);
}  // namespace analog

namespace digital {
std::size_t draw_grid_row(gui::DrawArea& area, std::size_t first, std::size_t end,
                          const winforms::GridStyle& style, std::span<const InputGridColumn> columns,
                          std::span<const DigitalInput> rows, std::string_view image_name, GridRowEvents& events);
void grid_body(gui::DrawArea& area, ImVec2 size, const winforms::GridStyle& style,
               std::span<const InputGridColumn> columns, std::span<const DigitalInput> rows,
               std::string_view image_name, GridRowEvents& events);
}  // namespace digital

}  // namespace haldora::editors::inputs
