#include "platform/worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>

#include <cstdio>
#endif

#include "platform/split_work.hpp"

namespace {

namespace worker = platform::worker;

struct StarterReset {
  ~StarterReset() { worker::set_starter({}); }
};

TEST(Worker, EveryWayABodyFailsEndsAsTheFailureText) {
  struct Case {
    const char* name;
    std::move_only_function<void()> body;
    std::optional<std::string> expected;  // none: the sink stays silent
  };
  Case cases[] = {
      {"throws an exception", [] { throw std::runtime_error("disk gone"); }, "Listing failed: disk gone"},
      {"throws a system error",
       [] { throw std::system_error(std::make_error_code(std::errc::io_error), "read"); },
       "Listing failed: read: " + std::make_error_code(std::errc::io_error).message()},
      {"throws a non-exception", [] { throw 42; }, "Listing failed: unknown error"},
      {"returns", [] {}, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto heard = std::make_shared<std::promise<std::string>>();
    auto ended = std::make_shared<std::promise<void>>();
    auto ended_future = ended->get_future();
    struct SignalsEnd {
      std::shared_ptr<std::promise<void>> ended;
      ~SignalsEnd() {
        if (ended) ended->set_value();
      }
    };
    auto future = heard->get_future();
    const bool started = worker::start_worker(
        "Listing",
        [body = std::move(c.body), end = std::make_shared<SignalsEnd>(ended)]() mutable { body(); },
        [heard](std::string text) { heard->set_value(std::move(text)); });
    ASSERT_TRUE(started);
    // The body's captures go when the thread is done with them.
    ASSERT_EQ(ended_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    if (c.expected) {
      ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      EXPECT_EQ(future.get(), *c.expected);
    } else {
      EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    }
  }
}

TEST(Worker, TheFailureIsToldBeforeTheBodysCapturesGo) {
  // An owner that watches a capture end (a channel closing) must find the
  // failure text already there.
  auto text = std::make_shared<std::string>();
  auto seen_at_end = std::make_shared<std::promise<std::string>>();
  struct Watch {
    std::shared_ptr<std::string> text;
    std::shared_ptr<std::promise<std::string>> seen;
    ~Watch() {
      if (seen) seen->set_value(*text);
    }
  };
  auto future = seen_at_end->get_future();
  worker::start_worker(
      "Import", [watch = std::make_shared<Watch>(text, seen_at_end)] { throw std::runtime_error("bad"); },
      [text](std::string t) { *text = std::move(t); });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), "Import failed: bad");
}

TEST(Worker, ARefusedStartIsToldOnTheStartingThread) {
  StarterReset reset;
  const std::error_code refusal = std::make_error_code(std::errc::resource_unavailable_try_again);
  worker::set_starter([refusal](std::move_only_function<void()>) { throw std::system_error(refusal); });
  const std::thread::id here = std::this_thread::get_id();
  for (const bool joinable : {false, true}) {
    SCOPED_TRACE(joinable ? "joinable" : "detached");
    std::optional<std::string> heard;
    std::thread::id on;
    bool ran = false;
    auto sink = [&](std::string text) {
      heard = std::move(text);
      on = std::this_thread::get_id();
    };
    if (joinable) {
      std::thread thread = worker::start_joinable_worker("Live Data", [&ran] { ran = true; }, sink);
      EXPECT_FALSE(thread.joinable());
    } else {
      EXPECT_FALSE(worker::start_worker("Live Data", [&ran] { ran = true; }, sink));
    }
    EXPECT_FALSE(ran);
    ASSERT_TRUE(heard);
    EXPECT_EQ(*heard, "Live Data failed: " + refusal.message());
    EXPECT_EQ(on, here);
  }
}

TEST(Worker, ASinkThatThrowsOrIsEmptyIsHarmless) {
  StarterReset reset;
  worker::set_starter([](std::move_only_function<void()> body) { body(); });
  // The starter runs the body here: a throwing sink must not escape.
  EXPECT_TRUE(worker::start_worker(
      "Stop", [] { throw std::runtime_error("x"); }, [](std::string) { throw std::logic_error("sink"); }));
  EXPECT_TRUE(worker::start_worker("Stop", [] { throw std::runtime_error("x"); }, nullptr));
  worker::set_starter([](std::move_only_function<void()>) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
  EXPECT_FALSE(worker::start_worker("Stop", [] {}, nullptr));
}

TEST(Worker, AJoinableWorkerRunsAndJoins) {
  int value = 0;
  std::thread thread = worker::start_joinable_worker("Pool", [&value] { value = 7; }, nullptr);
  ASSERT_TRUE(thread.joinable());
  thread.join();
  EXPECT_EQ(value, 7);
}

}  // namespace

#if defined(__linux__)
// A process confined to some cores (a `taskset`, a container's CPU set)
// counts those, not the machine's.
TEST(Worker, UsableCoresFollowTheAffinity) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  ASSERT_EQ(worker::usable_cores(), static_cast<unsigned>(CPU_COUNT(&before)));
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) allowed.push_back(cpu);
  }
  for (const std::size_t keep : {std::size_t{1}, std::size_t{2}}) {
    if (allowed.size() < keep) continue;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (std::size_t k = 0; k < keep; ++k) CPU_SET(allowed[k], &fewer);
    ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    const unsigned seen = worker::usable_cores();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(seen, keep);
  }
}
#endif

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
long resident_kib() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1L;
  const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? resident * 4 : -1L;
}

