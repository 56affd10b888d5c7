#pragma once
// Logger time stamps count ticks of a whole number of microseconds. Seconds
// are made from a tick count by one exact integer product and one division,
// so a whole number of ticks gives the double nearest its exact decimal value
// (2,057 ticks of 10 µs give 0.02057, not 0.020569999999999998 as the product
// with a rounded tick length would).

#include <cstdint>

namespace fenwyr_core::ticks {

// Seconds of `ticks` ticks of `micros_per_tick` µs each: ticks x micros /
// 10^6, correctly rounded while the product stays below 2^53 µs (285 years).
double seconds_of(std::int64_t ticks, std::uint64_t micros_per_tick);

// The time base of one log: the tick length in seconds (as the log states it,
// micros x 10^-6) and, when that is a whole number of microseconds, the
// exact conversion above. Other tick lengths fall back on the product.
class TickClock {
 public:
  TickClock() = default;
  explicit TickClock(double seconds_per_tick);

  double seconds(std::int64_t ticks) const {
    // Every sample's time comes through here: the usual case, a product
    // that a double holds exactly, stays inline.
    if (ticks >= 0 && ticks <= exact_ticks_) {
      return static_cast<double>(static_cast<std::uint64_t>(ticks) * micros_) / 1e6;
    }
    return seconds_otherwise(ticks);
  }
  double tick() const { return tick_; }
  // Microseconds per tick; 0 when the tick is not a whole number of them.
  std::uint64_t micros() const { return micros_; }
  // Decimals of a second that any whole number of ticks needs: 5 for 10 µs,
  // 6 for 1 µs or 3 µs, 3 for 1 ms; 9 when the tick is no whole number of
  // microseconds.
  int fraction_digits() const;

 private:
  double seconds_otherwise(std::int64_t ticks) const;

  double tick_ = 0.0;
  std::uint64_t micros_ = 0;
  // The most ticks whose product with micros_ stays below 2^53 (-1: no
  // whole number of microseconds).
  std::int64_t exact_ticks_ = -1;
};

}  // namespace fenwyr_core::ticks
