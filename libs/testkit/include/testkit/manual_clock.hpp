#pragma once
// A clock that only moves when told to, for time-outs and ageing rules
// tested without sleeping.

#include <atomic>
#include <chrono>

#include "platform/clock.hpp"

namespace testkit {

class ManualClock final : public platform::Clock {
 public:
  // Starts at an arbitrary instant well away from the epoch, so that
  // "10 seconds ago" never falls before it.
  ManualClock() : ticks_(std::chrono::duration_cast<duration>(std::chrono::hours(1000)).count()) {}

  time_point now() const override { return time_point(duration(ticks_.load())); }
  void advance(duration d) { ticks_.fetch_add(d.count()); }

 private:
  std::atomic<duration::rep> ticks_;
};

}  // namespace testkit
