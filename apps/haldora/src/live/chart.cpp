/*
 * Draws the live chart pane, a list of channels with tick boxes beside either one plot per channel
 * or one shared plot, and turns mouse input into changes of the view. show_chart_view works out
 * the drawn channels and the time window, has each visible channel reduced to a few points per
 * pixel column, and collects the input in a ChartInput that apply_chart_input works in after
 * drawing, so a drag or zoom shows in the next frame. While paused, samples and times come from
 * the snapshot in view.paused, but the ticks still come from the live channels.
 */
#include "live/chart.hpp"
#include "live/views.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "dock/plot_gestures.hpp"
#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/scope/look/grid.hpp"
#include "scope/fetch_line.hpp"
#include "scope/math.hpp"
#include "scope/series.hpp"
#include "scope/time_axis.hpp"
#include "scope/value_axis.hpp"

namespace haldora::live {

namespace designer = editors::designer;
namespace wf = editors::winforms;
namespace grid = scope::look::grid;
using i18n::tr;

// --- which channels ---------------------------------------------------------------

bool chart_item_matches(const LiveChannel& channel, std::string_view pattern) {
  // The pattern must already be in lower case, as listed_channels passes it; just the channel's
  // texts are lowered here. A match in either the name or the bus is enough.
  if (pattern.empty()) return true;
  return fenwyr_core::unicode::to_lower(channel.name.str()).contains(pattern) ||
         fenwyr_core::unicode::to_lower(channel.bus.str()).contains(pattern);
}

const ChartChannels& chart_channels_in_use(const LiveView& view) {
  return view.paused ? view.paused->chart_channels : view.chart_channels;
}

std::vector<const ChartChannels::value_type*> listed_channels(const LiveView& view) {
  // The result points into the map in use, so it is good only while that map keeps its entries and
  // the pause state does not change.
  const std::string pattern = fenwyr_core::unicode::to_lower(view.filter_text);
  std::vector<const ChartChannels::value_type*> listed;
  for (const auto& entry : chart_channels_in_use(view))
    if (chart_item_matches(entry.second, pattern)) listed.push_back(&entry);
  return listed;
}

std::vector<const ChartChannels::value_type*> drawn_channels(const LiveView& view) {
  std::vector<const ChartChannels::value_type*> drawn;
  for (const auto* entry : listed_channels(view)) {
    // The tick is read from the live channel even when the entry comes from the paused snapshot,
    // so ticking works during a pause. A channel that exists in the snapshot alone has no live
    // tick and is drawn.
    const auto live = view.chart_channels.find(entry->first);
    if (live == view.chart_channels.end() || live->second.plotted) drawn.push_back(entry);
  }
  return drawn;
}

// --- the window and ranges -------------------------------------------------------------

ChartWindow chart_window(const LiveView& view) {
  ChartWindow window;
  // Zero stands for "not set" in both chart_window_s and chart_row_height, and the defaults then
  // apply.
  window.length = view.chart_window_s > 0.0 ? view.chart_window_s : kDefaultWindowSeconds;
  window.newest = view.paused ? view.paused->newest_time : view.newest_time;
  // chart_end is set while the user looks at older data; without it the window follows the newest
  // sample. With the newest at 120 s and a 30 s window, that is 90 to 120 s, or 70 to 100 s for a
  // chart_end of 100. Before any data the newest time is NaN, and so are the window's ends unless
  // chart_end is set.
  if (view.chart_end) {
    window.end = std::isnan(window.newest) ? *view.chart_end : std::min(*view.chart_end, window.newest);
  } else {
    window.end = window.newest;
  }
  window.start = window.end - window.length;
  window.row_height = view.chart_row_height > 0.0f ? view.chart_row_height : kDefaultRowHeight;
  return window;
}

namespace {

scope::RingSlices window_samples(const LiveChannel& channel, double start, double end) {
  const auto [first, second] = channel.samples.slices();
  return scope::samples_between({first, second}, start, end);
}

template <class F>
void for_each_sample(const scope::RingSlices& slices, F&& f) {
  for (const scope::TimedValue& s : slices.first) f(s);
  for (const scope::TimedValue& s : slices.second) f(s);
}

// The ring position of the first sample of a window's piece of the ring.
std::size_t ring_position(const ChartSamples& samples, std::span<const scope::TimedValue> piece) {
  const auto [first, second] = samples.slices();
  // The piece may lie in either slice, and the built-in < gives no specified result for pointers
  // into different arrays, while std::less orders them totally. The piece must point into one of
  // the slices: with 600 samples in the first, a piece that starts at the sixth sample of the
  // second has position 605.
  const std::less<const scope::TimedValue*> before;
  const scope::TimedValue* at = piece.data();
  if (!first.empty() && !before(at, first.data()) && before(at, first.data() + first.size()))
    return static_cast<std::size_t>(at - first.data());
  return first.size() + static_cast<std::size_t>(at - second.data());
}

}  // namespace

std::vector<ValueLabel> value_labels(std::pair<double, double> range, float height, float text_height) {
  std::vector<ValueLabel> labels;
  const auto [lo, hi] = range;
  // Written as negated comparisons so that NaN fails them too.
  if (!(height > 0.0f) || !(hi > lo) || !std::isfinite(hi - lo)) return labels;
  // The smallest step of 1, 2 or 5 times a power of ten whose labels stand
  // apart by a text's height and a gap, with room for the half text the
  // labels at the frame's ends are moved in by.
  constexpr float kGap = 2.0f;
  // For a range of 0 to 10, a height of 150 and 12 high text, least is 10 / 150 x 20 = 1.33. The
  // decade is 1, so the factor 2 is the first to reach it and the labels are 10, 8, 6, 4, 2 and 0.
  const double least = (hi - lo) / height * (1.5 * text_height + kGap);
  const double decade = std::pow(10.0, std::floor(std::log10(least)));
  // Applies when even 5 times the decade is too small: a least of 7 gives a step of 10.
  double step = 10.0 * decade;
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * decade >= least) {
      step = factor * decade;
      break;
    }
  }
  if (!(step > 0.0) || !std::isfinite(step)) return labels;
  const double first = std::ceil(lo / step), last = std::floor(hi / step);
  // Bounds the work of the loop, and is false for NaN as well.
  if (!(last - first < 1000.0)) return labels;
  // Running from the highest value down makes the tops grow, so a new label needs comparing with
  // the last one kept only.
  for (double k = last; k >= first; k -= 1.0) {
    // -0.0 compares equal to 0.0, so a negative zero is replaced here and no label gets a minus
    // sign before a zero.
    const double value = k * step == 0.0 ? 0.0 : k * step;
    const float centre = static_cast<float>((hi - value) / (hi - lo)) * height;
    // Held inside the frame: the labels at its ends move in, and one that
    // would then meet its neighbour is left out.
    const float top = std::clamp(centre - text_height * 0.5f, 0.0f, std::max(height - text_height, 0.0f));
    if (!labels.empty() && top < labels.back().top + text_height + kGap) continue;
    labels.push_back({value, top, scope::value_axis::value_label(value, step, true)});
  }
  return labels;
}

