#include "io/deflate_pool.hpp"

#include <gtest/gtest.h>

#include <memory>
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
// workers than jobs in flight, none at all, more than there are jobs.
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
      Bytes want;
      mdf4::blocks::deflate_into(block_bytes(n), want);
      EXPECT_EQ(back[n]->output, want) << "job " << n;
    }
  }
}

}  // namespace
