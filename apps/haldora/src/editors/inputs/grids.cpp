/*
 * Draws the input grids: a header row, a scrolling body and rows whose first column is a picture.
 * A grid_body hands its rows to grid_rows_body, which asks the list clipper for the visible ranges
 * and calls back for each; draw_grid_row supplies the cell texts, and draw_rows, draw_grid_rows
 * and paint_grid_row carry them down to single cells. GridRowEvents travels the same path and
 * works both ways: its selected row decides the highlight, and clicks are written back into it.
 * Nothing here clears the events, so that is left to the caller.
 */
#include "editors/inputs/grids.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "haldora/editors/bus/speed_text.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::editors::inputs {

namespace wf = winforms;

std::string coefficient_text(float value) { return bus::shortest_decimal(value); }

// The picture keeps its own pixel size; when there are no bytes or no PNG size can be read from
// them, it takes the size of the cell.
ImVec2 image_cell_size(std::optional<std::span<const std::uint8_t>> bytes, ImVec2 cell) {
  if (bytes) {
    if (auto size = wf::png_size(*bytes)) return *size;
  }
  return cell;
}

namespace {

constexpr float kTextInset = 3.0f;

// The text of one cell; none for the image column and cells past the row's
// columns.
using CellText = std::function<std::optional<std::string>(std::size_t row, std::size_t column)>;

// A style without a row header width counts as having none, here and in the painting below, so the
// two agree on where the columns start.
float columns_width(const wf::GridStyle& style, std::span<const InputGridColumn> columns) {
  float width = style.row_header_width.value_or(0.0f);
  for (const auto& c : columns) width += c.width;
  return width;
}

}  // namespace

// Paints from back to front: row fill, row header, cells, then lines. The fill covers the whole
// row, which may be wider than its columns.
void paint_grid_row(gui::DrawArea& area, std::size_t index, const ImRect& row, bool selected,
                    const wf::GridStyle& style, std::span<const InputGridColumn> columns, const GridCellPaint& paint,
                    GridRowEvents& events) {
  ImDrawList& painter = area.painter();
  ImU32 back = style.cell_back;
  // Selection wins over the alternating colour, which goes to odd indices. The index is the row's
  // place in the full list, so the stripes do not jump while scrolling.
  if (selected)
    back = style.selection_back;
  else if (style.alternating_back && index % 2 == 1)
    back = *style.alternating_back;
  painter.AddRectFilled(row.Min, row.Max, back);

  float x = row.Min.x;
  const float header = style.row_header_width.value_or(0.0f);
  if (header > 0.0f) {
    const ImRect cell(row.Min, {row.Min.x + header, row.Max.y});
    painter.AddRectFilled(cell.Min, cell.Max, style.header_back);
    painter.AddLine({cell.Max.x - 0.5f, cell.Min.y}, {cell.Max.x - 0.5f, cell.Max.y}, style.grid_colour);
    // A small arrow pointing right, 4 wide and 8 high, marks the selected row; its centre is
    // rounded to whole pixels to keep the edges sharp.
    if (selected) {
      const float cx = std::round(cell.GetCenter().x);
      const float cy = std::round(cell.GetCenter().y);
      painter.AddTriangleFilled({cx - 2.0f, cy - 4.0f}, {cx + 2.0f, cy}, {cx - 2.0f, cy + 4.0f}, style.header_fore);
    }
    x += header;
  }

  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ImRect cell({x, row.Min.y}, {x + columns[c].width, row.Max.y});
    x += columns[c].width;
    paint(area, c, cell, selected);
    if (style.cell_borders) painter.AddLine({cell.Max.x - 0.5f, cell.Min.y}, {cell.Max.x - 0.5f, cell.Max.y}, style.grid_colour);
  }
  if (style.cell_borders) painter.AddLine({row.Min.x, row.Max.y - 0.5f}, {row.Max.x, row.Max.y - 0.5f}, style.grid_colour);

  // The whole row reacts, row header included. The id is built from the list index, so a row keeps
  // its identity when scrolling moves it.
  const gui::Response response =
      gui::interact(area, row, area.make_id("input-grid-row", index), gui::Sense::Click);
  if (response.clicked) {
    events.selected = index;
    events.clicked = index;
  }
  // A right click also selects, so a context menu opens on the row that is highlighted.
  if (response.secondary_clicked) {
    events.selected = index;
    events.context_clicked = index;
  }
  if (response.double_clicked) events.double_clicked = index;
}

void paint_cell_text(gui::DrawArea& area, const ImRect& cell, std::string_view text, ImU32 colour,
                     std::uint8_t h_align) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImRect inset({cell.Min.x + kTextInset, cell.Min.y}, {cell.Max.x - kTextInset, cell.Max.y});
  // The clip is the full cell, not the inset, so long text may run into the 3 pixel margin but not
  // into the next column.
  const gui::ClipScope clip(area, cell);
  // The column's alignment stays in the low byte and the high byte is set to 1: an h_align of 2
  // gives 258.
  wf::paint_text_aligned(area, inset, text, font, colour, static_cast<std::uint16_t>(h_align | (1u << 8)));
}

