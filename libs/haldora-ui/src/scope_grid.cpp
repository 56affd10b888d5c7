#include "haldora/scope/look/grid.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <string>

#include <fmt/format.h>

#include "haldora/common/text_fit.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/gui/hover.hpp"
#include "haldora/i18n.hpp"

namespace haldora::scope::look::grid {

using editors::winforms::rgb;

namespace {

// The toolkit strokes 1-point lines and outlines through pixel centres
// itself (it adds half a point), so the last pixel column of a cell whose
// right edge is R is stroked at R − 1, and a rectangle's outline given the
// rectangle lies 0.5 points inside it.
constexpr ImU32 kHeaderLine = rgb(0xABABAB);
constexpr ImU32 kHighlightFill = rgb(0xB4DEDB);
constexpr ImU32 kHighlightFrame = rgb(0x1DA099);
constexpr ImU32 kCheckBox = rgb(0x333333);
constexpr ImU32 kExpander = rgb(0x6D6D6D);
constexpr ImU32 kText = rgb(0x000000);
constexpr float kHeaderTextInset = 4.0f;
constexpr float kCheckSide = 13.0f;
constexpr float kSwatchGap = 4.0f;  // between a text and its swatch

// One identifier per purpose, mixed from the grid's identifier.
std::uint64_t derive(std::uint64_t grid_id, std::uint64_t purpose) {
  std::uint64_t x = grid_id ^ (purpose * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return x;
}

std::uint64_t at_bottom_memory_id(std::uint64_t grid_id) { return derive(grid_id, 3); }
// The row whose drag this press already reported.
std::uint64_t drag_memory_id(std::uint64_t grid_id) { return derive(grid_id, 4); }

ImGuiID item_id(std::uint64_t grid_id, std::string_view purpose, std::uint64_t index) {
  const ImGuiID seed = static_cast<ImGuiID>(grid_id ^ (grid_id >> 32));
  return ImHashData(&index, sizeof index, ImHashData(purpose.data(), purpose.size(), seed));
}

ImFont* cell_font(gui::GuiContext& ui, float text_size) {
  return editors::winforms::imgui_font(
      ui, editors::winforms::form_font(ui, editors::winforms::FormFontFamily::MsSansSerif, 0.75f * text_size));
}

ImFont* monospace_font(gui::GuiContext& ui) {
  ImFont* mono = gui::registered_monospace_font(*ImGui::GetIO().Fonts);
  return mono != nullptr ? mono : cell_font(ui, gui::kMonospacePixels / 0.75f);
}

// Text vertically centred in the band from `top` to `bottom`.
void paint_line(ImDrawList& painter, ImFont* font, float x, float top, float bottom, ImU32 colour,
                std::string_view text) {
  const float size = font->FontSize;
  const float y = std::floor(top + (bottom - top - size) * 0.5f);
  painter.AddText(font, size, {x, y}, colour, text.data(), text.data() + text.size());
}

// A white 13-point box centred in the cell; the tick's two strokes only
// when ticked.
void paint_check_box(ImDrawList& painter, const ImRect& cell, bool ticked) {
  const ImVec2 centre = cell.GetCenter();
  const float left = std::floor(centre.x - kCheckSide * 0.5f);
  const float top = std::floor(centre.y - kCheckSide * 0.5f);
  const ImRect box({left, top}, {left + kCheckSide, top + kCheckSide});
  painter.AddRectFilled(box.Min, box.Max, IM_COL32_WHITE);
  painter.AddRect(box.Min, box.Max, kCheckBox, 0.0f, 0, 1.0f);
  if (!ticked) return;
  const ImVec2 mark[3] = {{box.Min.x + 3.0f, box.Min.y + 6.5f},
                          {box.Min.x + 5.5f, box.Min.y + 9.0f},
                          {box.Min.x + 10.0f, box.Min.y + 3.5f}};
  painter.AddPolyline(mark, 3, kCheckBox, 0, 1.6f);
}

// The 12-point expander box at `x`: a filled triangle pointing down and
// right when expanded, an outlined one pointing right when collapsed.
void paint_expander(ImDrawList& painter, float x, const ImRect& row, Expander state) {
  const ImVec2 c{x + kExpanderSide * 0.5f, row.GetCenter().y};
  if (state == Expander::Expanded) {
    painter.AddTriangleFilled({c.x + 3.0f, c.y - 3.0f}, {c.x + 3.0f, c.y + 3.0f}, {c.x - 3.0f, c.y + 3.0f}, kExpander);
  } else if (state == Expander::Collapsed) {
    painter.AddTriangle({c.x - 2.0f, c.y - 4.0f}, {c.x + 2.5f, c.y}, {c.x - 2.0f, c.y + 4.0f}, kExpander, 1.0f);
  }
}

ImU32 colour_of(CellColour c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// `text` shortened with "…" to end by `right` when drawn at `x` in `font`.
std::string fitted(std::string_view text, ImFont* font, float x, float right) {
  return common::fit_with(text, right - x, [font](std::string_view t) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  });
}

// One cell: `column` is the whole column, texts are clipped 1 point inside
// it on the left and right; `text_x` is where texts start. True when the
// cell shortened its text to fit.
bool paint_cell(gui::GuiContext& ui, ImDrawList& painter, const GridLook& look, const GridCell& cell,
                const ImRect& column, float text_x, ImU32 text_colour) {
  ImFont* font = cell_font(ui, look.cell_text_size);
  // Fitted texts end by the 1-point inset at the cell's right.
  const float right = column.Max.x - 1.0f;
  switch (cell.kind) {
    case CellKind::Text:
      paint_line(painter, font, text_x, column.Min.y, column.Max.y, text_colour, cell.text);
      break;
    case CellKind::FittedText: {
      const std::string shown = fitted(cell.text, font, text_x, right);
      paint_line(painter, font, text_x, column.Min.y, column.Max.y, text_colour, shown);
      return shown != cell.text;
    }
    case CellKind::Monospace:
      paint_line(painter, monospace_font(ui), text_x, column.Min.y, column.Max.y, text_colour, cell.text);
      break;
    case CellKind::FittedMonospace: {
      // The monospace face has no "…": the mark is the form font's, after
      // the monospace text.
      ImFont* mono = monospace_font(ui);
      const auto width_in = [](ImFont* face, std::string_view t) {
        return face->CalcTextSizeA(face->FontSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
      };
      const float mark = width_in(font, common::kEllipsis);
      std::string shown = common::fit_with(cell.text, right - text_x, [&](std::string_view t) {
        return t.ends_with(common::kEllipsis) ? width_in(mono, t.substr(0, t.size() - common::kEllipsis.size())) + mark
                                              : width_in(mono, t);
      });
      if (shown == cell.text) {
        paint_line(painter, mono, text_x, column.Min.y, column.Max.y, text_colour, shown);
        return false;
      }
      shown.resize(shown.size() - common::kEllipsis.size());
      paint_line(painter, mono, text_x, column.Min.y, column.Max.y, text_colour, shown);
      paint_line(painter, font, text_x + width_in(mono, shown), column.Min.y, column.Max.y, text_colour,
                 common::kEllipsis);
      return true;
    }
    case CellKind::ColouredText:
      paint_line(painter, font, text_x, column.Min.y, column.Max.y, colour_of(cell.colour), cell.text);
      break;
    case CellKind::CheckBox:
      paint_check_box(painter, column, cell.checked);
      break;
    case CellKind::ColourBar: {
      // The whole column, past the texts' inset.
      const float centre = column.GetCenter().y;
      painter.PushClipRect(column.Min, column.Max, false);
      painter.AddRectFilled({column.Min.x, centre - 2.0f}, {column.Max.x, centre + 1.0f}, colour_of(cell.colour));
      painter.PopClipRect();
      break;
    }
    case CellKind::UnderlinedText:
      paint_line(painter, font, text_x, column.Min.y, column.Max.y, text_colour, cell.text);
      painter.AddRectFilled({column.Min.x, column.Max.y - 3.0f}, {column.Max.x, column.Max.y - 1.0f},
                            colour_of(cell.colour));
      break;
    case CellKind::TextSwatch: {
      // The swatch keeps its place after the text: a long text gives way.
      const float side = std::max(4.0f, column.GetHeight() - 8.0f);
      const float swatch = side * 1.5f;
      const std::string shown = fitted(cell.text, font, text_x, right - kSwatchGap - swatch);
      paint_line(painter, font, text_x, column.Min.y, column.Max.y, text_colour, shown);
      const float x = text_x + font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, shown.c_str()).x + kSwatchGap;
      const float top = std::floor(column.GetCenter().y - side * 0.5f);
      painter.AddRectFilled({x, top}, {x + swatch, top + side}, colour_of(cell.colour));
      return shown != cell.text;
    }
  }
  return false;
}

Modifiers held_modifiers(const ImGuiIO& io) { return {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper}; }

}  // namespace

std::string cell_hover_text(std::string_view whole, std::string_view row_hover) {
  if (whole.empty() || row_hover.contains(whole)) return std::string(row_hover);
  if (row_hover.empty()) return std::string(whole);
  return fmt::format("{}\n{}", whole, row_hover);
}

TreeCellLayout tree_cell_layout(bool tree, std::uint32_t depth, bool has_expander, bool has_picture) {
  TreeCellLayout layout;
  if (!tree) {
    layout.text = kCellTextInset;
    return layout;
  }
  float x = kTreeInset + kTreeIndent * static_cast<float>(depth);
  if (has_expander) {
    layout.expander = x;
    x += kExpanderStep;
  }
  if (has_picture) {
    layout.picture = x;
    x += kPictureStep;
  }
  layout.text = x;
  return layout;
}

std::uint64_t widths_memory_id(std::uint64_t grid_id) { return derive(grid_id, 1); }
std::uint64_t extra_width_memory_id(std::uint64_t grid_id) { return derive(grid_id, 2); }

std::vector<float> base_widths(const gui::ContextMemory& memory, std::uint64_t grid_id,
                               std::span<const GridColumn> columns) {
  if (auto stored = memory.read<std::vector<float>>(widths_memory_id(grid_id));
      stored && stored->size() == columns.size()) {
    return *stored;
  }
  std::vector<float> widths;
  widths.reserve(columns.size());
  for (const auto& c : columns) widths.push_back(c.width);
  return widths;
}

std::vector<float> painted_widths(std::span<const float> base, std::span<const GridColumn> columns, float avail,
                                  float kept) {
  std::vector<float> painted(base.begin(), base.end());
  const float total = std::accumulate(base.begin(), base.end(), 0.0f);
  for (std::size_t i = 0; i < painted.size() && i < columns.size(); ++i) {
    if (!columns[i].fill) continue;
    const float left_over = std::max(avail, kept) - (total - painted[i]) - 2.0f;
    painted[i] = columns[i].shrinks ? std::max(left_over, kMinColumnWidth) : std::max(painted[i], left_over);
    break;
  }
  return painted;
}

RowRange visible_rows(double top, double bottom, double header_height, double row_height, std::uint64_t row_count) {
  if (row_count == 0 || !(row_height > 0.0)) return {};
  const double first = std::floor((top - header_height) / row_height);
  const double end = std::ceil((bottom - header_height) / row_height);
  const auto clamp = [&](double v) {
    if (!(v > 0.0)) return std::uint64_t{0};
    return v >= static_cast<double>(row_count) ? row_count : static_cast<std::uint64_t>(v);
  };
  RowRange range{clamp(first), clamp(end)};
  range.first = std::min(range.first, range.end);
  return range;
}

void grid_body(gui::GuiContext& ui, const BodyInput& in, GridOutput& out) {
  const GridLook& look = *in.look;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList& painter = *window->DrawList;
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 origin = ImGui::GetCursorScreenPos();  // content top-left, scroll applied
  const ImRect view = window->InnerRect;
  const ImVec2 scroll{window->Scroll.x, window->Scroll.y};
  const float content_right = std::max(origin.x + in.content_size.x, view.Max.x);
  const float header_bottom = view.Min.y + look.header_height;
  const gui::DrawArea area = gui::DrawArea::current(ui);

  // Rows by arithmetic: positions relative to the view top in double, so a
  // trace of millions of rows keeps whole-point row edges.
  const double view_top = scroll.y;
  const double view_bottom = view_top + view.GetHeight();
  const RowRange range = visible_rows(view_top, view_bottom, look.header_height, look.row_height, in.row_count);
  const auto row_top = [&](std::uint64_t index) {
    const double offset = look.header_height + static_cast<double>(index) * look.row_height - view_top;
    return view.Min.y + static_cast<float>(offset);
  };

  // The content (at least the view's height) senses the pointer as a whole.
  const ImVec2 mouse = io.MousePos;
  const bool pointer_known = ImGui::IsMousePosValid(&mouse);
  out.contains_pointer = pointer_known &&
                         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && view.Contains(mouse);
  out.clicked = out.contains_pointer && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  const bool released = io.MouseReleased[0] || io.MouseReleased[1] || io.MouseReleased[2];
  out.released_over_grid = out.contains_pointer && released;

  // A drag is reported once per press.
  const std::uint64_t drag_key = drag_memory_id(in.grid_id);
  if (!io.MouseDown[0]) ui.memory().remove<std::uint64_t>(drag_key);

  // Column left edges, for the clicked cell.
  std::vector<float> lefts;
  lefts.reserve(in.painted.size());
  {
    float x = origin.x;
    for (float width : in.painted) {
      lefts.push_back(x);
      x += width;
    }
  }
  const auto column_at = [&](float x) -> std::optional<std::size_t> {
    for (std::size_t c = 0; c < lefts.size(); ++c) {
      if (x >= lefts[c] && x < lefts[c] + in.painted[c]) return c;
    }
    return std::nullopt;
  };

  // Rows under the sticky header are drawn but cannot be pointed at
  // through it: their items are clipped to the part below the header.
  ImGui::PushClipRect({view.Min.x, header_bottom}, view.Max, true);
  std::string hover_text;
  for (std::uint64_t i = range.first; i < range.end; ++i) {
    const float top = row_top(i);
    const ImRect rect({origin.x, top}, {content_right, top + look.row_height});
    const GridRow row = (*in.rows)(i);
    if (out.contains_pointer && mouse.y >= header_bottom && rect.Contains(mouse)) out.pointed_row = i;
    out.painted.push_back({i, rect});

    if (row.selected) {
      painter.AddRectFilled(rect.Min, rect.Max, look.selected_fill);
    } else if (row.highlighted) {
      painter.AddRectFilled(rect.Min, rect.Max, kHighlightFill);
    }
    if (look.horizontal_lines) {
      painter.AddLine({rect.Min.x, rect.Max.y - 1.0f}, {rect.Max.x, rect.Max.y - 1.0f}, *look.horizontal_lines);
    }
    const ImU32 text_colour = row.selected ? look.selected_text : kText;

    std::optional<ImRect> expander_box;
    // The whole text of the cell under the pointer, where the cell shortened it.
    std::string_view whole;
    constexpr std::size_t kNoColumn = SIZE_MAX;
    const std::size_t pointed_column = out.pointed_row == i ? column_at(mouse.x).value_or(kNoColumn) : kNoColumn;
    for (std::size_t c = 0; c < in.painted.size(); ++c) {
      const ImRect column({lefts[c], rect.Min.y}, {lefts[c] + in.painted[c], rect.Max.y});
      const bool tree_cell = look.tree && c == 0;
      const TreeCellLayout layout = tree_cell_layout(
          tree_cell, row.indent_level, tree_cell && row.expander != Expander::None, tree_cell && row.picture.has_value());
      painter.PushClipRect({column.Min.x + 1.0f, column.Min.y}, {column.Max.x - 1.0f, column.Max.y}, true);
      if (layout.expander) {
        const float x = column.Min.x + *layout.expander;
        const float box_top = std::floor(rect.GetCenter().y - kExpanderSide * 0.5f);
        expander_box = ImRect({x, box_top}, {x + kExpanderSide, box_top + kExpanderSide});
        paint_expander(painter, x, rect, row.expander);
      }
      if (layout.picture) {
        const float x = column.Min.x + *layout.picture;
        const float picture_top = std::floor(rect.GetCenter().y - kPictureSide * 0.5f);
        editors::winforms::paint_icon(ui, ImRect({x, picture_top}, {x + kPictureSide, picture_top + kPictureSide}),
                                      *row.picture);
      }
      if (c < row.cells.size() &&
          paint_cell(ui, painter, look, row.cells[c], column, column.Min.x + layout.text, text_colour) &&
          pointed_column == c) {
        whole = row.cells[c].text;
      }
      painter.PopClipRect();
      if (look.vertical_lines) {
        painter.AddLine({column.Max.x - 1.0f, column.Min.y}, {column.Max.x - 1.0f, column.Max.y},
                        *look.vertical_lines);
      }
    }
    // The outline of a highlighted row over the grid lines, so that its
    // bottom and right sides show; a selected row shows only as selected.
    if (row.highlighted && !row.selected) painter.AddRect(rect.Min, rect.Max, kHighlightFrame, 0.0f, 0, 1.0f);
    if (out.pointed_row == i) {
      const bool row_hover = !row.hover_text.empty() && (!row.hover_cell || pointed_column == *row.hover_cell);
      hover_text = cell_hover_text(whole, row_hover ? std::string_view(row.hover_text) : std::string_view());
    }

    // The expander takes its clicks before the row sees them.
    if (expander_box) {
      ImRect sensed = *expander_box;
      sensed.Expand(2.0f);
      const gui::Response toggle = gui::interact(area, sensed, item_id(in.grid_id, "expander", i), gui::Sense::Click);
      if (toggle.clicked) {
        out.expander_toggled = i;
        continue;
      }
    }
    const gui::Response r = gui::interact(area, rect, item_id(in.grid_id, "row", i), gui::Sense::ClickAndDrag);
    if (r.clicked) {
      out.clicked_row = RowClick{i, held_modifiers(io)};
      if (pointer_known) {
        if (auto column = column_at(mouse.x)) out.clicked_cell = CellClick{i, *column};
      }
    }
    if (r.double_clicked) {
      out.double_clicked_row = i;
      if (look.tree && row.expander != Expander::None) out.expander_toggled = i;
    }
    if (r.secondary_clicked) out.secondary_clicked_row = i;
    if (r.dragged && !ui.memory().read<std::uint64_t>(drag_key)) {
      out.drag_started_row = i;
      ui.memory().insert<std::uint64_t>(drag_key, i);
    }
    if (row.context_menu) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::BeginPopupContextItem("##row-menu")) {
        row.context_menu.draw();
        ImGui::EndPopup();
      }
      ImGui::PopID();
    }
  }
  ImGui::PopClipRect();

