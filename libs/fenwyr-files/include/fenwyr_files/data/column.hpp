#pragma once
// One column of decoded samples (times, values or raw states) of a channel,
// kept in memory or spilled to an anonymous temporary file so that a log of
// any length converts in bounded memory.
//
// A spilled column holds its values packed (see SpillCoder): the sample
// times of a channel mostly step evenly and its values use few bits of
// their doubles, so the packed file is a third of the plain doubles' size or
// less. That keeps a long log's spill within what the system holds in its
// file cache, and neither writing it nor dropping it again waits for the
// disk. Every double comes back bit for bit. The file is private to this process: created owner-only inside a
// freshly made owner-only folder and unlinked at once, so nothing of the
// (possibly decrypted) data stays reachable by name, and the system drops
// the bytes when the column closes it.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

// The packing of a spill file: each value is one tag byte and up to eight
// bytes, either the change of its step from the previous value's (as raw
// bits, zigzagged: evenly spaced times change their step by a few units of
// the last place at most, and a change below kInlineChanges is the tag
// alone) or its bits XOR the previous value's with the zero bytes at both
// ends left out (a value that uses few bits of its double keeps one to
// three bytes). Whichever is shorter is written; both sides keep the same
// state. Tags: 0x80 + n, a step change in n bytes; 0x90 + c, the step
// change c; t * 16 + n, n bytes of the XOR after t zero bytes.
//
// No packed value ends in a zero byte: a tag alone is never 0 (a value equal
// to the one before is 0x10, no XOR bytes after one zero byte), and the last
// byte of a step change or an XOR is its highest one that is not zero. A
// spill file cut short and written past the cut afterwards reads the lost
// bytes back as zeros; every value they touch then ends in a zero, so the
// readers see the loss (see ends_written) instead of taking zeros for
// values, which they would all be.
struct SpillCoder {
  // Longest packed value: the tag and eight bytes.
  static constexpr std::size_t kMaxBytes = 9;
  static constexpr std::uint8_t kInlineTag = 0x90;
  static constexpr std::uint64_t kInlineChanges = 0x100 - kInlineTag;

  // Packs `value` at `out`, which has room for kMaxBytes; gives the bytes used.
  std::size_t encode(double value, std::uint8_t* out) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint64_t step = bits - prev;
    const std::uint64_t change = step - prev_step;
    const std::uint64_t zigzag = (change << 1) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(change) >> 63);
    const std::uint64_t x = bits ^ prev;
    prev = bits;
    prev_step = step;
    if (zigzag < kInlineChanges) {
      out[0] = static_cast<std::uint8_t>(kInlineTag + zigzag);
      return 1;
    }
    const unsigned step_bytes = (71u - static_cast<unsigned>(std::countl_zero(zigzag))) / 8u;
    const unsigned trailing = x == 0 ? 0u : static_cast<unsigned>(std::countr_zero(x)) / 8u;
    const unsigned x_bytes = (71u - static_cast<unsigned>(std::countl_zero(x))) / 8u - trailing;
    if (step_bytes <= x_bytes) {
      out[0] = static_cast<std::uint8_t>(0x80u | step_bytes);
      std::memcpy(out + 1, &zigzag, sizeof zigzag);
      return 1 + step_bytes;
    }
    // An unchanged value as 0x10 (after one zero byte, nothing), not 0.
    out[0] = static_cast<std::uint8_t>(x == 0 ? 0x10u : trailing << 4 | x_bytes);
    const std::uint64_t kept = x >> (8 * trailing);
    std::memcpy(out + 1, &kept, sizeof kept);
    return 1 + x_bytes;
  }

  // Bytes of the packed value whose tag is `tag`; 0 for a tag no packing
  // writes (0 among them).
  static std::size_t packed_size(std::uint8_t tag) {
    if (tag >= kInlineTag) return 1;
    const unsigned n = tag & 0x0Fu;
    const bool fits = n <= 8 && ((tag & 0x80u) == 0 || (tag & 0x70u) == 0) && tag != 0;
    return fits ? 1 + n : 0;
  }
  // Whether the `size` bytes at `in` (packed_size of its tag, not 0) end as
  // a written value ends: in a byte that is not zero.
  static bool ends_written(const std::uint8_t* in, std::size_t size) { return in[size - 1] != 0; }

  // Unpacks a value of packed_size(in[0]) bytes; `in` may be read for
  // kMaxBytes (the bytes past the value do not count).
  double decode(const std::uint8_t* in) {
    const std::uint8_t tag = in[0];
    const unsigned n = tag & 0x0Fu;
    std::uint64_t v;
    if (tag >= kInlineTag) {
      v = tag - kInlineTag;
    } else {
      std::memcpy(&v, in + 1, sizeof v);
      v &= n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    }
    std::uint64_t bits;
    if ((tag & 0x80u) != 0) {
      const std::uint64_t change = (v >> 1) ^ (std::uint64_t{0} - (v & 1));
      bits = prev + prev_step + change;
    } else {
      bits = prev ^ (v << (8 * ((tag >> 4) & 0x07u)));
    }
    prev_step = bits - prev;
    prev = bits;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  std::uint64_t prev = 0;
  std::uint64_t prev_step = 0;
};

