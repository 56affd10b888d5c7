#pragma once
// The samples of one decoded channel and the reads the chart, the value
// axes, the cursors and the live data pane make of them. A series is built
// once on a job thread, given its min/max summary levels, and then only
// read, through shared references, without locks. Nothing here calls the
// GUI toolkit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scope/column.hpp"

namespace haldora::scope {

// Level 1 entry k summarises samples 8k .. 8k+7; an entry of level n+1
// summarises 8 entries of level n. Indices are sample indices of the series.
struct SummaryEntry {
  double min = 0.0;
  double max = 0.0;
  double sum = 0.0;
  std::uint32_t min_index = 0;
  std::uint32_t max_index = 0;
  friend bool operator==(const SummaryEntry&, const SummaryEntry&) = default;
};

struct ValueLabel {
  double value = 0.0;
  std::string text;
  friend bool operator==(const ValueLabel&, const ValueLabel&) = default;
};

// The statistics of an index range: the fields of a summary entry.
using RangeStats = SummaryEntry;

struct WindowStats {
  std::uint64_t count = 0;
  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;
  double min_time = 0.0;
  double max_time = 0.0;
  friend bool operator==(const WindowStats&, const WindowStats&) = default;
};

struct ChannelSeries {
  std::string name;
  std::string unit;
  std::string group;
  // Labels of physical values, used when there is no raw value table.
  std::vector<ValueLabel> value_labels;
  SeriesColumn<double> times;  // non-decreasing
  SeriesColumn<double> values;
  std::vector<SeriesColumn<SummaryEntry>> summary_levels;  // level 1 first
  std::optional<SeriesColumn<double>> raw_values;
  // The signal's value table keyed by raw value.
  std::optional<std::vector<ValueLabel>> raw_value_table;
  // Bits 0-15 entry index, 16-29 signal index, bit 30 message-entry list,
  // bit 31 frame-entry list.
  std::uint64_t source_id = 0;
  // The series' share of the memory budget of all open logs while its
  // columns are in memory; given back when the series goes.
  std::shared_ptr<const void> memory_hold;

  std::size_t size() const { return times.size(); }
};

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct ScopeChannel {
  std::optional<std::pair<double, double>> fixed_range;  // min, max
  std::shared_ptr<const ChannelSeries> series;
  Rgba colour;
  bool visible = true;
};

// The colours of new channels: channel k of a list takes entry k mod 16.
inline constexpr std::array<std::string_view, 16> CHANNEL_PALETTE = {
    "#87CEEB", "#32CD32", "#BA55D3", "#F08080", "#4682B4", "#9ACD32", "#40E0D0", "#FF69B4",
    "#F0E68C", "#D2B48C", "#8FBC8B", "#6495ED", "#DDA0DD", "#5F9EA0", "#FFDAB9", "#FFA07A",
};

// "#rrggbb" (either letter case) to an opaque colour; anything else none.
std::optional<Rgba> parse_hex_colour(std::string_view text);
// The palette colour of channel k.
Rgba palette_colour(std::size_t k);

// "group\name", or the name alone when the group text is empty: the key
// under which colours and visibility survive a new decoding.
std::string channel_display_name(const ChannelSeries& series);

// Appends the summary levels of the values to the (empty) level list.
void build_summary_levels(ChannelSeries& series);
// The levels of a run of values, level 1 first (what build_summary_levels
// appends).
std::vector<std::vector<SummaryEntry>> summary_levels_of(std::span<const double> values);
// How many entries each level of summary_levels_of holds for `samples`
// values, level 1 first.
std::vector<std::size_t> summary_level_sizes(std::size_t samples);

// The same entries for values that arrive one after another, handed on as
// each completes, so that a long series' levels never wait whole in memory.
// It may hand on entries of levels past the ones summary_levels_of keeps
// (summary_level_sizes says which are kept).
class SummaryLevelStream {
 public:
  // Level 0 is level 1.
  using Emit = std::function<void(std::size_t level, const SummaryEntry& entry)>;
  explicit SummaryLevelStream(Emit emit) : emit_(std::move(emit)) {}
  void add(double value);
  // Hands on the entries still open; nothing may be added after it.
  void finish();
  std::size_t samples() const { return samples_; }

 private:
  struct Open {
    SummaryEntry entry;
    std::uint32_t merged = 0;
    std::size_t handed_on = 0;
  };
  void push(std::size_t level, const SummaryEntry& entry);
  void complete(std::size_t level);
  std::vector<Open> open_;
  std::size_t samples_ = 0;
  Emit emit_;
};

// One sample of a live ring.
struct TimedValue {
  double time = 0.0;
  double value = 0.0;
  friend bool operator==(const TimedValue&, const TimedValue&) = default;
};
// A ring of samples in time order as its two contiguous pieces, in ring
// order (the second empty when the ring does not wrap).
struct RingSlices {
  std::span<const TimedValue> first;
  std::span<const TimedValue> second;
};
// The samples of the ring that cover [a, b], with the last one before a and
// the first one after b when they exist.
RingSlices samples_between(RingSlices ring, double a, double b);

}  // namespace haldora::scope

namespace haldora::scope::data {

// Statistics of the samples first <= i < end; first < end <= size. Visits
// at most 7 elements per level at each end and 8 of the highest level.
RangeStats range_stats(const ChannelSeries& series, std::size_t first, std::size_t end);
// The same, adding the number of elements visited to `visits`.
RangeStats range_stats_counted(const ChannelSeries& series, std::size_t first, std::size_t end,
                               std::uint64_t& visits);

// Statistics of the samples whose time lies in [min(a, b), max(a, b)].
std::optional<WindowStats> stats_between(const ChannelSeries& series, double a, double b);

// The points to draw for [t0, t1] on a plot `width` buckets wide: every
// sample inside plus a neighbour each side while there are at most 4 x width
// of them, else per bucket its first, minimum, maximum and last sample.
std::vector<std::pair<double, double>> visible_points(const ChannelSeries& series, double t0, double t1,
                                                      std::size_t width);

// The text of one value of the series: with its value label when one
// matches (exactly, or within 4 units in the last place when no other label
// is near).
std::string value_text(const ChannelSeries& series, double value);
// The cursor read-out at a time: "—" before the first sample, else the
// sample at or before the time with 7 digits, or its labelled text.
std::string display_value_at(const ChannelSeries& series, double time);

}  // namespace haldora::scope::data

namespace haldora::scope::data::raw_states {

// The text of the series' value at a time (the last sample at or before
// it); none before the first sample.
std::optional<std::string> value_text_at(const ChannelSeries& series, double time);

}  // namespace haldora::scope::data::raw_states
