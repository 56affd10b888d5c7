#pragma once
// The one-shot cell through which a cloud browser job hands its result to
// the GUI thread: the job writes once when it ends, the browser polls each
// frame without waiting.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace haldora::cloud_browser {

template <class T>
class JobResultCell {
 public:
  // Stores the job's result; one still unread is replaced.
  void put(T value) {
    write([&](std::optional<T>& slot) { slot = std::move(value); });
  }

  // Runs `writer` on the held value under the lock. A writer that throws
  // leaves the cell empty for good: its half-written value is never read.
  template <class Writer>
  void write(Writer&& writer) {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    try {
      writer(value_);
    } catch (...) {
      broken_ = true;
      value_.reset();
      throw;
    }
  }

  // The value, leaving the cell empty; nothing when none is there yet.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    if (broken_ || !value_) return std::nullopt;
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  bool broken_ = false;
};

template <class T>
using JobCellSlot = std::shared_ptr<JobResultCell<T>>;

// Takes the result out of the slot's cell; when one was there the slot lets
// go of the cell, so a slot holds a cell exactly while its job runs or its
// result waits.
template <class T>
std::optional<T> take_job_result(JobCellSlot<T>& slot) {
  if (!slot) return std::nullopt;
  auto value = slot->take();
  if (value) slot.reset();
  return value;
}

}  // namespace haldora::cloud_browser
