// The opening passes: per-UID time summary, sector windows, wrap starts.
// Each pass cuts the reading order into ranges scanned on several threads
// and joins their results in order: a UID's summary over two stretches is
// that of the first followed by that of the second, and a sector's centre
// depends on its own records alone.

#include "zvd/reader/timeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/split_work.hpp"
#include "platform/worker.hpp"
#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"

namespace zvd::reader::timeline {

namespace {

using collectors::RecordView;

struct UidSummary {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool went_back = false;
  bool went_far_back = false;
  bool seen = false;
};

std::int32_t wrapping_diff(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b);
}

std::uint32_t stamp_of(const RecordView& r) {
  return r.first[0] | (std::uint32_t{r.first[1]} << 8) | (std::uint32_t{r.first[2]} << 16) |
         (std::uint32_t{r.first[3]} << 24);
}

// A stretch of the strict reading order: `count` sectors from the
// `first`-th, or every sector from there to the end of the data.
struct SectorRange {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  bool to_end = false;
};

// How a range's scan ended.
enum class RangeEnd : std::uint8_t {
  Full,     // every sector of the range was seen
  Data,     // the data ended inside the range
  Stopped,  // the visitor ended the pass inside the range
};

// Calls f(sector span, index in reading order) for every data sector of
// the range that a strict reading sees; f returns false to end the pass. A
// file ending inside a sector ends the data.
template <class F>
std::expected<RangeEnd, IoError> for_each_sector(const ZvdReader& reader, const SectorRange& range,
                                                 F&& f) {
  auto source = reader.open_sectors(reader.strict_jumps(), false);
  if (!source) return std::unexpected(source.error());
  if (range.first > 0) {
    if (auto at = skip_sectors(*source, range.first); !at) return std::unexpected(at.error());
  }
  for (std::uint64_t k = 0; range.to_end || k < range.count; ++k) {
    auto r = read_block(*source);
    if (!r) {
      // A strict reading has continuation blocks off, so the data can only
      // end inside a sector; any other error is the device's.
      if (data_ended(*source)) return RangeEnd::Data;
      return std::unexpected(r.error());
    }
    if (*r == BlockRead::End) return RangeEnd::Data;
    if (!f(std::span<const std::uint8_t>(source->buffer.data(), kSectorSize), range.first + k)) {
      return RangeEnd::Stopped;
    }
  }
  return RangeEnd::Full;
}

// The ranges a pass is cut into and how many threads scan them. The log's
// sector count is only a guide: reading follows the jump list, and the
// last range runs on to wherever the data really ends.
struct PassPlan {
  std::vector<SectorRange> ranges;
  unsigned threads = 1;
};

// Sectors below which a range is not worth a thread of its own.
constexpr std::uint64_t kMinRangeSectors = 2048;
// Ranges per thread: enough that a thread slowed by others' work still
// finishes with them.
constexpr std::uint64_t kRangesPerThread = 4;

PassPlan plan_pass(const ZvdReader& reader, const PassSplit& split) {
  PassPlan plan;
  plan.threads = std::max(1u, split.threads != 0 ? split.threads : platform::worker::usable_cores());
  const std::uint64_t sectors =
      reader.file_length > reader.data_start ? (reader.file_length - reader.data_start) / kSectorSize : 0;
  std::uint64_t size = split.range_sectors;
  if (size == 0) {
    // One thread reads the log in one go.
    size = plan.threads == 1 ? std::max<std::uint64_t>(sectors, 1)
                             : std::max(kMinRangeSectors,
                                        (sectors + plan.threads * kRangesPerThread - 1) /
                                            (plan.threads * kRangesPerThread));
  }
  const std::uint64_t count = std::max<std::uint64_t>(1, (sectors + size - 1) / size);
  for (std::uint64_t k = 0; k < count; ++k) plan.ranges.push_back(SectorRange{k * size, size, false});
  plan.ranges.back().to_end = true;
  plan.threads = static_cast<unsigned>(std::min<std::uint64_t>(plan.threads, count));
  return plan;
}

// What one range's scan gave: `end` and `error` say where it stopped; the
// pass takes the ranges in order up to the first that did not run full.
template <class Part>
struct RangeResult {
  std::optional<IoError> error;
  RangeEnd end = RangeEnd::Full;
  Part part;
};

// Runs scan(range, part) for every range of the plan on the plan's
// threads and gives the results in range order; ranges after one that
// ended the pass may be left unscanned (the joins stop before them).
template <class Part, class Scan>
std::vector<RangeResult<Part>> run_pass(const PassPlan& plan, Scan&& scan) {
  std::vector<RangeResult<Part>> results(plan.ranges.size());
  platform::split_work::run("The log's opening scan", plan.ranges.size(), plan.threads, [&](std::size_t k) {
    RangeResult<Part>& r = results[k];
    r = RangeResult<Part>{};
    auto e = scan(plan.ranges[k], r.part);
    if (e) {
      r.end = *e;
    } else {
      r.error = std::move(e.error());
    }
    return !r.error && r.end == RangeEnd::Full;
  });
  return results;
}

UidSummary joined(const UidSummary& a, const UidSummary& b) {
  if (!a.seen) return b;
  if (!b.seen) return a;
  UidSummary s = a;
  s.last = b.last;
  s.went_back = a.went_back || b.went_back || b.first < a.last;
  s.went_far_back = a.went_far_back || b.went_far_back || (b.first < a.last && a.last - b.first > 0x80000000u);
  return s;
}

// The time stamps of counted records in reading order, checked for one
// that lies far from both its neighbours while they agree with each other:
// records are written as they come, so such a stamp is out of place (a
// damaged record), and the log then gets the sector windows that leave it
// out. A single step, however large (a pause of the logger, the join of
// merged logs, a card wrapped by circular logging), is not such a stamp.
// A range keeps its first and last three stamps, so that joined ranges are
// checked across their borders as the records inside one range are.
struct StampRun {
  std::array<std::uint32_t, 3> head{};  // the first stamps, up to three
  std::array<std::uint32_t, 3> tail{};  // the last stamps, the newest last
  std::uint64_t count = 0;
  bool out_of_place = false;