  // The header last, at the top of the view, over the rows scrolled under it.
  painter.AddRectFilled({view.Min.x, view.Min.y}, {content_right, header_bottom}, look.header_fill);
  painter.AddLine({view.Min.x, header_bottom - 1.0f}, {content_right, header_bottom - 1.0f}, kHeaderLine);
  ImFont* header_font = cell_font(ui, look.header_text_size);
  for (std::size_t c = 0; c < in.painted.size(); ++c) {
    const float left = lefts[c];
    const float right = left + in.painted[c];
    if (c < in.columns.size() && !in.columns[c].title.empty()) {
      painter.PushClipRect({left, view.Min.y}, {right, header_bottom}, true);
      // A column narrower than its title (one that shrinks) shortens it.
      paint_line(painter, header_font, left + kHeaderTextInset, view.Min.y, header_bottom, kText,
                 fitted(i18n::tr(in.columns[c].title), header_font, left + kHeaderTextInset, right - 1.0f));
      painter.PopClipRect();
    }
    painter.AddLine({right - 1.0f, view.Min.y}, {right - 1.0f, header_bottom}, kHeaderLine);

    // The resize handle on the column's right edge.
    const ImRect handle({right - kResizeHandleWidth * 0.5f, view.Min.y},
                        {right + kResizeHandleWidth * 0.5f, header_bottom});
    const gui::Response drag = gui::interact(area, handle, item_id(in.grid_id, "resize", c), gui::Sense::ClickAndDrag);
    if (drag.hovered || drag.pressed) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (drag.pressed && c < in.base.size()) in.base[c] = std::max(kMinColumnWidth, in.base[c] + io.MouseDelta.x);
  }
  // The band is an area of its own, after its handles so that they keep
  // the pointer.
  ImGui::ItemAdd(ImRect(view.Min, {content_right, header_bottom}), item_id(in.grid_id, "header", 0));

