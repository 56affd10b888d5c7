#pragma once
// Streams the records of a log into a laid-out MF4 file.
//
// start() writes the identification block and the file header; records
// are then appended to one buffer per channel group and written as a data
// block whenever a buffer grows past the builder's data_block_limit; finish()
// writes the rest, then places the blocks of the groups the header keeps
// (with their data lists) after the data and writes them, so that every
// block of the file is reached from the header.
// Memory stays at one buffer per group, whatever the length of the log.
//
// Records of one group may arrive out of time order (frames of several
// buses share a group, and each bus's records reach the log on their own).
// A group's records are kept in time order, equal times in arrival order:
// the held records are merged by time when a block is cut, and a data block
// is only cut once half a block more has arrived after it, so a late record
// can still take its place among them. A caller that names the source of
// each record (a bus, a logger channel: records of one source come in time
// order) makes the wait exact: a block also waits until every source of its
// group (the expected ones from the start) has reached the time of its last
// record, so runs of one bus however long merge with the other buses'
// records. What waits beyond the half block is bounded for the whole file
// (kLateHoldBytes): past it, the sources still behind count as silent until
// their next record. Blocks are cut at the same records as without the
// wait; a record later than that is placed at the front of what is still
// held.
//
// Compressed blocks are deflated on a few worker threads while the caller
// goes on filling buffers; they are written in the order they were filled,
// at the same positions and with the same bytes as a single-threaded run.
// At most the workers + 2 + twice as many again (counting up to 16
// workers) wait for compression, each holding its record bytes; four times
// as many may wait to be written, holding only their zlib streams, within
// half a block each.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "fenwyr_files/export/cancel.hpp"
#include "mdf4/io/builder.hpp"

namespace mdf4::io::deflate {
class DeflatePool;
struct DeflateJob;
}  // namespace mdf4::io::deflate

namespace mdf4::io::logger {

using builder::BusRecord;
using builder::Mdf4Builder;
using builder::SignalChannel;
using fenwyr_files::export_::CancellableWriter;
using fenwyr_files::export_::IoError;

inline constexpr std::string_view kUnknownSignalSize = "unknown logger signal size";
inline constexpr std::string_view kPayloadTooShort = "logger signal payload is too short";
inline constexpr std::string_view kSizeOverflows = "logger signal size overflows";
inline constexpr std::string_view kDuplicateRecordId = "two channel groups with record id ";

// The record bytes all groups together may hold beyond their usual half
// block while they wait for a source that lags.
inline constexpr std::size_t kLateHoldBytes = 32u << 20;

// The record size of a channel whose records carry exactly its value bytes.
struct PayloadSize {
  std::uint16_t channel_id = 0;
  std::uint32_t size = 0;
};

// The records a group holds: the bytes held (`size`), in a buffer whose
// whole length can take records without growing (`capacity`). The buffer is
// kept at its full length, so that a record goes in by plain stores: a
// vector grown record by record sets every new byte to zero first in a call
// of its own, where the thread that handles every record of the file spent
// about a quarter of its time. Bytes past the held ones hold whatever was
// there.
class RecordBuffer {
 public:
  RecordBuffer() = default;
  RecordBuffer(RecordBuffer&& o) noexcept : bytes_(std::move(o.bytes_)), used_(std::exchange(o.used_, 0)) {
    o.bytes_.clear();
  }
  RecordBuffer& operator=(RecordBuffer&& o) noexcept {
    bytes_ = std::move(o.bytes_);
    used_ = std::exchange(o.used_, 0);
    o.bytes_.clear();
    return *this;
  }

  std::size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  // The bytes it takes without growing.
  std::size_t capacity() const { return bytes_.size(); }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }

  // Takes `storage` over as empty room (all of its capacity).
  void adopt(blocks::Bytes storage) {
    bytes_ = std::move(storage);
    bytes_.resize(bytes_.capacity());
    used_ = 0;
  }
  // The held bytes, exactly; the buffer is left without room.
  blocks::Bytes release() {
    bytes_.resize(used_);
    used_ = 0;
    return std::move(bytes_);
  }
  // The whole buffer for reuse by another group (its bytes no longer
  // matter); left without room.
  blocks::Bytes release_storage() {
    used_ = 0;
    return std::move(bytes_);
  }