  static bool far(std::uint32_t a, std::uint32_t b, std::int64_t margin) {
    const std::int64_t d = wrapping_diff(a, b);
    return d > margin || d < -margin;
  }
  void push(std::uint32_t t, std::int64_t margin) {
    if (count >= 2 && far(tail[2], tail[1], margin) && far(t, tail[2], margin) && !far(t, tail[1], margin)) {
      out_of_place = true;
    }
    if (count < 3) head[count] = t;
    tail = {tail[1], tail[2], t};
    ++count;
  }
  // Appends a later range's run.
  void join(const StampRun& later, std::int64_t margin) {
    const std::uint64_t first = std::min<std::uint64_t>(later.count, 3);
    for (std::uint64_t i = 0; i < first; ++i) push(later.head[i], margin);
    if (later.count > 3) {
      tail = later.tail;
      count += later.count - 3;
    }
    out_of_place = out_of_place || later.out_of_place;
  }
  // The whole log's run: its first or last stamp far from the two next to
  // it, which agree, is out of place too.
  bool ends_out_of_place(std::int64_t margin) const {
    if (count < 3) return false;
    return (far(head[1], head[0], margin) && !far(head[2], head[1], margin)) ||
           (far(tail[2], tail[1], margin) && !far(tail[1], tail[0], margin));
  }
};

struct SummaryPart {
  std::vector<UidSummary> summary;
  StampRun stamps;
  bool clean = true;
};

// The per-UID summary of one range, one summary per listed block (a UID
// without a block is never counted). `keep(record, sector index)` says
// whether a counting record is taken.
template <class Keep>
std::expected<RangeEnd, IoError> summary_range(const ZvdReader& reader, const SectorRange& range,
                                               SummaryPart& part, Keep& keep) {
  const blocks::ZvdConfig& config = reader.config;
  part.summary.assign(config.blocks().size(), UidSummary{});
  std::vector<UidSummary>& summary = part.summary;
  // Each block's kind and CAN checks looked up once; records of one UID
  // mostly come in runs, so the last UID's block is kept.
  collectors::BlockProfiles profiles;
  profiles.prepare(reader);
  std::uint16_t last_uid = 0;
  std::uint32_t last_at = config.uid_index(0);
  bool& clean = part.clean;
  bool stopped = false;
  const std::int64_t margin = window_margin(reader.tick);
  StampRun& stamps = part.stamps;
  return for_each_sector(reader, range, [&](std::span<const std::uint8_t> sector, std::uint64_t i) {
    const std::size_t used = used_length(sector.data());
    if (used > kMaxUsedLength) {
      clean = false;
      return true;
    }
    const std::size_t end = collectors::walk_records(sector, [&](const RecordView& r) {
      if (r.uid != last_uid) {
        last_uid = r.uid;
        last_at = config.uid_index(r.uid);
      }
      if (!collectors::record_is_valid(profiles.at(last_at), r)) clean = false;
      if (last_at == 0) return true;
      const blocks::ConfigBlock* block = &config.blocks()[last_at - 1];
      if (block->kind == collectors::kinds::kTrigger) {
        if (r.n1 != 4 || r.n2 != 1) return true;
      } else if (r.n1 < 4) {
        stopped = true;
        return false;
      }
      if (!keep(r, i)) return true;
      const std::uint32_t t = stamp_of(r);
      stamps.push(t, margin);
      UidSummary& s = summary[last_at - 1];
      if (!s.seen) {
        s.first = s.last = t;
        s.seen = true;
        return true;
      }
      if (t < s.last) {
        s.went_back = true;
        if (s.last - t > 0x80000000u) s.went_far_back = true;
      }
      s.last = t;
      return true;
    });
    if (stopped) {
      clean = false;
      return false;
    }
    if (end != used + 2) clean = false;
    return true;
  });
}

// The per-UID summary pass over the whole reading order. Returns whether
// the log is clean: every sector tiled by its records, every record valid,
// the pass never stopped, and no time stamp out of place (StampRun).
template <class Keep>
std::expected<bool, IoError> summary_pass(const ZvdReader& reader, const PassPlan& plan,
                                          std::vector<UidSummary>& summary, Keep&& keep) {
  auto results = run_pass<SummaryPart>(plan, [&](const SectorRange& range, SummaryPart& part) {
    return summary_range(reader, range, part, keep);
  });
  summary.assign(reader.config.blocks().size(), UidSummary{});
  bool clean = true;
  const std::int64_t margin = window_margin(reader.tick);
  StampRun stamps;
  for (RangeResult<SummaryPart>& r : results) {
    if (r.error) return std::unexpected(std::move(*r.error));
    for (std::size_t i = 0; i < summary.size(); ++i) summary[i] = joined(summary[i], r.part.summary[i]);
    clean = clean && r.part.clean;
    stamps.join(r.part.stamps, margin);
    if (r.end != RangeEnd::Full) break;
  }
  return clean && !stamps.out_of_place && !stamps.ends_out_of_place(margin);
}

std::int32_t clamp_bound(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFE));
}

