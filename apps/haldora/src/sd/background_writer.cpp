/*
 * Passes written bytes to another writer on a second thread, through a fixed set of reusable
 * blocks. The caller fills one block without the lock, submit queues it, and run writes it out and
 * returns it to the free list. One mutex guards the queue, the free list, the failure and the
 * flags, and one condition variable signals each change to them. A flush must come last, because a
 * part-filled block is queued nowhere else.
 */
#include "sd/background_writer.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/worker.hpp"

namespace haldora::sd {

using zvd::merge::IoError;

BackgroundWriter::BackgroundWriter(zvd::merge::MergeWriter& out) : out_(out) {
  for (std::size_t i = 0; i < kBlocks; ++i) free_.emplace_back().reserve(kBlockSize);
  // A thread that cannot start, or a writer behind that throws, fails the
  // writing like a failed write: the next write_all or flush says so.
  thread_ = platform::worker::start_joinable_worker("Writing the merged log", [this] { run(); },
                                                   [this](std::string reason) { fail(std::move(reason)); });
}

void BackgroundWriter::fail(std::string reason) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = IoError{zvd::reader::IoKind::Other, std::move(reason)};
    busy_ = false;
  }
  changed_.notify_all();
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::expected<void, IoError> BackgroundWriter::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (!current_) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !free_.empty() || failure_; });
      if (failure_) return std::unexpected(*failure_);
      current_ = std::move(free_.back());
      free_.pop_back();
      current_->clear();
    }
    // With 1,000,000 bytes in the block and 100,000 offered, 48,576 fill it up and the other
    // 51,424 go into the next block.
    const std::size_t take = std::min(kBlockSize - current_->size(), bytes.size());
    current_->insert(current_->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (current_->size() == kBlockSize) submit();
  }
  return {};
}

std::expected<void, IoError> BackgroundWriter::flush() {
  if (current_) submit();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return (queue_.empty() && !busy_) || failure_; });
  if (failure_) return std::unexpected(*failure_);
  return out_.flush();
}

void BackgroundWriter::submit() {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(*current_));
  }
  // A moved-from vector still leaves the optional engaged, so without the reset write_all would
  // not fetch a free block.
  current_.reset();
  changed_.notify_all();
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::vector<std::uint8_t> block = std::move(queue_.front());
    queue_.pop_front();
    // After a failure the blocks still queued are only given back.
    const bool write = !failure_;
    // While being written, the block is in neither list; busy_ keeps flush waiting for it, and the
    // released lock lets the caller go on queueing.
    busy_ = true;
    lock.unlock();
    auto written = write ? out_.write_all(block) : std::expected<void, IoError>{};
    lock.lock();
    busy_ = false;
    if (!written) failure_ = written.error();
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace haldora::sd
