#include "scope/series.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fenwyr_core/netfmt.hpp"
#include "live/value_text.hpp"
#include "scope/fetch_line.hpp"

namespace haldora::scope {

namespace {

[[noreturn]] void programming_error(const char* what) {
  std::fprintf(stderr, "haldora: %s\n", what);
  std::abort();
}

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// One first-level entry over samples begin .. begin + count - 1.
template <std::size_t kCount>
SummaryEntry group_entry(const double* v, std::size_t begin, std::size_t count) {
  double mn = std::numeric_limits<double>::infinity();
  double mx = -std::numeric_limits<double>::infinity();
  double sum = 0.0;
  std::uint32_t mi = 0;
  std::uint32_t xi = 0;
  // A fixed count lets the compiler unroll the group into selects.
  const std::size_t n = kCount != 0 ? kCount : count;
  for (std::size_t j = 0; j < n; ++j) {
    const double x = v[begin + j];
    const auto i = static_cast<std::uint32_t>(begin + j);
    sum += x;
    const bool lower = x < mn;
    const bool higher = x > mx;
    mn = lower ? x : mn;
    mi = lower ? i : mi;
    mx = higher ? x : mx;
    xi = higher ? i : xi;
  }
  return SummaryEntry{mn, mx, sum, mi, xi};
}

// The first level into `out` (room for (n + 7) / 8 entries): entry k over
// samples 8k .. min(8k + 8, n) - 1, the earliest of equal extremes kept
// (only a strictly smaller or larger value moves an index).
void first_level_into(std::span<const double> values, SummaryEntry* out) {
  const std::size_t n = values.size();
  const double* v = values.data();
  const std::size_t full = n / 8;
  for (std::size_t k = 0; k < full; ++k) out[k] = group_entry<8>(v, 8 * k, 8);
  if (full * 8 < n) out[full] = group_entry<0>(v, 8 * full, n - 8 * full);
}

// Sums add; only a strictly smaller minimum or larger maximum moves an
// index, so the extreme met first stays.
void merge_entry(SummaryEntry& into, const SummaryEntry& e) {
  into.sum += e.sum;
  if (e.min < into.min) {
    into.min = e.min;
    into.min_index = e.min_index;
  }
  if (e.max > into.max) {
    into.max = e.max;
    into.max_index = e.max_index;
  }
}

// The level above `below` into `out` (room for (size + 7) / 8 entries).
void next_level_into(std::span<const SummaryEntry> below, SummaryEntry* out) {
  for (std::size_t begin = 0; begin < below.size(); begin += 8) {
    const std::size_t end = std::min(begin + 8, below.size());
    SummaryEntry e = below[begin];
    for (std::size_t i = begin + 1; i < end; ++i) merge_entry(e, below[i]);
    *out++ = e;
  }
}

// Fresh anonymous memory of `bytes` bytes, starting on a page, written by
// `fill` and then made read-only. Large pages are asked for before anything
// is written, so that the first touch brings them. None when the system
// gives no memory.
template <class Fill>
std::shared_ptr<const MappedRegion> filled_block(std::size_t bytes, Fill&& fill) {
  void* address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return nullptr;
  auto region = std::make_shared<const MappedRegion>(address, bytes);
  (void)::madvise(address, bytes, MADV_HUGEPAGE);
  fill(static_cast<std::byte*>(address));
  (void)::mprotect(address, bytes, PROT_READ);
  return region;
}

// Partition points over the times.
std::size_t count_below(std::span<const double> times, double t) {
  return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}
std::size_t count_at_or_below(std::span<const double> times, double t) {
  return static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
}

// The first index in [lo, hi) whose time is not below t (hi when none),
// searched outwards from `guess` in doubling steps, then by halving within
// the bracket found.
std::size_t lower_bound_near(std::span<const double> times, std::size_t lo, std::size_t hi, double t,
                             std::size_t guess) {
  guess = std::clamp(guess, lo, hi);
  std::size_t a = lo;
  std::size_t b = hi;
  if (guess < hi && times[guess] < t) {
    a = guess + 1;
    for (std::size_t step = 1;; step *= 2) {
      const std::size_t probe = guess + step;
      if (probe >= hi) break;
      if (times[probe] >= t) {
        b = probe;
        break;
      }
      a = probe + 1;
    }
  } else {
    b = guess;
    for (std::size_t step = 1;; step *= 2) {
      if (guess - lo < step) break;
      const std::size_t probe = guess - step;
      if (times[probe] < t) {
        a = probe + 1;
        break;
      }
      b = probe;
    }
  }
  return static_cast<std::size_t>(std::lower_bound(times.begin() + static_cast<std::ptrdiff_t>(a),
                                                   times.begin() + static_cast<std::ptrdiff_t>(b), t) -
                                  times.begin());
}

std::size_t ring_count_below(RingSlices ring, double t) {
  auto below = [t](std::span<const TimedValue> piece) {
    return static_cast<std::size_t>(
        std::partition_point(piece.begin(), piece.end(), [t](const TimedValue& s) { return s.time < t; }) -
        piece.begin());
  };
  if (!ring.first.empty() && ring.first.back().time < t) return ring.first.size() + below(ring.second);
  return below(ring.first);
}

std::size_t ring_count_at_or_below(RingSlices ring, double t) {
  auto at_or_below = [t](std::span<const TimedValue> piece) {
    return static_cast<std::size_t>(
        std::partition_point(piece.begin(), piece.end(), [t](const TimedValue& s) { return s.time <= t; }) -
        piece.begin());
  };
  if (!ring.first.empty() && ring.first.back().time <= t) return ring.first.size() + at_or_below(ring.second);
  return at_or_below(ring.first);
}

}  // namespace

std::optional<Rgba> parse_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto hi = hex_digit(text[1 + 2 * i]);
    const auto lo = hex_digit(text[2 + 2 * i]);
    if (!hi || !lo) return std::nullopt;
    rgb[i] = static_cast<std::uint8_t>(*hi * 16 + *lo);
  }
  return Rgba{rgb[0], rgb[1], rgb[2], 255};
}

