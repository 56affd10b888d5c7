/*
 * Draws one frame of a log tab: the header, then the body that tab.view selects. State lives in
 * the tab, so each view picks up there what another left, such as the filter's matches, the
 * selected row and the bus map. Chart and Map may start a decoding as a side effect of being
 * drawn, and the guard in decode_if_never_decoded keeps later frames from starting a second one.
 * In the trace view, rows on screen are mapped through the matches to trace indices.
 */
#include "zvd_view/log_tab.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>

#include "haldora/common/names.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "live/texts.hpp"
#include "map/draw.hpp"
#include "scope/bus_panel.hpp"
#include "scope/controls.hpp"
#include "scope/layout_file.hpp"
#include "scope/measurements.hpp"
#include "scope/panels.hpp"
#include "scope/playback.hpp"
#include "scope/workspace.hpp"
#include "zvd_view/decoding.hpp"
#include "zvd_view/selector.hpp"

namespace haldora::zvd_view {

namespace wf = editors::winforms;
namespace grid = scope::look::grid;

namespace {

// Decoding the Chart and Map views start by themselves: once for a loaded,
// idle log never decoded, and not again after a failed or cancelled one.
void decode_if_never_decoded(ZvdLogTab& tab, bool job_running, std::span<const library::LibraryEntry> library) {
  if (tab.decoding_set || job_running || tab.job || !tab.log || tab.decoding_failed) return;
  start_decoding(tab, library);
}

void show_chart(ZvdLogTab& tab, gui::DrawArea& area, bool job_running, std::span<const library::LibraryEntry> library,
                const gui::GuiContextHandle& context) {
  decode_if_never_decoded(tab, job_running, library);
  // A finished layout and the playback position are brought up to date first, so the workspace
  // below is drawn with both.
  scope::apply_layout_result(tab.scope, area.context());
  scope::playback::tick(tab.scope, area.context());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The space left can be negative in a tiny window; clamping keeps Max from falling before Min.
  const ImRect rect(at, {at.x + std::max(avail.x, 0.0f), at.y + std::max(avail.y, 0.0f)});
  // The child is placed by its rectangle, so ImGui is told here how much room it takes.
  ImGui::ItemSize(rect);
  area.painter().AddRectFilled(rect.Min, rect.Max, IM_COL32_WHITE);
  {
    // The scope id is part of the child's id, which keeps the workspaces of different logs apart.
    scope::PlacedChild child(area, rect, static_cast<ImGuiID>(area.make_id("zvd_workspace", tab.scope.scope_id)),
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (child.open()) {
      wf::apply_form_style(child.area());
      scope::show_workspace(tab.scope, child.area(), scope::scope_form(rect), context);
    }
  }
  scope::controls::colour_dialog(tab.scope, area);
}

void show_config(ZvdLogTab& tab, gui::DrawArea& area, std::span<const library::LibraryEntry> library) {
  if (scope::side_panel(tab.bus_map, area, library, scope::library_header)) {
    tab.channels_stale = true;
    // A new assignment is worth another try after a failed decoding.
    tab.decoding_failed = false;
  }
}

}  // namespace

ViewHeader view_header(LogView view) {
  const LogViewChoice& choice = LOG_VIEW_CHOICES[view_position(view)];
  return {choice.icon_key, choice.caption};
}

std::string_view map_message(ZvdLogTab& tab, bool job_running, std::span<const library::LibraryEntry> library) {
  // A decoding set means the channels were already asked for, so a map still without points has no
  // GPS data to show.
  if (tab.decoding_set) return kNoGpsData;
  decode_if_never_decoded(tab, job_running, library);
  return kDecodingTheLog;
}

void show_track_map(gui::DrawArea& area, ZvdLogTab& tab, std::string_view message) {
  // The flag is passed on once and cleared. Left set, it would ask for a new fit in each frame and
  // undo the user's panning and zooming.
  if (tab.gnss_track_changed) {
    tab.map_view.fit_track_pending = true;
    tab.gnss_track_changed = false;
  }
  area.set_cursor(ImGui::GetCursorScreenPos());
  map::draw::show_tile_map(tab.map_view, area, tab.gnss_track, std::nullopt, std::string(message));
}

void show_log_tab(ZvdLogTab& tab, gui::DrawArea& area, bool job_running,
                  std::span<const library::LibraryEntry> library, const gui::GuiContextHandle& context) {
  // ImGui and the draw area keep separate spacings, so both are set to zero vertically. The push
  // is undone at the end of the function, so no case may return early.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});
  area.style().item_spacing.y = 0.0f;
  const ViewHeader header = view_header(tab.view);
  scope::icon_button(area, header.icon_key, i18n::tr(header.title));
  switch (tab.view) {
    case LogView::Trace:
      trace::show_trace(tab, area);
      break;
    case LogView::Chart:
      show_chart(tab, area, job_running, library, context);
      break;
    case LogView::Config:
      show_config(tab, area, library);
      break;
    case LogView::Map:
      // map_message is called in each frame of this view, even when a track exists, since it is
      // also what starts the decoding.
      show_track_map(area, tab, i18n::tr(map_message(tab, job_running, library)));
      break;
  }
  ImGui::PopStyleVar();
}

}  // namespace haldora::zvd_view

namespace haldora::zvd_view::trace {

grid::GridLook trace_look() {
  grid::GridLook look;
  look.vertical_lines = wf::rgb(0xE3E3E3);
  look.horizontal_lines = wf::rgb(0xE3E3E3);
  look.header_fill = IM_COL32_WHITE;
  look.header_text_size = 12.0f;
  look.header_height = 22.0f;
  look.row_height = 22.0f;
  look.cell_text_size = 12.0f;
  look.selected_fill = wf::rgb(0x1DA099);
  look.selected_text = IM_COL32_WHITE;
  look.tree = false;
  return look;
}

std::size_t trace_index(const std::optional<std::vector<std::uint32_t>>& matches, std::uint64_t row) {
  // With matches {3, 7, 12}, row 1 on screen is entry 7 of the trace; without a filter it is entry
  // 1. The row is not checked here, so it must be below the number of rows shown.
  return matches ? static_cast<std::size_t>((*matches)[static_cast<std::size_t>(row)]) : static_cast<std::size_t>(row);
}

grid::GridRow trace_row(const TraceRows& rows, std::uint64_t row) {
  const std::size_t k = trace_index(*rows.matches, row);
  live::TraceCells cells = live::format_trace_row(*rows.trace, k);
  const std::array<std::string, 6> texts{std::move(cells.time), std::move(cells.bus),  std::move(cells.ident),
                                         std::move(cells.flags), std::move(cells.dlc), std::move(cells.data)};
  // The selection is compared as a trace index, not a screen row, so it stays on the same entry
  // when the filter changes.
  return common::channel_tree_leaf(texts, rows.selected_row == k);
}

grid::GridOutput show_trace(ZvdLogTab& tab, gui::DrawArea& area) {
  const auto& matches = tab.filter.matches;
  const std::uint64_t count = matches ? matches->size() : tab.trace.size();
  // Hashing the path gives each log a grid id of its own.
  const std::uint64_t id = area.make_id("zvd_trace", std::hash<std::string>{}(tab.path.native()));
  const TraceRows rows{&matches, &tab.trace, tab.selected_row};
  static const grid::GridLook look = trace_look();
  grid::GridOutput out = grid::draw_grid(area.context(), id, look, TRACE_COLUMNS, TRACE_COLUMNS.size(), count, false,
                                         [&rows](std::uint64_t row) { return trace_row(rows, row); });
  // The row is checked before it is used, because trace_index would otherwise read past the end of
  // the matches.
  if (out.clicked_row && out.clicked_row->row < count) tab.selected_row = trace_index(matches, out.clicked_row->row);
  return out;
}

}  // namespace haldora::zvd_view::trace
