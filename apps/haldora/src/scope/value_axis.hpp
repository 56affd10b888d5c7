#pragma once
// The value axis of a chart row: the automatic range of a channel over the
// view window, the power-of-two scale that keeps extreme values drawable,
// the axis' marks and texts, and the strip beside the row's plot on which
// the user pans, zooms or frees the range.

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "scope/plot.hpp"
#include "scope/series.hpp"

namespace haldora::scope::value_axis {

using Range = std::pair<double, double>;
using TickMark = plot::TickMark;

// The samples' extremes in [t0, t1] (else those of the neighbours either
// side) with a 5 % margin; (-1, 1) without any value.
Range value_range(const ChannelSeries& series, double t0, double t1);

// 1, or the power of two of the largest magnitude when the row's extent
// (its range widened to the points' values) is too wide or too narrow for
// floating point.
double value_scale(Range range, std::span<const plot::Point> points);

// The text of a tick: fixed notation with the step's decimals for values of
// a moderate decade, else scientific ("1.25e7"); `trim` drops trailing
// zeros and dots.
std::string value_label(double v, double step, bool trim);

// The label and grid-spacer callbacks of a row's y axis, with the row's
// scale captured. The plot works in values divided by the scale.
std::string axis_label(double scale, TickMark mark, Range visible);
std::vector<TickMark> value_marks(double scale, Range visible, double& base_step);

// The strip left of a row's plot frame (width `width`), with its id from
// ("value-axis", channel index): a drag pans the channel's range, the wheel
// zooms it about the pointer (and never reaches the list under it), a double
// click makes it automatic again. `range` is the row's range in real units.
void show_value_axis_strip(gui::DrawArea& area, const ImRect& frame, float width, std::size_t channel_index,
                           ScopeChannel& channel, Range range, double scale);

}  // namespace haldora::scope::value_axis