  if (!hover_text.empty()) gui::hover_box(hover_text);
}

GridOutput draw_grid(gui::GuiContext& ui, std::uint64_t grid_id, const GridLook& look,
                     std::span<const GridColumn> columns, std::size_t column_count, std::uint64_t row_count,
                     bool stick_to_bottom, const RowSource& rows) {
  columns = columns.first(std::min(column_count, columns.size()));
  std::vector<float> base = base_widths(ui.memory(), grid_id, columns);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float kept = ui.memory().read<float>(extra_width_memory_id(grid_id)).value_or(0.0f);
  const std::vector<float> painted = painted_widths(base, columns, avail.x, kept);
  const float painted_total = std::accumulate(painted.begin(), painted.end(), 0.0f);
  const ImVec2 content{std::max(avail.x, painted_total),
                       look.header_height + look.row_height * static_cast<float>(row_count)};

  GridOutput out;
  // Sticking to the bottom holds while the view was at the bottom last frame
  // (and from the start), so scrolling up lets the user read older rows.
  const std::uint64_t bottom_id = at_bottom_memory_id(grid_id);
  if (stick_to_bottom && ui.memory().read<bool>(bottom_id).value_or(true)) {
    // The toolkit clamps the target to the bottom; it floors through an int,
    // so the target stays within the content rather than at infinity.
    ImGui::SetNextWindowScroll({-1.0f, content.y});
  }
  ImGui::SetNextWindowContentSize(content);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  const ImVec2 size{std::max(avail.x, 64.0f), std::max(avail.y, 64.0f)};
  ImGui::PushID(static_cast<int>(grid_id ^ (grid_id >> 32)));
  const bool open = ImGui::BeginChild("##grid", size, false, ImGuiWindowFlags_HorizontalScrollbar);
  ImGui::PopStyleVar();
  if (open) {
    const BodyInput input{content, painted, base, columns, &look, row_count, grid_id, &rows};
    grid_body(ui, input, out);
  }
  ImGuiWindow* area = ImGui::GetCurrentWindow();
  out.scroll = {area->ID, area->Scroll, content, area->InnerRect.GetSize()};
  ui.memory().insert<bool>(bottom_id, area->Scroll.y >= area->ScrollMax.y - 0.5f);
  ImGui::EndChild();
  ImGui::PopID();

  ui.memory().insert(widths_memory_id(grid_id), std::move(base));
  return out;
}

}  // namespace haldora::scope::look::grid
