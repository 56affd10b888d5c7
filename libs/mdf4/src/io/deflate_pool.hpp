#pragma once
// Compresses data blocks on a few worker threads and hands them back in the
// order they were submitted.
//
// Every block of a file is placed right after the one before it, so a
// compressed block's position depends on the compressed size of all blocks
// before it; only the compression itself can run ahead. The writer submits
// each block's bytes, keeps at most `max_in_flight` blocks submitted but not
// yet compressed, and takes them back front first. A compressed block gives
// its record bytes back at once (`take_spare_inputs`), so a slow block at the
// front holds up only the small streams behind it, not their inputs: up to
// `max_held` blocks may wait to be written. With workers, the writer only
// waits when it has to (its own time is better spent filling the next
// blocks); without any, it compresses each block itself.
// deflate gives the same bytes on any thread, so the file does not depend on
// the number of workers.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mdf4/blocks.hpp"

namespace mdf4::io::deflate {

struct DeflateJob {
  // The record bytes: the first `length` bytes of `input` (all of them by
  // default); the rest of it is room the owner keeps filled to full length
  // for reuse. Given back as a spare, as it came, once compressed.
  static constexpr std::size_t kAll = static_cast<std::size_t>(-1);
  blocks::Bytes input;
  std::size_t length = kAll;
  blocks::Bytes output;  // their zlib stream, once done
  std::uint64_t original = 0;  // how many record bytes went in
  std::size_t dl = 0;    // the data list of the block's group
  std::size_t slot = 0;  // the block's link in that list
  bool claimed = false;
  bool done = false;
  std::exception_ptr failure;  // set when compressing failed; rethrown by the writer
};

class DeflatePool {
 public:
  // `max_held` below `max_in_flight` counts as `max_in_flight`;
  // `max_held_bytes` bounds the streams of the compressed jobs waiting (0:
  // only their count), so that blocks that hardly compress cannot hold
  // `max_held` times a block.
  DeflatePool(unsigned workers, std::size_t max_in_flight, std::size_t max_held = 0,
              std::uint64_t max_held_bytes = 0);
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  bool empty() const { return size_ == 0; }
  // Whether `max_in_flight` blocks wait to be compressed, or `max_held` or
  // streams of `max_held_bytes` to be written.
  bool full();
  std::size_t max_in_flight() const { return max_in_flight_; }
  std::size_t max_held() const { return max_held_; }
  // Whether any worker runs (else the owner compresses every block).
  bool has_workers() const { return !threads_.empty(); }

  // Queues a job (the caller keeps the count below max_in_flight).
  void submit(std::unique_ptr<DeflateJob> job);
  // The front job if it is done, else null; never blocks.
  std::unique_ptr<DeflateJob> take_ready();
  // The front job once done (compressed here when there are no workers).
  std::unique_ptr<DeflateJob> take_front();
  // Waits until the pool is not full or its front job is done: null in the
  // first case, the front job in the second.
  std::unique_ptr<DeflateJob> make_room();
  // Moves the input buffers of compressed jobs to `into`, each as it was
  // submitted (its bytes no longer matter).
  void take_spare_inputs(std::vector<blocks::Bytes>& into);

 private:
  void work();
  // Claims the oldest unclaimed job under `lock`, compresses it unlocked.
  bool run_one(std::unique_lock<std::mutex>& lock);
  bool full_locked() const {
    return pending_ >= max_in_flight_ || jobs_.size() >= max_held_ ||
           (max_held_bytes_ != 0 && done_bytes_ >= max_held_bytes_);
  }
  std::unique_ptr<DeflateJob> pop_front_locked();

  std::size_t max_in_flight_;
  std::size_t max_held_;
  std::uint64_t max_held_bytes_;
  std::mutex mutex_;
  std::condition_variable has_work_;
  std::condition_variable has_done_;
  std::deque<std::unique_ptr<DeflateJob>> jobs_;
  std::size_t claimed_ = 0;  // jobs at the front already claimed (claims go in order)
  std::size_t size_ = 0;     // jobs_.size(), readable without the lock by the owner
  std::size_t pending_ = 0;  // jobs not yet done
  std::uint64_t done_bytes_ = 0;  // the streams of the done jobs
  std::vector<blocks::Bytes> spare_inputs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The workers a writer starts when the caller leaves the choice to it.
unsigned default_deflate_workers();

}  // namespace mdf4::io::deflate
