/*
 * Replaces a log tab's channels with freshly decoded ones and rebuilds what depends on them. The
 * extraction is used up piece by piece: the warning first, then the series, the decoding set last.
 * The old channel list is read for its colours and visibility before the new one takes its place.
 * Data range, view, playhead, selection and track are then worked out from the new list, so those
 * steps must follow the swap.
 */
#include "scope/apply.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "haldora/common/channels.hpp"

namespace haldora::scope {

void apply_channels(zvd_view::ZvdLogTab& tab, data::ChannelExtraction extraction) {
  ScopeState& scope = tab.scope;
  tab.warning = std::move(extraction.warning);
  scope.event_markers = tab.trace_events;
  // In time order, so that a chart row finds the markers of its window by
  // halving instead of walking them all every frame.
  std::ranges::stable_sort(scope.event_markers, {}, &EventMarker::time);
  scope.log_start = tab.summary ? tab.summary->start : zvd::reader::LocalDateTime{};
  ++scope.current_generation;
  // When old channels share a display name, the last one's look wins, and every new channel of
  // that name gets it.
  std::unordered_map<std::string, std::pair<bool, Rgba>> before;
  for (const ScopeChannel& channel : scope.channels) {
    if (channel.series) before[channel_display_name(*channel.series)] = {channel.visible, channel.colour};
  }
  std::vector<ScopeChannel> channels;
  channels.reserve(extraction.series.size());
  for (std::size_t k = 0; k < extraction.series.size(); ++k) {
    ScopeChannel channel;
    channel.series = std::make_shared<const ChannelSeries>(std::move(extraction.series[k]));
    if (auto old = before.find(channel_display_name(*channel.series)); old != before.end()) {
      channel.visible = old->second.first;
      channel.colour = old->second.second;
    } else {
      // The colour follows the position in the new list, counting channels that kept their old
      // colour.
      channel.colour = palette_colour(k);
    }
    channels.push_back(std::move(channel));
  }
  scope.channels = std::move(channels);
  // The colour window's request named a channel of the old list.
  scope.colour_request.reset();

  // The data range over the channels with samples.
  double start = std::numeric_limits<double>::infinity();
  // The range starts inverted, so without samples the test start <= end fails and no range is set.
  double end = -std::numeric_limits<double>::infinity();
  for (const ScopeChannel& channel : scope.channels) {
    // Only the two ends are looked at, which relies on ascending times. A NaN end is left out for
    // its own side only.
    const auto times = channel.series->times.span();
    if (times.empty()) continue;
    if (!std::isnan(times.front())) start = std::min(start, times.front());
    if (!std::isnan(times.back())) end = std::max(end, times.back());
  }
  scope.data_time_range.reset();
  if (start <= end) {
    // A range narrower than kLeastViewWidth grows by 0.5 on each side: 5.0 to 5.0 becomes 4.5 to
    // 5.5.
    if (end - start < kLeastViewWidth) {
      start -= 0.5;
      end += 0.5;
    }
    scope.data_time_range = {start, end};
  }
  scope.view = scope.data_time_range.value_or(std::pair{0.0, 1.0});
  scope.playback = {};
  scope.playback.playhead = scope.data_time_range ? scope.data_time_range->first : 0.0;
  scope.selected_channel = scope.channels.empty() ? std::nullopt : std::optional<std::size_t>(0);
  scope.cursors.cache_key.reset();

  // The GNSS track: each latitude sample with the last longitude at or
  // before it, in range, off the null position, and not a repeat.
  tab.gnss_track.clear();
  const auto first_named = [&](bool (*test)(std::string_view)) -> const ChannelSeries* {
    for (const ScopeChannel& channel : scope.channels) {
      if (test(channel.series->name)) return channel.series.get();
    }
    return nullptr;
  };
  const ChannelSeries* lat = first_named(common::is_latitude_channel);
  const ChannelSeries* lon = first_named(common::is_longitude_channel);
  if (lat != nullptr && lon != nullptr) {
    const auto lon_times = lon->times.span();
    const auto lon_values = lon->values.span();
    const auto lat_times = lat->times.span();
    const auto lat_values = lat->values.span();
    for (std::size_t i = 0; i < lat_times.size(); ++i) {
      const double t = lat_times[i];
      // With longitudes at 1, 2 and 3, t = 2 gives k = 2 and so the sample at 2; t = 0.5 gives k =
      // 0, with no longitude yet.
      const std::size_t k = static_cast<std::size_t>(std::upper_bound(lon_times.begin(), lon_times.end(), t) -
                                                     lon_times.begin());
      if (k == 0) continue;
      const double lambda = lon_values[k - 1];
      const double phi = lat_values[i];
      // The negated comparisons also drop NaN, which fails every comparison.
      if (!(std::abs(lambda) <= 180.0) || !(std::abs(phi) <= 90.0)) continue;
      if (std::abs(phi) <= 1e-7 && std::abs(lambda) <= 1e-7) continue;
      // Only the last kept point is compared, so a standstill leaves one point with its first
      // time, while a later return to the same place is added again.
      if (!tab.gnss_track.empty() && tab.gnss_track.back().latitude == phi && tab.gnss_track.back().longitude == lambda)
        continue;
      tab.gnss_track.push_back({t, phi, lambda});
    }
  }
  // Set for an empty track too, since the previous one was cleared.
  tab.gnss_track_changed = true;
  tab.decoding_set = std::move(extraction.decoding_set);
}

}  // namespace haldora::scope
