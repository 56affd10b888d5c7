#include "io/deflate_pool.hpp"

#include "fenwyr_files/export/settings.hpp"

#include <algorithm>
#include <span>
#include <system_error>

namespace mdf4::io::deflate {

unsigned default_deflate_workers() { return fenwyr_files::export_::resolved_threads(0); }

DeflatePool::DeflatePool(unsigned workers, std::size_t max_in_flight, std::size_t max_held,
                         std::uint64_t max_held_bytes)
    : max_in_flight_(std::max<std::size_t>(max_in_flight, 1)),
      max_held_(std::max(max_held, max_in_flight_)),
      max_held_bytes_(max_held_bytes) {
  threads_.reserve(workers);
  for (unsigned k = 0; k < workers; ++k) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for only make it slower: the owner
      // compresses whatever no worker takes.
      break;
    }
  }
}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  has_work_.notify_all();
  // A worker in the middle of a block finishes it; the rest is dropped.
  for (auto& t : threads_) t.join();
}

void DeflatePool::submit(std::unique_ptr<DeflateJob> job) {
  {
    std::lock_guard lock(mutex_);
    job->original = std::min(job->length, job->input.size());
    jobs_.push_back(std::move(job));
    size_ = jobs_.size();
    ++pending_;
  }
  has_work_.notify_one();
}

bool DeflatePool::run_one(std::unique_lock<std::mutex>& lock) {
  if (claimed_ >= jobs_.size()) return false;
  DeflateJob* job = jobs_[claimed_].get();
  job->claimed = true;
  ++claimed_;
  lock.unlock();
  // Nothing may escape a worker thread: the failure travels with the job.
  try {
    blocks::deflate_into(std::span<const std::uint8_t>(job->input).first(job->original), job->output);
  } catch (...) {
    job->failure = std::current_exception();
  }
  lock.lock();
  job->done = true;
  --pending_;
  done_bytes_ += job->output.size();
  // The record bytes are not needed once compressed; the writer fills its
  // next blocks with them while this one waits for its turn.
  spare_inputs_.push_back(std::move(job->input));
  has_done_.notify_all();
  return true;
}

void DeflatePool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    has_work_.wait(lock, [&] { return stop_ || claimed_ < jobs_.size(); });
    if (stop_) return;
    run_one(lock);
  }
}

bool DeflatePool::full() {
  std::lock_guard lock(mutex_);
  return full_locked();
}

std::unique_ptr<DeflateJob> DeflatePool::pop_front_locked() {
  auto job = std::move(jobs_.front());
  jobs_.pop_front();
  --claimed_;
  done_bytes_ -= job->output.size();
  size_ = jobs_.size();
  return job;
}

std::unique_ptr<DeflateJob> DeflatePool::take_ready() {
  std::lock_guard lock(mutex_);
  if (jobs_.empty() || !jobs_.front()->done) return nullptr;
  return pop_front_locked();
}

std::unique_ptr<DeflateJob> DeflatePool::make_room() {
  std::unique_lock lock(mutex_);
  if (!full_locked()) return nullptr;
  if (threads_.empty()) {
    while (!jobs_.front()->done) run_one(lock);
  } else {
    has_done_.wait(lock, [&] { return !full_locked() || jobs_.front()->done; });
    if (jobs_.empty() || !jobs_.front()->done) return nullptr;
  }
  return pop_front_locked();
}

void DeflatePool::take_spare_inputs(std::vector<blocks::Bytes>& into) {
  std::lock_guard lock(mutex_);
  for (auto& b : spare_inputs_) into.push_back(std::move(b));
  spare_inputs_.clear();
}

std::unique_ptr<DeflateJob> DeflatePool::take_front() {
  std::unique_lock lock(mutex_);
  if (jobs_.empty()) return nullptr;
  if (threads_.empty()) {
    // No workers: the owner compresses every block itself.
    while (!jobs_.front()->done) run_one(lock);
  } else {
    // The owner goes back to filling blocks as soon as the front one is
    // done; compressing here would leave workers idle behind it.
    has_done_.wait(lock, [&] { return jobs_.front()->done; });
  }
  return pop_front_locked();
}

}  // namespace mdf4::io::deflate