// Sector centres: a value and a state per sector. Kept to five bytes a
// sector, since a 4 GiB log has eight million of them.
enum CentreState : std::uint8_t { kNoCentre = 0, kOwnCentre = 1, kReferred = 2 };
struct Centres {
  std::vector<std::uint32_t> value;
  std::vector<std::uint8_t> state;
};

// The index of the next sector after i whose state is `want`, or n.
std::size_t next_with(const std::vector<std::uint8_t>& state, std::size_t i, std::uint8_t want) {
  std::size_t j = i + 1;
  while (j < state.size() && state[j] != want) ++j;
  return j;
}

std::vector<TimeWindow> windows_from_centres(Centres& c, std::int64_t margin) {
  const std::size_t n = c.state.size();
  // Outliers, judged against the neighbours' own centres as first found.
  {
    std::optional<std::uint32_t> prev;
    std::size_t next = next_with(c.state, static_cast<std::size_t>(-1), kOwnCentre);
    for (std::size_t i = 0; i < n; ++i) {
      if (c.state[i] != kOwnCentre) continue;
      const std::uint32_t ci = c.value[i];
      if (next <= i) next = next_with(c.state, i, kOwnCentre);
      if (prev && next < n) {
        const std::uint32_t q = c.value[next];
        if (wrapping_diff(q, *prev) >= -margin &&
            (wrapping_diff(ci, *prev) < -margin || wrapping_diff(q, ci) < -margin)) {
          // The state changes after `next` was found, so later sectors still
          // see this one's original centre through `prev` below.
          c.state[i] = kReferred;
          c.value[i] = *prev;
        }
      }
      prev = ci;
    }
  }
  std::vector<TimeWindow> windows(n, TimeWindow::none());
  std::optional<std::uint32_t> p;  // nearest earlier sector that kept its own centre
  std::size_t later = next_with(c.state, static_cast<std::size_t>(-1), kOwnCentre);
  for (std::size_t i = 0; i < n; ++i) {
    if (later <= i) later = next_with(c.state, i, kOwnCentre);
    if (c.state[i] != kNoCentre) {
      const std::uint32_t cv = c.value[i];
      const std::optional<std::uint32_t> q =
          later < n ? std::optional<std::uint32_t>(c.value[later]) : std::nullopt;
      std::int64_t lo = p ? std::min<std::int64_t>(wrapping_diff(*p, cv), 0) : 0;
      std::int64_t hi = 0;
      bool window = true;
      if (q && wrapping_diff(*q, cv) >= -margin) {
        hi = std::max<std::int64_t>(wrapping_diff(*q, cv), 0);
        if (!p || wrapping_diff(*p, cv) > margin) lo = -hi;
      } else if (p && wrapping_diff(*p, cv) <= margin) {
        hi = -lo;
      } else {
        window = false;
      }
      if (window) {
        windows[i] = TimeWindow{static_cast<std::int32_t>(cv), clamp_bound(lo - margin),
                                clamp_bound(hi + margin)};
      }
    }
    if (c.state[i] == kOwnCentre) p = c.value[i];
  }
  return windows;
}

