// The data grid.

#include "haldora/editors/winforms/data_grid.hpp"

#include <algorithm>
#include <cmath>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "placed_child.hpp"

namespace haldora::editors::winforms {
namespace {

constexpr float kScrollBar = 17.0f;

ImGuiID pair_id(ImGuiID seed, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t both[2] = {a, b};
  return ImHashData(both, sizeof both, seed);
}

}  // namespace

float grid_scroll_allowance(std::size_t row_count, float row_height, float body_height) {
  return static_cast<float>(static_cast<double>(row_count) * row_height) > body_height ? kScrollBar : 0.0f;
}

std::vector<float> grid_column_widths(std::span<const GridColumn> columns, float width, float row_header_width,
                                      float allowance) {
  float fixed = 0.0f;
  float fills = 0.0f;
  for (const auto& c : columns) {
    if (!c.visible) continue;
    if (c.fill_weight > 0.0f) {
      fills += c.fill_weight;
    } else {
      fixed += c.width;
    }
  }
  const float free = std::max(0.0f, width - row_header_width - allowance - fixed);
  std::vector<float> widths;
  widths.reserve(columns.size());
  for (const auto& c : columns) {
    if (!c.visible) {
      widths.push_back(0.0f);
    } else if (c.fill_weight > 0.0f) {
      const float share = c.fill_weight * free / fills;
      widths.push_back(std::isnan(c.width) ? share : std::max(c.width, share));
    } else {
      widths.push_back(c.width);
    }
  }
  return widths;
}

RowBand grid_row_band(std::size_t row_count, float pitch, float view_top, float view_height) {
  if (row_count == 0 || !(pitch > 0.0f)) return {};
  const double top = std::max(0.0, static_cast<double>(view_top));
  const double bottom = top + std::max(0.0, static_cast<double>(view_height));
  const double first_f = std::floor(top / pitch);
  const double last_f = std::ceil(bottom / pitch) + 1.0;
  const double count = static_cast<double>(row_count);
  auto first = static_cast<std::size_t>(std::min(first_f, count));
  auto end = static_cast<std::size_t>(std::min(last_f, count + (last_f - first_f)));
  const std::size_t length = end - first;
  if (end > row_count) {
    end = row_count;
    first = row_count > length ? row_count - length : 0;
  }
  return {first, end};
}

GridResponse data_grid(gui::DrawArea& area, const ImRect& rect, std::string_view id_form, std::string_view id_grid,
                       std::span<const GridColumn> columns, const GridStyle& style, std::size_t row_count,
                       std::optional<std::size_t>& selection, const GridCellFn& cell) {
  GridResponse out;
  ImDrawList& painter = area.painter();
  painter.AddRectFilled(rect.Min, rect.Max, style.background);
  const ImRect content = style.outer_border
                             ? ImRect{{rect.Min.x + 1.0f, rect.Min.y + 1.0f}, {rect.Max.x - 1.0f, rect.Max.y - 1.0f}}
                             : rect;
  const float l = content.Min.x;
  const float t = content.Min.y;
  const float w = content.GetWidth();
  const float rhw = style.row_header_width.value_or(0.0f);
  const float hh = style.header_height;
  const float allowance = grid_scroll_allowance(row_count, style.row_height, content.GetHeight() - hh);
  const std::vector<float> widths = grid_column_widths(columns, w, rhw, allowance);
  const gui::FontId font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  const ImGuiID grid_id = chained_id(area, "haldora-grid", {id_form, id_grid});

  if (hh > 0.0f) {
    painter.AddRectFilled({l, t}, {l + w, t + hh}, style.header_back);
    if (rhw > 0.0f) painter.AddLine({l + rhw - 0.5f, t + 0.5f}, {l + rhw - 0.5f, t + hh + 0.5f}, rgb(0xA0A0A0), 1.0f);
    float x = l + rhw;
    const ImGuiID header_seed = ImHashStr("h", 0, grid_id);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].visible) continue;
      const float xr = x + widths[i];
      ImRect sensed{{x, t}, {xr, t + hh}};
      sensed.ClipWithFull(area.clip());
      const std::uint64_t index = i;
      if (gui::interact(area, sensed, ImHashData(&index, sizeof index, header_seed), gui::Sense::Click).clicked) {
        out.header_clicked = i;
      }
      paint_text_aligned(area, {{x + 4.0f, t}, {xr - 4.0f, t + hh}}, columns[i].header_text, font, style.header_fore,
                         alignment(kAlignStart, kAlignCentre));
      const float xs = xr - 0.5f;
      if (style.full_header_separators && style.cell_borders) {
        painter.AddLine({xs, t + 0.5f}, {xs, t + hh + 0.5f}, style.grid_colour, 1.0f);
      } else {
        painter.AddLine({xs, t + 3.5f}, {xs, t + hh - 2.5f}, rgb(0xDCDCDC), 1.0f);
      }
      x = xr;
    }
    painter.AddLine({l + 0.5f, t + hh - 0.5f}, {l + w + 0.5f, t + hh - 0.5f}, rgb(0xDCDCDC), 1.0f);
  }

  const ImRect body{{l, t + hh}, content.Max};
  if (body.GetHeight() <= 0.0f) return out;

  {
    const detail::KeepLayout keep;
    const float spacing = area.style().item_spacing.y;
    const ImGuiID body_id = ImHashData(&grid_id, sizeof grid_id, area.make_id("haldora-grid-body"));
    ImGui::SetCursorScreenPos(body.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, spacing});
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, kScrollBar);
    if (ImGui::BeginChild(body_id, {std::max(body.GetWidth(), 1.0f), body.GetHeight()}, false,
                          ImGuiWindowFlags_NoBackground)) {
      gui::DrawArea rows = detail::area_in_child(area, body_id);
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      const float pitch = style.row_height + spacing;
      const ImVec2 start = window->DC.CursorStartPos;
      const RowBand band = grid_row_band(row_count, pitch, window->Scroll.y, window->InnerRect.GetHeight());
      out.first_visible_row = band.first;
      const float content_height = std::max(0.0f, static_cast<float>(static_cast<double>(row_count) * pitch) - spacing);
      for (std::size_t r = band.first; r < band.end; ++r) {
        const float y0 = start.y + static_cast<float>(static_cast<double>(r) * pitch);
        const float y1 = y0 + style.row_height;
        const float x0 = start.x;
        const float x1 = x0 + w - allowance;
        const bool selected = selection == r;
        const ImU32 back = selected                                  ? style.selection_back
                           : style.alternating_back && r % 2 == 1 ? *style.alternating_back
                                                                  : style.cell_back;
        rows.painter().AddRectFilled({x0, y0}, {x1, y1}, back);
        if (rhw > 0.0f) {
          rows.painter().AddRectFilled({x0, y0}, {x0 + rhw, y1}, style.header_back);
          if (selected) {
            const ImVec2 c{x0 + rhw * 0.5f, (y0 + y1) * 0.5f};
            rows.painter().AddTriangleFilled({c.x - 2.0f, c.y - 4.0f}, {c.x + 2.0f, c.y}, {c.x - 2.0f, c.y + 4.0f},
                                             rgb(0x000000));
          }
          rows.painter().AddLine({x0 + rhw - 0.5f, y0 + 0.5f}, {x0 + rhw - 0.5f, y1 + 0.5f}, style.grid_colour, 1.0f);
        }
        float x = x0 + rhw;
        for (std::size_t i = 0; i < columns.size(); ++i) {
          if (!columns[i].visible) continue;
          const float xr = x + widths[i];
          const GridCell info{r,
                              i,
                              ImRect{{x, y0}, {xr, y1}},
                              selected ? style.selection_fore : style.cell_fore,
                              columns[i].h_align,
                              columns[i].v_align,
                              selected};
          {
            gui::DrawArea cell_area = rows.child(info.rect, pair_id(grid_id, r, i));
            const gui::ClipScope clip(rows, info.rect);
            cell(cell_area, info);
          }
          if (style.cell_borders) {
            rows.painter().AddLine({xr - 0.5f, y0 + 0.5f}, {xr - 0.5f, y1 + 0.5f}, style.grid_colour, 1.0f);
          }
          x = xr;
        }
        if (style.cell_borders) {
          rows.painter().AddLine({x0 + 0.5f, y1 - 0.5f}, {x1 + 0.5f, y1 - 0.5f}, style.grid_colour, 1.0f);
        }
        const gui::Response response =
            gui::interact(rows, {{x0, y0}, {x1, y1}}, pair_id(body_id, r, 0x726f77), gui::Sense::Click);
        if (response.clicked) {
          selection = r;
          out.clicked_row = r;
        }
        if (response.double_clicked) out.double_clicked_row = r;
        if (response.secondary_clicked) {
          selection = r;
          out.secondary_clicked_row = r;
        }
      }
      // The scrolled content is as tall as every row, drawn or not.
      window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, start.y + content_height);
      window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, start.x);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
  }

  if (style.full_header_separators && style.cell_borders) {
    const gui::ClipScope clip(area, body);
    float x = l + rhw;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].visible) continue;
      x += widths[i];
      painter.AddLine({x - 0.5f, t + hh}, {x - 0.5f, body.Max.y}, style.grid_colour, 1.0f);
    }
  }
  if (style.outer_border) stroke_rect(painter, rect, rgb(0xA0A0A0), 0.0f);
  return out;
}

}  // namespace haldora::editors::winforms
