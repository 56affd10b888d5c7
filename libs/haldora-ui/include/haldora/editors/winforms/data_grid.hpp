#pragma once
// The table widget of the form look: a header row over rows of one height
// that scroll vertically, an optional row header column, a full-row
// selection and grid lines. The caller draws each cell through a callback;
// only the rows in view are laid out and handed to it.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

struct GridStyle {
  std::optional<float> row_header_width;
  ImU32 background = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  ImU32 header_back = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  ImU32 header_fore = IM_COL32(0x00, 0x00, 0x00, 0xFF);
  float header_height = 23.0f;
  float row_height = 22.0f;
  ImU32 cell_back = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  // Odd rows in this colour when the grid alternates its rows.
  std::optional<ImU32> alternating_back;
  ImU32 cell_fore = IM_COL32(0x00, 0x00, 0x00, 0xFF);
  ImU32 selection_back = IM_COL32(0x00, 0x78, 0xD7, 0xFF);
  ImU32 selection_fore = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  ImU32 grid_colour = IM_COL32(0xA0, 0xA0, 0xA0, 0xFF);
  bool cell_borders = true;
  bool outer_border = true;
  bool full_header_separators = false;
};

struct GridColumn {
  std::string_view header_text;
  float width = 100.0f;      // fixed width, or the least width of a fill column
  float fill_weight = 0.0f;  // > 0: shares the free width
  std::uint8_t h_align = 0;  // 0 start, 1 centre, 2 end
  std::uint8_t v_align = 1;
  bool visible = true;  // hidden: no space, no cells, keeps its index
};

struct GridCell {
  std::size_t row = 0;
  std::size_t column = 0;  // index in the full column list
  ImRect rect;
  ImU32 text_colour = 0;
  std::uint8_t h_align = 0;
  std::uint8_t v_align = 1;
  bool selected = false;
};

struct GridResponse {
  std::optional<std::size_t> clicked_row;
  std::optional<std::size_t> double_clicked_row;
  // A secondary click, or a long touch on a touch screen (never a mouse).
  std::optional<std::size_t> secondary_clicked_row;
  std::optional<std::size_t> header_clicked;
  std::size_t first_visible_row = 0;
};

using GridCellFn = std::function<void(gui::DrawArea&, const GridCell&)>;

// The scroll-bar allowance: 17 when the rows are taller than the body.
float grid_scroll_allowance(std::size_t row_count, float row_height, float body_height);

// One width per column for a content `width` wide: hidden columns 0, fixed
// columns their width, fill columns their share of what is left (at least
// their own width).
std::vector<float> grid_column_widths(std::span<const GridColumn> columns, float width, float row_header_width,
                                      float allowance);

// The band of rows drawn for a scroll offset and view height: first and one
// past the last, holding its length when cut at the row count.
struct RowBand {
  std::size_t first = 0;
  std::size_t end = 0;
};
RowBand grid_row_band(std::size_t row_count, float pitch, float view_top, float view_height);

// `id_form` and `id_grid` make the grid's id. The selection is the
// caller's; an index at or past the row count stays but marks nothing.
GridResponse data_grid(gui::DrawArea& area, const ImRect& rect, std::string_view id_form, std::string_view id_grid,
                       std::span<const GridColumn> columns, const GridStyle& style, std::size_t row_count,
                       std::optional<std::size_t>& selection, const GridCellFn& cell);

}  // namespace haldora::editors::winforms