std::pair<double, double> channel_y_range(const LiveChannel& channel, double start, double end) {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  const scope::RingSlices slices = window_samples(channel, start, end);
  const std::size_t count = slices.first.size() + slices.second.size();
  // ring_position needs a piece that is not empty, hence the test on count.
  const std::size_t from = count > 0 ? ring_position(channel.samples, slices.first) : 0;
  if (count > 0 && channel.samples.known_sound(from, from + count)) {
    // Every value of the window is finite: the kept summaries give the
    // extremes without a visit to each sample.
    const ChartSamples::Extremes extremes = channel.samples.extremes(from, from + count);
    low = extremes.low;
    high = extremes.high;
  } else {
    for_each_sample(slices, [&](const scope::TimedValue& s) {
      if (!std::isfinite(s.value)) return;
      low = std::min(low, s.value);
      high = std::max(high, s.value);
    });
  }
  // False when the window has no finite sample, as the infinities are then still in place; such a
  // chart gets the range -1 to 1.
  if (!(low <= high)) return {-1.0, 1.0};
  const double middle = (low + high) / 2.0;
  // Until the last step `half` holds a whole span: the larger of the data's span and 2 % of the
  // middle value, but at least 0.001. Values from 0 to 100 give 100 x 1.1 / 2 = 55 around 50, so
  // -5 to 105. A constant 50 gives 49.45 to 50.55, which keeps a flat line off the frame and the
  // range wider than zero.
  double half = 0.02 * std::abs(middle);
  if (std::isnan(half) || high - low > half) half = high - low;
  half = std::max(half, 0.001) * 1.1 / 2.0;
  return {middle - half, middle + half};
}

namespace {

// The samples of a window as one run indexed across the ring's two pieces.
struct SampleRun {
  // The older piece; indexes run on into `second` without a gap.
  std::span<const scope::TimedValue> first;
  std::span<const scope::TimedValue> second;

  std::size_t size() const { return first.size() + second.size(); }
  const scope::TimedValue& operator[](std::size_t i) const {
    return i < first.size() ? first[i] : second[i - first.size()];
  }
  // Gives how many samples at the start satisfy `below`, which must be true on a prefix of the
  // run. If the last sample of the first piece satisfies it, that whole piece does, and the search
  // goes on in the second.
  template <class Below>
  std::size_t count(Below below) const {
    const auto in = [&](std::span<const scope::TimedValue> piece) {
      return static_cast<std::size_t>(std::ranges::partition_point(piece, below) - piece.begin());
    };
    if (!first.empty() && below(first.back())) return first.size() + in(second);
    return in(first);
  }
};

// A bucket's first sample and running extremes (the earliest of equal ones
// kept), with the check that the samples are finite and in time order.
struct Extremes {
  std::size_t first = 0;
  std::size_t low_at = 0;
  std::size_t high_at = 0;
  double low = 0.0;
  double high = 0.0;
  // The time of the sample seen last. It carries over from bucket to bucket, so the order is
  // checked across bucket borders too.
  double previous = 0.0;
  // Once false it stays false; start() and scan_bucket only ever combine it with further checks.
  bool good = true;

