/*
 * Hands out one shared clock that reads std::chrono::steady_clock, built on the first call.
 */
#include "platform/clock.hpp"

namespace platform {

namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace platform
