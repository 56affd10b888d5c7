// The merge's background writer: every byte reaches the writer behind, in
// order, before flush returns; a failure behind it comes back to the caller,
// and leaving without a flush stops the thread.

#include "sd/background_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/worker.hpp"

namespace haldora::sd {
namespace sd_background_writer_test {

using zvd::merge::IoError;

class Recording final : public zvd::merge::MergeWriter {
 public:
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> b) override {
    if (fail_at != 0 && ++calls >= fail_at) {
      return std::unexpected(IoError{zvd::reader::IoKind::Other, "No space left on device"});
    }
    bytes.insert(bytes.end(), b.begin(), b.end());
    return {};
  }
  std::expected<void, IoError> flush() override {
    ++flushes;
    return {};
  }
  std::vector<std::uint8_t> bytes;
  int flushes = 0;
  int calls = 0;
  int fail_at = 0;  // the write call that fails, from 1 (0: none)
};

class Throwing final : public zvd::merge::MergeWriter {
 public:
  std::expected<void, IoError> write_all(std::span<const std::uint8_t>) override {
    throw std::runtime_error("disk went away");
  }
  std::expected<void, IoError> flush() override { return {}; }
};

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  return out;
}

TEST(BackgroundWriter, EveryByteArrivesInOrderBeforeFlushReturns) {
  constexpr std::size_t kMiB = BackgroundWriter::kBlockSize;
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
  };
  const std::vector<Case> cases = {
      {"nothing", {}},
      {"one small piece", {100}},
      {"pieces of a sector", std::vector<std::size_t>(5000, 512)},
      {"one piece longer than all blocks together", {BackgroundWriter::kBlocks * kMiB * 2 + 77}},
      {"pieces across block ends", {kMiB - 1, 2, kMiB, 3 * kMiB + 5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t total = std::accumulate(c.pieces.begin(), c.pieces.end(), std::size_t{0});
    const auto bytes = pattern(total);
    Recording out;
    {
      BackgroundWriter writer(out);
      std::size_t at = 0;
      for (const std::size_t n : c.pieces) {
        ASSERT_TRUE(writer.write_all(std::span(bytes.data() + at, n)));
        at += n;
      }
      ASSERT_TRUE(writer.flush());
      EXPECT_EQ(out.flushes, 1);
      EXPECT_TRUE(out.bytes == bytes) << out.bytes.size() << " of " << bytes.size() << " bytes";
    }
  }
}

TEST(BackgroundWriter, AFailureBehindComesBackAndStopsTheWriting) {
  const auto bytes = pattern(BackgroundWriter::kBlockSize);
  Recording out;
  out.fail_at = 2;
  BackgroundWriter writer(out);
  // The second block fails behind the writer; a later call reports it.
  std::expected<void, IoError> result;
  for (int i = 0; i < 50 && result; ++i) result = writer.write_all(bytes);
  if (result) result = writer.flush();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "No space left on device");
  EXPECT_FALSE(writer.flush());
  EXPECT_EQ(out.flushes, 0);
  // Only the block before the failure was written.
  EXPECT_EQ(out.bytes.size(), bytes.size());
}

TEST(BackgroundWriter, LeavingWithoutAFlushStopsTheThread) {
  const auto bytes = pattern(3 * BackgroundWriter::kBlockSize + 10);
  Recording out;
  {
    BackgroundWriter writer(out);
    ASSERT_TRUE(writer.write_all(bytes));
  }  // joined here; a thread left running would touch `out` after the test
  EXPECT_EQ(out.flushes, 0);
  EXPECT_LE(out.bytes.size(), bytes.size());
}

// The writing fails, and says why, instead of ending the program: when the
// thread cannot start, and when the writer behind throws.
TEST(BackgroundWriter, ARefusedThreadOrAThrowBehindFailsTheWriting) {
  const auto bytes = pattern(BackgroundWriter::kBlockSize);
  {
    const std::error_code refusal = std::make_error_code(std::errc::resource_unavailable_try_again);
    platform::worker::set_starter([refusal](std::move_only_function<void()>) { throw std::system_error(refusal); });
    Recording out;
    BackgroundWriter writer(out);
    platform::worker::set_starter({});
    std::expected<void, IoError> result = writer.write_all(bytes);
    for (int i = 0; i < 8 && result; ++i) result = writer.write_all(bytes);
    if (result) result = writer.flush();
    ASSERT_FALSE(result) << "the writing went on without its thread";
    EXPECT_EQ(result.error().text(), "Writing the merged log failed: " + refusal.message());
    EXPECT_TRUE(out.bytes.empty());
  }
  {
    Throwing out;
    BackgroundWriter writer(out);
    std::expected<void, IoError> result;
    for (int i = 0; i < 50 && result; ++i) result = writer.write_all(bytes);
    if (result) result = writer.flush();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Writing the merged log failed: disk went away");
    EXPECT_FALSE(writer.flush());
  }
}

}  // namespace sd_background_writer_test
}  // namespace haldora::sd