  void start(std::size_t i, const scope::TimedValue& s) {
    good = good && std::isfinite(s.time) && std::isfinite(s.value) && s.time >= previous;
    previous = s.time;
    first = low_at = high_at = i;
    low = high = s.value;
  }
};

// Takes samples[k..] below `edge` into the bucket and gives where it
// stopped. The state is held in locals over the loop, which visits every
// sample of every drawn channel each frame.
std::size_t scan_bucket(std::span<const scope::TimedValue> samples, std::size_t k, std::size_t base, double edge,
                        Extremes& e) {
  // `samples` is one contiguous piece, and `base` is the run index of its first sample, so the
  // positions stored are run indexes whichever piece is scanned.
  std::size_t low_at = e.low_at;
  std::size_t high_at = e.high_at;
  double low = e.low;
  double high = e.high;
  double previous = e.previous;
  bool good = e.good;
  const std::size_t n = samples.size();
  for (; k < n; ++k) {
    const double t = samples[k].time;
    const double v = samples[k].value;
    // The sample at the edge is left for the next bucket, whose start() checks it. A NaN time
    // fails this comparison, so it is taken into the bucket and clears `good`.
    if (t >= edge) break;
    good = good && std::isfinite(t) && std::isfinite(v) && t >= previous;
    previous = t;
    // The strict comparisons keep the earliest of equal extremes.
    const bool lower = v < low;
    const bool higher = v > high;
    low = lower ? v : low;
    low_at = lower ? base + k : low_at;
    high = higher ? v : high;
    high_at = higher ? base + k : high_at;
  }
  e.low_at = low_at;
  e.high_at = high_at;
  e.low = low;
  e.high = high;
  e.previous = previous;
  e.good = good;
  return k;
}

// What visible_points gives for the run, read from the ring in one pass
// instead of copied into a series with summary levels each frame: the live
// window is redrawn from scratch on every frame. None when a sample is not
// finite or out of time order.
std::optional<std::vector<std::pair<double, double>>> run_points(const SampleRun& run, double t0, double t1,
                                                                 std::size_t width) {
  std::vector<std::pair<double, double>> out;
  const std::size_t n = run.size();
  // Meaningless when the run is not in order, which the passes below find.
  const std::size_t first = run.count([t0](const scope::TimedValue& s) { return s.time < t0; });
  const std::size_t last = run.count([t1](const scope::TimedValue& s) { return s.time <= t1; });
  auto point = [&](std::size_t i) { return std::pair<double, double>{run[i].time, run[i].value}; };
  auto sound = [&](std::size_t i) {
    const scope::TimedValue& s = run[i];
    return std::isfinite(s.time) && std::isfinite(s.value) && (i == 0 || s.time >= run[i - 1].time);
  };
  // The first test keeps 4 x width + 2 from overflowing. With a width of 500, up to 2000 samples
  // are given unreduced. If a broken order makes `first` larger than `last`, the difference wraps
  // to a huge number; the two check loops further down then cover the whole run between them and
  // return before run[first] is read.
  const bool few = width > (std::numeric_limits<std::size_t>::max() - 2) / 4 || last - first <= 4 * width;
  if (few) {
    for (std::size_t i = 0; i < n; ++i)
      if (!sound(i)) return std::nullopt;
    // One sample on either side of the window is kept, so the line runs on to the frame's edges
    // instead of stopping at the outermost samples inside.
    const std::size_t from = first > 0 ? first - 1 : 0;
    const std::size_t to = std::min(last + 1, n);
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) out.push_back(point(i));
    return out;
  }
  // The samples outside the window (one each side in order) are checked
  // here, those inside by the reduction's loop.
  for (std::size_t i = 0; i < first; ++i)
    if (!sound(i)) return std::nullopt;
  for (std::size_t i = last; i < n; ++i)
    if (!sound(i)) return std::nullopt;
  out.reserve(4 * width + 2);
  if (first > 0) out.push_back(point(first - 1));
  const double step = (t1 - t0) / static_cast<double>(width);
  // Bucket j ends at the first sample at or past t0 + j x step; the last
  // one at the window's end.
  const auto edge_of = [&](std::size_t j) {
    // The last bucket has no upper edge because `last` counts samples up to and including t1, and
    // one exactly at t1 must still find a bucket.
    return j < width ? t0 + static_cast<double>(j) * step : std::numeric_limits<double>::infinity();
  };
  // `j` numbers the edge that closes the current bucket. Columns before the first sample are
  // stepped over here, so they give no points.
  std::size_t j = 1;
  double edge = edge_of(j);
  while (j < width && run[first].time >= edge) edge = edge_of(++j);
  const auto flush = [&out, &point](const Extremes& e, std::size_t to) {
    // First, lowest, highest and last sample of a bucket keep the outline of the line in that
    // column. Sorted indexes keep the points in time order, and repeated ones are dropped: {10,
    // 14, 12, 19} gives four points, {10, 10, 12, 12} gives samples 10 and 12.
    std::array<std::size_t, 4> at = {e.first, e.low_at, e.high_at, to};
    std::ranges::sort(at);
    for (std::size_t k = 0; k < at.size(); ++k)
      if (k == 0 || at[k] != at[k - 1]) out.push_back(point(at[k]));
  };
  Extremes bucket;
  // Seeded with the sample before the window, so the order across the window's start is checked as
  // well.
  bucket.previous = first > 0 ? run[first - 1].time : -std::numeric_limits<double>::infinity();
  bucket.start(first, run[first]);
  const std::size_t split = run.first.size();
  // Scans the ring's two pieces one after the other, starting at first + 1 because the bucket
  // already holds `first`. With 300 samples in the first piece and a window of 100 to 699, the
  // rounds cover 101 to 299 and 300 to 699. A round without samples is skipped.
  for (int piece = 0; piece < 2; ++piece) {
    const std::size_t from = piece == 0 ? first + 1 : std::max(first + 1, split);
    const std::size_t to = piece == 0 ? std::min(last, split) : last;
    if (from >= to) continue;
    const std::span<const scope::TimedValue> samples =
        piece == 0 ? run.first.subspan(from, to - from) : run.second.subspan(from - split, to - from);
    for (std::size_t k = 0; k < samples.size();) {
      k = scan_bucket(samples, k, from, edge, bucket);
      // The piece ended before the bucket did; the bucket stays open and goes on in the next piece
      // or is flushed after the loop.
      if (k == samples.size()) break;
      // With k at 0 the bucket's last sample lies in the previous piece. The index is still right,
      // because it counts over the whole run.
      flush(bucket, from + k - 1);
      // Moves at least one edge on and then past columns without samples, so the next bucket is
      // the one that holds samples[k].
      do edge = edge_of(++j);
      while (j < width && samples[k].time >= edge);
      bucket.start(from + k, samples[k]);
      ++k;
    }
  }
  // The check for the window's samples is complete only now; points gathered from an unsound run
  // are thrown away.
  if (!bucket.good) return std::nullopt;
  flush(bucket, last - 1);
  if (last < n) out.push_back(point(last));
  return out;
}

inline void fetch_ahead(const void* p) { scope::fetch_line(p); }

// The first position in [from, to) whose sample `inside` refuses (to when
// none), for `inside` true on a prefix, searched outwards from `guess` in
// doubling steps and then by halving: a good guess costs two reads.
template <class Inside>
std::size_t partition_near(const SampleRun& run, std::size_t from, std::size_t to, std::size_t guess, Inside inside) {
  guess = std::clamp(guess, from, to);
  std::size_t good = from;  // the last position known inside, or `from` itself unknown
  std::size_t bad = to;     // the first position known refused
  bool good_known = false;
  if (guess < to && inside(run[guess])) {
    good = guess;
    good_known = true;
    // The steps add up, so the reads are at guess + 1, + 3, + 7 and so on. For a border at 505 and
    // a guess of 500 in 0 to 1000, 500, 501 and 503 are inside and 507 is not; halving then reads
    // 505 and 504 and gives 505.
    for (std::size_t step = 1;; step *= 2) {
      if (step >= to - good) break;
      if (!inside(run[good + step])) {
        bad = good + step;
        break;
      }
      good += step;
    }
  } else {
    // The same walk towards the front. It stops at a sample known inside, or when the next step
    // would pass `from`.
    bad = guess;
    for (std::size_t step = 1;; step *= 2) {
      if (bad - from < step) break;
      if (inside(run[bad - step])) {
        good = bad - step;
        good_known = true;
        break;
      }
      bad -= step;
    }
    if (!good_known) {
      // Everything from `from` up to `bad` may be refused: halve [from, bad).
      if (from == bad || !inside(run[from])) return from;
      good = from;
    }
  }
  // From here run[good] is known inside, and `bad` is either refused or equal to `to`; the gap
  // halves until the two are neighbours.
  while (bad - good > 1) {
    const std::size_t middle = good + (bad - good) / 2;
    if (inside(run[middle])) {
      good = middle;
    } else {
      bad = middle;
    }
  }
  return bad;
}

