#pragma once
// An output file in memory for the harnesses that drive a writer: the
// writers seek back to patch headers, so this keeps a position.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fenwyr_files/export/cancel.hpp"

namespace memory_output {

class MemoryFile final : public fenwyr_files::export_::OutputFile {
 public:
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    if (bytes_.size() < pos_ + bytes.size()) bytes_.resize(pos_ + bytes.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += bytes.size();
    return bytes.size();
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset,
                                                     fenwyr_files::export_::SeekFrom from) override {
    const std::int64_t base =
        from == fenwyr_files::export_::SeekFrom::Start ? 0 : static_cast<std::int64_t>(bytes_.size());
    if (offset < -base) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    pos_ = static_cast<std::size_t>(base + offset);
    return pos_;
  }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// A writer over a fresh memory file, with a small buffer.
inline fenwyr_files::export_::CancellableWriter writer() {
  return fenwyr_files::export_::CancellableWriter(std::make_unique<MemoryFile>(), std::nullopt, 4096);
}

}  // namespace memory_output
