/*
 * Draws the channel list beside the chart and applies what the user does there to the ScopeState.
 * Within one frame the check buttons and the filter menu come first, then the filter text is
 * turned into a list of channel indices, and the table is drawn from that list. Clicks reported by
 * the table are row numbers, which only become channels through the same list, so it must not be
 * rebuilt in between. A click on a colour bar changes no colour itself: it leaves a request in the
 * scope that colour_dialog serves.
 */
#include "scope/controls.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "scope/panels.hpp"
#include "scope/workspace.hpp"

namespace haldora::scope::controls {

namespace wf = editors::winforms;
namespace designer = editors::designer;

namespace {

// The order is a contract: channel_row pushes its cells in this order, and show_channel_list knows
// the check box as column 0 and the colour bar as column 1.
constexpr std::array<grid::GridColumn, kChannelColumnCount> kColumns = {{
    {"", 20.0f, false},
    {"", 20.0f, false},
    // Narrowed beside the chart the names end in "…" inside the list.
    {"Name", 100.0f, true, true},
    {"Units", 52.0f, false},
}};

constexpr float kGroupStripHeight = 22.0f;
constexpr float kTabHeight = 19.0f;

// Derives a widget id from a scope id and a purpose. For one purpose every step can be undone, so
// different scopes never collide; the purpose keeps other ids of the same scope apart.
std::uint64_t mix(std::uint64_t id, std::uint64_t purpose) {
  std::uint64_t x = id ^ (purpose * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  return x ^ (x >> 29);
}

grid::GridCell text_cell(std::string text) { return {grid::CellKind::Text, false, {}, std::move(text)}; }

// The painted "All" tab of the strip under the table: one tab, always the
// shown one, so a click on it changes nothing.
void show_group_tabs(gui::DrawArea& area) {
  gui::GuiContext& context = area.context();
  ImDrawList& painter = area.painter();
  const ImRect r = area.rect();
  const ImRect strip{r.Min, {r.Max.x, r.Min.y + kGroupStripHeight}};
  const gui::ClipScope clip(area, area.rect());
  painter.AddRectFilled(strip.Min, strip.Max, wf::rgb(0xF2F2F2));
  painter.AddLine({strip.Min.x, strip.Min.y + 0.5f}, {strip.Max.x, strip.Min.y + 0.5f}, wf::rgb(0xD2D2D2), 1.0f);

  ImFont* font = wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f));
  const std::string_view text = i18n::tr("All");
  // Measured with the same font that paints the text, or with ImGui's current one when the form
  // font isn't available. The end pointer is passed because a string_view need not end in a null.
  const float text_width =
      font != nullptr ? font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x
                      : ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  // The 14 is 7 of padding on each side: a text 16 wide gives a tab 30 wide with the text starting
  // 7 in.
  ImRect tab{{strip.Min.x + 2.0f, strip.Min.y}, {strip.Min.x + 2.0f + text_width + 14.0f, strip.Min.y + kTabHeight}};
  tab.ClipWithFull(area.clip());
  painter.AddRectFilled(tab.Min, tab.Max, wf::rgb(0xFFFFFF));
  wf::stroke_rect(painter, tab, wf::rgb(0xD2D2D2), 0.0f);
  wf::paint_text_aligned(context, {{tab.Min.x + 7.0f, tab.Min.y}, tab.Max}, text, font, wf::rgb(0x000000),
                         static_cast<std::uint16_t>(1u << 8));
  (void)gui::interact(area, tab, area.make_id("bottom_tab"), gui::Sense::Click);
}

}  // namespace

std::span<const grid::GridColumn> channel_columns() { return kColumns; }

grid::GridLook channel_grid_look() {
  grid::GridLook look;
  look.vertical_lines.reset();
  look.horizontal_lines.reset();
  look.header_fill = wf::rgb(0xFFFFFF);
  look.header_text_size = 12.0f;
  look.header_height = 20.0f;
  look.row_height = 22.0f;
  look.cell_text_size = 12.0f;
  look.selected_fill = IM_COL32(250, 235, 215, 255);
  look.selected_text = IM_COL32(0, 0, 0, 255);
  look.tree = false;
  return look;
}