// What run_points gives for a run whose samples the channel knows to be
// finite and in order, with each pixel column's extremes read from the
// channel's kept summaries. None when the run is not known sound or is
// short enough to be drawn whole.
std::optional<std::vector<std::pair<double, double>>> summarised_points(const ChartSamples& samples,
                                                                        const SampleRun& run, double t0, double t1,
                                                                        std::size_t width) {
  const std::size_t n = run.size();
  // ring_position below needs a run that is not empty.
  if (n == 0) return std::nullopt;
  // The summaries count in ring positions and the rest of this function in run indexes; `offset`
  // converts between them.
  const std::size_t offset = ring_position(samples, run.first);
  if (!samples.known_sound(offset, offset + n)) return std::nullopt;
  const std::size_t first = run.count([t0](const scope::TimedValue& s) { return s.time < t0; });
  const std::size_t last = run.count([t1](const scope::TimedValue& s) { return s.time <= t1; });
  const bool few = width > (std::numeric_limits<std::size_t>::max() - 2) / 4 || last - first <= 4 * width;
  // The caller then tries run_points, which returns such a short run without reduction.
  if (few) return std::nullopt;
  auto point = [&](std::size_t i) { return std::pair<double, double>{run[i].time, run[i].value}; };
  // Column j holds the samples from the first at or past its left edge
  // t0 + j x step (the first column from the window's first sample) up to
  // the next column's: the columns run_points fills, and its points.
  const double step = (t1 - t0) / static_cast<double>(width);
  const auto edge_of = [&](std::size_t j) { return t0 + static_cast<double>(j) * step; };
  // Where evenly spread samples would put each edge, so that an edge is
  // found in a read or two and the reads of later columns are asked for
  // while earlier ones are worked out: the five minutes of ten channels do
  // not stay in the cache between frames.
  const double time_first = run[first].time;
  // The mean number of samples per second in the window: 30,000 samples 0.01 s apart give 100, so
  // an edge 12.5 s after the first sample is guessed at first + 1250. The lower bound avoids a
  // division by zero when all times are equal.
  const double per_second =
      static_cast<double>(last - 1 - first) / std::max(run[last - 1].time - time_first, 1e-300);
  const auto guess_at = [&](std::size_t j) {
    const double at = (edge_of(j) - time_first) * per_second;
    // NaN and negative positions are caught before the cast, and those past the end on the next
    // line, because converting a double outside the integer's range is undefined.
    if (!(at >= 0.0)) return first;
    return at < static_cast<double>(last - first) ? first + static_cast<std::size_t>(at) : last;
  };
  // A guess can equal `last`, which may be n, one past the run's end; the address is held to the
  // last sample.
  const auto address = [&](std::size_t i) { return &run[std::min(i, n - 1)]; };
  constexpr std::size_t kAhead = 24;
  std::vector<std::size_t> edges(width + 1);
  // The outer edges are fixed, so samples at exactly t1 belong to the last column, as in
  // run_points.
  edges[0] = first;
  edges[width] = last;
  for (std::size_t j = 1; j < width && j <= kAhead; ++j) fetch_ahead(address(guess_at(j)));
  for (std::size_t j = 1; j < width; ++j) {
    if (j + kAhead < width) {
      const std::size_t ahead = guess_at(j + kAhead);
      fetch_ahead(address(ahead));
      if (ahead > 0) fetch_ahead(address(ahead - 1));
    }
    const double edge = edge_of(j);
    // Each search begins at the previous edge, so the edges never go back and columns cannot
    // overlap. The guess affects the number of reads but not the result. The predicate mirrors the
    // edge test in scan_bucket, which makes both functions split the samples alike.
    edges[j] = partition_near(run, edges[j - 1], last, guess_at(j),
                              [edge](const scope::TimedValue& s) { return !(s.time >= edge); });
  }
  std::vector<std::pair<double, double>> out;
  out.reserve(4 * width + 2);
  if (first > 0) out.push_back(point(first - 1));
  for (std::size_t j = 0; j < width; ++j) {
    const std::size_t from = edges[j];
    const std::size_t to = edges[j + 1];
    // Two equal edges mean that no sample falls into this pixel column.
    if (from >= to) continue;
    const ChartSamples::Extremes extremes = samples.extremes(offset + from, offset + to);
    // As in run_points, these are the column's first, lowest, highest and last sample, with the
    // extremes turned back into run indexes.
    std::array<std::size_t, 4> at = {from, extremes.low_at - offset, extremes.high_at - offset, to - 1};
    std::ranges::sort(at);
    for (std::size_t k = 0; k < at.size(); ++k)
      if (k == 0 || at[k] != at[k - 1]) out.push_back(point(at[k]));
  }
  if (last < n) out.push_back(point(last));
  return out;
}

}  // namespace

