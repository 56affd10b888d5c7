#pragma once
// The Chart view of the live pane: the channel list with the latest,
// smallest and largest values, and the time charts of the ticked channels,
// one per channel or all in one, following the newest data with a sliding
// window or staying where the user scrolled or zoomed them.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"
#include "live/view.hpp"

namespace haldora::live {

inline constexpr double kDefaultWindowSeconds = 20.0;
inline constexpr float kDefaultRowHeight = 70.0f;
inline constexpr ImU32 kChartGrey = IM_COL32(0x6D, 0x6D, 0x6D, 255);

// Whether the channel is listed for the (lower-cased) pattern.
bool chart_item_matches(const LiveChannel& channel, std::string_view pattern);

// The channels of the map in use that the list shows, and those of them
// the charts draw.
const ChartChannels& chart_channels_in_use(const LiveView& view);
std::vector<const ChartChannels::value_type*> listed_channels(const LiveView& view);
std::vector<const ChartChannels::value_type*> drawn_channels(const LiveView& view);

// This frame's window: [start, end] of W seconds, the newest time N and the
// row height.
struct ChartWindow {
  double start = 0.0;
  double end = 0.0;
  double length = kDefaultWindowSeconds;
  double newest = 0.0;
  float row_height = kDefaultRowHeight;
};
ChartWindow chart_window(const LiveView& view);

// A per-channel chart's value range over [start, end].
std::pair<double, double> channel_y_range(const LiveChannel& channel, double start, double end);

// A chart's value labels over a frame `height` points high showing
// `range`, top to bottom: the multiples of the smallest step of 1, 2 or 5
// times a power of ten that keeps texts `text_height` high apart, each
// centred on its value and held inside the frame. `top` is the label's top
// below the frame's top.
struct ValueLabel {
  double value = 0.0;
  float top = 0.0f;
  std::string text;
};
std::vector<ValueLabel> value_labels(std::pair<double, double> range, float height, float text_height);

// The points of a channel's line for [start, end] on a plot `width` pixels
// wide: finite samples only, sorted, reduced to about four a pixel column.
std::vector<std::pair<double, double>> plot_channel_line(const LiveChannel& channel, double start, double end,
                                                         std::size_t width);

// A click on the channel list's row of `key`: the live channel's tick flips
// and is remembered for channels made later; the value zoom is dropped.
void toggle_chart_item(LiveView& view, const ChannelKey& key);

// What the pointer did on the charts this frame.
struct ChartInput {
  bool double_clicked = false;
  bool hovered = false;         // the pointer is over a plot
  float zoom_factor = 1.0f;     // the toolkit's zoom times 2^(wheel y / 240)
  ImVec2 wheel{0.0f, 0.0f};     // points
  ImVec2 drag{0.0f, 0.0f};      // points
  float plot_width = 1.0f;      // pixels
  float from_right = 0.0f;      // the pointer's distance from the plot's right edge
  float separator_drag = 0.0f;  // summed over the separators
  float max_scroll = 0.0f;      // the per-channel stack's largest offset
  // The combined chart's drawn value range, its height and the value under
  // the pointer; none for the per-channel charts.
  std::optional<std::pair<double, double>> drawn_range;
  float plot_height = 1.0f;
  double pointer_value = 0.0;
};
void apply_chart_input(LiveView& view, const ChartInput& input);

// The grey text at the top right of the chart area, or none.
std::optional<std::string> chart_status_text(const LiveView& view, bool zoomed);
// The text instead of charts when none is drawn.
std::string chart_empty_text(const LiveView& view);

// The Chart view inside the split container's two parts.
void show_chart_view(LiveView& view, gui::DrawArea& area, const editors::designer::FormView& split);

}  // namespace haldora::live
