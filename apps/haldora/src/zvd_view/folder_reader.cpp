/*
 * Hands folder paths to a worker through queue_ and its results back through done_, both guarded
 * by mutex_. ask queues a path and starts the thread on first use, run reads one folder at a time,
 * and take empties the finished list. The destructor sets stopping_, wakes the worker and joins it
 * before the members go.
 */
#include "zvd_view/folder_reader.hpp"

#include <utility>

#include "platform/worker.hpp"

namespace haldora::zvd_view {

FolderReader::FolderReader(Read read, std::shared_ptr<gui::Repainter> repainter)
    : read_(std::move(read)), repainter_(std::move(repainter)) {}

FolderReader::~FolderReader() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the worker cannot test its wait condition, miss the notification and
    // then sleep for good.
    stopping_.store(true);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FolderReader::ask(const std::filesystem::path& folder) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(folder);
    start = !std::exchange(started_, true);
  }
  if (start) {
    std::thread started = platform::worker::start_joinable_worker("Folder listing", [this] { run(); }, nullptr);
    std::lock_guard lock(mutex_);
    thread_ = std::move(started);
  }
  {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
      wake_.notify_one();
      return;
    }
  }
  // No thread: the queue is read here, as it would have been there.
  std::deque<std::filesystem::path> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(queue_);
  }
  const std::function<bool()> never = [] { return false; };
  for (const std::filesystem::path& each : waiting) {
    std::vector<FolderEntry> entries = read_(each, never);
    std::lock_guard lock(mutex_);
    done_.push_back({each, std::move(entries)});
  }
}

std::vector<FolderReader::Listing> FolderReader::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

void FolderReader::run() {
  const std::function<bool()> stopping = [this] { return stopping_.load(std::memory_order_relaxed); };
  for (;;) {
    std::filesystem::path folder;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_.load() || !queue_.empty(); });
      if (stopping_.load()) return;
      folder = std::move(queue_.front());
      queue_.pop_front();
    }
    std::vector<FolderEntry> entries;
    try {
      // Read without the lock, so ask and take do not wait for a slow folder.
      entries = read_(folder, stopping);
    } catch (...) {
      // A read that failed lists nothing, as an unreadable folder does; the
      // browser must hear back about every folder it asked for.
      entries.clear();
    }
    {
      std::lock_guard lock(mutex_);
      // Tested again because a read during closing may have been cut short.
      if (stopping_.load()) return;
      done_.push_back({std::move(folder), std::move(entries)});
    }
    // Asked for after the listing is stored, so the frame it causes can take it.
    if (repainter_) repainter_->request_repaint();
  }
}

}  // namespace haldora::zvd_view
