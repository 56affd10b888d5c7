#include "zvd_view/poll.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "export_options/start_time.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/channels.hpp"
#include "haldora/i18n.hpp"
#include "zvd/reader/stats.hpp"
#include "zvd_view/filter.hpp"

namespace haldora::zvd_view {

namespace {

constexpr double kDaySeconds = 86400.0;
constexpr double kLargestStepBack = -60.0;
constexpr std::string_view kTooEarly =
    "This file ends too early to be a Zov data log. It may be damaged or still being written.";

std::string failure_text(std::string text) {
  if (text.starts_with("Raw-state cache")) return text;
  if (text.contains("failed to fill whole buffer") || text.contains("unexpected end of file"))
    return i18n::tr(std::string(kTooEarly).c_str());
  return text;
}

// A fresh assignment for the log's buses; a bus the old one had keeps its
// databases.
logs::BusDatabaseMap bus_map_for(const LogSummary& summary, const logs::BusDatabaseMap& old) {
  logs::BusDatabaseMap map = logs::new_bus_database_map(summary.can_buses, summary.lin_buses);
  logs::carry_over_databases(map, old);
  return map;
}

std::optional<std::string> damage_note(const zvd::reader::ReadStats& stats) {
  if (stats.empty + stats.cut_short + stats.skipped != 0)
    return "This log is damaged: " + zvd::reader::damage_report(stats);
  if (stats != zvd::reader::ReadStats{}) return "This log was read with corrections: " + zvd::reader::damage_report(stats);
  return std::nullopt;
}

void apply_loaded(ZvdLogTab& tab, LogLoadResult result) {
  tab.bus_map = bus_map_for(result.summary, tab.bus_map);
  const bool absolute = result.log && result.log->start_time_from_name;
  if (auto normalised = normalise_start_time(tab.start_time_field.text, absolute)) {
    tab.start_time_field = {std::move(*normalised), true};
  } else if (absolute) {
    tab.start_time_field = {};
  } else {
    tab.start_time_field.proposed = true;
  }
  tab.status = fmt::format("{} trace rows", result.trace.size());
  tab.messages.clear();
  tab.selected_row.reset();
  if (auto note = damage_note(result.read_statistics)) tab.messages.push_back(std::move(*note));
  if (auto note = time_jump_note(result.trace)) tab.messages.push_back(std::move(*note));
  tab.log = std::move(result.log);
  tab.summary = std::move(result.summary);
  tab.trace = std::move(result.trace);
  tab.trace_truncated = result.truncated;
  live::set_trace_filter(tab);
  if (result.channels) apply_decoded_channels(tab, std::move(*result.channels));
  const bool any = std::ranges::any_of(tab.scope.channels, [](const scope::ScopeChannel& channel) {
    return channel.series && channel.series->size() != 0;
  });
  if (any) tab.view = LogView::Chart;
}

}  // namespace

void poll_viewer_job(ZvdLogTab& tab) {
  if (!tab.job) return;
  std::optional<LogJobMessage> message;
  {
    auto& cell = tab.job->slot.cell();
    std::lock_guard lock(cell.mutex);
    if (!cell.job) {
      message = LogFailed{std::string(kWorkerStopped)};
    } else if (cell.job->spawn_failure) {
      message = LogFailed{std::move(*cell.job->spawn_failure)};
    } else if (auto value = cell.job->receiver.try_recv()) {
      message = std::move(*value);
    } else if (!cell.job->receiver.drained()) {
      return;
    } else {
      message = LogFailed{std::string(kWorkerStopped)};
    }
    cell.job.reset();
  }
  const bool cancelled = tab.job->progress && tab.job->progress->cancel.is_set();
  tab.job.reset();
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, LogChannels>) {
          tab.status = fmt::format("{} channels decoded", m.extraction.series.size());
          apply_decoded_channels(tab, std::move(m.extraction));
        } else if constexpr (std::is_same_v<M, LogExported>) {
          tab.status = std::move(m.text);
        } else if constexpr (std::is_same_v<M, LogFailed>) {
          tab.status = failure_text(std::move(m.text));
          // A cancelled job's error is shown, but the tab is not failed.
          if (!cancelled) tab.status_is_error = true;
        } else {
          apply_loaded(tab, std::move(m.result));
        }
      },
      *message);
}