// An anonymous spill file (see create_spill_file) that columns share: each
// writes its buffers as chunks at the file's end and keeps where they went.
// Many columns in one file keep the number of open files small, and
// dropping them costs the file system one file's release instead of one per
// column (with online discard, each released file waits for its blocks to
// be discarded on the device). Columns may write from different threads;
// reading is positional.
//
// The chunks, a column's buffer each, wait in the file's own buffer and go
// to the file together: written one 8 KiB chunk at a time, the system spent
// nearly three times as long on the file's cached pages, and twice as long
// dropping them, as on the same bytes in pieces of kCombinedBytes. Reading
// writes out first whatever it reaches that still waits.
class SpillFile {
 public:
  static std::expected<std::shared_ptr<SpillFile>, IoError> create(const std::filesystem::path& folder);
  explicit SpillFile(int fd) : fd_(fd) {}
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  int fd() const { return fd_; }
  // Puts `bytes` at the end of the file (they may wait in the buffer for a
  // while); gives their offset. Nothing is placed when it fails.
  std::expected<std::uint64_t, IoError> append(std::span<const std::uint8_t> bytes);
  // Writes out what waits, and lets the buffer go until the next append.
  std::expected<void, IoError> flush();
  // Up to `size` bytes at `offset`, fewer only at the end of the file.
  std::expected<std::size_t, IoError> read_at(std::uint8_t* data, std::size_t size, std::uint64_t offset);
  // The bytes appended so far.
  std::uint64_t size() const { return end_.load(std::memory_order_relaxed); }

  // The most bytes that wait before they go to the file together.
  static constexpr std::size_t kCombinedBytes = std::size_t{64} << 10;

 private:
  std::expected<void, IoError> write_pending();  // under mutex_

