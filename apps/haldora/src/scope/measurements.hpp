#pragma once
// The Measurements section beside the chart: the two cursors, their
// distance, and per checked channel its value at the playhead with a table
// of the values at the cursors and the statistics between them. The values
// at the cursors are cached for every channel and made again only when a
// cursor moves; the playhead values are read on each frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "scope/state.hpp"

namespace haldora::scope {

// The caption bar of a section: teal, 23 pixels high, with an optional icon
// and a white caption (already translated). Draws only.
void icon_button(gui::DrawArea& area, std::optional<std::string_view> icon_key, std::string_view caption);

// The measurement of one series at the cursors.
CursorMeasurement measure_at_cursors(const ChannelSeries& series, std::optional<double> a, std::optional<double> b);
// Makes the measurements again when the cursors differ from the cache key;
// true when it did.
bool refresh_measurements(ScopeState& scope);
// How many times the measurements were made since the program started.
std::uint64_t measurement_rebuilds();

// "12.500000 s", or the dash without a value.
std::string seconds_text(std::optional<double> seconds);
// "1/Δt 2.000000 Hz" while both cursors are set and apart.
std::optional<std::string> rate_text(std::optional<double> a, std::optional<double> b);

// A channel's header text "name  value unit" within `width`: the name is
// shortened with "…" first, the value and unit stay whole while they fit.
std::string fit_channel_title(std::string_view name, std::string_view tail, float width,
                              const std::function<float(std::string_view)>& measure);

void show_measurements(ScopeState& scope, gui::DrawArea& area);
// "label  12.500000 s", or the dash without a value.
void show_cursor_row(std::string_view label, std::optional<double> seconds, gui::DrawArea& area);

}  // namespace haldora::scope

namespace haldora::scope::playback {

struct CheckedChannel {
  const ChannelSeries* series = nullptr;
  std::size_t index = 0;  // in the full channel list
  Rgba colour;
};

void show_channel_measures(std::span<const CheckedChannel> channels, std::uint64_t scope_id,
                           std::optional<std::size_t> selected, double playhead,
                           std::span<const CursorMeasurement> measurements, gui::DrawArea& area);
void show_channel_values(const ChannelSeries& series, std::span<const CursorMeasurement> measurements,
                         std::size_t index, std::uint64_t scope_id, double playhead, std::optional<double> raw_value,
                         gui::DrawArea& area);
// One row of a channel's table: the English label, the value text and the
// hover text.
struct StatisticsRow {
  std::string_view label;
  std::string value;
  std::optional<std::string> hover;
};
std::vector<StatisticsRow> statistics_rows(std::optional<double> raw_value, const CursorMeasurement& measurement,
                                           const ChannelSeries& series, double playhead);
void show_statistics_rows(std::optional<double> raw_value, const CursorMeasurement& measurement,
                          const ChannelSeries& series, double playhead, gui::DrawArea& area);

}  // namespace haldora::scope::playback
