#pragma once
// A merge writer onto a file's descriptor through the platform's direct
// writer: aligned blocks past the page cache where the file system takes
// them, on a thread of their own when the caller asks, the tail and every
// refused direct write through the cache.

#include <cstdint>
#include <expected>
#include <span>
#include <system_error>
#include <utility>

#include "platform/direct_writer.hpp"
#include "zvd/merge.hpp"

namespace haldora::sd {

class FileWriter final : public zvd::merge::MergeWriter {
 public:
  FileWriter(int fd, platform::direct_writer::Options options) : writer_(fd, std::move(options)) {}

  std::expected<void, zvd::merge::IoError> write_all(std::span<const std::uint8_t> bytes) override {
    return mapped(writer_.write(bytes));
  }
  // Every byte reaches the descriptor, the last ones through the cache.
  std::expected<void, zvd::merge::IoError> flush() override { return mapped(writer_.finish()); }

 private:
  static std::expected<void, zvd::merge::IoError> mapped(std::expected<void, std::error_code> r) {
    if (!r) return std::unexpected(zvd::merge::IoError{zvd::reader::IoKind::Other, r.error().message()});
    return {};
  }

  platform::direct_writer::DirectWriter writer_;
};

}  // namespace haldora::sd