// Draws rows first up to, but not including, end and returns the index after the last one drawn.
// With first 5, end 20 and count 8 it draws 5, 6 and 7 and returns 8; an empty range returns
// first.
std::size_t draw_grid_rows(gui::DrawArea& area, std::size_t first, std::size_t end, std::size_t count,
                           const wf::GridStyle& style, std::span<const InputGridColumn> columns,
                           const GridRowPaint& paint, GridRowEvents& events) {
  end = std::min(end, count);
  // Rows reach at least to the right edge of the area, and further when the columns need more, so
  // fill and clicks cover the free space beside narrow columns.
  const float width = std::max(area.rect().Max.x - area.cursor().x, columns_width(style, columns));
  // The selection as the form holds it when this frame began: a click shows
  // on the next frame.
  const std::optional<std::size_t> selected = events.selected;
  std::size_t i = first;
  for (; i < end; ++i) {
    const ImVec2 at = area.cursor();
    const ImRect row(at, {at.x + width, at.y + style.row_height});
    paint_grid_row(area, i, row, selected == i, style, columns,
                   [&](gui::DrawArea& a, std::size_t c, const ImRect& cell, bool sel) { paint(a, i, c, cell, sel); },
                   events);
    // Set from the position taken before painting, so a cell that moves the cursor cannot shift
    // the rows below.
    area.set_cursor({at.x, at.y + style.row_height});
  }
  return std::max(i, first);
}

namespace {

// Adds the picture column and text cells to draw_grid_rows. The lambdas hold references to this
// call's arguments, which is fine because they run only before it returns.
std::size_t draw_rows(gui::DrawArea& area, std::size_t first, std::size_t end, std::size_t count,
                      const wf::GridStyle& style, std::span<const InputGridColumn> columns,
                      std::string_view image_name, const CellText& text, GridRowEvents& events) {
  const GridRowPaint paint = [&](gui::DrawArea& a, std::size_t index, std::size_t c, const ImRect& cell,
                                 bool selected) {
    // Column 0 is the picture, so the text callback is never asked for it. The other columns stay
    // blank when the callback returns nothing.
    if (c == 0) {
      const auto bytes = wf::picture_bytes(a.context(), image_name);
      const ImVec2 size = image_cell_size(bytes, cell.GetSize());
      const ImVec2 centre = cell.GetCenter();
      // Only the top left corner is rounded and the size added afterwards, so the picture is not
      // stretched. A 16 pixel picture in a 21 pixel cell at x 0 starts at 2.5, rounded to 3, and
      // ends at 19.
      const ImRect picture(ImVec2(std::round(centre.x - size.x / 2.0f), std::round(centre.y - size.y / 2.0f)),
                           ImVec2(std::round(centre.x - size.x / 2.0f) + size.x,
                                  std::round(centre.y - size.y / 2.0f) + size.y));
      const gui::ClipScope clip(a, cell);
      wf::paint_icon(a, picture, image_name);
    } else if (auto shown = text(index, c)) {
      paint_cell_text(a, cell, *shown, selected ? style.selection_fore : style.cell_fore, columns[c].h_align);
    }
  };
  return draw_grid_rows(area, first, end, count, style, columns, paint, events);
}

}  // namespace

// The widths run parallel to the columns, so there must be at least as many of them.
void grid_header(gui::DrawArea& area, ImVec2 at, float height, const wf::GridStyle& style,
                 std::span<const wf::GridColumn> columns, std::span<const float> widths) {
  ImDrawList& painter = area.painter();
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  float x = at.x + style.row_header_width.value_or(0.0f);
  // Fills the corner above the row headers; x still equals at.x when the style has none, and the
  // rectangle is then empty.
  painter.AddRectFilled(at, {x, at.y + height}, style.header_back);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // A width of 0 or less hides the column; x does not advance, so the next one closes the gap.
    if (widths[c] <= 0.0f) continue;
    const ImRect cell({x, at.y}, {x + widths[c], at.y + height});
    painter.AddRectFilled(cell.Min, cell.Max, style.header_back);
    const ImRect inset({cell.Min.x + 3.0f, cell.Min.y}, {cell.Max.x - 3.0f, cell.Max.y});
    const gui::ClipScope clip(area, cell);
    wf::paint_text_aligned(area, inset, i18n::tr(columns[c].header_text), font, style.header_fore,
                           wf::alignment(columns[c].h_align, wf::kAlignCentre));
    painter.AddLine({cell.Max.x - 0.5f, cell.Min.y}, {cell.Max.x - 0.5f, cell.Max.y}, style.grid_colour);
    x += widths[c];
  }
  painter.AddLine({at.x, at.y + height - 0.5f}, {x, at.y + height - 0.5f}, style.grid_colour);
}