std::vector<std::pair<double, double>> plot_channel_line(const LiveChannel& channel, double start, double end,
                                                         std::size_t width) {
  const scope::RingSlices slices = window_samples(channel, start, end);
  // Also true when the window's ends are NaN, as they are before any data has arrived.
  if (!(start < end) || width == 0) return {};
  const SampleRun run{slices.first, slices.second};
  // The cheapest way is tried first. It declines runs that are short or not known sound;
  // run_points then reads the samples themselves and declines just those that are unsound.
  if (auto points = summarised_points(channel.samples, run, start, end, width)) return std::move(*points);
  if (auto points = run_points(run, start, end, width)) return std::move(*points);
  // Samples out of order or not finite: the finite ones, sorted by time,
  // through the log viewer's reduction.
  const std::size_t total = run.size();
  std::vector<double> times(total);
  std::vector<double> values(total);
  std::size_t kept = 0;
  for_each_sample(slices, [&](const scope::TimedValue& s) {
    if (!std::isfinite(s.time) || !std::isfinite(s.value)) return;
    times[kept] = s.time;
    values[kept] = s.value;
    ++kept;
  });
  times.resize(kept);
  values.resize(kept);
  std::vector<std::size_t> order(times.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A stable sort, so samples with equal times keep the order in which they arrived.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
  std::vector<double> t(order.size());
  std::vector<double> v(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    t[i] = times[order[i]];
    v[i] = values[order[i]];
  }
  scope::ChannelSeries series;
  series.times = scope::SeriesColumn<double>(std::move(t));
  series.values = scope::SeriesColumn<double>(std::move(v));
  scope::build_summary_levels(series);
  return scope::data::visible_points(series, start, end, width);
}

// --- the list ---------------------------------------------------------------------------

void toggle_chart_item(LiveView& view, const ChannelKey& key) {
  // The live map is searched even during a pause, so a channel that is left in the snapshot alone
  // cannot be toggled.
  const auto found = view.chart_channels.find(key);
  if (found == view.chart_channels.end()) return;
  LiveChannel& channel = found->second;
  channel.plotted = !channel.plotted;
  // The choice is also kept under bus and name, apart from the channel entry itself.
  view.chart_choice[channel.bus.str() + "\\" + channel.name.str()] = channel.plotted;
  // A value zoom was made for the old set of channels; dropping it fits the combined chart to the
  // new set.
  view.chart_zoom.reset();
}

// --- input ------------------------------------------------------------------------------

void apply_chart_input(LiveView& view, const ChartInput& input) {
  // The reset has to come before chart_window, so that any other input of the same frame starts
  // from the default window.
  if (input.double_clicked) {
    view.chart_zoom.reset();
    view.chart_end.reset();
    view.chart_window_s = 0.0;
  }
  const ChartWindow window = chart_window(view);
  // One wheel movement acts along its larger axis. With equal amounts neither this test nor the
  // one for the time axis holds, and the wheel does nothing.
  const bool vertical_wheel = std::abs(input.wheel.y) > std::abs(input.wheel.x);

  // The combined chart's value range.
  bool zoom_used = false;
  // show_combined is what fills drawn_range in, so its presence tells the shared plot from the
  // stack.
  if (input.drawn_range) {
    auto [y0, y1] = *input.drawn_range;
    const double per_pixel = (y1 - y0) / std::max(input.plot_height, 1.0f);
    if (input.hovered && input.zoom_factor != 1.0f) {
      const double f = input.zoom_factor;
      // Zooms around the value under the pointer: 0 to 100 with the pointer at 25 and a factor of
      // 2 becomes 12.5 to 62.5, and 25 stays at a quarter of the height.
      const double v = input.pointer_value;
      y0 = v - (v - y0) / f;
      y1 = v + (y1 - v) / f;
      zoom_used = true;
    } else if (vertical_wheel) {
      y0 += input.wheel.y * per_pixel;
      y1 += input.wheel.y * per_pixel;
    }
    y0 += input.drag.y * per_pixel;
    y1 += input.drag.y * per_pixel;
    const std::pair<double, double> range{y0, y1};
    // An unchanged range is not stored, because a stored zoom would stop the chart from fitting
    // itself to new data. A range that is not finite or has shrunk to nothing is dropped as well.
    if (range != *input.drawn_range && y1 - y0 > 1e-12 && std::isfinite(y0) && std::isfinite(y1))
      view.chart_zoom = range;
  } else {
    // The stack of per-channel charts.
    if (vertical_wheel)
      view.chart_scroll = std::clamp(view.chart_scroll - input.wheel.y, 0.0f, std::max(input.max_scroll, 0.0f));
  }
  // Starts from the window's row height and not the stored one, which may be zero; the result
  // stays between 28 and 400.
  if (input.separator_drag != 0.0f)
    view.chart_row_height = std::clamp(window.row_height + input.separator_drag, 28.0f, 400.0f);

  // Time.
  const double width = std::max(input.plot_width, 1.0f);
  const double per_pixel = window.length / width;
  const double moved = (std::abs(input.wheel.x) > std::abs(input.wheel.y) ? input.wheel.x : 0.0f) + input.drag.x;
  std::optional<double> new_end;
  // A zoom already spent on the value range does not change the time range too.
  if (input.zoom_factor != 1.0f && !zoom_used) {
    const double length = std::clamp(window.length / input.zoom_factor, 0.5, 300.0);
    view.chart_window_s = length;
    double end = window.end;
    // When looking at older data, the time under the pointer stays put. With the end at 100 s, 30
    // s over 300 pixels, the pointer 100 pixels from the right and a factor of 2, the pointer is
    // at 90 s and the new end is 90 + 100 x 15 / 300 = 95 s. While following live data the right
    // edge stays at the newest sample instead.
    if (view.chart_end && input.hovered) {
      const double from_right = std::max(input.from_right, 0.0f);
      end = (window.end - per_pixel * from_right) + from_right * length / width;
    }
    new_end = end - per_pixel * moved;
  } else if (moved != 0.0) {
    // Dragging to the right moves the window back in time.
    new_end = window.end - per_pixel * moved;
  }
  if (!new_end) return;
  std::optional<double> oldest;
  for (const auto& [key, channel] : chart_channels_in_use(view)) {
    if (channel.samples.empty()) continue;
    oldest = oldest ? std::min(*oldest, channel.samples.front().time) : channel.samples.front().time;
  }
  // Without samples there is nothing to scroll through, so the chart follows the live data.
  if (!oldest) {
    view.chart_end.reset();
    return;
  }
  const double newest = window.newest;
  // Keeps the window from moving past the oldest sample. With data from 0 to 100 s and a 30 s
  // window the end stays at 30 s or later; with just 20 s of data the limit is the newest sample
  // itself.
  double end = std::max(*new_end, *oldest + std::min(window.length, newest - *oldest));
  // Reaching the newest sample clears chart_end, which makes the chart follow the data again.
  if (end >= newest) {
    view.chart_end.reset();
  } else {
    view.chart_end = end;
  }
}

std::optional<std::string> chart_status_text(const LiveView& view, bool zoomed) {
  // A window moved back in time is reported ahead of a value zoom. With the newest sample at 120 s
  // and the end at 95.5 s the text says 24.5 s.
  if (view.chart_end) {
    const double newest = view.paused ? view.paused->newest_time : view.newest_time;
    return fmt::format("{:.1f} s before the newest data - double-click for live", newest - *view.chart_end);
  }
  // `zoomed` says whether the plot just drawn used the zoom; a stored one can outlast a switch to
  // separate charts, where it has no effect.
  if (view.chart_zoom && zoomed) return std::string("Values zoomed - double-click to fit");
  return std::nullopt;
}

std::string chart_empty_text(const LiveView& view) {
  // The order matters: existing channels rule out a decoding problem, and decoding switched off is
  // named before a missing database.
  if (!view.chart_channels.empty()) return tr("No channels are checked.");
  // Where decoding needs one more step from the user, the chart says which.
  if (view.decode_off) return tr("Decode is off: right-click the strip, tick Decode and go Online again.");
  if (view.run && view.selection.messages.empty() && view.selection.frames.empty() && view.channels.empty())
    return tr("No DBC signals to decode: click DBC to choose a database for a bus.");
  return tr("No decoded values yet.");
}

// --- drawing ------------------------------------------------------------------------------

namespace {

constexpr std::uint64_t kChartItemsGrid = 0x6c69'7665'6368'6974ULL;
constexpr grid::GridColumn kItemColumns[] = {
    {"", 25}, {"Channel", 130}, {"Value", 130}, {"Min value", 130}, {"Max value", 130}};
constexpr float kAxisWidth = 56.0f;
constexpr float kTimeAxisHeight = 34.0f;

ImU32 colour_of(const scope::Rgba& c) { return IM_COL32(c.r, c.g, c.b, c.a); }

std::string number_text(double value, const SharedText& unit) {
  // NaN stands for "no value yet" and is shown as a dash.
  if (std::isnan(value)) return "—";
  return with_unit(fenwyr_core::netfmt::format_general(value, 15), unit.str());
}

grid::GridRow item_row(const LiveView& view, const ChartChannels::value_type& entry) {
  const auto& [key, channel] = entry;
  const auto live = view.chart_channels.find(key);
  grid::GridRow row;
  // The tick comes from the live channel and the remaining cells from the entry passed in, which
  // may be the paused snapshot.
  grid::GridCell tick{grid::CellKind::CheckBox,
                      live != view.chart_channels.end() ? live->second.plotted : channel.plotted, {}, {}};
  row.cells.push_back(tick);
  grid::GridCell name{grid::CellKind::TextSwatch, false, {channel.colour.r, channel.colour.g, channel.colour.b, 255},
                      channel.name.str()};
  row.cells.push_back(name);
  std::string value = "—";
  if (!std::isnan(channel.last)) {
    const std::vector<ValueTableEntry> table = value_table(view.selection, key);
    value = with_unit(live::value_text(channel.last, channel.raw, table), channel.unit.str());
  }
  row.cells.push_back({grid::CellKind::Monospace, false, {}, std::move(value)});
  row.cells.push_back({grid::CellKind::Text, false, {}, number_text(channel.min, channel.unit)});
  row.cells.push_back({grid::CellKind::Text, false, {}, number_text(channel.max, channel.unit)});
  row.hover_text = channel.bus.str();
  fit_texts(row);
  return row;
}

void show_chart_items(LiveView& view, gui::DrawArea& area, const ImRect& rect) {
  if (rect.GetWidth() < 1.0f || rect.GetHeight() < 1.0f) return;
  const auto listed = listed_channels(view);
  ImGui::SetCursorScreenPos(rect.Min);
  // The padding is needed by BeginChild alone and is popped right after it. EndChild must follow
  // whatever BeginChild returns.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::BeginChild("##live-chart-items", rect.GetSize(), false, ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  const grid::GridOutput out = grid::draw_grid(area.context(), kChartItemsGrid, grid::GridLook{}, kItemColumns,
                                               std::size(kItemColumns), listed.size(), false,
                                               [&](std::uint64_t i) { return item_row(view, *listed[i]); });
  ImGui::EndChild();
  // The toggle waits until the grid is drawn, so the rows do not change under it. The row is
  // checked against the list that was drawn.
  if (out.clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) == false && out.pointed_row &&
      *out.pointed_row < listed.size())
    toggle_chart_item(view, listed[*out.pointed_row]->first);
}