// Making room in a new thread's heap leaves nothing allocated and nothing
// resident: the allocator's bytes in use and the process's resident pages
// come back to where they were, a few pages aside. Sizes past the most are
// taken as the most.
TEST(Worker, ReservingAThreadsHeapKeepsNoMemory) {
  std::thread([&] {
    for (const std::size_t mib : {0, 8, 32, 256}) {
      const std::size_t used = ::mallinfo2().uordblks;
      const long before = resident_kib();
      ASSERT_GT(before, 0);
      worker::reserve_thread_heap(mib << 20);
      const std::size_t after = ::mallinfo2().uordblks;
      EXPECT_LE(after > used ? after - used : used - after, std::size_t{64} << 10) << mib << " MiB";
      EXPECT_LT(resident_kib() - before, 4096) << mib << " MiB";
    }
  }).join();
}

// A touched block's pages go back to the system, whatever the threads and
// however the block lies against the pages: the resident pages drop by
// the block's size, a page or two at its ends (and the process's own
// stirrings) aside.
TEST(Worker, ReleasingABlocksPagesGivesThemBack) {
  constexpr std::size_t kBytes = std::size_t{32} << 20;
  for (const unsigned threads : {1u, 4u}) {
    for (const std::size_t offset : {std::size_t{0}, std::size_t{8}}) {
      auto block = std::make_unique_for_overwrite<unsigned char[]>(kBytes + 64);
      unsigned char* at = block.get() + offset;
      std::fill_n(at, kBytes, static_cast<unsigned char>(1));
      const long before = resident_kib();
      worker::release_pages(at, kBytes, threads);
      const long after = resident_kib();
      EXPECT_GT(before - after, static_cast<long>(kBytes / 1024) - 1024) << threads << " threads, offset " << offset;
      EXPECT_EQ(at[kBytes / 2], 0) << "the pages read as fresh ones";
    }
  }
}
#endif

// Every piece runs once, whatever the threads; a piece that ends the work
// leaves every earlier one done; pieces whose helpers the system refused,
// or whose helper threw, run on the calling thread.
TEST(SplitWork, EveryPieceRunsOnceUpToTheOneThatEndsTheWork) {
  struct Case {
    std::size_t count;
    unsigned threads;
    std::optional<std::size_t> stop_at;
  };
  const Case cases[] = {{0, 4, {}}, {1, 8, {}}, {5, 1, {}}, {100, 3, {}}, {100, 16, {}}, {100, 4, 37}, {7, 2, 0}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> runs(c.count);
    platform::split_work::run("Test pieces", c.count, c.threads, [&](std::size_t k) {
      runs[k].fetch_add(1);
      return !(c.stop_at && k == *c.stop_at);
    });
    const std::size_t must = c.stop_at ? *c.stop_at + 1 : c.count;
    for (std::size_t k = 0; k < c.count; ++k) {
      if (k < must) {
        EXPECT_EQ(runs[k].load(), 1) << "piece " << k << " of " << c.count << " on " << c.threads;
      } else {
        EXPECT_LE(runs[k].load(), 1) << "piece " << k << " of " << c.count << " on " << c.threads;
      }
    }
  }
}

TEST(SplitWork, RefusedOrFailingHelpersLeaveTheirPiecesToTheCallingThread) {
  StarterReset reset;
  const std::thread::id caller = std::this_thread::get_id();
  worker::set_starter([](std::move_only_function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  std::vector<std::thread::id> ran_on(20);
  platform::split_work::run("Test pieces", ran_on.size(), 4, [&](std::size_t k) {
    ran_on[k] = std::this_thread::get_id();
    return true;
  });
  for (const auto& id : ran_on) EXPECT_EQ(id, caller);

  // A piece that throws, on a helper or here, never ends the process: the
  // throw comes out of the call (a helper's piece is run again here, and
  // throws here).
  worker::set_starter({});
  for (int round = 0; round < 20; ++round) {
    EXPECT_THROW(platform::split_work::run("Test pieces", 50, 4,
                                           [&](std::size_t k) {
                                             if (k == 10) throw std::runtime_error("piece 10 failed");
                                             return true;
                                           }),
                 std::runtime_error);
  }
}
