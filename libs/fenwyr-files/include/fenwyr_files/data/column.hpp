#pragma once
// One column of decoded samples (times, values or raw states) of a channel,
// kept in memory or spilled to an anonymous temporary file so that a log of
// any length converts in bounded memory.
//
// A spilled column holds its values as consecutive little-endian IEEE-754
// doubles. The file is private to this process: created owner-only inside a
// freshly made owner-only folder and unlinked at once, so nothing of the
// (possibly decrypted) data stays reachable by name, and the system drops
// the bytes when the column closes it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fenwyr_files/export/cancel.hpp"

namespace fenwyr_files::data::column {

using export_::IoError;

// Buffer of a spilled column, for writing and for reading alike.
inline constexpr std::size_t kSpillBufferSize = 8'192;

// Bytes of values the columns of one store may keep in memory before they
// go to their spill files: a log that fits converts without file traffic,
// a longer one in the same bounded memory. Shared by the columns of one
// store, which belongs to one thread.
struct MemoryBudget {
  std::size_t left = 0;
};

// The budget of a store whose columns spill: with the transient copies of
// growing columns still well below the 256 MiB a whole conversion may use.
inline constexpr std::size_t kStoreMemoryBudget = std::size_t{64} << 20;

// Where write_values puts a column's bytes.
using ByteSink = std::function<std::expected<void, IoError>(std::span<const std::uint8_t>)>;

class ChannelColumn {
 public:
  // An empty in-memory column.
  ChannelColumn() = default;
  // An empty column spilled to a new anonymous file below `folder` (created
  // with its missing parents first). With a budget the values stay in
  // memory while the budget lasts and move to the file (created now all the
  // same) once it runs out.
  static std::expected<ChannelColumn, IoError> spilled(const std::filesystem::path& folder,
                                                       std::shared_ptr<MemoryBudget> budget = nullptr);

  ChannelColumn(ChannelColumn&& other) noexcept;
  ChannelColumn& operator=(ChannelColumn&& other) noexcept;
  ChannelColumn(const ChannelColumn&) = delete;
  ChannelColumn& operator=(const ChannelColumn&) = delete;
  // Writes a pending buffer out (errors ignored; the file goes away anyway)
  // and closes the file, which discards it.
  ~ChannelColumn();

  // Backed by a spill file (its values may still be held in memory).
  bool is_spilled() const { return state_ != State::Memory; }
  // Values written so far.
  std::uint64_t written() const { return in_memory() ? memory_.size() : written_; }
  // Values read since the last rewind.
  std::uint64_t read() const { return in_memory() ? read_index_ : read_; }

  std::expected<void, IoError> push_value(double value) {
    // Extraction appends every sample of every column: the common case
    // stays inline.
    if (state_ == State::Writing && fill_ + sizeof(double) <= kSpillBufferSize) {
      std::memcpy(buffer_.get() + fill_, &value, sizeof(double));
      fill_ += sizeof(double);
      ++written_;
      return {};
    }
    if (state_ == State::Held && memory_.size() < memory_.capacity()) {
      memory_.push_back(value);
      return {};
    }
    return push_value_slow(value);
  }
  // Back to the first value. A spilled column writes its buffer out first.
  std::expected<void, IoError> rewind();
  // The next value, or nothing at the end. A spilled file shorter than its
  // count fails with "failed to fill whole buffer" (UnexpectedEof).
  std::expected<std::optional<double>, IoError> next_value() {
    // Rows read every column value by value: the common cases stay inline.
    if (state_ == State::Reading && read_ < written_ && fill_ - pos_ >= sizeof(double)) {
      // A row reads one value of every column in turn, so a column's next
      // cache line is needed only several rows later; by then the buffers
      // the other columns refilled have pushed it out of the cache. Asking
      // for it ahead keeps the row loop from waiting on memory (a prefetch
      // past the buffer's end is harmless).
      __builtin_prefetch(buffer_.get() + pos_ + 128);
      double v;
      std::memcpy(&v, buffer_.get() + pos_, sizeof(double));
      pos_ += sizeof(double);
      ++read_;
      return std::optional<double>{v};
    }
    if (in_memory() && read_index_ < memory_.size()) {
      return std::optional<double>{memory_[read_index_++]};
    }
    return next_value_slow();
  }
  // Every value as 8-byte little-endian doubles into the sink; the column is
  // left rewound.
  std::expected<void, IoError> write_values(const ByteSink& sink);

 private:
  // Held: in memory within the store's budget, the spill file kept ready.
  enum class State { Memory, Held, Writing, Reading, Closed };

  bool in_memory() const { return state_ == State::Memory || state_ == State::Held; }
  // Held values to the file once the budget cannot grow them.
  std::expected<void, IoError> spill_held();
  // Gives the held values' memory back to the budget.
  void release_held();

  std::expected<std::optional<double>, IoError> next_value_slow();
  std::expected<void, IoError> push_value_slow(double value);
  std::expected<void, IoError> flush_write_buffer();
  std::expected<void, IoError> seek(std::int64_t offset, int whence);
  std::expected<void, IoError> fill_read_buffer();
  void close_file();

  State state_ = State::Memory;
  std::vector<double> memory_;
  std::size_t read_index_ = 0;

  int fd_ = -1;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t fill_ = 0;  // writing: bytes buffered; reading: bytes available
  std::size_t pos_ = 0;   // reading: next byte of the buffer
  bool rewound_ = false;  // a spilled column must be rewound before it is read
  std::uint64_t written_ = 0;
  std::uint64_t read_ = 0;
  std::shared_ptr<MemoryBudget> budget_;  // Held columns only
};

inline std::expected<void, IoError> push_value(ChannelColumn& c, double v) { return c.push_value(v); }
inline std::expected<void, IoError> rewind(ChannelColumn& c) { return c.rewind(); }
inline std::expected<std::optional<double>, IoError> next_value(ChannelColumn& c) { return c.next_value(); }
inline std::expected<void, IoError> write_values(ChannelColumn& c, const ByteSink& sink) {
  return c.write_values(sink);
}

// Creates an anonymous spill file below `folder`: owner-only, inside an
// owner-only folder made for it, unlinked before this returns. The returned
// descriptor is open for reading and writing.
std::expected<int, IoError> create_spill_file(const std::filesystem::path& folder);

}  // namespace fenwyr_files::data::column