// The wrap start of one variant; marks[i] tells whether the i-th listed
// block is in the list.
std::uint32_t wrap_start(const std::vector<UidSummary>& summary, bool far,
                         std::vector<bool>& marks) {
  auto flagged = [far](const UidSummary& s) { return far ? s.went_far_back : s.went_back; };
  bool any_seen = false, any_flagged = false;
  std::uint32_t min_all = 0xFFFFFFFFu, min_flagged = 0xFFFFFFFFu, max_flagged_last = 0;
  for (const UidSummary& s : summary) {
    if (!s.seen) continue;
    any_seen = true;
    min_all = std::min(min_all, s.first);
    if (flagged(s)) {
      any_flagged = true;
      min_flagged = std::min(min_flagged, s.first);
      max_flagged_last = std::max(max_flagged_last, s.last);
    }
  }
  if (!any_seen) return 0;
  if (!any_flagged) return min_all;
  std::uint32_t start = min_flagged;
  std::optional<std::uint32_t> later_first;
  for (std::size_t i = 0; i < summary.size(); ++i) {
    const UidSummary& s = summary[i];
    if (!s.seen || flagged(s)) continue;
    if (s.last < min_flagged) marks[i] = true;
    if (s.first > max_flagged_last && (!later_first || s.first < *later_first)) {
      later_first = s.first;
    }
  }
  if (later_first && *later_first < start) start = *later_first;
  return start;
}

}  // namespace

std::int64_t window_margin(double tick) {
  if (!(tick > 0)) return 999999;
  const double v = 10.0 / tick;
  std::int64_t t = 0;
  if (std::isnan(v)) {
    t = 0;
  } else if (v >= 0x20000000) {
    t = 0x20000000;
  } else {
    t = static_cast<std::int64_t>(v);
  }
  return std::clamp<std::int64_t>(t, 1, 0x20000000);
}

