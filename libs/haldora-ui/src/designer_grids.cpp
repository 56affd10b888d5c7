// The stored-form grids.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "haldora/editors/designer/grids.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "placed_child.hpp"

namespace haldora::editors::designer {
namespace {

using winforms::rgb;

constexpr std::string_view kEventForm = "FormEventMessage";
constexpr std::string_view kMessagesForm = "FormMessages";
// Serves both as the pushed scroll bar thickness and as the height taken off the grid's content,
// so a scrolled grid ends exactly above its bar. The two uses must stay equal.
constexpr float kScrollBar = 17.0f;

// Accepts a number only if it fills the whole text once outer spaces are removed: " 22 " gives 22,
// while "22px" and blank text give nullopt, so that float_prop can fall back.
std::optional<float> parse_float(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // std::from_chars does not accept a leading plus sign, so it is dropped first.
  if (text.front() == '+') text.remove_prefix(1);
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// At least 5 characters and ending with ".None" / ".Fill".
bool ends_with_member(std::string_view text, std::string_view member) {
  return text.size() >= 5 && text.ends_with(member);
}

// Text that is empty and text that is not a number both end in the fallback, so a malformed stored
// size never stops a grid from being drawn.
float float_prop(const GridSource& view, std::string_view control, std::string_view property, float fallback) {
  return parse_float(view.property(control, property)).value_or(fallback);
}

// Strips every quote at both ends, not one matching pair, so a text made of quotes alone becomes
// empty. The result is a view into the caller's characters.
std::string_view trim_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Names are matched exactly, including case, and only on the two forms listed. On any other form
// no column gets the wider minimum of grid_column_layout.
bool identifier_column(std::string_view form, std::string_view column) {
  static constexpr std::array<std::string_view, 2> kMessages = {"colIdent", "ColTxIdent"};
  static constexpr std::array<std::string_view, 6> kEvent = {
      "colIdent", "colRepTx", "colRepRx", "colRxIdent", "dataGridViewTextBoxColumn8", "dataGridViewTextBoxColumn9"};
  if (form == kMessagesForm) return std::find(kMessages.begin(), kMessages.end(), column) != kMessages.end();
  if (form == kEventForm) return std::find(kEvent.begin(), kEvent.end(), column) != kEvent.end();
  return false;
}

// Builds the scroll position keys for designer_grid and for the two public readers. Both sides
// must pass the same texts in the same order, or a reader looks up an item that was never written.
ImGuiID memory_id(const gui::DrawArea& area, std::initializer_list<std::string_view> texts) {
  return winforms::chained_id(area, "haldora-designer-grid", texts);
}

}  // namespace

// Builds the style in layers where later ones win: fixed defaults, the grid's own properties, the
// cell style entries, then the form-specific rules. Moving a block changes which value survives.
winforms::GridStyle grid_style(const GridSource& view, std::string_view grid) {
  winforms::GridStyle style;
  const auto colour = [&](std::string_view control, std::string_view property) {
    return view.colour(view.property(control, property));
  };
  style.background = colour(grid, "BackgroundColor").value_or(rgb(0xFFFFFF));
  style.row_height = float_prop(view, grid, "RowTemplate.Height", 22.0f);
  // A height of 0 stands for a hidden header, and the form rules below test for it. Only the exact
  // text "false" hides the header; a missing property leaves it shown.
  style.header_height = view.property(grid, "ColumnHeadersVisible") == "false"
                            ? 0.0f
                            : float_prop(view, grid, "ColumnHeadersHeight", 23.0f);
  style.cell_borders = !ends_with_member(view.property(grid, "CellBorderStyle"), ".None");
  style.header_back = rgb(0xFFFFFF);
  style.header_fore = rgb(0x000000);
  style.grid_colour = rgb(0xA0A0A0);
  style.outer_border = true;
  style.full_header_separators = false;
  style.row_header_width.reset();

  style.cell_back = rgb(0xFFFFFF);
  style.cell_fore = rgb(0x000000);
  style.selection_back = rgb(0x0078D7);
  style.selection_fore = rgb(0xFFFFFF);
  // Runs from the most general entry to the most specific. Each colour is replaced on its own, so
  // a row template that sets only SelectionBackColor keeps the BackColor of an earlier entry.
  for (std::string_view chain : {"DefaultCellStyle", "RowsDefaultCellStyle", "RowTemplate.DefaultCellStyle"}) {
    // The property does not hold a colour but the name of another entry, whose colours are then
    // looked up in turn.
    const std::string_view entry = view.property(grid, chain);
    if (entry.empty()) continue;
    if (auto c = colour(entry, "BackColor")) style.cell_back = *c;
    if (auto c = colour(entry, "ForeColor")) style.cell_fore = *c;
    if (auto c = colour(entry, "SelectionBackColor")) style.selection_back = *c;
    if (auto c = colour(entry, "SelectionForeColor")) style.selection_fore = *c;
  }
  // Covers a selection colour stored directly under the grid instead of in a named style entry. It
  // runs after the loop, so it replaces the selection colours taken from the other entries.
  if (view.property(grid, "RowTemplate.DefaultCellStyle").empty()) {
    const std::string_view flat = view.property(grid, "RowTemplate.DefaultCellStyle.SelectionBackColor");
    if (flat.size() >= 13 && flat.ends_with("PaleTurquoise")) {
      style.selection_back = rgb(0xAFEEEE);
      style.selection_fore = rgb(0x000000);
    }
  }
  if (auto c = colour(grid, "GridColor")) style.grid_colour = *c;

  if (view.form_name == kEventForm) {
    // Replaces the stored height with 24 but keeps a hidden header hidden: 23 becomes 24, and 0
    // stays 0.
    style.header_height = style.header_height > 0.0f ? 24.0f : 0.0f;
    // Overrides the stored CellBorderStyle, and the white below overrides a BackColor found in the
    // style entries.
    style.cell_borders = true;
    style.full_header_separators = true;
    style.cell_back = rgb(0xFFFFFF);
  } else if (view.form_name == kMessagesForm) {
    style.header_height = style.header_height > 0.0f ? 24.0f : 0.0f;
    style.cell_borders = false;
  }
  style.outer_border = !ends_with_member(view.property(grid, "BorderStyle"), ".None");
  // Unlike column headers, row headers appear only when the property is exactly "true"; otherwise
  // the width stays unset.
  if (view.property(grid, "RowHeadersVisible") == "true") {
    style.row_header_width = float_prop(view, grid, "RowHeadersWidth", 41.0f);
  }
  return style;
}

FormGridColumn grid_column_layout(const GridSource& view, std::string_view name) {
  FormGridColumn c;
  c.name = name;
  // The quotes come off before translation, so the lookup uses the bare text.
  c.column.header_text = i18n::tr(trim_quotes(view.property(name, "HeaderText")));
  c.column.width = float_prop(view, name, "Width", 100.0f);
  // Raises narrow identifier columns only: a stored 60 becomes 84, a stored 120 stays.
  if (identifier_column(view.form_name, name)) c.column.width = std::max(c.column.width, 84.0f);
  if (ends_with_member(view.property(name, "AutoSizeMode"), ".Fill")) {
    // Replaces the stored width and the 84 minimum alike, so a fill column adds just 5 to the
    // total that designer_grid compares with the grid's rectangle.
    c.column.width = 5.0f;
    c.column.fill_weight = 100.0f;
  } else {
    c.column.fill_weight = 0.0f;
  }
  c.column.h_align = 0;
  c.column.v_align = 1;
  c.column.visible = view.property(name, "Visible") != "false";
  return c;
}

// Hidden columns stay in the list, marked invisible, so positions follow the stored order. A grid
// without a stored order yields no columns.
std::vector<FormGridColumn> grid_columns(const GridSource& view, std::string_view grid) {
  std::vector<FormGridColumn> out;
  const auto order = view.order(grid);
  if (!order) return out;
  out.reserve(order->size());
  for (std::string_view name : *order) out.push_back(grid_column_layout(view, name));
  return out;
}

// Empty until an overflowing event form grid, other than the header strip, has been scrolled more
// than half a pixel from the start.
std::optional<float> shared_scroll_x(const gui::DrawArea& area, std::string_view form_name) {
  return area.memory().read<float>(memory_id(area, {form_name, "grids-scroll-x"}));
}

std::optional<float> own_scroll_x(const gui::DrawArea& area, std::string_view form_name, std::string_view grid_name) {
  return area.memory().read<float>(memory_id(area, {form_name, grid_name, "grid-scroll-x"}));
}

// Draws the grid directly when its visible columns fit, and otherwise inside a horizontally
// scrolling child window. On the event form the scrolled grids share one offset, which the header
// strip follows.
winforms::GridResponse designer_grid(gui::DrawArea& area, const GridSource& view, std::string_view grid,
                                     std::size_t row_count, std::optional<std::size_t>& selection,
                                     const DesignerCellFn& cell) {
  const ImRect rect = view.rect(grid);
  const std::vector<FormGridColumn> named = grid_columns(view, grid);
  std::vector<winforms::GridColumn> columns;
  columns.reserve(named.size());
  for (const auto& c : named) columns.push_back(c.column);
  const winforms::GridStyle style = grid_style(view, grid);
  const bool square = view.form_name == kEventForm;
  const bool messages = view.form_name == kMessagesForm;

  const winforms::GridCellFn wrapped = [&](gui::DrawArea& cell_area, const winforms::GridCell& info) {
    // The named and plain column lists have the same order, so one index serves both. An index
    // past the end gives an empty name.
    const std::string_view name = info.column < named.size() ? named[info.column].name : std::string_view();
    if (square) {
      const winforms::InGridCell in_cell(true);
      cell(cell_area, info, name);
    } else {
      cell(cell_area, info, name);
    }
    if (messages) {
      // This form has its cell borders switched off in grid_style, so a one-pixel line along the
      // bottom is drawn here, after the content so that the content cannot cover it.
      cell_area.painter().AddRectFilled({info.rect.Min.x, info.rect.Max.y - 1.0f}, info.rect.Max, style.grid_colour);
    }
  };

  float total = 0.0f;
  for (const auto& c : columns) {
    if (c.visible) total += c.width;
  }
  if (total <= rect.GetWidth()) {
    return winforms::data_grid(area, rect, view.form_name, grid, columns, style, row_count, selection, wrapped);
  }

  const bool header_strip = square && grid == "gridHeaders";
  const ImGuiID shared_key = memory_id(area, {view.form_name, "grids-scroll-x"});
  const ImGuiID own_key = memory_id(area, {view.form_name, grid, "grid-scroll-x"});
  // Read once before drawing, so the decision to move this grid and the later check for a change
  // compare against the same value.
  const float shared = area.memory().read<float>(shared_key).value_or(0.0f);
  const std::optional<float> own = area.memory().read<float>(own_key);
  const float reserve = header_strip ? 0.0f : kScrollBar;

  winforms::GridResponse response;
  float offset = 0.0f;
  {
    const winforms::detail::KeepLayout keep;
    const ImGuiID wrapper = winforms::chained_id(area, "haldora-grid-wrapper", {view.form_name, grid, "horizontal"});
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, kScrollBar);
    // Example: one grid is scrolled to 50 and stores 50 as its own and the shared offset. The next
    // grid still has 0 as its own, differs by more than half a pixel, and is moved to 50. The -1
    // leaves vertical scrolling alone.
    if (header_strip || (square && own && std::fabs(*own - shared) > 0.5f)) {
      ImGui::SetNextWindowScroll({shared, -1.0f});
    }
    // The header strip follows the grids below it and is never scrolled on
    // its own: a scroll bar of its own would cover the column titles (its
    // header is taller than the strip) and double the grids' bar.
    const ImGuiWindowFlags flags = header_strip ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                                                : ImGuiWindowFlags_HorizontalScrollbar;
    // ImGui reads a child size of zero or less as relative to the remaining space, hence the
    // minimum of 1.
    if (ImGui::BeginChild(wrapper, {std::max(rect.GetWidth(), 1.0f), std::max(rect.GetHeight(), 1.0f)}, false,
                          ImGuiWindowFlags_NoBackground | flags)) {
      gui::DrawArea inside = winforms::detail::area_in_child(area, wrapper);
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      // The start position already includes the scroll offset, so the content rectangle moves left
      // as the user scrolls right.
      const ImVec2 at = window->DC.CursorStartPos;
      const ImRect content{at, {at.x + total, at.y + rect.GetHeight() - reserve}};
      response =
          winforms::data_grid(inside, content, view.form_name, grid, columns, style, row_count, selection, wrapped);
      // ImGui derives the scroll range from the furthest point reached, so the full column width
      // is reported here.
      window->DC.CursorMaxPos = ImMax(window->DC.CursorMaxPos, content.Max);
      offset = ImGui::GetScrollX();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
  }
  if (square && !header_strip) {
    area.memory().insert(own_key, offset);
    // The half pixel tolerance keeps rounding from causing endless repaints. The repaint lets the
    // strip and grids drawn earlier in this frame catch up.
    if (std::fabs(offset - shared) > 0.5f) {
      area.memory().insert(shared_key, offset);
      area.request_repaint();
    }
  }
  return response;
}

}  // namespace haldora::editors::designer
