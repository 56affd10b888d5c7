#pragma once
// The monotonic clock behind time-outs, deadlines and "how old is this"
// questions. Code that waits or ages things asks a Clock instead of
// std::chrono::steady_clock directly, so tests can move time by hand.

#include <chrono>

namespace platform {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
};

// The process-wide monotonic clock (std::chrono::steady_clock).
const Clock& steady_clock();

}  // namespace platform
