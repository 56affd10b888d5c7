#pragma once
// The state of one log's scope: its channels, the shared time window, the
// cursors, playback and the layout job, and the four operations through
// which every part of the scope moves the window. GUI thread only, except
// the layout job slot, which the job's channel shares.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "scope/series.hpp"
#include "zvd/reader.hpp"

namespace haldora::scope {

enum class TimeAxisMode : std::uint8_t { Seconds = 0, DateTime = 1 };

struct CursorMeasurement {
  bool at_a_present = false;
  double time_at_a = 0.0;
  double value_at_a = 0.0;
  bool at_b_present = false;
  double time_at_b = 0.0;
  double value_at_b = 0.0;
  bool difference_present = false;
  double difference = 0.0;
  std::optional<WindowStats> statistics;
};

struct ScopeCursors {
  std::optional<double> a;
  std::optional<double> b;
  // The cursor values the measurements were made for; none: no cache.
  std::optional<std::pair<std::optional<double>, std::optional<double>>> cache_key;
  std::vector<CursorMeasurement> measurements;  // one per channel, in list order
};

inline constexpr std::array<double, 6> SPEED_CHOICES = {0.25, 0.5, 1.0, 2.0, 5.0, 10.0};

struct PlaybackState {
  double playhead = 0.0;
  bool playing = false;
  double speed = 1.0;
  std::optional<std::chrono::steady_clock::time_point> last_tick;
};

struct EventMarker {
  std::string text;
  double time = 0.0;
  bool on = false;
};

// What a scope layout file holds, and what a layout job sends.
struct ScopeLayoutChannel {
  std::string display_name;
  Rgba colour;
  bool visible = true;
};
struct ScopeLayout {
  std::optional<std::pair<double, double>> view;
  std::optional<double> cursor_a;
  std::optional<double> cursor_b;
  TimeAxisMode time_axis = TimeAxisMode::Seconds;
  std::vector<ScopeLayoutChannel> channels;
};
struct LayoutLoaded {
  ScopeLayout layout;
};
struct LayoutCancelled {};
struct LayoutSaved {};
struct LayoutFailed {
  i18n::Text message;  // made on the job's thread, written out when drawn
};
using ScopeLayoutResult = std::variant<LayoutLoaded, LayoutCancelled, LayoutSaved, LayoutFailed>;

inline constexpr double kLeastViewWidth = 1e-6;

struct ScopeState {
  std::optional<std::pair<double, double>> data_time_range;
  std::pair<double, double> view{0.0, 1.0};  // start < end, both finite
  std::vector<ScopeChannel> channels;
  std::optional<std::size_t> selected_channel;
  bool scroll_to_selection = false;
  std::optional<std::size_t> colour_request;
  std::vector<EventMarker> event_markers;
  std::string channel_filter;
  TimeAxisMode time_axis = TimeAxisMode::Seconds;
  zvd::reader::LocalDateTime log_start{};
  // Written out in the language shown each time it is drawn.
  std::optional<i18n::Text> message;
  ScopeCursors cursors;
  PlaybackState playback;
  file_picker::JobSlot<ScopeLayoutResult> layout_job;
  std::uint64_t current_generation = 0;
  std::uint64_t job_generation = 0;
  std::uint64_t scope_id = 0;
};

// Stores [start, end] when both are finite and the width is at least 1e-6 s
// (and finite); otherwise the window stays.
void set_view(ScopeState& scope, double start, double end);
// Scales the window about its centre; the width never falls below 1e-6 s.
void zoom_view(ScopeState& scope, double factor);
// Moves the window by a fraction of its width.
void pan_view(ScopeState& scope, double fraction);
// The whole data time range (when there is one) and automatic value ranges
// for every channel.
void reset_view(ScopeState& scope);

}  // namespace haldora::scope