  // `n` more bytes held, their contents left to the caller.
  std::uint8_t* extend(std::size_t n) {
    if (bytes_.size() - used_ < n) grow(n);
    std::uint8_t* at = bytes_.data() + used_;
    used_ += n;
    return at;
  }
  std::uint8_t* extend_zeroed(std::size_t n) {
    std::uint8_t* at = extend(n);
    zero_last(n);
    return at;
  }
  void append(const std::uint8_t* from, std::size_t n) {
    if (n != 0) std::memcpy(extend(n), from, n);
  }
  // Keeps the first `n` held bytes (n <= size()).
  void truncate(std::size_t n) { used_ = n; }
  // Drops the first `n` held bytes, moving the rest to the front.
  void drop_front(std::size_t n) {
    std::memmove(bytes_.data(), bytes_.data() + n, used_ - n);
    used_ -= n;
  }

  // How far past a record's end `put` and `zero_last` may write: the zero
  // fill goes in whole stretches.
  static constexpr std::size_t kPutSlack = 64;
  // Appends `bytes` and then `zeros` zero bytes, by stores in line. The
  // caller made sure that size() + bytes + zeros + kPutSlack <= capacity();
  // up to kPutSlack bytes past the record may be overwritten.
  [[gnu::always_inline]] void put(std::span<const std::uint8_t> bytes, std::size_t zeros) {
    std::uint8_t* to = bytes_.data() + used_;
    const std::uint8_t* from = bytes.data();
    const std::size_t n = bytes.size();
    if (n >= 16) {
      // In stretches of 16, the last one overlapping where n is not a
      // multiple: a record of a frame or a message takes one or two.
      std::size_t k = 0;
      for (; k + 16 <= n; k += 16) std::memcpy(to + k, from + k, 16);
      if (k < n) std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else {
      for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
    }
    if (zeros != 0) put_zeros(to + n, zeros);
    used_ += n + zeros;
  }
  // Zeroes the `n` bytes held last (`n` <= size()), in line when the room
  // after them allows it.
  void zero_last(std::size_t n) {
    std::uint8_t* z = bytes_.data() + used_ - n;
    if (bytes_.size() - used_ >= kPutSlack) {
      put_zeros(z, n);
    } else {
      std::memset(z, 0, n);
    }
  }

 private:
  void grow(std::size_t n) {
    bytes_.resize(std::max(used_ + n, 2 * bytes_.size()));
    bytes_.resize(bytes_.capacity());
  }

  // `n` zero bytes at `z`, in whole stretches of 16: a loop of a variable
  // count would become a call again. Up to kPutSlack bytes past them may be
  // overwritten.
  [[gnu::always_inline]] static void put_zeros(std::uint8_t* z, std::size_t n) {
    const std::uint64_t zero[2] = {0, 0};
    for (std::size_t k = 0; k < kPutSlack; k += 16) std::memcpy(z + k, zero, 16);
    for (std::size_t k = kPutSlack; k < n; k += 16) std::memcpy(z + k, zero, 16);
  }

  blocks::Bytes bytes_;  // at its full length, or empty
  std::size_t used_ = 0;
};

struct GroupState {
  RecordBuffer buffer;
  bool compress = false;
  std::size_t cg = 0;
  std::size_t dg = 0;
  std::size_t dl = 0;
  std::uint64_t written = 0;  // record bytes already in data blocks
  // The length of the group's records (0: none yet); a group whose records
  // differ in length is written as it comes, without reordering.
  std::size_t record_size = 0;
  std::size_t block_bytes = 0;  // of the records of one data block
  // Held bytes up to which a record needs no cut tried (0: not known yet).
  std::size_t fast_until = 0;
  bool fixed_size = true;
  std::uint64_t last_time = 0;  // the latest time held
  bool sorted = true;           // the held records are in time order
  // Held bytes at which the next cut is tried, once a try found the block
  // not complete yet (0: at the usual point).
  std::size_t next_try = 0;
  std::size_t late_bytes = 0;   // held beyond the usual point, counted in the file's total
  std::vector<std::uint16_t> sources;  // the named sources of its records
  std::uint32_t last_source = 1u << 16;  // of the last record (none yet)
  std::uint64_t cycles = 0;     // records appended; the CG takes them at the end
  // A group of the builder's deferred list (its index there; kLaidOut: a
  // group of the tree): its state is made at its first record, it has no
  // data list until its first data block and no blocks until the end, when
  // it is laid out.
  static constexpr std::size_t kLaidOut = static_cast<std::size_t>(-1);
  std::size_t deferred = kLaidOut;
};

class LoggerWriter {
 public:
  static std::expected<LoggerWriter, IoError> start(Mdf4Builder builder, CancellableWriter out,
                                                    std::span<const SignalChannel> signals,
                                                    std::span<const PayloadSize> payload_sizes);

