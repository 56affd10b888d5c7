#pragma once
// The time summary that opening a log builds: per-UID first and last time
// stamps (stored in the blocks), a plausible time window per data sector
// when the log needs them, and the two starts that say where wrapped time
// stamps begin.

#include <cstdint>
#include <expected>
#include <limits>
#include <vector>

#include "zvd/reader/io.hpp"

namespace zvd::reader {
struct ZvdReader;
}

namespace zvd::reader::timeline {

// A record's time stamp t is in the window when min <= (t - base) <= max,
// the difference taken as a wrapping signed 32-bit number.
struct TimeWindow {
  std::int32_t base = 0;
  std::int32_t min = std::numeric_limits<std::int32_t>::min();
  std::int32_t max = std::numeric_limits<std::int32_t>::max();

  static constexpr TimeWindow none() { return {}; }
  bool is_none() const { return *this == none(); }
  friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

struct Timeline {
  // One per data sector in reading order; empty when the log needs none.
  std::vector<TimeWindow> windows;
  std::uint32_t start_a = 0;  // from the went-back flags
  std::uint32_t start_b = 0;  // from the went-far-back flags
};

// The margin around sector windows: 10 s in ticks, at least 1 and at most
// 0x20000000 ticks; 999,999 when the tick is not positive.
std::int64_t window_margin(double tick);

// How the opening passes share their work: the sectors, in reading order,
// are cut into ranges that are scanned on several threads and joined in
// order, so the result is the same however they are cut.
struct PassSplit {
  unsigned threads = 0;             // 0: the cores this process may use
  std::uint64_t range_sectors = 0;  // 0: enough that each thread gets a few ranges
};

// Runs the opening passes over the reader's sectors (with the jump list of
// its repaired chain when present, else of its main chain), stores each
// UID's summary and wrap marks into its block and returns the windows and
// wrap starts.
std::expected<Timeline, IoError> build_timeline(ZvdReader& reader, const PassSplit& split = {});

}  // namespace zvd::reader::timeline
