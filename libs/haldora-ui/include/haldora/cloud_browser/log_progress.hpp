#pragma once
// The cloud log pane's download progress: a count in the pane's shared
// state, written by the download worker and read by the pane.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace haldora::cloud_browser::logs {

struct SharedLogState {
  std::mutex lock;
  std::uint64_t download_progress = 0;
};

// Stores the count as the download progress under the state's lock.
void lock_state(SharedLogState& state, std::uint64_t count);
std::uint64_t read_progress(SharedLogState& state);

// The download's progress callback over the shared state.
std::function<void(std::uint64_t)> download_progress(std::shared_ptr<SharedLogState> state);

}  // namespace haldora::cloud_browser::logs
