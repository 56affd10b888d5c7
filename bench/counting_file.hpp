#pragma once
// An output that counts what is written, following seeks so that the MF4
// writer can rewrite its blocks.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

#include "fenwyr_files/export/cancel.hpp"

namespace bench_output {

class CountingFile final : public fenwyr_files::export_::OutputFile {
 public:
  explicit CountingFile(std::uint64_t& size) : size_(size) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    pos_ += bytes.size();
    size_ = std::max(size_, pos_);
    return bytes.size();
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, fenwyr_files::export_::SeekFrom from) override {
    pos_ = from == fenwyr_files::export_::SeekFrom::Start
               ? static_cast<std::uint64_t>(offset)
               : static_cast<std::uint64_t>(static_cast<std::int64_t>(size_) + offset);
    return pos_;
  }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::uint64_t& size_;
  std::uint64_t pos_ = 0;
};

}  // namespace bench_output
