#include "live/chart_samples.hpp"

#include "scope/fetch_line.hpp"

namespace haldora::live {

namespace {

constexpr unsigned kLevelShift = 3;  // 8 elements an entry
constexpr std::uint64_t kLevelMask = (std::uint64_t{1} << kLevelShift) - 1;

// The elements that cover [first, end) with `levels` levels: the samples up
// to the first and from the last multiple of 8, then at each level the
// entries up to the next level's alignment at either end, and the whole
// entries of the highest level (fewer than 8). `sample(at)` and
// `entry(level, k)` are called for each.
template <class Sample, class Entry>
void walk_range(std::uint64_t first, std::uint64_t end, std::size_t levels, Sample&& sample, Entry&& entry) {
  if (levels == 0) {
    for (; first < end; ++first) sample(first);
    return;
  }
  while (first < end && (first & kLevelMask) != 0) sample(first++);
  if (first < end && (end & kLevelMask) != 0) {
    do {
      sample(--end);
    } while (end > first && (end & kLevelMask) != 0);
  }
  unsigned shift = kLevelShift;
  for (std::size_t level = 0; level < levels && first < end; ++level, shift += kLevelShift) {
    const std::uint64_t block = std::uint64_t{1} << shift;
    if (level + 1 == levels) {
      for (; first < end; first += block) entry(level, first >> shift);
      break;
    }
    const std::uint64_t next_mask = (block << kLevelShift) - 1;
    while (first < end && (first & next_mask) != 0) {
      entry(level, first >> shift);
      first += block;
    }
    if (first < end && (end & next_mask) != 0) {
      do {
        entry(level, (end - block) >> shift);
        end -= block;
      } while (end > first && (end & next_mask) != 0);
    }
  }
}

}  // namespace

void ChartSamples::push_back(const scope::TimedValue& sample) {
  const std::uint64_t at = base_ + samples_.size();
  if (!std::isfinite(sample.time) || !std::isfinite(sample.value)) last_not_finite_ = at;
  if (!samples_.empty() && !(sample.time >= samples_.back().time)) last_out_of_order_ = at;
  samples_.push_back(sample);
  add_to_level(0, Entry{sample.value, sample.value, at, at});
}

void ChartSamples::add_to_level(std::size_t level, const Entry& entry) {
  if (levels_.size() <= level) levels_.emplace_back();
  Level& into = levels_[level];
  // Elements arrive in order: only a strictly smaller or larger value moves
  // an extreme, so the earliest of equal ones stays.
  if (into.merged == 0) {
    into.open = entry;
  } else {
    if (entry.low < into.open.low) {
      into.open.low = entry.low;
      into.open.low_at = entry.low_at;
    }
    if (entry.high > into.open.high) {
      into.open.high = entry.high;
      into.open.high_at = entry.high_at;
    }
  }
  if (++into.merged <= kLevelMask) return;
  into.merged = 0;
  const Entry done = into.open;
  into.entries.push_back(done);
  add_to_level(level + 1, done);
}

void ChartSamples::pop_front() {
  samples_.pop_front();
  ++base_;
  // A level's front entry goes once its last sample has gone, which can
  // only happen when the count gone is a multiple of its block.
  std::uint64_t block = std::uint64_t{1} << kLevelShift;
  for (Level& level : levels_) {
    if (base_ % block != 0) break;
    while (!level.entries.empty() && (level.first + 1) * block <= base_) {
      level.entries.pop_front();
      ++level.first;
    }
    if (block > std::numeric_limits<std::uint64_t>::max() >> kLevelShift) break;
    block <<= kLevelShift;
  }
}

void ChartSamples::clear() {
  samples_.clear();
  base_ = 0;
  levels_.clear();
  last_not_finite_ = kNone;
  last_out_of_order_ = kNone;
}

bool ChartSamples::known_sound(std::size_t from, std::size_t to) const {
  if (from >= to) return true;
  const std::uint64_t first = base_ + from;
  // The order of the first sample against the one before the range does
  // not count.
  const bool finite = last_not_finite_ == kNone || last_not_finite_ < first;
  const bool ordered = last_out_of_order_ == kNone || last_out_of_order_ <= first;
  return finite && ordered;
}

ChartSamples::Extremes ChartSamples::extremes(std::size_t from, std::size_t to) const {
  const std::uint64_t first = base_ + from;
  const std::uint64_t end = base_ + to;
  const auto sample_at = [&](std::uint64_t at) -> const scope::TimedValue& {
    return samples_[static_cast<std::size_t>(at - base_)];
  };
  const auto entry_at = [&](std::size_t level, std::uint64_t k) -> const Entry& {
    const Level& here = levels_[level];
    return here.entries[static_cast<std::size_t>(k - here.first)];
  };
  // A pixel column's elements lie in a dozen cache lines that a chart of
  // minutes of samples has not kept: all are asked for first, so that
  // their misses overlap, then merged.
  walk_range(
      first, end, levels_.size(), [&](std::uint64_t at) { scope::fetch_line(&sample_at(at)); },
      [&](std::size_t level, std::uint64_t k) { scope::fetch_line(&entry_at(level, k)); });
  Entry acc;
  bool any = false;
  // Elements are taken out of order (both ends inwards, then the levels),
  // so a tie goes to the earlier sample by its number.
  const auto take = [&](const Entry& e) {
    if (!any) {
      acc = e;
      any = true;
      return;
    }
    if (e.low < acc.low || (e.low == acc.low && e.low_at < acc.low_at)) {
      acc.low = e.low;
      acc.low_at = e.low_at;
    }
    if (e.high > acc.high || (e.high == acc.high && e.high_at < acc.high_at)) {
      acc.high = e.high;
      acc.high_at = e.high_at;
    }
  };
  walk_range(
      first, end, levels_.size(),
      [&](std::uint64_t at) {
        const double v = sample_at(at).value;
        take(Entry{v, v, at, at});
      },
      [&](std::size_t level, std::uint64_t k) { take(entry_at(level, k)); });
  return {static_cast<std::size_t>(acc.low_at - base_), static_cast<std::size_t>(acc.high_at - base_), acc.low,
          acc.high};
}

}  // namespace haldora::live