  int fd_;
  std::mutex mutex_;
  std::unique_ptr<std::uint8_t[]> pending_;  // made on the first append after a flush
  std::size_t pending_size_ = 0;
  std::atomic<std::uint64_t> end_{0};      // appended (written under mutex_)
  std::atomic<std::uint64_t> written_{0};  // in the file: end_ less what waits
};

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
  // The same in a file other columns may share.
  static ChannelColumn spilled(std::shared_ptr<SpillFile> file, std::shared_ptr<MemoryBudget> budget = nullptr);

  ChannelColumn(ChannelColumn&& other) noexcept;
  ChannelColumn& operator=(ChannelColumn&& other) noexcept;
  ChannelColumn(const ChannelColumn&) = delete;
  ChannelColumn& operator=(const ChannelColumn&) = delete;
  // Writes a pending buffer out (errors ignored; the file goes away anyway)
  // and closes the file, which discards it.
  ~ChannelColumn();

  // Backed by a spill file (its values may still be held in memory).
  bool is_spilled() const { return state_ != State::Memory; }
  // The file the column's values are in; none in memory or once closed.
  const std::shared_ptr<SpillFile>& spill_file() const { return file_; }
  // Values written so far.
  std::uint64_t written() const { return state_ == State::Memory ? memory_.size() : written_; }
  // Values read since the last rewind.
  std::uint64_t read() const {
    return state_ == State::Memory ? read_index_ : read_ - (ahead_count_ - ahead_pos_);
  }

  std::expected<void, IoError> push_value(double value) {
    // Extraction appends every sample of every column: the common case
    // stays inline.
    if (state_ == State::Writing && fill_ + SpillCoder::kMaxBytes <= kSpillBufferSize) {
      fill_ += writer_.encode(value, buffer_.get() + fill_);
      ++written_;
      return {};
    }
    if (state_ == State::Held && held_fill_ + SpillCoder::kMaxBytes <= held_mark_) {
      held_fill_ += writer_.encode(value, held_.data() + held_fill_);
      ++written_;
      return {};
    }
    return push_value_slow(value);
  }
  // The values in order, as push_value for each in turn would store them
  // (the same bytes, chunks and chunk starts). Runs that fit the buffer at
  // hand are packed in one loop with the packing's state kept in registers.
  std::expected<void, IoError> push_values(std::span<const double> values);
  // Back to the first value. A spilled column writes its buffer out first.
  std::expected<void, IoError> rewind();
  // The next value, or nothing at the end. A spilled file shorter than its
  // count fails with "failed to fill whole buffer", one with a hole where
  // values were (cut short, then written past the cut) with "the spill file
  // lost values written to it" (both UnexpectedEof).
  std::expected<std::optional<double>, IoError> next_value() {
    // Rows read every column value by value: the common cases stay inline.
    // A spilled column hands out values it unpacked ahead, a run at a time:
    // unpacking one column's run in a tight loop keeps its bytes and its
    // tags' branches in step, where unpacking value by value across the
    // columns of a row waits on each column's bytes in turn.
    if (ahead_pos_ < ahead_count_) return std::optional<double>{ahead_[ahead_pos_++]};
    if (state_ == State::Memory && read_index_ < memory_.size()) {
      return std::optional<double>{memory_[read_index_++]};
    }
    return next_value_slow();
  }
  // The next value when it is at hand (unpacked ahead, or held in memory):
  // false otherwise, and then next_value gives it (or the end, or a fault).
  // For loops that read many columns value by value.
  bool next_value_at_hand(double& value) {
    if (ahead_pos_ < ahead_count_) {
      value = ahead_[ahead_pos_++];
      return true;
    }
    if (state_ == State::Memory && read_index_ < memory_.size()) {
      value = memory_[read_index_++];
      return true;
    }
    return false;
  }
  // Up to `n` next values that are at hand, the i-th to out[i * stride]:
  // how many (fewer than `n` when the values at hand run out first).
  std::size_t take_at_hand(double* out, std::size_t stride, std::size_t n) {
    const double* from = nullptr;
    std::size_t k = 0;
    if (ahead_pos_ < ahead_count_) {
      k = std::min<std::size_t>(n, ahead_count_ - ahead_pos_);
      from = ahead_.get() + ahead_pos_;
      ahead_pos_ += static_cast<std::uint32_t>(k);
    } else if (state_ == State::Memory && read_index_ < memory_.size()) {
      k = std::min<std::size_t>(n, memory_.size() - read_index_);
      from = memory_.data() + read_index_;
      read_index_ += k;
    }
    for (std::size_t i = 0; i < k; ++i) out[i * stride] = from[i];
    return k;
  }
  // Every value as 8-byte little-endian doubles into the sink; the column is
  // left rewound.
  std::expected<void, IoError> write_values(const ByteSink& sink);
  // Appends the first `count` values of this column to `to`, leaving this
  // column's writing and reading where they were (a column being written
  // goes on after its next value as before).
  std::expected<void, IoError> copy_first(std::uint64_t count, ChannelColumn& to);

  // A run of a spilled column's values that unpacks on its own: the packing
  // runs on across the file's chunks, so each chunk keeps the packing's
  // state at its start, and a run starts at a chunk.
  struct Piece {
    std::uint64_t first = 0;  // the run's first value
    std::uint64_t count = 0;
    std::size_t start = 0;    // the chunk start it begins at (see pieces)
    std::size_t end = 0;      // the one after it (past the last: the column's end)
  };
  // The column as runs of at least `values` values each (the last may be
  // shorter), in order, for a spilled column whose values are all in its
  // file (after rewind, with nothing written since); empty otherwise, and
  // for an empty column.
  std::vector<Piece> pieces(std::uint64_t values) const;
  // The same for a spilled column whose values are all still held in memory
  // (packed as in the file); empty for any other column.
  std::vector<Piece> held_pieces(std::uint64_t values) const;
  // Unpacks one of pieces()'s or held_pieces()'s runs into `out` (exactly
  // its count of values).
  // Several threads may unpack pieces of one column at once while nothing
  // writes to it. A file shorter than its column, or with a hole, fails as
  // next_value does.
  std::expected<void, IoError> unpack_piece(const Piece& piece, std::span<double> out) const;

 private:
  friend class ColumnCursor;
  // Held: in memory within the store's budget, packed as in the spill file
  // (a third of the doubles' size or less, so a budget holds that many more
  // values and the memory a log takes grows that much slower with it), the
  // spill file kept ready.
  enum class State { Memory, Held, Writing, Reading, Closed };

  // Unpacks the next run of a held column's values into `ahead_`.
  void unpack_held_ahead();
  // Held values to the file once the budget cannot grow them.
  std::expected<void, IoError> spill_held();
  // Gives the held values' memory back to the budget.
  void release_held();

  // pieces() over the kept chunk starts, whatever holds the bytes.
  std::vector<Piece> runs_of(std::uint64_t values) const;
  std::expected<std::optional<double>, IoError> next_value_slow();
  // Unpacks the next run of values of a reading column into `ahead_`; fails
  // only when not even the first value of the run can be read (the values
  // before a fault are handed out first, the fault comes up after them).
  std::expected<void, IoError> unpack_ahead();
  // Forgets values unpacked but not handed out.
  void drop_ahead();
  std::expected<void, IoError> push_value_slow(double value);
  std::expected<void, IoError> flush_write_buffer();
  // Writes `size` bytes of the buffer as the column's next chunk.
  std::expected<void, IoError> write_chunk(std::size_t size);
  std::expected<void, IoError> fill_read_buffer();
  void close_file();

  // What reading a value at hand touches comes first (one cache line).
  State state_ = State::Memory;
  std::uint32_t ahead_pos_ = 0;
  std::uint32_t ahead_count_ = 0;
  std::unique_ptr<double[]> ahead_;
  std::vector<double> memory_;
  std::size_t read_index_ = 0;
  // Held: the packed values, room for kMaxBytes past the last one always
  // there (the whole size is taken from the budget); held_fill_ bytes used,
  // held_read_ the next one to unpack.
  std::vector<std::uint8_t> held_;
  std::size_t held_fill_ = 0;
  std::size_t held_read_ = 0;
  // Held: where the fast path of push_value stops (the end of held_, or
  // sooner the next chunk start kept for pieces).
  std::size_t held_mark_ = 0;

  std::shared_ptr<SpillFile> file_;  // none: in memory, or closed
  // Where the column's bytes are in the file, in order (a chunk that follows
  // the one before it in the file joins it).
  struct Chunk {
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::vector<Chunk> chunks_;
  // Where pieces may start among the column's bytes, with the values before
  // them and the packing's state there: the column's start, then one at a
  // chunk's start at most every kStartSpacing bytes, so that they cost a
  // small fraction of the file's bytes in memory.
  struct ChunkStart {
    std::uint64_t byte = 0;
    std::uint64_t value = 0;
    SpillCoder coder;
  };
  static constexpr std::uint64_t kStartSpacing = 8 * kSpillBufferSize;
  std::vector<ChunkStart> starts_;
  std::uint64_t file_bytes_ = 0;  // the column's bytes in its file
  // Keeps a start at `byte` of the column's bytes, after the values so far.
  void keep_start(std::uint64_t byte);
  std::size_t chunk_at_ = 0;       // reading: the chunk the next bytes come from
  std::uint64_t chunk_read_ = 0;   // reading: its bytes already in the buffer
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t fill_ = 0;  // writing: bytes buffered; reading: bytes available
  std::size_t pos_ = 0;   // reading: next byte of the buffer
  std::uint64_t written_ = 0;
  std::uint64_t read_ = 0;
  SpillCoder writer_;  // state after the last value written to the file
  SpillCoder reader_;  // state after the last value read from it (`read_` counts those)
  // Reading: `ahead_` holds up to this many values unpacked ahead of the
  // reader, ahead_pos_ of its ahead_count_ handed out.
  static constexpr std::uint32_t kAheadValues = 128;
  std::shared_ptr<MemoryBudget> budget_;  // Held columns only
};

// A reading position of its own in a column, leaving the column's own
// reading and writing as they were: several cursors may read one column at
// once, on different threads, while nothing writes to it. A spilled column
// must have its values in its file first (rewind writes out its buffer).
class ColumnCursor {
 public:
  explicit ColumnCursor(const ChannelColumn& column) : column_(column) {}
  // The next values into `out`, as many as fit and are left: how many were
  // given (0 at the end). A file shorter than its column, or with a hole,
  // fails as next_value does.
  std::expected<std::size_t, IoError> next(std::span<double> out);

 private:
  std::expected<void, IoError> fill();

  const ChannelColumn& column_;
  std::uint64_t given_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t fill_ = 0;
  std::size_t pos_ = 0;
  std::size_t chunk_ = 0;
  std::uint64_t chunk_read_ = 0;
  SpillCoder coder_;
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