// Runs the rows in a child window of the given size that scrolls both ways. The callback draws
// only the range it is given, so long lists cost no more than the visible rows.
void grid_rows_body(gui::DrawArea& area, ImVec2 size, const wf::GridStyle& style,
                    std::span<const InputGridColumn> columns, std::size_t count, const GridRowsFn& rows) {
  const float width = std::max(size.x, columns_width(style, columns));
  ImGui::SetCursorScreenPos(area.cursor());
  ImGui::BeginChild(area.make_id("input-grid-body"), size, false, ImGuiWindowFlags_HorizontalScrollbar);
  gui::DrawArea inner = gui::DrawArea::current(area.context());
  // The child gets a draw area of its own, so the disabled state is passed on by hand; without
  // this, rows of a disabled form would still take clicks.
  if (!area.enabled()) inner.disable();
  ImGuiListClipper clipper;
  // The clipper computes positions from this fixed height, so each row must be drawn exactly
  // row_height tall.
  clipper.Begin(static_cast<int>(count), style.row_height);
  while (clipper.Step()) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    inner.set_cursor(at);
    const auto first = static_cast<std::size_t>(clipper.DisplayStart);
    const auto end = static_cast<std::size_t>(clipper.DisplayEnd);
    rows(inner, first, end);
    // Reserves the painted block in ImGui's layout: 10 rows of 18 take 180. The width is the full
    // row width, which is what lets the horizontal scroll bar reach columns outside the view.
    ImGui::Dummy({width, style.row_height * static_cast<float>(end - first)});
  }
  clipper.End();
  // ImGui requires EndChild whatever BeginChild returned, which is why that result is not tested.
  ImGui::EndChild();
  // Moves the outer cursor below the body by its visible height, not by the height of all rows.
  area.set_cursor({area.cursor().x, area.cursor().y + size.y});
}

namespace {

// The row's channel in the language shown ("Channel 3", "通道 3").
std::string channel_text(std::uint8_t channel) { return i18n::trf("Channel {}", static_cast<unsigned>(channel)); }

}  // namespace

namespace analog {

std::size_t draw_grid_row(gui::DrawArea& area, std::size_t first, std::size_t end, const wf::GridStyle& style,
                          std::span<const InputGridColumn> columns, std::span<const AnalogInput> rows,
                          std::string_view image_name, GridRowEvents& events) {
  // The columns must come in this order: picture, channel, rate, coefficient a, coefficient b.
  // Rows are indexed unchecked; draw_grid_rows keeps the index below the row count.
  const CellText text = [&](std::size_t row, std::size_t column) -> std::optional<std::string> {
    const AnalogInput& input = rows[row];
    switch (column) {
      case 1: return channel_text(input.input_number);
      case 2: return std::to_string(input.sampling_rate);
      case 3: return coefficient_text(input.coeff_a);
      // Column 4 lands here, as would any column added after it, so a new one needs its own case.
      default: return coefficient_text(input.coeff_b);
    }
  };
  return draw_rows(area, first, end, rows.size(), style, columns, image_name, text, events);
}

void grid_body(gui::DrawArea& area, ImVec2 size, const wf::GridStyle& style, std::span<const InputGridColumn> columns,
               std::span<const AnalogInput> rows, std::string_view image_name, GridRowEvents& events) {
  // Captures by reference, as grid_rows_body calls it only while this call is running.
  grid_rows_body(area, size, style, columns, rows.size(), [&](gui::DrawArea& inner, std::size_t first, std::size_t end) {
    return draw_grid_row(inner, first, end, style, columns, rows, image_name, events);
  });
}

}  // namespace analog

namespace digital {

std::size_t draw_grid_row(gui::DrawArea& area, std::size_t first, std::size_t end, const wf::GridStyle& style,
                          std::span<const InputGridColumn> columns, std::span<const DigitalInput> rows,
                          std::string_view image_name, GridRowEvents& events) {
  const CellText text = [&](std::size_t row, std::size_t column) -> std::optional<std::string> {
    const DigitalInput& input = rows[row];
    switch (column) {
      case 1: return channel_text(input.input_number);
      case 2: return std::to_string(input.sampling_rate);
      // Digital inputs have no coefficients, so columns after the rate stay empty instead of
      // falling back to a value as in the analog grid.
      default: return std::nullopt;
    }
  };
  return draw_rows(area, first, end, rows.size(), style, columns, image_name, text, events);
}

void grid_body(gui::DrawArea& area, ImVec2 size, const wf::GridStyle& style, std::span<const InputGridColumn> columns,
               std::span<const DigitalInput> rows, std::string_view image_name, GridRowEvents& events) {
  grid_rows_body(area, size, style, columns, rows.size(), [&](gui::DrawArea& inner, std::size_t first, std::size_t end) {
    return draw_grid_row(inner, first, end, style, columns, rows, image_name, events);
  });
}

}  // namespace digital

}  // namespace haldora::editors::inputs