std::uint64_t channel_grid_id(std::uint64_t scope_id) { return mix(scope_id, 0x6368616e2d677269ull); }

// Finds the first match in [next, end), or nothing when the range is empty or used up. The filter
// must already be in lower case, since only the names are lowered here. An empty filter matches
// every channel, even one without a series; any other filter skips those, as they have no name to
// compare.
std::optional<std::size_t> matching_channels(std::string_view lower_filter, std::span<const ScopeChannel> channels,
                                             std::size_t next, std::size_t end) {
  // Lets a caller pass an end beyond the list.
  end = std::min(end, channels.size());
  for (std::size_t i = next; i < end; ++i) {
    if (lower_filter.empty()) return i;
    if (!channels[i].series) continue;
    const std::string name = fenwyr_core::unicode::to_lower(channel_display_name(*channels[i].series));
    if (name.find(lower_filter) != std::string::npos) return i;
  }
  return std::nullopt;
}

// The channel indices to show, in channel order. If the display names are "Speed", "Torque" and
// "Speed ref", the filter "SPEED" gives 0 and 2.
std::vector<std::size_t> channel_rows(std::string_view filter, std::span<const ScopeChannel> channels) {
  const std::string lower = fenwyr_core::unicode::to_lower(filter);
  std::vector<std::size_t> rows;
  // The number of rows is known beforehand only without a filter, when every channel matches.
  rows.reserve(lower.empty() ? channels.size() : 0);
  for (std::size_t next = 0; const auto i = matching_channels(lower, channels, next, channels.size());) {
    rows.push_back(*i);
    // Going on behind the match is what ends the loop; from the match itself the search would find
    // it again forever.
    next = *i + 1;
  }
  return rows;
}

void show_channel_filter(std::string& filter, gui::DrawArea& area) {
  (void)area;
  ImGui::TextUnformatted(i18n::tr("Filter channels"));
  ImGui::InputText("##channel-filter", &filter);
}

// Builds one table row from the row number. A number outside the rows, or an entry outside the
// channels, gives a row without cells instead of reading past either span.
grid::GridRow channel_row(std::span<const ScopeChannel> channels, std::span<const std::size_t> rows,
                          std::optional<std::size_t> selected, std::uint64_t row) {
  grid::GridRow out;
  if (row >= rows.size() || rows[row] >= channels.size()) return out;
  const std::size_t c = rows[row];
  const ScopeChannel& channel = channels[c];
  grid::GridCell check{grid::CellKind::CheckBox, channel.visible, {}, {}};
  grid::GridCell bar{grid::CellKind::ColourBar, false,
                     {channel.colour.r, channel.colour.g, channel.colour.b, channel.colour.a}, {}};
  out.cells = {std::move(check), std::move(bar)};
  if (channel.series) {
    const ChannelSeries& series = *channel.series;
    // A long name ends in "…" at the column's edge; the hover shows it whole.
    out.cells.push_back({grid::CellKind::FittedText, false, {}, series.name});
    out.cells.push_back(text_cell(series.unit));
    // The count keeps the plural word whatever it is: "1 samples".
    out.hover_text = fmt::format("{}\n{} {}", channel_display_name(series), series.size(), i18n::tr("samples"));
  } else {
    // Empty name and unit cells keep the row at four cells, in step with the columns.
    out.cells.push_back(text_cell({}));
    out.cells.push_back(text_cell({}));
  }
  // Compares the channel and not the row, so the highlight stays with its channel when the filter
  // moves it. With nothing selected no row matches.
  out.selected = selected == c;
  return out;
}

