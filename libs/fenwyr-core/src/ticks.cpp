#include "fenwyr_core/ticks.hpp"

#include <cmath>

namespace fenwyr_core::ticks {

namespace {
constexpr unsigned __int128 kExactLimit = static_cast<unsigned __int128>(1) << 53;
constexpr unsigned __int128 kMicrosPerSecond = 1000000;
// Larger tick lengths are no logger's; they take the plain product.
constexpr double kMaxMicros = 4294967295.0;
}  // namespace

double seconds_of(std::int64_t ticks, std::uint64_t micros_per_tick) {
  // The magnitude in 128 bits holds every product (below 2^127).
  const unsigned __int128 magnitude =
      (ticks < 0 ? -static_cast<unsigned __int128>(ticks) : static_cast<unsigned __int128>(ticks)) *
      micros_per_tick;
  double s;
  if (magnitude < kExactLimit) {
    // Both operands are exact doubles, so the quotient is the nearest one.
    s = static_cast<double>(static_cast<std::uint64_t>(magnitude)) / 1e6;
  } else {
    s = static_cast<double>(magnitude / kMicrosPerSecond) +
        static_cast<double>(static_cast<std::uint64_t>(magnitude % kMicrosPerSecond)) / 1e6;
  }
  return ticks < 0 ? -s : s;
}

TickClock::TickClock(double seconds_per_tick) : tick_(seconds_per_tick) {
  const double us = seconds_per_tick * 1e6;
  const double whole = std::nearbyint(us);
  if (whole >= 1.0 && whole <= kMaxMicros && std::fabs(us - whole) <= whole * 1e-9) {
    micros_ = static_cast<std::uint64_t>(whole);
    exact_ticks_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(kExactLimit) - 1) / micros_);
  }
}

double TickClock::seconds_otherwise(std::int64_t ticks) const {
  if (micros_ != 0) return seconds_of(ticks, micros_);
  return static_cast<double>(ticks) * tick_;
}

int TickClock::fraction_digits() const {
  if (micros_ == 0) return 9;
  int digits = 6;
  for (std::uint64_t m = micros_; digits > 0 && m % 10 == 0; m /= 10) --digits;
  return digits;
}

}  // namespace fenwyr_core::ticks