std::string channel_label(const LiveChannel& channel) {
  return channel.unit.empty_text() ? channel.name.str() : channel.name.str() + " [" + channel.unit.str() + "]";
}

struct PlotArea {
  ImRect frame;
  std::pair<double, double> x;
  std::pair<double, double> y;
  // Screen y grows downwards, so values are measured up from the frame's bottom: in a frame from
  // 10 to 110 with values 0 to 50, 25 lands at 60. Both ranges need a span other than zero, as
  // each is divided by.
  ImVec2 at(double t, double v) const {
    const double fx = (t - x.first) / (x.second - x.first);
    const double fy = (v - y.first) / (y.second - y.first);
    return {frame.Min.x + static_cast<float>(fx * frame.GetWidth()),
            frame.Max.y - static_cast<float>(fy * frame.GetHeight())};
  }
};

// Used both for spacing the labels and as the height of their boxes, so the two agree.
constexpr float kValueLabelHeight = 12.0f;

void draw_frame(gui::DrawArea& area, const PlotArea& plot, bool time_axis, const gui::FontId& font) {
  ImDrawList& painter = area.painter();
  painter.AddRectFilled(plot.frame.Min, plot.frame.Max, IM_COL32_WHITE);
  painter.AddRect(plot.frame.Min, plot.frame.Max, IM_COL32(0xC8, 0xC8, 0xC8, 255));
  const ImU32 text = IM_COL32(0x44, 0x44, 0x44, 255);
  for (const ValueLabel& value : value_labels(plot.y, plot.frame.GetHeight(), kValueLabelHeight)) {
    const float y = plot.frame.Min.y + value.top;
    // The tick marks the true value even where value_labels moved the label to keep it inside the
    // frame.
    const float tick = plot.at(plot.x.first, value.value).y;
    painter.AddLine({plot.frame.Min.x - 3.0f, tick}, {plot.frame.Min.x, tick}, text);
    const ImRect label({plot.frame.Min.x - kAxisWidth, y}, {plot.frame.Min.x - 4.0f, y + kValueLabelHeight});
    wf::paint_text_aligned(area, label, value.text, font, text, wf::alignment(2, 0));
  }
  if (!time_axis) return;
  const double span = plot.x.second - plot.x.first;
  // The time that 8 pixels cover: 30 s over 600 pixels gives 0.4 s.
  const double base_step = span / std::max(plot.frame.GetWidth(), 1.0f) * 8.0;
  for (const scope::TickMark& mark : scope::time_tick_labels(plot.x, base_step)) {
    const ImVec2 p = plot.at(mark.value, plot.y.first);
    painter.AddLine({p.x, plot.frame.Max.y}, {p.x, plot.frame.Max.y + 4.0f}, text);
    const std::string label = scope::math::time_ticks(mark.value, plot.x.first, plot.x.second, mark.step);
    wf::paint_text_aligned(area, ImRect({p.x - 45.0f, plot.frame.Max.y + 4.0f}, {p.x + 45.0f, plot.frame.Max.y + 17.0f}),
                           label, font, text, wf::alignment(1, 0));
  }
  const std::string title = scope::time_unit_name(i18n::tr("Logger time"), plot.x.first, plot.x.second);
  wf::paint_text_aligned(area,
                         ImRect({plot.frame.Min.x, plot.frame.Max.y + 18.0f}, {plot.frame.Max.x, plot.frame.Max.y + 32.0f}),
                         title, font, text, wf::alignment(1, 0));
}

