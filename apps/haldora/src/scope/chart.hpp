#pragma once
// The chart rows of the scope: one plot per ticked channel, all on the view
// window, each with its value axis on the left. Dragging or zooming a row
// reports a new window; clicks place the cursors and select the channel; a
// double click asks for a reset. What the rows report goes into a
// ChartRowsOutput that the workspace applies after the list is drawn.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "scope/plot.hpp"
#include "scope/state.hpp"
#include "scope/time_axis.hpp"

namespace haldora::scope::chart {

// Filled by the rows; the first row that sets an entry wins.
struct ChartRowsOutput {
  std::optional<std::pair<double, double>> window;  // a row ended the frame on another x range
  std::optional<double> cursor_a;                   // primary click time
  std::optional<double> cursor_b;                   // secondary click time
  bool reset = false;                               // primary double click
};

// What one row's plot shows this frame. Points are in plot units (values
// divided by the scale).
struct RowDrawState {
  std::vector<plot::Point> points;
  std::string name;
  std::pair<double, double> window{0.0, 1.0};
  double scale = 1.0;
  std::pair<double, double> range{-1.0, 1.0};  // real units
  bool selected = false;
  bool few = false;  // the points are the samples themselves
  Rgba colour;
  std::span<const EventMarker> markers;
  double playhead = 0.0;
  std::optional<double> cursor_a;
  std::optional<double> cursor_b;
};

// The markers of a list in time order that lie in [t0, t1]: the ones a row
// of that window draws.
std::span<const EventMarker> markers_in(std::span<const EventMarker> markers, double t0, double t1);

inline constexpr ImU32 kEvenRow = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 kOddRow = IM_COL32(249, 249, 249, 255);
inline constexpr ImU32 kEventOn = IM_COL32(0, 92, 158, 255);
inline constexpr ImU32 kEventOff = IM_COL32(192, 192, 192, 255);
inline constexpr ImU32 kPlayhead = IM_COL32(109, 109, 109, 255);
inline constexpr ImU32 kCursorA = IM_COL32(220, 50, 50, 255);
inline constexpr ImU32 kCursorB = IM_COL32(40, 140, 60, 255);

// The visible part of the list, in list coordinates (0 at the first row's
// top).
struct Viewport {
  float top = 0.0f;
  float bottom = 0.0f;
};

// The rows at the area's cursor, row k at k x row height; rows outside the
// viewport only take their height. The scroll area around them is made
// with ImGuiWindowFlags_NoScrollWithMouse (see scroll_list_by_wheel).
void show_chart_rows(gui::DrawArea& area, std::span<const std::size_t> rows, float row_height, ScopeState& scope,
                     std::size_t bucket_width, float value_axis_width, ChartRowsOutput& output, Viewport viewport);

// One row's plot with the stripe as its background and black texts.
plot::PlotResponse show_row_plot(gui::DrawArea& area, const plot::PlotConfig& config, const RowDrawState& state,
                                 ImU32 stripe);

// The row's content: both ranges, the dots, the line, the event markers,
// the playhead and the cursors.
void draw_row_items(plot::PlotUi& ui, const RowDrawState& state);

// "name\nt = time\nvalue unit" for the hovered time.
std::string hover_label(const ChannelSeries& series, zvd::reader::LocalDateTime start, TimeAxisMode mode, double t);

// The toolkit applies the wheel while it starts a frame, before any row has
// seen it; the list is therefore made without the toolkit's wheel scrolling
// and calls this after its rows: the vertical wheel that no value axis took
// scrolls the current window, as the toolkit would have.
void scroll_list_by_wheel();

}  // namespace haldora::scope::chart
