/*
 * Tests the channel both directly and through the sender and receiver handles of the make
 * functions. The cases cover order, capacity, timeouts, and how closing, by call or by dropping
 * handles, ends waits while queued values stay readable. Where a thread has to be blocked first, a
 * short sleep makes that likely but does not guarantee it.
 */
#include "fenwyr_core/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ch = fenwyr_core::channel;
using namespace std::chrono_literals;

namespace {

TEST(Channel, UnboundedKeepsOrderAndDrainsAfterClose) {
  ch::Channel<std::string> c;
  // A capacity of zero stands for no limit, which is why the thousand sends below cannot block.
  EXPECT_EQ(c.capacity(), 0u);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(c.send(std::to_string(i)));
  c.close();
  EXPECT_FALSE(c.send("late"));
  // Drained means closed and empty; the thousand queued values still hold it back.
  EXPECT_FALSE(c.drained());
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(c.recv(), std::to_string(i));
  EXPECT_EQ(c.recv(), std::nullopt);  // closed and empty: does not wait
  EXPECT_TRUE(c.drained());
}

TEST(Channel, TryOperationsNeverWait) {
  // A move-only element shows whether a refused send took the value: the caller's pointer would
  // then be null.
  ch::Channel<std::unique_ptr<int>> c(2);
  EXPECT_EQ(c.try_recv(), std::nullopt);
  auto a = std::make_unique<int>(1), b = std::make_unique<int>(2), d = std::make_unique<int>(3);
  EXPECT_EQ(c.try_send(a), ch::SendStatus::Sent);
  EXPECT_EQ(c.try_send(b), ch::SendStatus::Sent);
  EXPECT_EQ(c.try_send(d), ch::SendStatus::Full);
  ASSERT_NE(d, nullptr);  // not taken
  EXPECT_EQ(*c.try_recv().value(), 1);
  EXPECT_EQ(c.try_send(d), ch::SendStatus::Sent);
  c.close();
  auto e = std::make_unique<int>(4);
  EXPECT_EQ(c.try_send(e), ch::SendStatus::Closed);
  EXPECT_EQ(c.size(), 2u);
  auto v = c.recv_for(1ms);  // closed, but queued values still come out
  ASSERT_TRUE(v);
  EXPECT_EQ(**v, 2);
}

TEST(Channel, BoundedSenderWaitsForTheReceiver) {
  ch::Channel<int> c(1);
  std::atomic<int> sent{0};
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) {
      c.send(i);
      // Counted after send returns, so the counter shows completed sends and not attempts.
      sent.fetch_add(1);
    }
  });
  // The first value fits; the producer cannot get further until we receive.
  while (sent.load() < 1) std::this_thread::yield();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sent.load(), 1);
  EXPECT_LE(c.size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.recv(), i);
  producer.join();
  EXPECT_EQ(sent.load(), 3);
}

TEST(Channel, CloseWakesWaitingReceiverAndSender) {
  ch::Channel<int> c(1);
  // Starts with a value, so the check below fails unless recv really returned nullopt.
  std::optional<int> got = 99;
  std::thread receiver([&] { got = c.recv(); });
  // Gives the receiver time to start waiting. If it is late, recv finds the channel closed and the
  // result is the same.
  std::this_thread::sleep_for(10ms);
  c.close();
  receiver.join();
  EXPECT_EQ(got, std::nullopt);

  ch::Channel<int> full(1);
  ASSERT_TRUE(full.send(1));
  bool result = true;
  std::thread sender([&] { result = full.send(2); });
  std::this_thread::sleep_for(10ms);
  full.close();
  sender.join();
  EXPECT_FALSE(result);
}

TEST(Channel, RecvForTimesOutWithoutClosing) {
  ch::Channel<int> c;
  EXPECT_EQ(c.recv_for(5ms), std::nullopt);
  // An empty result alone could mean a timeout or the end of the channel; this tells the two
  // apart.
  EXPECT_FALSE(c.is_closed());
}

TEST(Channel, SendForGivesUpOnAFullChannel) {
  auto [tx, rx] = ch::make_bounded<int>(1);
  int value = 1;
  EXPECT_EQ(tx.send_for(value, 5ms), ch::SendStatus::Sent);
  value = 2;
  EXPECT_EQ(tx.send_for(value, 5ms), ch::SendStatus::Full);
  EXPECT_EQ(value, 2);  // not taken
  // The receiver moves into the thread's closure and is destroyed with it, which is what closes
  // the channel for the last send below.
  std::thread reader([&, rx = std::move(rx)]() mutable {
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);  // the waiting send got in once there was room
  });
  EXPECT_EQ(tx.send_for(value, 5s), ch::SendStatus::Sent);
  reader.join();
  value = 3;
  EXPECT_EQ(tx.send_for(value, 5ms), ch::SendStatus::Closed);
}

TEST(Channel, LastSenderClosesTheChannel) {
  auto [tx, rx] = ch::make_unbounded<int>();
  std::vector<std::thread> jobs;
  for (int j = 0; j < 4; ++j) {
    jobs.emplace_back([tx = tx, j] {
      for (int i = 0; i < 250; ++i) tx.send(j * 1000 + i);
    });
  }
  { auto gone = std::move(tx); }  // our own copy goes; the jobs keep theirs
  long long sum = 0;
  int count = 0;
  // Ends only when every sender is gone and the queue is empty. Had our own sender stayed alive,
  // this loop would wait forever.
  while (auto v = rx.recv()) {
    sum += *v;
    ++count;
  }
  for (auto& t : jobs) t.join();
  EXPECT_EQ(count, 1000);
  // Job j sends j * 1000 + i for i from 0 to 249, so the sum is 1500000 + 124500 = 1624500.
  EXPECT_EQ(sum, 250LL * (0 + 1000 + 2000 + 3000) + 4LL * (249 * 250 / 2));
  EXPECT_TRUE(rx.drained());
}

TEST(Channel, DroppedReceiverStopsSenders) {
  auto [tx, rx] = ch::make_bounded<int>(1);
  ASSERT_TRUE(tx.send(1));
  bool result = true;
  std::thread job([&, tx = tx] { result = tx.send(2); });  // waits: the channel is full
  std::this_thread::sleep_for(10ms);
  { auto gone = std::move(rx); }
  job.join();
  EXPECT_FALSE(result);
  // Our sender is still alive here, so it was the loss of the receiver that closed the channel.
  EXPECT_TRUE(tx.is_closed());
}

TEST(Channel, PollingSeesTheEndOfAJob) {
  auto [tx, rx] = ch::make_unbounded<std::string>();
  std::thread job([tx = std::move(tx)] {
    tx.send("half");
    tx.send("done");
  });
  // The only sender lives in the job, so after the join the channel is closed and an empty
  // try_recv means the end, not a pause.
  job.join();
  std::vector<std::string> seen;
  while (auto v = rx.try_recv()) seen.push_back(*v);
  EXPECT_EQ(seen, (std::vector<std::string>{"half", "done"}));
  EXPECT_TRUE(rx.drained());
}

}  // namespace