void draw_line(gui::DrawArea& area, const PlotArea& plot, const std::vector<std::pair<double, double>>& points,
               ImU32 colour) {
  if (points.empty()) return;
  std::vector<ImVec2> screen;
  screen.reserve(points.size());
  for (const auto& [t, v] : points) screen.push_back(plot.at(t, v));
  // The points include a neighbour on each side of the window, and a zoomed range can leave values
  // outside, so the line is clipped to the frame.
  gui::ClipScope clip(area, plot.frame);
  area.painter().AddPolyline(screen.data(), static_cast<int>(screen.size()), colour, ImDrawFlags_None, 1.5f);
}

// One plot's input: the gesture record and the wheel.
void read_plot_input(LiveView& view, gui::DrawArea& area, const ImRect& frame, ImGuiID id, ChartInput& input) {
  const gui::Response response = gui::interact(area, frame, id, gui::Sense::ClickAndDrag);
  // The gesture record is shared by all plots. The movement this call adds is taken as a
  // difference and the old total put back below, so it goes into `input` once.
  const float before = view.chart_gestures.drag_x_total;
  dock::track_plot_gestures(view.chart_gestures,
                            dock::plot_response(response.pressed || response.dragged, response.clicked), frame);
  if (view.chart_gestures.double_clicked != 0 || response.double_clicked) {
    input.double_clicked = true;
    // Cleared so that one double click is not acted on again in the next frame or by the next
    // plot.
    view.chart_gestures.double_clicked = 0;
  }
  input.drag.x += view.chart_gestures.drag_x_total - before;
  view.chart_gestures.drag_x_total = before;
  if (response.dragged) input.drag.y += ImGui::GetIO().MouseDelta.y;
  // Position and size come from the hovered plot, while drag and wheel add up over the calls made
  // for a stack of charts.
  if (response.hovered) {
    const ImGuiIO& io = ImGui::GetIO();
    input.hovered = true;
    input.plot_width = frame.GetWidth();
    input.plot_height = frame.GetHeight();
    input.from_right = frame.Max.x - io.MousePos.x;
    constexpr float kPointsPerNotch = 50.0f;
    const float wheel_y = io.MouseWheel * kPointsPerNotch;
    const float wheel_x = io.MouseWheelH * kPointsPerNotch;
    if (io.KeyCtrl) {
      // One notch is 50 points, so the factor is 2^(50/240), about 1.155: a 30 s window shrinks to
      // about 26 s. With Ctrl held the wheel zooms and does not scroll.
      input.zoom_factor *= std::pow(2.0f, wheel_y / 240.0f);
    } else {
      input.wheel.y += wheel_y;
      input.wheel.x += wheel_x;
    }
  }
}

// Below a chart: the separator that sets the row height.
void separator(LiveView&, gui::DrawArea& area, const ImRect& line, ImGuiID id, ChartInput& input) {
  const gui::Response response = gui::interact(area, line, id, gui::Sense::ClickAndDrag);
  if (response.hovered || response.dragged) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    const float y = (line.Min.y + line.Max.y) / 2.0f;
    area.painter().AddLine({line.Min.x, y}, {line.Max.x, y}, IM_COL32(0xD3, 0xD3, 0xD3, 255), 2.0f);
  }
  if (response.dragged) input.separator_drag += ImGui::GetIO().MouseDelta.y;
}

