#include "io/deflate_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace {

using mdf4::blocks::Bytes;
using mdf4::io::deflate::DeflateJob;
using mdf4::io::deflate::DeflatePool;

// Block bytes that compress to different sizes, so that a job finishing
// early or late shows.
Bytes block_bytes(std::size_t n) {
  Bytes b(4096 + 997 * (n % 7), 0);
  for (std::size_t i = 0; i < b.size(); ++i) {
    b[i] = static_cast<std::uint8_t>(n % 3 == 0 ? (i * 131 + n) ^ (i >> 5) : i / (n % 5 + 1));
  }
  return b;
}

// Jobs come back in the order they went in, each with the stream one-shot
// compression gives, whatever the workers and however many wait: fewer
// workers than jobs in flight, none at all, more than there are jobs. Every
// third job names only the first part of its input as its bytes (the rest
// is room its owner keeps): only that part is compressed.
TEST(DeflatePool, BlocksComeBackInOrderWithTheirOwnStreams) {
  struct Case {
    unsigned workers;
    std::size_t in_flight;
  };
  for (const Case c : {Case{0, 1}, Case{1, 4}, Case{2, 8}, Case{3, 3}, Case{6, 14}, Case{16, 34}, Case{8, 2}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.in_flight << " in flight");
    DeflatePool pool(c.workers, c.in_flight);
    std::vector<std::unique_ptr<DeflateJob>> back;
    constexpr std::size_t kJobs = 60;
    for (std::size_t n = 0; n < kJobs; ++n) {
      auto job = std::make_unique<DeflateJob>();
      job->input = block_bytes(n);
      if (n % 3 == 1) job->length = job->input.size() / 3;
      job->slot = n;
      pool.submit(std::move(job));
      while (auto done = pool.take_ready()) back.push_back(std::move(done));
      while (pool.full()) back.push_back(pool.take_front());
    }
    while (!pool.empty()) back.push_back(pool.take_front());
    ASSERT_EQ(back.size(), kJobs);
    for (std::size_t n = 0; n < kJobs; ++n) {
      ASSERT_TRUE(back[n]);
      EXPECT_EQ(back[n]->slot, n);
      EXPECT_TRUE(back[n]->done);
      EXPECT_FALSE(back[n]->failure);
      const Bytes whole = block_bytes(n);
      const std::size_t length = n % 3 == 1 ? whole.size() / 3 : whole.size();
      EXPECT_EQ(back[n]->original, length);
      EXPECT_TRUE(back[n]->input.empty()) << "job " << n;
      Bytes want;
      mdf4::blocks::deflate_into(std::span<const std::uint8_t>(whole).first(length), want);
      EXPECT_EQ(back[n]->output, want) << "job " << n;
    }
  }
}

// A compressed job gives its record bytes back at once, and counts no more
// against the jobs waiting to be compressed: behind a front job that is not
// yet taken, further jobs fit until `max_held` wait.
TEST(DeflatePool, CompressedJobsGiveTheirInputsBackAndLeaveRoom) {
  for (const unsigned workers : {0u, 2u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    DeflatePool pool(workers, 2, 5);
    std::vector<Bytes> spares;
    std::size_t submitted = 0;
    const auto submit = [&] {
      auto job = std::make_unique<DeflateJob>();
      job->input = block_bytes(submitted);
      job->input.reserve(job->input.size() + 100);
      job->slot = submitted++;
      pool.submit(std::move(job));
    };
    // Waits until the last two jobs are compressed, by the spares they give.
    const auto settle = [&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      std::vector<Bytes> got;
      while (got.size() < 2 && std::chrono::steady_clock::now() < until) {
        pool.take_spare_inputs(got);
        std::this_thread::yield();
      }
      // Each comes back as it went in: the same bytes, and its room kept.
      for (auto& b : got) {
        EXPECT_TRUE(b == block_bytes(submitted - 1) || b == block_bytes(submitted - 2));
        EXPECT_GE(b.capacity(), b.size() + 100);
        spares.push_back(std::move(b));
      }
    };
    submit();
    submit();
    if (workers == 0) {
      // Only without workers are both still waiting here: a worker may
      // already have compressed them, which gives their room back.
      EXPECT_TRUE(pool.full());
      // Without workers, making room compresses the front job here.
      auto front = pool.make_room();
      ASSERT_TRUE(front);
      EXPECT_EQ(front->slot, 0u);
      EXPECT_FALSE(pool.full());
      auto second = pool.make_room();
      EXPECT_FALSE(second);
      submit();
      ASSERT_TRUE(pool.full());
      second = pool.make_room();
      ASSERT_TRUE(second);
      EXPECT_EQ(second->slot, 1u);
      EXPECT_EQ(pool.take_front()->slot, 2u);
      pool.take_spare_inputs(spares);
      EXPECT_EQ(spares.size(), 3u);
      continue;
    }
    settle();
    ASSERT_EQ(spares.size(), 2u);
    // Both compressed, none taken: room for more until five wait.
    EXPECT_FALSE(pool.full());
    EXPECT_EQ(pool.make_room(), nullptr);
    submit();
    submit();
    settle();
    submit();
    EXPECT_TRUE(pool.full());
    // Full by the jobs held: making room hands back the front job.
    auto front = pool.make_room();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->slot, 0u);
    for (std::size_t n = 1; n < submitted; ++n) EXPECT_EQ(pool.take_front()->slot, n);
    EXPECT_TRUE(pool.empty());
  }
}

// The streams waiting to be written count too: with a byte budget that the
// two compressed jobs reach, the pool is full although neither count is,
// and making room hands the jobs back until the streams left are within it.
TEST(DeflatePool, WaitingStreamsBeyondTheirByteBudgetMakeThePoolFull) {
  Bytes first;
  mdf4::blocks::deflate_into(block_bytes(0), first);
  struct Case {
    std::uint64_t budget;
    std::size_t handed_back;  // jobs make_room gives back before there is room
  };
  // Either stream alone stays within the second budget; both are needed for
  // the third.
  for (const Case c : {Case{1, 2}, Case{first.size() + 1, 1}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "budget " << c.budget);
    DeflatePool pool(2, 4, 100, c.budget);
    for (std::size_t n = 0; n < 2; ++n) {
      auto job = std::make_unique<DeflateJob>();
      job->input = block_bytes(0);  // the same bytes, the same stream
      job->slot = n;
      pool.submit(std::move(job));
    }
    std::vector<Bytes> spares;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (spares.size() < 2 && std::chrono::steady_clock::now() < until) {
      pool.take_spare_inputs(spares);
      std::this_thread::yield();
    }
    ASSERT_EQ(spares.size(), 2u);
    EXPECT_EQ(pool.full(), c.handed_back > 0);
    for (std::size_t n = 0; n < c.handed_back; ++n) {
      auto front = pool.make_room();
      ASSERT_TRUE(front);
      EXPECT_EQ(front->slot, n);
    }
    EXPECT_FALSE(pool.full());
    EXPECT_EQ(pool.make_room(), nullptr);
    while (!pool.empty()) pool.take_front();
  }
}

}  // namespace
