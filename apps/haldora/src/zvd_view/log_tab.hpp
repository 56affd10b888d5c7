#pragma once
// The body of the selected log: a section header naming the view, then the
// trace grid, the scope workspace, the bus configuration panel or the map
// of the log's GNSS track. The Chart and Map views decode the log's
// channels by themselves when they were never decoded.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/scope/look/grid.hpp"
#include "library/entry.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

inline constexpr std::string_view kNoGpsData = "No GPS data";
inline constexpr std::string_view kDecodingTheLog = "Decoding the log…";

// The section header's icon key and English title of a view.
struct ViewHeader {
  std::string_view icon_key;
  std::string_view title;
};
ViewHeader view_header(LogView view);

// One frame of the tab's body in the current window, whose area is `area`.
// The context handle starts the scope's layout jobs.
void show_log_tab(ZvdLogTab& tab, gui::DrawArea& area, bool job_running,
                  std::span<const library::LibraryEntry> library, const gui::GuiContextHandle& context);

// The message the Map view shows without a track; starts the decoding of a
// loaded, idle log never decoded (unless its last decoding failed).
std::string_view map_message(ZvdLogTab& tab, bool job_running, std::span<const library::LibraryEntry> library);

// The GNSS track on the tile map in the rest of the area, fitted to the
// view whenever the tab's track changed (the flag is then cleared); the
// message in its place without points.
void show_track_map(gui::DrawArea& area, ZvdLogTab& tab, std::string_view message);

}  // namespace haldora::zvd_view

namespace haldora::zvd_view::trace {

inline constexpr std::array<scope::look::grid::GridColumn, 6> TRACE_COLUMNS{{
    {"Time", 160.0f, false},
    {"Bus", 120.0f, false},
    {"Ident", 85.0f, false},
    {"Flags", 60.0f, false},
    {"DLC", 45.0f, false},
    {"Data", 200.0f, true},
}};

scope::look::grid::GridLook trace_look();

// What the row callback reads.
struct TraceRows {
  const std::optional<std::vector<std::uint32_t>>* matches = nullptr;
  const Trace* trace = nullptr;
  std::optional<std::size_t> selected_row;
};

// The index in the trace of row `row` on screen.
std::size_t trace_index(const std::optional<std::vector<std::uint32_t>>& matches, std::uint64_t row);

// The grid row of row `row` on screen.
scope::look::grid::GridRow trace_row(const TraceRows& rows, std::uint64_t row);

// The Trace view in the current window; a clicked row becomes the tab's
// selected row. Returns the grid's report.
scope::look::grid::GridOutput show_trace(ZvdLogTab& tab, gui::DrawArea& area);

}  // namespace haldora::zvd_view::trace
