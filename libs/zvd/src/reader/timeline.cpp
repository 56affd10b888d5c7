// The opening passes: per-UID time summary, sector windows, wrap starts.

#include "zvd/reader/timeline.hpp"

#include <algorithm>
#include <cmath>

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

// Calls f(sector span, index) for every data sector a strict reading sees;
// a file ending inside a sector ends the pass.
template <class F>
std::expected<void, IoError> for_each_sector(const ZvdReader& reader, F&& f) {
  auto source = reader.open_sectors(reader.strict_jumps(), false);
  if (!source) return std::unexpected(source.error());
  for (std::size_t index = 0;; ++index) {
    auto r = read_block(*source);
    if (!r) {
      // A strict reading has continuation blocks off, so the data can only
      // end inside a sector; any other error is the device's.
      if (data_ended(*source)) return {};
      return std::unexpected(r.error());
    }
    if (*r == BlockRead::End) return {};
    if (!f(std::span<const std::uint8_t>(source->buffer.data(), kSectorSize), index)) return {};
  }
}

// The per-UID summary pass, one summary per listed block (a UID without a
// block is never counted). `keep(record, sector index)` says whether a
// counting record is taken. Returns whether the log is clean.
template <class Keep>
std::expected<bool, IoError> summary_pass(const ZvdReader& reader,
                                          std::vector<UidSummary>& summary, Keep&& keep) {
  const blocks::ZvdConfig& config = reader.config;
  // Each block's kind and CAN checks looked up once; records of one UID
  // mostly come in runs, so the last UID's block is kept.
  collectors::BlockProfiles profiles;
  profiles.prepare(reader);
  std::uint16_t last_uid = 0;
  std::uint32_t last_at = config.uid_index(0);
  bool clean = true;
  bool stopped = false;
  auto done = for_each_sector(reader, [&](std::span<const std::uint8_t> sector, std::size_t i) {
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
  if (!done) return std::unexpected(done.error());
  return clean;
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

std::expected<Timeline, IoError> build_timeline(ZvdReader& reader) {
  const blocks::ZvdConfig& config = reader.config;
  std::vector<UidSummary> summary(config.blocks().size());
  auto clean = summary_pass(reader, summary, [](const RecordView&, std::size_t) { return true; });
  if (!clean) return std::unexpected(clean.error());

  Timeline timeline;
  if (!*clean || reader.repaired_chain) {
    // Pass B: the centre of each sector's time stamps.
    Centres centres;
    collectors::CollectorState state;
    ReadStats ignored;
    std::vector<collectors::ParsedRecord> records;
    std::vector<std::int32_t> offsets;
    auto done = for_each_sector(reader, [&](std::span<const std::uint8_t> sector, std::size_t) {
      centres.value.push_back(0);
      centres.state.push_back(kNoCentre);
      if (!collectors::collect_sector_into(reader, sector, state, false, ignored, nullptr,
                                           records)) {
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
      centres.value.back() = first + static_cast<std::uint32_t>(offsets[(offsets.size() - 1) / 2]);
      centres.state.back() = kOwnCentre;
      return true;
    });
    if (!done) return std::unexpected(done.error());

    timeline.windows = windows_from_centres(centres, window_margin(reader.tick));
    centres = {};

    // Pass C: the summary again, from the records that fit their windows.
    std::fill(summary.begin(), summary.end(), UidSummary{});
    const auto& windows = timeline.windows;
    auto again = summary_pass(reader, summary, [&](const RecordView& r, std::size_t i) {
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
