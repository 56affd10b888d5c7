#pragma once
// The samples of one live chart channel, in arrival order, with min/max
// summaries of runs of them kept up to date as samples arrive at the back
// and fall out at the front. A chart redrawn every frame over the five
// minutes the channel keeps then asks for the extremes of each pixel
// column instead of visiting every sample again.
//
// Samples carry an absolute number (how many came before them since the
// channel began). Level l entry k summarises the samples numbered
// k * 8^(l+1) up to (k + 1) * 8^(l+1) - 1; an entry is kept from the moment
// its last sample arrives until its last sample has fallen out. A range of
// samples uses only entries that lie wholly inside it, so an entry whose
// first samples have already fallen out is never read.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "live/ring.hpp"
#include "scope/series.hpp"

namespace haldora::live {

class ChartSamples {
 public:
  // The smallest and largest value of a range and where they are (ring
  // positions); of equal ones the earliest.
  struct Extremes {
    std::size_t low_at = 0;
    std::size_t high_at = 0;
    double low = 0.0;
    double high = 0.0;
  };

  std::size_t size() const { return samples_.size(); }
  bool empty() const { return samples_.empty(); }
  const scope::TimedValue& operator[](std::size_t i) const { return samples_[i]; }
  const scope::TimedValue& front() const { return samples_.front(); }
  const scope::TimedValue& back() const { return samples_.back(); }
  std::pair<std::span<const scope::TimedValue>, std::span<const scope::TimedValue>> slices() const {
    return samples_.slices();
  }

  void push_back(const scope::TimedValue& sample);
  void emplace_back(double time, double value) { push_back(scope::TimedValue{time, value}); }
  void pop_front();
  void clear();

  // Whether the samples at positions [from, to) are known to be finite and
  // in time order (each at or after the one before it inside the range).
  // False also where that is merely not known: the caller then looks at
  // the samples themselves.
  bool known_sound(std::size_t from, std::size_t to) const;

  // The extremes of positions [from, to), from < to <= size(). The values
  // must be known sound (NaN is never an extreme here).
  Extremes extremes(std::size_t from, std::size_t to) const;

 private:
  struct Entry {
    double low = 0.0;
    double high = 0.0;
    std::uint64_t low_at = 0;  // absolute sample numbers
    std::uint64_t high_at = 0;
  };
  struct Level {
    Ring<Entry> entries;     // complete entries, oldest first
    std::uint64_t first = 0;  // the number of entries[0]
    Entry open;              // the entry its samples are still arriving for
    unsigned merged = 0;     // how many lower elements `open` holds
  };
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

  void add_to_level(std::size_t level, const Entry& entry);

  Ring<scope::TimedValue> samples_;
  std::uint64_t base_ = 0;  // the number of samples_[0]
  std::vector<Level> levels_;
  // The last sample that is not finite, and the last one earlier than (or
  // not comparable with) the sample before it; kNone when there is none.
  std::uint64_t last_not_finite_ = kNone;
  std::uint64_t last_out_of_order_ = kNone;
};

}  // namespace haldora::live