Rgba palette_colour(std::size_t k) {
  const auto colour = parse_hex_colour(CHANNEL_PALETTE[k % CHANNEL_PALETTE.size()]);
  if (!colour) programming_error("palette colour");
  return *colour;
}

std::string channel_display_name(const ChannelSeries& series) {
  if (series.group.empty()) return series.name;
  return series.group + "\\" + series.name;
}

std::vector<std::vector<SummaryEntry>> summary_levels_of(std::span<const double> values) {
  std::vector<std::vector<SummaryEntry>> levels;
  if (values.empty()) return levels;
  for (const std::size_t entries : summary_level_sizes(values.size())) {
    std::vector<SummaryEntry> level(entries);
    if (levels.empty()) {
      first_level_into(values, level.data());
    } else {
      next_level_into(levels.back(), level.data());
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

std::vector<std::size_t> summary_level_sizes(std::size_t samples) {
  std::vector<std::size_t> sizes;
  if (samples == 0) return sizes;
  sizes.push_back((samples + 7) / 8);
  while (sizes.back() > 8) sizes.push_back((sizes.back() + 7) / 8);
  return sizes;
}

void SummaryLevelStream::add(double value) {
  const auto i = static_cast<std::uint32_t>(samples_++);
  // 0.0 + value as the first level's sums start, so that a sum of -0.0 reads
  // the same either way.
  push(0, SummaryEntry{value, value, 0.0 + value, i, i});
}

void SummaryLevelStream::push(std::size_t level, const SummaryEntry& entry) {
  if (open_.size() <= level) open_.resize(level + 1);
  Open& open = open_[level];
  if (open.merged == 0) {
    open.entry = entry;
  } else {
    merge_entry(open.entry, entry);
  }
  if (++open.merged == 8) complete(level);
}

void SummaryLevelStream::complete(std::size_t level) {
  const SummaryEntry done = open_[level].entry;
  open_[level].merged = 0;
  ++open_[level].handed_on;
  emit_(level, done);
  push(level + 1, done);
}

void SummaryLevelStream::finish() {
  for (std::size_t level = 0; level < open_.size(); ++level) {
    if (open_[level].merged == 0) continue;
    // A level of at most 8 entries is the last: its open entry goes up
    // only where a level above already holds entries.
    if (open_[level].handed_on + 1 > 8 || level + 1 < open_.size()) {
      complete(level);
    } else {
      open_[level].merged = 0;
      ++open_[level].handed_on;
      emit_(level, open_[level].entry);
    }
  }
}

void build_summary_levels(ChannelSeries& series) {
  const std::span<const double> values = series.values.span();
  const std::vector<std::size_t> sizes = summary_level_sizes(values.size());
  // A chart's bucket reads the 8 entries of a level around each of its
  // edges: 256 bytes, four cache lines where the level starts on a line,
  // five where it starts 16 bytes past one as the C library's large blocks
  // do. The levels of a long series go into one block of their own with
  // every level on a line; a short one's fit the caches either way.
  constexpr std::size_t kLine = 64;
  std::vector<std::size_t> offsets;
  std::size_t bytes = 0;
  for (const std::size_t entries : sizes) {
    offsets.push_back(bytes);
    bytes += (entries * sizeof(SummaryEntry) + kLine - 1) / kLine * kLine;
  }
  constexpr std::size_t kOwnBlock = std::size_t{2} << 20;
  std::shared_ptr<const MappedRegion> region;
  if (bytes >= kOwnBlock) {
    region = filled_block(bytes, [&](std::byte* block) {
      for (std::size_t k = 0; k < sizes.size(); ++k) {
        auto* level = reinterpret_cast<SummaryEntry*>(block + offsets[k]);
        if (k == 0) {
          first_level_into(values, level);
        } else {
          next_level_into({reinterpret_cast<const SummaryEntry*>(block + offsets[k - 1]), sizes[k - 1]}, level);
        }
      }
    });
  }
  if (!region) {
    for (auto& level : summary_levels_of(values)) series.summary_levels.emplace_back(std::move(level));
    return;
  }
  for (std::size_t k = 0; k < sizes.size(); ++k) series.summary_levels.emplace_back(region, offsets[k], sizes[k]);
}

RingSlices samples_between(RingSlices ring, double a, double b) {
  const std::size_t m = ring.first.size() + ring.second.size();
  const std::size_t below = ring_count_below(ring, a);
  const std::size_t start = below > 0 ? below - 1 : 0;
  const std::size_t end = std::min(ring_count_at_or_below(ring, b) + 1, m);
  if (start >= end) return {};
  const std::size_t split = ring.first.size();
  RingSlices out;
  if (start < split) out.first = ring.first.subspan(start, std::min(end, split) - start);
  if (end > split) {
    const std::size_t from = std::max(start, split) - split;
    const std::span<const TimedValue> tail = ring.second.subspan(from, end - split - from);
    if (out.first.empty()) {
      out.first = tail;
    } else {
      out.second = tail;
    }
  }
  return out;
}

}  // namespace haldora::scope

namespace haldora::scope::data {

namespace {

// The first element taken sets everything; later ones merge as entries do.
struct Accumulator {
  RangeStats stats;
  bool any = false;

  void add_sample(double v, std::size_t i) {
    add(SummaryEntry{v, v, v, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i)});
  }
  // Selects rather than branches, in the order merge_entry takes them:
  // whether the next element beats the running extremes is a coin toss on
  // a real signal, and a mispredicted branch for each of a bucket's some
  // sixty elements was most of a chart frame's time with its data cached.
  void add(const SummaryEntry& e) {
    const bool first = !any;
    const bool lower = first || e.min < stats.min;
    const bool higher = first || e.max > stats.max;
    stats.sum = first ? e.sum : stats.sum + e.sum;
    stats.min = lower ? e.min : stats.min;
    stats.min_index = lower ? e.min_index : stats.min_index;
    stats.max = higher ? e.max : stats.max;
    stats.max_index = higher ? e.max_index : stats.max_index;
    any = true;
  }
};

// Bottom up over blocks of 8^k samples: at each level the unaligned head
// (ascending) and tail (descending), then the highest level's whole entries.
// The visitor is told of every sample (index) and every entry (level, entry
// index) in the order they are merged.
template <class Visitor>
void walk_elements(std::size_t levels, std::size_t first, std::size_t end, Visitor&& visit) {
  if (levels == 0) {
    for (; first < end; ++first) visit.sample(first);
    return;
  }
  // Raw samples up to the first and from the last multiple of 8.
  while (first < end && (first & 7) != 0) visit.sample(first++);
  if (first < end && (end & 7) != 0) {
    do {
      visit.sample(--end);
    } while (end > first && (end & 7) != 0);
  }
  // Then entries of blocks of 8^level samples: shifts and masks, not
  // divisions, on this path that every bucket of every drawn frame takes.
  unsigned shift = 3;
  for (std::size_t level = 1; level <= levels && first < end; ++level, shift += 3) {
    const std::size_t block = std::size_t{1} << shift;
    if (level == levels) {
      for (; first < end; first += block) visit.entry(level, first >> shift);
      break;
    }
    const std::size_t next_mask = (block << 3) - 1;
    while (first < end && (first & next_mask) != 0) {
      visit.entry(level, first >> shift);
      first += block;
    }
    if (first < end && (end & next_mask) != 0) {
      do {
        visit.entry(level, (end - block) >> shift);
        end -= block;
      } while (end > first && (end & next_mask) != 0);
    }
  }
}

// Where a series' samples and summary levels lie, looked up once for the
// many walks of one read.
struct SeriesView {
  const double* values = nullptr;
  std::array<const SummaryEntry*, 24> levels;  // 8^24 samples exceed any index; [0, level_count) set
  std::size_t level_count = 0;

  explicit SeriesView(const ChannelSeries& series) : values(series.values.span().data()) {
    level_count = std::min(series.summary_levels.size(), levels.size());
    for (std::size_t k = 0; k < level_count; ++k) levels[k] = series.summary_levels[k].span().data();
  }
};

RangeStats walk(const SeriesView& view, std::size_t first, std::size_t end, std::uint64_t* visits) {
  if (first >= end) programming_error("non-empty range");
  struct Merge {
    const SeriesView& view;
    Accumulator acc;
    std::uint64_t visited = 0;
    void sample(std::size_t at) {
      ++visited;
      acc.add_sample(view.values[at], at);
    }
    void entry(std::size_t level, std::size_t at) {
      ++visited;
      acc.add(view.levels[level - 1][at]);
    }
  } merge{view, {}};
  walk_elements(view.level_count, first, end, merge);
  if (visits != nullptr) *visits += merge.visited;
  return merge.acc.stats;
}

// The extremes a walk of [first, end) gives (its sum left out), taken in
// the walk's order with a fixed number of steps per level and selects for
// which of them count: how many elements a level's head and tail hold
// differs from bucket to bucket, so the walk's own loops, which stop where
// those counts do, leave the branch predictor guessing at every level.
RangeStats walk_extremes(const SeriesView& view, std::size_t first, std::size_t end) {
  if (first >= end) programming_error("non-empty range");
  if (view.level_count == 0) return walk(view, first, end, nullptr);
  RangeStats s;
  bool any = false;
  auto take = [&](const SummaryEntry& e, bool counts) {
    const bool lead = counts && !any;
    const bool lower = lead || (counts && e.min < s.min);
    const bool higher = lead || (counts && e.max > s.max);
    s.min = lower ? e.min : s.min;
    s.min_index = lower ? e.min_index : s.min_index;
    s.max = higher ? e.max : s.max;
    s.max_index = higher ? e.max_index : s.max_index;
    any = any || counts;
  };
  auto sample = [&](std::size_t at) {
    const double v = view.values[at];
    const auto i = static_cast<std::uint32_t>(at);
    return SummaryEntry{v, v, 0.0, i, i};
  };
  // Raw samples up to the first and from the last multiple of 8; a step
  // that does not count reads the range's own first sample.
  const std::size_t head = std::min(end, (first + 7) & ~std::size_t{7}) - first;
  for (std::size_t i = 0; i < 7; ++i) take(sample(i < head ? first + i : first), i < head);
  const std::size_t origin = first;
  first += head;
  const std::size_t tail = std::min(end - first, end & 7);
  for (std::size_t i = 0; i < 7; ++i) take(sample(i < tail ? end - 1 - i : origin), i < tail);
  end -= tail;
  unsigned shift = 3;
  for (std::size_t level = 1; level <= view.level_count && first < end; ++level, shift += 3) {
    const SummaryEntry* entries = view.levels[level - 1];
    const std::size_t from = first >> shift;
    const std::size_t to = end >> shift;  // entries from .. to - 1 remain
    if (level == view.level_count) {
      // The highest level holds at most 8 entries.
      for (std::size_t i = 0; i < 8; ++i) take(entries[from + i < to ? from + i : from], from + i < to);
      break;
    }
    const std::size_t heads = std::min(to - from, (8 - (from & 7)) & 7);
    for (std::size_t i = 0; i < 7; ++i) take(entries[i < heads ? from + i : from], i < heads);
    const std::size_t rest = to - from - heads;
    const std::size_t tails = std::min(rest, to & 7);
    for (std::size_t i = 0; i < 7; ++i) take(entries[i < tails ? to - 1 - i : from], i < tails);
    first = (from + heads) << shift;
    end = (to - tails) << shift;
  }
  return s;
}

inline void fetch_ahead(const void* p) { fetch_line(p); }

// Asks the memory for what a walk of [first, end) reads: at each level
// whose blocks fit the range, the head takes from the 8 aligned elements
// around `first` and the tail from the 8 around `end - 1`, and a range
// shorter than a level's block takes nothing there. Asking for all 8 at
// each end costs a line or two more than the walk reads, but not the walk's
// own branches, whose trip counts no predictor learns.
void fetch_walk(const SeriesView& view, std::size_t first, std::size_t end) {
  const std::size_t length = end - first;
  const std::size_t last = end - 1;
  // The address of element `at`'s group of 8 in an array of T.
  auto group = [](const auto* base, std::size_t at) {
    return reinterpret_cast<std::uintptr_t>(base) + (at & ~std::size_t{7}) * sizeof(*base);
  };
  for (const std::size_t at : {first, last}) {
    const std::uintptr_t v = group(view.values, at);
    fetch_line(v);
    fetch_line(v + 7 * sizeof(double));
  }
  unsigned shift = 3;
  for (std::size_t level = 1; level <= view.level_count && (std::size_t{1} << shift) <= length; ++level, shift += 3) {
    for (const std::size_t at : {first >> shift, last >> shift}) {
      const std::uintptr_t e = group(view.levels[level - 1], at);
      // Two entries to a line, and a fifth line where the level does not
      // start on one.
      for (const std::size_t k : {0u, 2u, 4u, 6u, 7u}) fetch_line(e + k * sizeof(SummaryEntry));
    }
  }
}

}  // namespace

RangeStats range_stats(const ChannelSeries& series, std::size_t first, std::size_t end) {
  return walk(SeriesView(series), first, end, nullptr);
}

RangeStats range_stats_counted(const ChannelSeries& series, std::size_t first, std::size_t end,
                               std::uint64_t& visits) {
  return walk(SeriesView(series), first, end, &visits);
}

std::optional<WindowStats> stats_between(const ChannelSeries& series, double a, double b) {
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  const std::span<const double> times = series.times.span();
  const std::size_t first = count_below(times, lo);
  const std::size_t end = count_at_or_below(times, hi);
  if (first >= end) return std::nullopt;
  const RangeStats r = range_stats(series, first, end);
  const auto count = static_cast<std::uint64_t>(end - first);
  return WindowStats{count, r.min, r.max, r.sum / static_cast<double>(count), times[r.min_index],
                     times[r.max_index]};
}

std::vector<std::pair<double, double>> visible_points(const ChannelSeries& series, double t0, double t1,
                                                      std::size_t width) {
  std::vector<std::pair<double, double>> out;
  const std::span<const double> times = series.times.span();
  const std::span<const double> values = series.values.span();
  const std::size_t n = times.size();
  if (!(t0 < t1) || width == 0 || n == 0) return out;
  std::size_t first = count_below(times, t0);
  const std::size_t last = count_at_or_below(times, t1);
  auto point = [&](std::size_t i) { return std::pair<double, double>{times[i], values[i]}; };

  const bool few = width > (std::numeric_limits<std::size_t>::max() - 2) / 4 || last - first <= 4 * width;
  if (few) {
    const std::size_t from = first > 0 ? first - 1 : 0;
    const std::size_t to = std::min(last + 1, n);
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) out.push_back(point(i));
    return out;
  }

  out.reserve(4 * width + 2);
  if (first > 0) out.push_back(point(first - 1));
  const double step = (t1 - t0) / static_cast<double>(width);
  // Bucket edges are found near where evenly spread samples would put them:
  // a halving search over the whole window would miss the cache at every
  // step of every bucket.
  const std::size_t inside_first = first;
  const double time_first = times[inside_first];
  const double per_second =
      static_cast<double>(last - 1 - inside_first) / std::max(times[last - 1] - time_first, 1e-300);
  auto guess_at = [&](std::size_t j) {
    const double offset = (t0 + static_cast<double>(j) * step - time_first) * per_second;
    if (!(offset >= 0.0)) return inside_first;
    return offset < static_cast<double>(last - inside_first) ? inside_first + static_cast<std::size_t>(offset) : last;
  };
  // A window far from the last one misses the cache in every bucket, a
  // dozen lines or more each, and each read can only be asked for once the
  // one before it says where to look: bucket edges from the times near
  // their guesses, a bucket's walk from its edges, its extremes' times from
  // its walk. Buckets go in groups, and each kind of read is asked for
  // across the whole group before any of them is used, so that the misses
  // of a group overlap instead of following one another. Bucket j covers
  // [edge(j), edge(j + 1)). The arrays on the stack keep reading free of
  // allocations but the returned list; a group's walks fit the second
  // level cache.
  constexpr std::size_t kGroup = 128;
  std::array<std::size_t, kGroup + 1> edges;
  std::array<RangeStats, kGroup> stats;
  const SeriesView view(series);
  std::size_t carried = first;  // the edge a group starts at
  for (std::size_t base = 0; base < width; base += kGroup) {
    const std::size_t count = std::min(kGroup, width - base);
    edges[0] = carried;
    // The times near every edge's guess.
    for (std::size_t k = 1; k <= count; ++k) {
      const std::size_t j = base + k;
      if (j == width) break;
      const std::size_t g = guess_at(j);
      if (g < last) fetch_ahead(times.data() + g);
      if (g > inside_first) fetch_ahead(times.data() + g - 1);
    }
    for (std::size_t k = 1; k <= count; ++k) {
      const std::size_t j = base + k;
      edges[k] = j == width ? last
                            : lower_bound_near(times, edges[k - 1], last, t0 + static_cast<double>(j) * step, guess_at(j));
    }
    // Every line of every walk of the group.
    for (std::size_t k = 0; k < count; ++k) {
      if (edges[k] < edges[k + 1]) fetch_walk(view, edges[k], edges[k + 1]);
    }
    // The walks; the extremes' times and the edge samples asked for.
    for (std::size_t k = 0; k < count; ++k) {
      if (edges[k] >= edges[k + 1]) continue;
      const RangeStats r = walk_extremes(view, edges[k], edges[k + 1]);
      stats[k] = r;
      fetch_ahead(times.data() + r.min_index);
      fetch_ahead(times.data() + r.max_index);
      fetch_ahead(times.data() + edges[k]);
      fetch_ahead(times.data() + edges[k + 1] - 1);
      fetch_ahead(values.data() + edges[k + 1] - 1);
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t from = edges[k];
      const std::size_t end = edges[k + 1];
      if (from >= end) continue;
      const RangeStats& r = stats[k];
      // The extremes' values are the statistics' own; only their times are
      // read (a far load each in a long bucket).
      std::array<std::pair<std::size_t, double>, 4> at = {std::pair{from, values[from]},
                                                          std::pair{std::size_t{r.min_index}, r.min},
                                                          std::pair{std::size_t{r.max_index}, r.max},
                                                          std::pair{end - 1, values[end - 1]}};
      std::sort(at.begin(), at.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (std::size_t i = 0; i < at.size(); ++i) {
        if (i == 0 || at[i].first != at[i - 1].first) out.emplace_back(times[at[i].first], at[i].second);
      }
    }
    carried = edges[count];
  }
  if (last < n) out.push_back(point(last));
  return out;
}

namespace {

std::string labelled(double value, const std::string& text) {
  std::string out = fenwyr_core::netfmt::format_general(value, 15);
  out += " (";
  out += text;
  out += ')';
  return out;
}

// Units in the last place between two finite values of the same sign.
std::uint64_t ulp_distance(double a, double b) {
  const auto ia = std::bit_cast<std::int64_t>(a);
  const auto ib = std::bit_cast<std::int64_t>(b);
  return ia > ib ? static_cast<std::uint64_t>(ia) - static_cast<std::uint64_t>(ib)
                 : static_cast<std::uint64_t>(ib) - static_cast<std::uint64_t>(ia);
}

constexpr std::uint64_t kNearUlps = 4;

}  // namespace

std::string value_text(const ChannelSeries& series, double value) {
  if (series.raw_value_table) return fenwyr_core::netfmt::format_general(value, 15);
  const auto& labels = series.value_labels;
  for (const ValueLabel& label : labels) {
    if (std::isfinite(label.value) && label.value == value) return labelled(value, label.text);
  }
  if (!std::isfinite(value) || value == 0.0) return fenwyr_core::netfmt::format_general(value, 15);
  // A value a few units in the last place off a label (a conversion's
  // rounding) still reads as that label, unless another label is about as
  // near: then the text could be either and none is shown.
  const ValueLabel* near = nullptr;
  std::uint64_t near_distance = 0;
  for (const ValueLabel& label : labels) {
    if (!std::isfinite(label.value) || label.value == 0.0 || std::signbit(label.value) != std::signbit(value)) {
      continue;
    }
    const std::uint64_t d = ulp_distance(label.value, value);
    if (d > kNearUlps) continue;
    if (near == nullptr || d < near_distance) {
      near = &label;
      near_distance = d;
    }
  }
  if (near != nullptr) {
    const double gap = std::abs(near->value - value);
    const bool alone = std::ranges::all_of(labels, [&](const ValueLabel& f) {
      return !std::isfinite(f.value) || f.value == near->value || std::abs(f.value - near->value) * 0.5 > gap;
    });
    if (alone) return labelled(value, near->text);
  }
  return fenwyr_core::netfmt::format_general(value, 15);
}

std::string display_value_at(const ChannelSeries& series, double time) {
  const auto text = raw_states::value_text_at(series, time);
  if (!text) return "\xE2\x80\x94";
  const std::size_t k = count_at_or_below(series.times.span(), time);
  const double value = series.values[k - 1];
  if (*text == fenwyr_core::netfmt::format_general(value, 15)) return fenwyr_core::netfmt::format_general(value, 7);
  return *text;
}

}  // namespace haldora::scope::data

namespace haldora::scope::data::raw_states {

std::optional<std::string> value_text_at(const ChannelSeries& series, double time) {
  const std::size_t k = count_at_or_below(series.times.span(), time);
  if (k == 0) return std::nullopt;
  const double value = series.values[k - 1];
  if (!series.raw_value_table) return data::value_text(series, value);
  std::optional<double> raw;
  if (series.raw_values && k - 1 < series.raw_values->size()) raw = (*series.raw_values)[k - 1];
  return live::value_text(value, raw, *series.raw_value_table);
}

}  // namespace haldora::scope::data::raw_states
