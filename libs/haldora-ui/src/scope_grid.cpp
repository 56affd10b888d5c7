#include "haldora/scope/look/grid.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <string>

#include "haldora/editors/winforms.hpp"
#include "haldora/gui/fonts.hpp"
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
constexpr float kTextInset = 4.0f;
constexpr float kIndent = 16.0f;
constexpr float kIconSide = 16.0f;
constexpr float kCheckSide = 13.0f;

// One identifier per purpose, mixed from the grid's identifier.
std::uint64_t derive(std::uint64_t grid_id, std::uint64_t purpose) {
  std::uint64_t x = grid_id ^ (purpose * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return x;
}

std::uint64_t at_bottom_memory_id(std::uint64_t grid_id) { return derive(grid_id, 3); }

ImFont* cell_font(gui::GuiContext& ui, float text_size) {
  return editors::winforms::form_font(ui, 0, 0.75f * text_size);
}

ImFont* monospace_font(gui::GuiContext& ui) {
  ImFont* mono = gui::registered_monospace_font(*ImGui::GetIO().Fonts);
  return mono != nullptr ? mono : cell_font(ui, gui::kMonospacePixels / 0.75f);
}

// Text vertically centred in the band from `top` to `bottom`; returns where
// the text ends.
float paint_line(ImDrawList& painter, ImFont* font, float x, float top, float bottom, ImU32 colour,
                 std::string_view text) {
  const float size = font->FontSize;
  const float y = std::floor(top + (bottom - top - size) * 0.5f);
  painter.AddText(font, size, {x, y}, colour, text.data(), text.data() + text.size());
  return x + font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

void paint_swatch(ImDrawList& painter, float x, const ImRect& cell, ImU32 colour) {
  const float side = std::max(4.0f, cell.GetHeight() - 8.0f);
  const float top = std::floor(cell.GetCenter().y - side * 0.5f);
  painter.AddRectFilled({x, top}, {x + side * 1.5f, top + side}, colour);
}

void paint_check_box(ImDrawList& painter, float x, const ImRect& cell, bool checked) {
  const float top = std::floor(cell.GetCenter().y - kCheckSide * 0.5f);
  const ImRect box({x, top}, {x + kCheckSide, top + kCheckSide});
  painter.AddRect(box.Min, box.Max, kCheckBox, 0.0f, 0, 1.0f);
  if (!checked) return;
  const ImVec2 mark[3] = {{box.Min.x + 3.0f, box.Min.y + 6.5f},
                          {box.Min.x + 5.5f, box.Min.y + 9.0f},
                          {box.Min.x + 10.0f, box.Min.y + 3.5f}};
  painter.AddPolyline(mark, 3, kCheckBox, 0, 1.6f);
}

void paint_expander(ImDrawList& painter, float x, const ImRect& cell, Expander state) {
  const ImVec2 c{x + kIndent * 0.5f, cell.GetCenter().y};
  if (state == Expander::Collapsed) {
    painter.AddTriangleFilled({c.x - 2.0f, c.y - 4.0f}, {c.x + 2.0f, c.y}, {c.x - 2.0f, c.y + 4.0f}, kExpander);
  } else if (state == Expander::Expanded) {
    painter.AddTriangleFilled({c.x - 4.0f, c.y - 2.0f}, {c.x + 4.0f, c.y - 2.0f}, {c.x, c.y + 2.0f}, kExpander);
  }
}

void paint_cell(gui::GuiContext& ui, ImDrawList& painter, const GridLook& look, const GridRow& row,
                const GridCell& cell, bool tree_cell, const ImRect& rect, ImU32 text_colour) {
  painter.PushClipRect(rect.Min, rect.Max, true);
  float x = rect.Min.x + kTextInset;
  if (tree_cell) {
    x += kIndent * static_cast<float>(row.indent_level);
    paint_expander(painter, x, rect, row.expander);
    x += kIndent;
    if (row.picture) {
      const float top = std::floor(rect.GetCenter().y - kIconSide * 0.5f);
      editors::winforms::paint_icon(ui, ImRect({x, top}, {x + kIconSide, top + kIconSide}), *row.picture);
      x += kIconSide + 2.0f;
    }
  }
  const auto colour_of = [](CellColour c) { return IM_COL32(c.r, c.g, c.b, c.a); };
  switch (cell.kind) {
    case CellKind::Text:
      paint_line(painter, cell_font(ui, look.cell_text_size), x, rect.Min.y, rect.Max.y, text_colour, cell.text);
      break;
    case CellKind::Monospace:
      paint_line(painter, monospace_font(ui), x, rect.Min.y, rect.Max.y, text_colour, cell.text);
      break;
    case CellKind::ColouredText:
      paint_line(painter, cell_font(ui, look.cell_text_size), x, rect.Min.y, rect.Max.y, colour_of(cell.colour),
                 cell.text);
      break;
    case CellKind::CheckBox:
      paint_check_box(painter, x, rect, cell.checked);
      break;
    case CellKind::Swatch:
      paint_swatch(painter, x, rect, colour_of(cell.colour));
      break;
    case CellKind::TextSwatch: {
      const float end =
          paint_line(painter, cell_font(ui, look.cell_text_size), x, rect.Min.y, rect.Max.y, text_colour, cell.text);
      paint_swatch(painter, end + kTextInset, rect, colour_of(cell.colour));
      break;
    }
  }
  painter.PopClipRect();
}

}  // namespace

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
    painted[i] = std::max(painted[i], std::max(avail, kept) - (total - painted[i]) - 2.0f);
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
  const ImVec2 origin = ImGui::GetCursorScreenPos();  // content top-left, scroll applied
  const ImRect view = window->InnerRect;
  const ImVec2 scroll{window->Scroll.x, window->Scroll.y};
  const float content_right = origin.x + in.content_size.x;

  // Rows by arithmetic: positions relative to the view top in double, so a
  // trace of millions of rows keeps whole-point row edges.
  const double view_top = scroll.y;
  const double view_bottom = view_top + view.GetHeight();
  const RowRange range = visible_rows(view_top, view_bottom, look.header_height, look.row_height, in.row_count);
  const auto row_top = [&](std::uint64_t index) {
    const double offset = look.header_height + static_cast<double>(index) * look.row_height - view_top;
    return view.Min.y + static_cast<float>(offset);
  };

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  out.contains_pointer =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && view.Contains(mouse);
  out.clicked = out.contains_pointer && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  if (out.contains_pointer && mouse.y >= view.Min.y + look.header_height) {
    const double at = view_top + (mouse.y - view.Min.y) - look.header_height;
    const double index = std::floor(at / look.row_height);
    if (index >= 0.0 && index < static_cast<double>(in.row_count)) {
      out.pointed_row = static_cast<std::uint64_t>(index);
    }
  }

  std::string hover_text;
  for (std::uint64_t i = range.first; i < range.end; ++i) {
    const GridRow row = (*in.rows)(i);
    const float top = row_top(i);
    const ImRect rect({origin.x, top}, {std::max(content_right, view.Max.x), top + look.row_height});
    if (row.selected) {
      painter.AddRectFilled(rect.Min, rect.Max, look.selected_fill);
    } else if (row.highlighted) {
      painter.AddRectFilled(rect.Min, rect.Max, kHighlightFill);
    }
    const ImU32 text_colour = row.selected ? look.selected_text : kText;
    float x = origin.x;
    for (std::size_t c = 0; c < in.painted.size(); ++c) {
      const ImRect cell({x, rect.Min.y}, {x + in.painted[c], rect.Max.y});
      if (c < row.cells.size()) {
        paint_cell(ui, painter, look, row, row.cells[c], look.tree && c == 0, cell, text_colour);
      }
      if (look.vertical_lines) {
        painter.AddLine({cell.Max.x - 1.0f, cell.Min.y}, {cell.Max.x - 1.0f, cell.Max.y}, *look.vertical_lines);
      }
      x = cell.Max.x;
    }
    if (look.horizontal_lines) {
      painter.AddLine({rect.Min.x, rect.Max.y - 1.0f}, {rect.Max.x, rect.Max.y - 1.0f}, *look.horizontal_lines);
    }
    // The frame over the grid lines, so that its bottom and right sides show.
    if (row.highlighted) {
      painter.AddRect(rect.Min, rect.Max, kHighlightFrame, 0.0f, 0, 1.0f);
    }
    if (out.pointed_row == i && !row.hover_text.empty()) hover_text = row.hover_text;
    out.painted.push_back({i, rect});
  }

  // The header last, at the top of the view, over the rows scrolled under it.
  const float header_bottom = view.Min.y + look.header_height;
  painter.AddRectFilled({view.Min.x, view.Min.y}, {std::max(content_right, view.Max.x), header_bottom},
                        look.header_fill);
  painter.AddLine({view.Min.x, header_bottom - 1.0f}, {std::max(content_right, view.Max.x), header_bottom - 1.0f},
                  kHeaderLine);
  ImFont* header_font = cell_font(ui, look.header_text_size);
  float x = origin.x;
  for (std::size_t c = 0; c < in.painted.size(); ++c) {
    const float right = x + in.painted[c];
    if (c < in.columns.size() && !in.columns[c].title.empty()) {
      painter.PushClipRect({x, view.Min.y}, {right, header_bottom}, true);
      paint_line(painter, header_font, x + kTextInset, view.Min.y, header_bottom, kText,
                 i18n::tr(in.columns[c].title));
      painter.PopClipRect();
    }
    painter.AddLine({right - 1.0f, view.Min.y}, {right - 1.0f, header_bottom}, kHeaderLine);

    // The resize handle on the column's right edge.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({right - kResizeHandleWidth * 0.5f, view.Min.y});
    ImGui::PushID(static_cast<int>(c));
    ImGui::InvisibleButton("##resize", {kResizeHandleWidth, look.header_height});
    ImGui::PopID();
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive() && c < in.base.size()) {
      in.base[c] = std::max(kMinColumnWidth, in.base[c] + ImGui::GetIO().MouseDelta.x);
    }
    ImGui::SetCursorScreenPos(keep);
    x = right;
  }

  if (!hover_text.empty()) ImGui::SetTooltip("%s", hover_text.c_str());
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
