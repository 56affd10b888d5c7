/*
 * Checks the two parts of the GUI context that threads share: a store of values keyed by
 * identifier and type, and a repainter that tells a sleeping frame loop how long it may wait. A
 * request wakes the loop through the callback when it brings the next frame forward, and asking
 * for the wait time consumes a deadline that is due. The deadline tests mostly pass in the time,
 * so they need no sleeping.
 */
#include "haldora/gui/context.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using haldora::gui::ContextMemory;
using haldora::gui::DeadlineRepainter;
using namespace std::chrono_literals;

TEST(ContextMemory, KeepsOneValuePerIdentifierAndType) {
  ContextMemory memory;
  memory.insert<int>(7, 1);
  memory.insert<std::string>(7, "seven");
  memory.insert<int>(8, 2);
  EXPECT_EQ(memory.read<int>(7), 1);
  EXPECT_EQ(memory.read<std::string>(7), "seven");
  EXPECT_FALSE(memory.read<double>(7));
  memory.insert<int>(7, 3);  // replaces
  EXPECT_EQ(memory.read<int>(7), 3);
  EXPECT_EQ(memory.take<std::string>(7), "seven");
  EXPECT_FALSE(memory.read<std::string>(7));
  EXPECT_FALSE(memory.take<std::string>(7));
  EXPECT_TRUE(memory.remove<int>(8));
  EXPECT_FALSE(memory.remove<int>(8));
  EXPECT_EQ(memory.size(), 1u);
}

TEST(ContextMemory, ThreadsAskingAtOnceShareOneRecord) {
  ContextMemory memory;
  std::vector<std::shared_ptr<int>> got(8);
  // Sized before the threads start, so that each one writes only its own element and the vector
  // never reallocates under them.
  std::vector<std::thread> threads;
  int made = 0;
  std::mutex made_lock;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      got[i] = memory.get_or_insert_with<std::shared_ptr<int>>(1, [&] {
        std::lock_guard lock(made_lock);
        ++made;
        return std::make_shared<int>(5);
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  // Compares pointers, not the number 5: all threads must hold the very same object.
  for (const auto& p : got) EXPECT_EQ(p, got[0]);
}

TEST(DeadlineRepainter, ImmediateRequestWakesAndMakesAFrameDue) {
  int wakes = 0;
  DeadlineRepainter repainter([&] { ++wakes; });
  const auto now = DeadlineRepainter::Clock::now();
  EXPECT_EQ(repainter.wait_time(now, 250ms), 250ms);  // idle
  repainter.request_repaint();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(repainter.wait_time(DeadlineRepainter::Clock::now(), 250ms), 0ns);
  // Served: the next wait is idle again.
  EXPECT_EQ(repainter.wait_time(DeadlineRepainter::Clock::now(), 250ms), 250ms);
}

TEST(DeadlineRepainter, DelayedRequestSetsTheEarliestDeadline) {
  int wakes = 0;
  DeadlineRepainter repainter([&] { ++wakes; });
  repainter.request_repaint_after(20ms);
  EXPECT_EQ(wakes, 1);  // a sleeping loop must learn the shorter wait
  // Taken after the request, so the 20 ms deadline is at most 20 ms past this moment. That makes
  // now + 25ms below certain to lie beyond it.
  auto now = DeadlineRepainter::Clock::now();
  const auto wait = repainter.wait_time(now, 250ms);
  EXPECT_GT(wait, 0ns);
  EXPECT_LE(wait, 20ms);
  repainter.request_repaint_after(200ms);  // later than pending: no change
  EXPECT_EQ(wakes, 1);
  EXPECT_LE(repainter.wait_time(DeadlineRepainter::Clock::now(), 250ms), 20ms);
  // Once the deadline passed, one frame is due and the deadline is gone.
  EXPECT_EQ(repainter.wait_time(now + 25ms, 250ms), 0ns);
  EXPECT_EQ(repainter.wait_time(now + 26ms, 250ms), 250ms);
}

TEST(DeadlineRepainter, AcceptsRequestsFromManyThreads) {
  std::atomic<int> wakes{0};
  DeadlineRepainter repainter([&] { wakes.fetch_add(1); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 100; ++k) {
        repainter.request_repaint_after(20ms);
        repainter.request_repaint();
      }
    });
  }
  // Consumes deadlines while the other threads are still setting them.
  for (int k = 0; k < 100; ++k) repainter.wait_time(DeadlineRepainter::Clock::now(), 1ms);
  for (auto& t : threads) t.join();
  // Four threads make 100 immediate requests each, and each of these has to wake. Delayed requests
  // may add more, hence a lower bound.
  EXPECT_GE(wakes.load(), 400);
}

}  // namespace