grid::GridOutput show_channel_grid(std::uint64_t scope_id, std::span<const ScopeChannel> channels,
                                   std::optional<std::size_t> selected, std::span<const std::size_t> rows,
                                   gui::DrawArea& area) {
  // The table gets a row count and a callback, so a row is put together only when the table asks
  // for it.
  return grid::draw_grid(area.context(), channel_grid_id(scope_id), channel_grid_look(), kColumns, kColumns.size(),
                         rows.size(), false,
                         [&](std::uint64_t r) { return channel_row(channels, rows, selected, r); });
}

void show_channel_list(ScopeState& scope, gui::DrawArea& area, const designer::FormView& form) {
  area.style().item_spacing.y = 0.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});

  const ImRect strip = designer::control_rect(form, "toolStripEx2");
  area.painter().AddRectFilled(strip.Min, strip.Max, wf::rgb(0xFFFFFF));

  if (designer::image_button(form, area, "btnCheckAllChannels").clicked) {
    // Goes over all channels, including those the filter hides; the same holds for unchecking
    // below.
    for (ScopeChannel& channel : scope.channels) channel.visible = true;
  }
  // The filter lives in Uncheck All's context menu.
  const auto menu_id = static_cast<ImGuiID>(area.make_id("channel-filter-menu", scope.scope_id));
  // Read before the button is handled, because the secondary click further down may open the menu
  // in this same frame.
  const bool menu_open = ImGui::IsPopupOpen(menu_id, 0);
  gui::Response uncheck = designer::image_button(form, area, "btnUncheckAllChannels");
  uncheck.clicked |= clicked_through_menu(menu_open, uncheck);
  if (uncheck.clicked) {
    for (ScopeChannel& channel : scope.channels) channel.visible = false;
  }
  if (uncheck.secondary_clicked) ImGui::OpenPopupEx(menu_id);
  // Popped before the menu begins, so the filter popup gets the normal spacing again.
  ImGui::PopStyleVar();
  if (ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
    // A click on the button that came through the open menu unchecks the channels and closes the
    // menu too.
    if (uncheck.clicked) ImGui::CloseCurrentPopup();
    gui::DrawArea menu = gui::DrawArea::current(area.context());
    show_channel_filter(scope.channel_filter, menu);
    ImGui::EndPopup();
  }

  // Comes after the menu, so text typed in this frame already filters the table below.
  const std::vector<std::size_t> rows = channel_rows(scope.channel_filter, scope.channels);

  const ImRect grid_rect = designer::control_rect(form, "gridItems");
  const ImRect tabs_rect = designer::control_rect(form, "tabGroups");
  // The table ends where the tab strip begins, whatever height the form gives the grid itself.
  const ImRect table{grid_rect.Min, {grid_rect.Max.x, tabs_rect.Min.y}};
  // Stays empty when the child window isn't open; the clicks are applied only after the child has
  // closed.
  std::optional<grid::GridOutput> report;
  {
    PlacedChild child(area, table, static_cast<ImGuiID>(area.make_id("channel-grid", scope.scope_id)),
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (child.open()) {
      report = show_channel_grid(scope.scope_id, scope.channels, scope.selected_channel, rows, child.area());
    }
  }
  if (report) {
    if (const auto& cell = report->clicked_cell; cell && cell->row < rows.size()) {
      // With rows 0 and 2 shown, a click on row 1 means channel 2.
      const std::size_t c = rows[cell->row];
      if (cell->column == 0) scope.channels[c].visible = !scope.channels[c].visible;
      if (cell->column == 1) scope.colour_request = c;
    }
    // Handled apart from the cell, so one click can both toggle a channel and select it if the
    // table reports both.
    if (const auto& row = report->clicked_row; row && row->row < rows.size()) {
      scope.selected_channel = rows[row->row];
      scope.scroll_to_selection = true;
    }
  }

  gui::DrawArea groups = area.child(tabs_rect, area.make_id("groups"));
  show_group_tabs(groups);
}

}  // namespace haldora::scope::controls
