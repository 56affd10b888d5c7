#pragma once
// The scope workspace: the channel list on the left of a split container,
// the zoom and time-axis tool strip on the right over the chart area, in
// which every ticked channel has its row over one shared time axis, with
// the Measurements panel at the right edge and playback at the bottom. The
// workspace moves the view window from the tool strip, the arrow keys and
// the horizontal wheel, and applies what the rows report once they are
// drawn. Everything the user arranges is kept by the toolkit under the
// scope's identities.

#include <cstddef>
#include <span>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "scope/chart.hpp"
#include "scope/state.hpp"

namespace haldora::scope {

// Whether a primary press on the widget of `response` closed its open
// context menu this frame (the menu keeps the widget from seeing it).
bool clicked_through_menu(bool menu_open, const gui::Response& response);

// "FormScope" laid out over `rect` at its stored size.
editors::designer::FormView scope_form(const ImRect& rect);

// One frame of the workspace in `area` (the form laid out over it). The
// context handle starts the layout menu's file jobs.
void show_workspace(ScopeState& scope, gui::DrawArea& area, const editors::designer::FormView& form,
                    const gui::GuiContextHandle& context);

}  // namespace haldora::scope

namespace haldora::scope::chart {

inline constexpr float kMinValueAxisWidth = 72.0f;
inline constexpr float kMinRowHeight = 100.0f;
inline constexpr float kMinPlotWidth = 16.0f;
inline constexpr float kTimeAxisHeight = 68.0f;
inline constexpr float kMinMeasurementsWidth = 160.0f;
inline constexpr float kMeasurementsDefaultWidth = 280.0f;
// The width the rows keep (value axis and plot) beside the Measurements
// panel before the channel list gives way: it narrows first ...
inline constexpr float kMinChartWidth = 340.0f;
// ... down to this (its check box, colour and unit columns and a few
// letters of the name) ...
inline constexpr float kNarrowestChannelList = 120.0f;
// ... and is folded away where, even that narrow, it would leave the rows
// less than this.
inline constexpr float kNarrowestChart = 200.0f;
// Where the chart area is short, the rows still show this many lanes ...
inline constexpr std::size_t kLanesShown = 2;
// ... and the playback panel gives way where keeping it would leave each of
// them less than this.
inline constexpr float kShortLaneHeight = 60.0f;
inline constexpr float kWheelPoints = 40.0f;  // points of scrolling per wheel notch

// The Measurements panel's widths in a chart area `width` wide: from 160 to
// m = max(0.45 × width, 160), by default min(280, m).
struct MeasurementsWidths {
  float min = kMinMeasurementsWidth;
  float max = kMinMeasurementsWidth;
  float initial = kMinMeasurementsWidth;
};
MeasurementsWidths measurements_widths(float width);

// The channel list's width in a workspace with `room` for the list and the
// chart area beside it, when the user left it `wanted` wide: as wanted
// while the rows keep kMinChartWidth beside the Measurements panel (at its
// default width), narrower down to kNarrowestChannelList (or the user's own
// narrower width) while they do not, and 0 (folded away) where the rows
// beside that would be narrower than kNarrowestChart. The Measurements
// panel never gives way to the list.
float channel_list_width(float wanted, float room);

// The indices of the ticked channels, in list order.
std::vector<std::size_t> checked_channels(const ScopeState& scope);

// The one width of every row's value axis: at least 72, wide enough for the
// widest of each checked channel's lowest, highest and middle tick text
// (digits taken as "8"), rounded up to whole points.
float value_axis_width(const ScopeState& scope, std::span<const std::size_t> checked, float available_height);

// max(height / n, 100); where that leaves fewer than two lanes in sight
// (the height is under 200), each of the first two lanes takes half.
float row_height(float available_height, std::size_t checked);
// max(width − value-axis width, 16), fraction dropped.
std::size_t plot_width(float available_width, float value_axis_width);
// The playback panel's height: 90 below 300 points of width, else 66.
float playback_height(float available_width);
// Whether the playback panel is drawn in a chart area `height` high with
// `checked` rows: where it would leave the rows (under it and the time
// axis) less than kShortLaneHeight for each of the lanes shown, it gives
// way to them.
bool playback_fits(float height, float playback, std::size_t checked);

// What the chart area laid out in a frame.
struct ChartAreaLayout {
  bool sections = false;          // Measurements, playback and the time axis
  bool measurements = false;      // the Measurements panel beside the rows
  float measurements_width = 0.0f;
  float playback_height = 0.0f;   // 0 where the playback panel gave way
  float value_axis_width = 0.0f;
  std::size_t checked = 0;
  float row_height = 0.0f;         // 0 without rows
  std::size_t plot_width = 0;
  ImRect rows;                     // the scroll area of the rows
  float rows_scroll = 0.0f;        // its scroll offset
};

// Applies what the rows reported: a reset beats any window; a window is
// tried (and a repaint asked for either way); reported cursors are stored.
void apply_rows_output(ScopeState& scope, const ChartRowsOutput& output, gui::DrawArea& area);

// The chart area of the workspace.
ChartAreaLayout show_chart_area(ScopeState& scope, gui::DrawArea& area);

}  // namespace haldora::scope::chart
