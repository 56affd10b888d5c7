#pragma once
// The scope's time axis: where its ticks go in seconds (a unit or a clock
// chosen from the visible span) and in date-time mode, the two callbacks a
// plot's time axis takes, and the shared time axis strip under the chart
// rows, on which the user drags and zooms the view window.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "scope/math.hpp"
#include "scope/plot.hpp"
#include "scope/state.hpp"

namespace haldora::scope {

using TickMark = plot::TickMark;

// What a time axis' label callback needs: the log start and the mode.
struct TimeAxisContext {
  zvd::reader::LocalDateTime start{};
  TimeAxisMode mode = TimeAxisMode::Seconds;
};

// Seconds-mode marks of the visible range for a base step (the value span of
// 8 points): at least 90 points apart (115 for clock texts with three or
// more fraction digits), none within 40 points of either edge.
std::vector<TickMark> time_tick_labels(std::pair<double, double> visible, double base_step);
// The marks of either mode (`mode`: a TimeAxisMode byte).
std::vector<TickMark> time_axis_marks(std::pair<double, double> visible, double base_step, std::uint8_t mode);

// The label and grid-spacer callbacks of a time axis.
std::string time_axis_label(const TimeAxisContext& context, TickMark mark, std::pair<double, double> visible);
std::vector<TickMark> time_axis_spacer(std::uint8_t mode, std::pair<double, double> visible, double base_step);

// The content of the shared strip: the view window along x, 0 .. 1 along y.
void time_axis_bounds(plot::PlotUi& ui, std::pair<double, double> window);

// The strip, its axis starting `value_axis_width` right of the area's left
// edge so that it lines up with the chart rows' frames. Dragging or zooming
// it moves the view window; a double click resets the view.
void show_shared_time_axis(ScopeState& scope, float value_axis_width, gui::DrawArea& area);

}  // namespace haldora::scope