std::optional<std::string> time_jump_note(const Trace& trace) {
  for (std::size_t i = 1; i < trace.size(); ++i) {
    const double d = trace[i].time - trace[i - 1].time;
    if (!std::isnan(d) && d <= kDaySeconds && d >= kLargestStepBack) continue;
    std::string amount;
    if (std::isnan(d)) {
      amount = "an unreadable amount";
    } else if (std::abs(d) >= kDaySeconds) {
      amount = fmt::format("{:.1f} days", d / kDaySeconds);
    } else {
      amount = fmt::format("{:.0f} s", d);
    }
    return fmt::format("The time jumps by {} at row {}, so the data after it may be damaged.", amount, i);
  }
  return std::nullopt;
}

std::optional<std::string> normalise_start_time(std::string_view text, bool absolute_times) {
  if (absolute_times) return std::nullopt;
  // The export window's reading of a start time, so the viewer and every
  // export step agree on what is a valid time.
  if (!export_options::parse_start_time(text)) return std::nullopt;
  return std::string(fenwyr_core::unicode::trim(text));
}

void apply_decoded_channels(ZvdLogTab& tab, ChannelExtraction extraction) {
  scope::ScopeState& scope = tab.scope;
  tab.warning = std::move(extraction.warning);
  ++scope.current_generation;
  std::unordered_map<std::string, std::pair<bool, scope::Rgba>> before;
  for (const scope::ScopeChannel& channel : scope.channels) {
    if (channel.series) before[scope::channel_display_name(*channel.series)] = {channel.visible, channel.colour};
  }
  std::vector<scope::ScopeChannel> channels;
  channels.reserve(extraction.series.size());
  for (std::size_t k = 0; k < extraction.series.size(); ++k) {
    scope::ScopeChannel channel;
    channel.series = std::make_shared<const scope::ChannelSeries>(std::move(extraction.series[k]));
    if (auto old = before.find(scope::channel_display_name(*channel.series)); old != before.end()) {
      channel.visible = old->second.first;
      channel.colour = old->second.second;
    } else {
      channel.colour = scope::palette_colour(k);
    }
    channels.push_back(std::move(channel));
  }
  scope.channels = std::move(channels);
  scope.colour_request.reset();

  // The data range over the channels with samples.
  double start = std::numeric_limits<double>::infinity();
  double end = -std::numeric_limits<double>::infinity();
  for (const scope::ScopeChannel& channel : scope.channels) {
    const auto times = channel.series->times.span();
    if (times.empty()) continue;
    if (!std::isnan(times.front())) start = std::min(start, times.front());
    if (!std::isnan(times.back())) end = std::max(end, times.back());
  }
  scope.data_time_range.reset();
  if (start <= end) {
    if (end - start < scope::kLeastViewWidth) {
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
  const auto first_named = [&](bool (*test)(std::string_view)) -> const scope::ChannelSeries* {
    for (const scope::ScopeChannel& channel : scope.channels) {
      if (test(channel.series->name)) return channel.series.get();
    }
    return nullptr;
  };
  const scope::ChannelSeries* lat = first_named(common::is_latitude_channel);
  const scope::ChannelSeries* lon = first_named(common::is_longitude_channel);
  if (lat != nullptr && lon != nullptr) {
    const auto lon_times = lon->times.span();
    const auto lon_values = lon->values.span();
    const auto lat_times = lat->times.span();
    const auto lat_values = lat->values.span();
    for (std::size_t i = 0; i < lat_times.size(); ++i) {
      const double t = lat_times[i];
      const std::size_t k = static_cast<std::size_t>(std::upper_bound(lon_times.begin(), lon_times.end(), t) -
                                                     lon_times.begin());
      if (k == 0) continue;
      const double lambda = lon_values[k - 1];
      const double phi = lat_values[i];
      if (!(std::abs(lambda) <= 180.0) || !(std::abs(phi) <= 90.0)) continue;
      if (std::abs(phi) <= 1e-7 && std::abs(lambda) <= 1e-7) continue;
      if (!tab.gnss_track.empty() && tab.gnss_track.back().latitude == phi && tab.gnss_track.back().longitude == lambda)
        continue;
      tab.gnss_track.push_back({t, phi, lambda});
    }
  }
  tab.gnss_track_changed = true;
  tab.decoding_set = std::move(extraction.decoding_set);
}

}  // namespace haldora::zvd_view