std::expected<Timeline, IoError> build_timeline(ZvdReader& reader, const PassSplit& split) {
  const blocks::ZvdConfig& config = reader.config;
  const PassPlan plan = plan_pass(reader, split);
  std::vector<UidSummary> summary(config.blocks().size());
  auto clean = summary_pass(reader, plan, summary, [](const RecordView&, std::size_t) { return true; });
  if (!clean) return std::unexpected(clean.error());

  Timeline timeline;
  if (!*clean || reader.repaired_chain) {
    // Pass B: the centre of each sector's time stamps. Collecting a strict
    // reading's sector gives the same plain records whatever the collectors
    // carried in from earlier sectors (only reassembled messages depend on
    // that, and they do not count here), so each range starts afresh.
    auto results = run_pass<Centres>(plan, [&](const SectorRange& range, Centres& part) {
      collectors::CollectorState state;
      ReadStats ignored;
      std::vector<collectors::ParsedRecord> records;
      std::vector<std::int32_t> offsets;
      return for_each_sector(reader, range, [&](std::span<const std::uint8_t> sector, std::uint64_t) {
        part.value.push_back(0);
        part.state.push_back(kNoCentre);
        if (!collectors::collect_sector_into(reader, sector, state, false, ignored, nullptr, records)) {
          return true;
        }
        offsets.clear();
        std::uint32_t first = 0;
        for (const collectors::ParsedRecord& p : records) {
          if (p.assembled) continue;
          const blocks::ConfigBlock* block = collectors::record_block(config, p.uid());
          if (block == nullptr) continue;
          if (block->kind == collectors::kinds::kTrigger &&
              (p.first_length() != 4 || p.data_length() != 1)) {
            continue;
          }
          if (!collectors::record_is_valid(config, p)) continue;
          if (offsets.empty()) first = p.time();
          offsets.push_back(wrapping_diff(p.time(), first));
        }
        if (offsets.empty()) return true;
        std::sort(offsets.begin(), offsets.end());
        part.value.back() = first + static_cast<std::uint32_t>(offsets[(offsets.size() - 1) / 2]);
        part.state.back() = kOwnCentre;
        return true;
      });
    });
    Centres centres;
    for (RangeResult<Centres>& r : results) {
      if (r.error) return std::unexpected(std::move(*r.error));
      centres.value.insert(centres.value.end(), r.part.value.begin(), r.part.value.end());
      centres.state.insert(centres.state.end(), r.part.state.begin(), r.part.state.end());
      r.part = {};
      if (r.end != RangeEnd::Full) break;
    }

    timeline.windows = windows_from_centres(centres, window_margin(reader.tick));
    centres = {};

    // Pass C: the summary again, from the records that fit their windows.
    const auto& windows = timeline.windows;
    auto again = summary_pass(reader, plan, summary, [&](const RecordView& r, std::size_t i) {
      if (!collectors::record_is_valid(config, r)) return false;
      if (i >= windows.size()) return true;
      return collectors::check_record(config, windows[i], r) == collectors::RecordCheck::Good;
    });
    if (!again) return std::unexpected(again.error());
  }

  std::vector<bool> marks_a(summary.size()), marks_b(summary.size());
  timeline.start_a = wrap_start(summary, false, marks_a);
  timeline.start_b = wrap_start(summary, true, marks_b);
  const std::span<blocks::ConfigBlock> listed = reader.config.blocks_mut();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    blocks::ConfigBlock& b = listed[i];
    const UidSummary& s = summary[i];
    b.first_stamp = s.first;
    b.last_stamp = s.last;
    b.went_back = s.went_back;
    b.went_far_back = s.went_far_back;
    b.seen = s.seen;
    b.wrap_mark_a = marks_a[i];
    b.wrap_mark_b = marks_b[i];
  }
  return timeline;
}

}  // namespace zvd::reader::timeline