  // Gives the record its time from `time_of` and appends it to its group;
  // a record whose id has no group is dropped.
  template <class TimeOf>
  std::expected<void, IoError> write_record(BusRecord& record, TimeOf&& time_of) {
    record.timestamp = time_of(record);
    return append(record, record.payload, record.payload.size());
  }
  // The same with the payload given apart (the record's own is not used):
  // its first min(payload size, `size`) bytes, zero-filled to `size` bytes.
  template <class TimeOf>
  std::expected<void, IoError> write_record(BusRecord& record, std::span<const std::uint8_t> payload,
                                            std::size_t size, TimeOf&& time_of) {
    record.timestamp = time_of(record);
    return append(record, payload, size);
  }
  // The same for a record of `source`, whose records come in time order.
  template <class TimeOf>
  std::expected<void, IoError> write_record(BusRecord& record, std::span<const std::uint8_t> payload,
                                            std::size_t size, std::uint16_t source, TimeOf&& time_of) {
    record.timestamp = time_of(record);
    return append(record, payload, size, source);
  }

  // A record of `source` already encoded as this writer encodes it (see
  // encodes_record_id): `bytes`, then `zeros` zero bytes; its time given
  // apart. The same as write_record with the record's fields, for a caller
  // that encodes records on a thread of its own.
  // Inlined where it is called: the callers replay every record of a file.
  [[gnu::always_inline]] std::expected<void, IoError> write_encoded(std::uint16_t record_id,
                                                                    std::uint64_t timestamp, std::uint16_t source,
                                                                    std::span<const std::uint8_t> bytes,
                                                                    std::size_t zeros) {
    // Nearly every record only joins its group: one of the group's size and
    // of a source the group knows, with room held for it, and no block to
    // cut yet. Done here, the caller's loop does not leave for it; anything
    // else takes the full path (which counts the record in itself).
    if (const std::uint32_t slot = slot_of_[record_id]; slot - 1 < kDeferredSlot - 1 && !source_time_.empty()) {
      GroupState& g = groups_[slot - 1];
      const std::size_t at = g.buffer.size();
      const std::size_t end = at + bytes.size() + zeros;
      if (g.fixed_size && bytes.size() + zeros == g.record_size && end <= g.fast_until &&
          end + RecordBuffer::kPutSlack <= g.buffer.capacity() &&
          (source == g.last_source ||
           std::find(g.sources.begin(), g.sources.end(), source) != g.sources.end())) {
        g.last_source = source;
        std::uint64_t& reached = source_time_[source];
        if (timestamp > reached) reached = timestamp;
        ++g.cycles;
        g.buffer.put(bytes, zeros);
        if (at == 0 || timestamp >= g.last_time) {
          g.last_time = timestamp;
        } else {
          g.sorted = false;  // merged into place when the next block is cut
        }
        return {};
      }
    }
    return append_bytes(record_id, timestamp, source, bytes, zeros);
  }
  // Whether the writer's records start with their record id.
  bool encodes_record_id() const { return !builder_.compatible_layout; }

  // Records of `source` will come into the group of `record_id`: its
  // blocks wait for that source from the start, not only from its first
  // record on.
  void expect_source(std::uint16_t record_id, std::uint16_t source);
  // What all groups together may hold for a lagging source (by default
  // kLateHoldBytes).
  void set_late_hold_limit(std::size_t bytes) { late_hold_limit_ = bytes; }

  // Writes everything that remains and hands the output back, positioned
  // at the end of the file; the caller commits it.
  std::expected<CancellableWriter, IoError> finish() &&;

