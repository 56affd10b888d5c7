#pragma once
// Work cut into numbered pieces, shared out over a few threads: a log's
// opening passes scan its sectors in ranges this way and join what each
// range found in order; a table writer compresses its columns so.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "platform/worker.hpp"

namespace platform::split_work {

// Runs work(k) for the pieces k < count on up to `threads` threads, the
// calling one among them. work(k) returns false when the pieces after k
// are not needed: every piece up to the first that said so has run once
// when this returns, later ones perhaps not at all. A helper that cannot
// be started, or whose piece threw, leaves its pieces to the calling
// thread; a helper body that a replaced starter runs late finds the work
// closed and returns at once. `what` names the helpers in a failure.
template <class Work>
void run(std::string_view what, std::size_t count, unsigned threads, Work&& work) {
  struct Shared {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> last{~std::size_t{0}};  // the first piece that ended the work
    std::mutex mutex;
    std::condition_variable idle;
    unsigned active = 0;
    bool open = true;
  };
  auto shared = std::make_shared<Shared>();
  // Written by the thread that ran the piece, read here after the joins.
  std::vector<char> done(count, 0);
  auto run_piece = [&](std::size_t k) {
    if (k > shared->last.load(std::memory_order_acquire)) return;
    if (!work(k)) {
      std::size_t seen = shared->last.load(std::memory_order_relaxed);
      while (k < seen && !shared->last.compare_exchange_weak(seen, k, std::memory_order_acq_rel)) {
      }
    }
    done[k] = 1;
  };
  auto take = [&] {
    for (std::size_t k; (k = shared->next.fetch_add(1, std::memory_order_relaxed)) < count;) run_piece(k);
  };
  std::vector<std::thread> helpers;
  // Closes the work and waits for the helpers, also when a piece on the
  // calling thread throws.
  struct Close {
    Shared& s;
    std::vector<std::thread>& helpers;
    ~Close() {
      {
        std::unique_lock lock(s.mutex);
        s.open = false;
        s.idle.wait(lock, [&] { return s.active == 0; });
      }
      for (std::thread& t : helpers) t.join();
    }
  };
  {
    Close close{*shared, helpers};
    const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count));
    for (unsigned t = 1; t < wanted; ++t) {
      std::thread helper = platform::worker::start_joinable_worker(
          what,
          [shared, &take] {
            {
              std::lock_guard lock(shared->mutex);
              if (!shared->open) return;
              ++shared->active;
            }
            struct Leave {
              Shared& s;
              ~Leave() {
                std::lock_guard lock(s.mutex);
                --s.active;
                s.idle.notify_all();
              }
            } leave{*shared};
            take();
          },
          nullptr);
      if (helper.joinable()) helpers.push_back(std::move(helper));
    }
    take();
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (!done[k]) run_piece(k);
  }
}

}  // namespace platform::split_work
