#pragma once
// A merge writer that hands the bytes to a thread of its own, which passes
// them on, in order, to another writer: the system's work of writing a
// merged log (most of a merge's time) runs beside the work on its records.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "zvd/merge.hpp"

namespace haldora::sd {

// The bytes wait in a few blocks of 1 MiB, so memory stays fixed however
// much is written. A failure of the writer behind (also a throw, or a thread
// that could not start) is returned by the next write_all or flush; what was
// handed over after it is dropped.
class BackgroundWriter final : public zvd::merge::MergeWriter {
 public:
  static constexpr std::size_t kBlockSize = 1 << 20;
  static constexpr std::size_t kBlocks = 4;

  explicit BackgroundWriter(zvd::merge::MergeWriter& out);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Stops and joins the thread, dropping what it still holds: a caller
  // that leaves without flushing has failed and drops the output anyway.
  ~BackgroundWriter() override;

  std::expected<void, zvd::merge::IoError> write_all(std::span<const std::uint8_t> bytes) override;
  // Waits until every byte handed over has reached the writer behind, then
  // flushes it.
  std::expected<void, zvd::merge::IoError> flush() override;

 private:
  void submit();
  void run();
  void fail(std::string reason);

  zvd::merge::MergeWriter& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::vector<std::vector<std::uint8_t>> free_;
  std::optional<std::vector<std::uint8_t>> current_;  // being filled by the caller
  std::optional<zvd::merge::IoError> failure_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace haldora::sd