  const Mdf4Builder& builder() const { return builder_; }
  const std::vector<GroupState>& groups() const { return groups_; }

  LoggerWriter(LoggerWriter&&) noexcept;
  LoggerWriter& operator=(LoggerWriter&&) noexcept;
  // Stops the compression threads; blocks not yet written are dropped.
  ~LoggerWriter();

 private:
  LoggerWriter(Mdf4Builder builder, CancellableWriter out);
  static constexpr std::uint32_t kNoSource = 1u << 16;
  std::expected<void, IoError> append(const BusRecord& record, std::span<const std::uint8_t> payload,
                                      std::size_t size, std::uint32_t source = kNoSource);
  std::expected<void, IoError> append_bytes(std::uint16_t record_id, std::uint64_t timestamp, std::uint32_t source,
                                            std::span<const std::uint8_t> bytes, std::size_t zeros);
  // The group of `record_id` (null: none) with the record of `source` at
  // `timestamp` counted in, its buffer ready to take it.
  GroupState* group_for(std::uint16_t record_id, std::uint64_t timestamp, std::uint32_t source);
  // Orders and cuts after the group's record was placed from byte `at` on.
  std::expected<void, IoError> placed(std::size_t group, std::size_t at, std::uint64_t timestamp);
  std::expected<void, IoError> flush_group(std::size_t group);
  // Puts the held records of `g` in time order, equal times as they came.
  void sort_held(GroupState& g);
  // The time every named source of the group has reached.
  std::uint64_t sources_reached(const GroupState& g) const;
  // Cuts the group's next block once its records are complete, or when the
  // file holds too much for late records.
  std::expected<void, IoError> try_cut(std::size_t group);
  std::uint64_t held_time(const GroupState& g, std::size_t record) const;
  // Writes the first `bytes` of the group's buffer as a data block and keeps
  // the rest for the next one.
  std::expected<void, IoError> cut_block(std::size_t group, std::size_t bytes);
  // Writes the first `count` blocks of the group's records, the rest kept.
  std::expected<void, IoError> cut_blocks(std::size_t group, std::size_t count);
  // The bytes of the records that form one data block: whole records just
  // past the block limit.
  std::size_t block_bytes(const GroupState& g) const;
  // Places a data block at the cursor, links it as entry `slot` of the data
  // list `dl` and writes it.
  // Gives back the block's variable part for reuse.
  std::expected<blocks::Bytes, IoError> write_data_block(std::size_t dl, std::size_t slot, blocks::Mdf4Block block);
  std::expected<void, IoError> write_compressed(std::unique_ptr<deflate::DeflateJob> job);
  // Writes every block still waiting for compression.
  std::expected<void, IoError> drain();
  // A record buffer for a group, reusing one given back by a written block.
  blocks::Bytes take_buffer();

  Mdf4Builder builder_;
  CancellableWriter out_;
  std::vector<GroupState> groups_;
  // Record id to 1 + group index (0: no group), or to kDeferredSlot + its
  // index in the builder's deferred list for a deferred group that has no
  // state yet. A group's state is made at its first record (most groups of
  // a large database never receive one): the one look-up every record
  // makes tells a group that has its state from one still to be made, so
  // that is decided once per group, and a record of no group is dropped as
  // soon as before.
  static constexpr std::uint32_t kDeferredSlot = 1u << 31;
  std::vector<std::uint32_t> slot_of_;
  // The state of the deferred group of `record_id` (whose slot is
  // `deferred`, kDeferredSlot and up), made now; its slot.
  std::uint32_t open_deferred(std::uint16_t record_id, std::uint32_t deferred);
  std::unique_ptr<deflate::DeflatePool> pool_;  // started at the first compressed block
  std::vector<blocks::Bytes> spare_inputs_;
  std::vector<blocks::Bytes> spare_outputs_;
  // The latest time of each named source.
  std::vector<std::uint64_t> source_time_;
  std::size_t late_bytes_ = 0;  // all groups' GroupState::late_bytes
  std::size_t late_hold_limit_ = kLateHoldBytes;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order_;  // sort_held's scratch
};

}  // namespace mdf4::io::logger