void show_separate(LiveView& view, gui::DrawArea& area, const ImRect& rect,
                   const std::vector<const ChartChannels::value_type*>& drawn, const ChartWindow& window,
                   ChartInput& input) {
  const gui::FontId label_font = wf::form_font(area.context(), wf::FormFontFamily::Verdana, 8.0f);
  const gui::FontId axis_font = wf::form_font(area.context(), wf::FormFontFamily::SegoeUi, 8.0f);
  // The time axis is drawn once, under the last chart: three rows of 80 make 240 + 34 = 274, and
  // in a 200 high pane up to 74 can be scrolled.
  const float total = window.row_height * static_cast<float>(drawn.size()) + kTimeAxisHeight;
  input.max_scroll = std::max(0.0f, total - rect.GetHeight());
  // Clamped before drawing as well, since the number of channels or the pane's size may have
  // changed since the last scroll.
  view.chart_scroll = std::clamp(view.chart_scroll, 0.0f, input.max_scroll);
  gui::ClipScope clip(area, rect);
  float top = rect.Min.y - view.chart_scroll;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const auto& [key, channel] = *drawn[i];
    const bool last = i + 1 == drawn.size();
    const float height = window.row_height + (last ? kTimeAxisHeight : 0.0f);
    const ImRect row({rect.Min.x, top}, {rect.Max.x, top + height});
    top += height;
    // Rows out of sight are not reduced or drawn. `top` has already moved on, so the rows after
    // them keep their places.
    if (row.Max.y < rect.Min.y || row.Min.y > rect.Max.y) continue;
    PlotArea plot;
    plot.frame = ImRect({row.Min.x + kAxisWidth, row.Min.y + 2.0f},
                        {row.Max.x - 8.0f, row.Max.y - 4.0f - (last ? kTimeAxisHeight : 0.0f)});
    plot.x = {window.start, window.end};
    plot.y = channel_y_range(channel, window.start, window.end);
    draw_frame(area, plot, last, axis_font);
    draw_line(area, plot,
              plot_channel_line(channel, window.start, window.end, static_cast<std::size_t>(plot.frame.GetWidth())),
              colour_of(channel.colour));
    wf::paint_text_aligned(area, ImRect({plot.frame.Min.x + 3.0f, plot.frame.Min.y + 2.0f}, plot.frame.Max),
                           channel_label(channel), label_font, IM_COL32(0, 0, 0, 255), wf::alignment(0, 0));
    // The widget ids come from the channel's key and not from its row, so a drag stays with its
    // channel when the list changes.
    const std::uint64_t salt = ChannelKeyHash{}(key);
    read_plot_input(view, area, plot.frame, area.make_id("live-chart", salt), input);
    separator(view, area, ImRect({row.Min.x, row.Max.y - 3.0f - (last ? kTimeAxisHeight : 0.0f)},
                                 {row.Max.x, row.Max.y + 1.0f - (last ? kTimeAxisHeight : 0.0f)}),
              area.make_id("live-chart-separator", salt), input);
  }
}

bool show_combined(LiveView& view, gui::DrawArea& area, const ImRect& rect,
                   const std::vector<const ChartChannels::value_type*>& drawn, const ChartWindow& window,
                   ChartInput& input) {
  const gui::FontId axis_font = wf::form_font(area.context(), wf::FormFontFamily::SegoeUi, 8.0f);
  PlotArea plot;
  plot.frame = ImRect({rect.Min.x + kAxisWidth, rect.Min.y + 4.0f}, {rect.Max.x - 8.0f, rect.Max.y - kTimeAxisHeight - 4.0f});
  // Returning here leaves drawn_range unset, so apply_chart_input makes no value zoom from a plot
  // that was not drawn.
  if (plot.frame.GetWidth() < 2.0f || plot.frame.GetHeight() < 2.0f) return false;
  plot.x = {window.start, window.end};
  // All lines are worked out first, because the shared value range needs every channel before the
  // first can be drawn.
  std::vector<std::vector<std::pair<double, double>>> lines;
  const auto width = static_cast<std::size_t>(plot.frame.GetWidth());
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (const auto* entry : drawn) {
    lines.push_back(plot_channel_line(entry->second, window.start, window.end, width));
    for (const auto& [t, v] : lines.back()) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  std::pair<double, double> fitted = low <= high ? std::pair{low, high} : std::pair{-1.0, 1.0};
  // A flat line gets one unit of height: a constant 5 is shown from 4.5 to 5.5. This also keeps
  // PlotArea::at from dividing by zero.
  if (fitted.second - fitted.first < 1e-9) fitted = {fitted.first - 0.5, fitted.second + 0.5};
  const bool zoomed = view.chart_zoom.has_value();
  plot.y = zoomed ? *view.chart_zoom : fitted;
  draw_frame(area, plot, true, axis_font);
  for (std::size_t i = 0; i < drawn.size(); ++i) draw_line(area, plot, lines[i], colour_of(drawn[i]->second.colour));
  read_plot_input(view, area, plot.frame, area.make_id("live-chart-all"), input);
  input.drawn_range = plot.y;
  const double fy = (plot.frame.Max.y - ImGui::GetIO().MousePos.y) / std::max(plot.frame.GetHeight(), 1.0f);
  // With the pointer outside the plot this value lies outside the range; apply_chart_input uses it
  // only when the plot is hovered.
  input.pointer_value = plot.y.first + fy * (plot.y.second - plot.y.first);
  separator(view, area, ImRect({rect.Min.x, rect.Max.y - 3.0f}, {rect.Max.x, rect.Max.y + 1.0f}),
            area.make_id("live-chart-all-separator"), input);
  return zoomed;
}

}  // namespace

void show_chart_view(LiveView& view, gui::DrawArea& area, const designer::FormView& split) {
  // The list comes first, so a tick changed in this frame already counts when drawn_channels is
  // called below.
  show_chart_items(view, area, designer::control_rect(split, "gridChartItems"));
  const ImRect rect = designer::control_rect(split, "chart");
  area.painter().AddRectFilled(rect.Min, rect.Max, IM_COL32_WHITE);
  const auto drawn = drawn_channels(view);
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::SegoeUi, 9.0f);
  if (drawn.empty()) {
    wf::paint_text_aligned(area, rect, chart_empty_text(view), font, kChartGrey, wf::alignment(1, 1));
    return;
  }
  const ChartWindow window = chart_window(view);
  ChartInput input;
  bool zoomed = false;
  if (view.charts_combined) {
    zoomed = show_combined(view, area, rect, drawn, window, input);
  } else {
    show_separate(view, area, rect, drawn, window, input);
  }
  // Input is applied after drawing, because the value zoom starts from the range that was really
  // drawn. `drawn` and `window` still describe the old state.
  apply_chart_input(view, input);
  // The top right corner: the window's status, and under it the pause.
  float top = rect.Min.y + 4.0f;
  if (const std::optional<std::string> text = chart_status_text(view, zoomed)) {
    const gui::FontId small = wf::form_font(area.context(), wf::FormFontFamily::SegoeUi, 8.0f);
    wf::paint_text_aligned(area, ImRect({rect.Min.x, top}, {rect.Max.x - 6.0f, rect.Max.y}), *text, small, kChartGrey,
                           wf::alignment(2, 0));
    // Leaves room for the status line, so that "Paused" is written below it and not over it.
    top += 16.0f;
  }
  if (view.paused)
    wf::paint_text_aligned(area, ImRect({rect.Min.x, top}, {rect.Max.x - 14.0f, rect.Max.y}), tr("Paused"), font,
                           kChartGrey, wf::alignment(2, 0));
}

}  // namespace haldora::live
