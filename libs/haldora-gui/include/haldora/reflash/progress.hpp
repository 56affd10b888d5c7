#pragma once
// The progress of a firmware update, shared between the update job (which
// writes it) and the GUI thread (which reads it every frame). The counters
// and the waiting flag are read each frame without taking the lock, so they
// are atomics; only the status text is guarded by the mutex.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace haldora::reflash {

// What the counters hold before the link reports its first step.
inline constexpr std::uint64_t kProgressTotal = 524288;

struct ReflashProgress {
  std::string read_text() const {
    std::lock_guard guard(lock);
    return text;
  }
  void set_text(std::string value) {
    std::lock_guard guard(lock);
    text = std::move(value);
  }

  mutable std::mutex lock;
  std::string text;
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> total{kProgressTotal};
  // Set once the image is sent and the job waits for the logger's restart.
  std::atomic<bool> waiting_for_logger{false};
};

// The progress callback the update job hands to the link. A frame may see a
// new count with the previous total for one frame; the next one corrects it.
inline void store_progress(ReflashProgress& progress, std::uint64_t sent, std::uint64_t total) {
  progress.sent.store(sent, std::memory_order_relaxed);
  progress.total.store(total, std::memory_order_relaxed);
}

}  // namespace haldora::reflash
