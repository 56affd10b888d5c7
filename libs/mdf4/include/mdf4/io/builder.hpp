#pragma once
// The block tree of one MF4 file while it is being written, the operations
// that add blocks to it, the bus-logging channel groups and the layout of a
// file converted from a logger log.
//
// Structural blocks get a file position when they are created and links
// cache it. The record writer keeps the header's positions, streams the
// data blocks after it and, once it knows which groups received records,
// places the blocks of the kept groups and their data lists after the data
// and refreshes every link.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mdf4/blocks.hpp"
#include "mdf4/io/mdf.hpp"

namespace mdf4::io::builder {

using blocks::BlockKind;
using blocks::BlockLink;
using blocks::Mdf4Block;

struct SelectionLayout;

// A group of the export selection whose blocks are not made yet (see
// Mdf4Builder::defer_selection_groups): what it is made from, and what it
// takes in the file already, its record id and record size.
struct DeferredGroup {
  enum class Kind : std::uint8_t { Message, Mode, Frame, ShortUpload };
  Kind kind = Kind::Message;
  std::uint32_t entry = 0;     // the message or frame entry of the selection
  std::uint32_t mux = 0;       // Mode: the multiplexor of the message
  std::uint32_t value = 0;     // Mode: its mode value
  std::uint64_t key = 0;       // ShortUpload: the key
  std::uint64_t record_id = 0;
  std::uint32_t data_bytes = 0;  // as the group's CG would hold them
};

// The zone of the start time as the header records it: local time is the
// UTC start plus both offsets.
struct StartZone {
  std::int16_t offset_min = 0;  // the zone's standard offset
  std::int16_t dst_min = 0;     // daylight saving on top of it
  friend bool operator==(const StartZone&, const StartZone&) = default;
};

// The offsets the system's time zone gives at a start time (ms since 1970
// UTC).
StartZone start_zone_at(std::uint64_t start_time_ms);

class Mdf4Builder {
 public:
  // No header yet, no blocks, settings zero; the identification block has
  // its version set.
  Mdf4Builder();

  std::optional<std::size_t> hd;
  std::vector<Mdf4Block> blocks;
  std::vector<std::size_t> registered;     // written by the record writer, in this order
  std::vector<std::size_t> pending_lists;  // data lists, placed when the file is finished
  blocks::id::IdBlock id_block;

  // Settings, set by the caller before build_hd.
  std::uint64_t data_block_limit = 0;
  bool compress = false;
  bool compatible_layout = false;
  std::uint32_t timestamp_precision = 0;  // microseconds per time-stamp unit
  std::uint8_t timestamp_bytes = 0;
  // Threads that deflate data blocks when compressing: 0 lets the record
  // writer choose (one per hardware thread), 1 deflates on the
  // writing thread alone. The file's bytes do not depend on it.
  unsigned compression_threads = 0;
  // The zone of the start time; none writes the header's offsets as not
  // valid, so readers show the start in UTC.
  std::optional<StartZone> start_zone;

  // With the compatible layout, where a group that receives no record is
  // not in the file, build lays out the selection's groups (messages,
  // modes, LIN frames, short uploads) only as far as their record ids and
  // record sizes: their blocks are made by the record writer at the end,
  // for the groups that received records, exactly as build would have made
  // them. A database of many messages, few of which occur in a log, then
  // costs a few bytes per message instead of a dozen blocks. The selection
  // given to build must outlive the writer. Off: every group is laid out
  // by build.
  bool defer_selection_groups = false;
  std::vector<DeferredGroup> deferred;
  const SelectionLayout* deferred_from = nullptr;

  // Asked between groups while the file is laid out: true stops the layout
  // with LayoutError::Cancelled (a database of many messages takes a while).
  std::function<bool()> stop_requested;

  std::uint64_t cursor = 0;  // next free 8-aligned file position

  // Identification block, then HD, FH and the file comment at 64.
  void build_hd(std::uint64_t start_time_ms);
  // A block of `kind` with its usual nil links and the text padded as TX
  // and MD blocks hold it; placed and registered.
  std::size_t add_block(BlockKind kind, std::string_view text);
  std::size_t add_text(std::string_view text) { return add_block(BlockKind::TX, text); }
  // A data group at the front of the header's chain, its header list when
  // compressing, and its (not yet placed) data list.
  std::size_t add_data_group(std::uint8_t record_id_size);
  std::size_t add_channel_group(std::size_t dg, std::string_view name, std::uint64_t record_id,
                                std::optional<std::size_t> source = std::nullopt);
  // The time channel "Timestamp" of `width` bytes with a linear conversion
  // to seconds.
  std::size_t add_master_channel(std::size_t cg, std::uint8_t width, double resolution_s);
  // A value channel with its name; not yet attached to anything.
  std::size_t add_channel(std::string_view name, std::uint8_t data_type, std::uint32_t byte_offset,
                          std::uint8_t bit_offset, std::uint32_t bit_count, std::uint32_t flags);
  std::size_t add_conversion(std::size_t cn, std::uint8_t type, std::span<const double> values);
  // A TX with the unit of the channel's physical values as its unit link;
  // an empty unit adds nothing and leaves the link nil.
  void set_unit(std::size_t cn, std::string_view unit);
  // Appends `child` as the last child of `parent` (DG to CG, CG to CN).
  void append_child(std::size_t parent, std::size_t child);
  // Adds members to a structure channel and widens it to cover the last one.
  void add_to_composition(std::size_t parent, std::size_t child,
                          std::optional<std::size_t> second = std::nullopt);
  void set_link(std::size_t block, std::size_t slot, std::optional<std::size_t> target);
  // Links `block` as the data of `dg` (through its header list, if any).
  void set_data_link(std::size_t block, std::size_t dg);
  std::vector<std::size_t> chain(const BlockLink& start) const;
  // The data groups, newest first.
  std::vector<std::size_t> data_groups() const;
  // The smallest value from `start` up that no registered channel group uses.
  std::uint64_t next_free_record_id(std::uint64_t start) const;

  // Places a new block at the cursor, pushes it, registers it.
  std::size_t push_placed(Mdf4Block block);

  // The last child each parent (by index) was given through append_child,
  // with the first child it was given for: appending stays one step however
  // long the chain, as long as the chain starts where it did.
  struct LastChild {
    std::size_t first = 0;
    std::size_t last = 0;
    bool set = false;
  };
  std::vector<LastChild> last_child;

  template <class T>
  T& fixed(std::size_t index, const char* what) {
    return mdf::fixed<T>(blocks, index, what);
  }
  template <class T>
  const T& fixed(std::size_t index, const char* what) const {
    return mdf::fixed<T>(blocks, index, what);
  }
};

// ---------------------------------------------------------------------------
// Bus-logging groups

inline constexpr std::uint16_t kCanDataFrameId = 0x8101;
inline constexpr std::uint16_t kCanErrorFrameId = 0x8102;
inline constexpr std::uint16_t kCanRemoteFrameId = 0x8103;
inline constexpr std::uint16_t kLinFrameId = 0x8201;
inline constexpr std::uint16_t kLinChecksumErrorId = 0x8203;
inline constexpr std::uint16_t kLinTransmissionErrorId = 0x8204;

struct BusMember {
  std::string_view name;
  std::uint32_t bits;
};

struct BusGroup {
  std::size_t cg;
  std::size_t structure;
};

// One bus frame or event as the record writer receives it.
struct BusRecord {
  std::uint16_t record_id = 0;
  std::uint64_t timestamp = 0;  // time-stamp units
  std::uint8_t kind = 0;        // 0 plain payload, 1 CAN frame (data or remote), 2 CAN error, 3/4 LIN, 5 LIN error
  std::uint8_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  std::uint32_t identifier = 0;
  std::vector<std::uint8_t> payload;
};

// DG, SI with its name, CG (bus-event flags), master channel and the empty
// structure channel of one bus group.
BusGroup add_bus_group(Mdf4Builder& b, std::string_view name, std::uint16_t record_id, std::uint8_t bus_type,
                       std::string_view si_name);
void add_bus_members(Mdf4Builder& b, std::size_t structure, std::string_view prefix,
                     std::span<const BusMember> members);
BusGroup add_lin_group(Mdf4Builder& b, std::string_view name, std::uint16_t record_id,
                       std::pair<std::string_view, std::string_view> pair);
// The six groups, in the order CAN_DataFrame, CAN_ErrorFrame, LIN_Frame,
// LIN_ChecksumError, LIN_TransmissionError, CAN_RemoteFrame.
std::array<BusGroup, 6> add_bus_groups(Mdf4Builder& b);

// Appends the record's bytes (record id when `with_record_id`, time stamp,
// member bytes of its kind, payload) to `out`.
void encode_record_into(const BusRecord& record, std::vector<std::uint8_t>& out, bool with_record_id = true);
// The same with the payload given apart (the record's own is not used):
// its first min(payload size, `size`) bytes, zero-filled to `size` bytes.
void encode_record_into(const BusRecord& record, std::span<const std::uint8_t> payload, std::size_t size,
                        std::vector<std::uint8_t>& out, bool with_record_id);
// For a caller that encodes into memory of its own: the count of bytes the
// record takes so (`size`: its payload's), and those bytes written at `out`
// up to the end of the payload's given ones, their count returned (zero
// bytes make up the rest).
// Inline: they run for every record of a log, on the writer's thread or
// on the one that hands it the records.
inline std::size_t encoded_size(const BusRecord& record, std::size_t size, bool with_record_id) {
  const std::size_t n = with_record_id ? 2 + 8 : 8;
  switch (record.kind) {
    case 1: return n + 8 + size;
    case 2:
    case 3:
    case 4: return n + 4 + size;
    case 5: return n + 2 + size;
    default: return n + size;
  }
}
inline std::size_t encode_record_to(const BusRecord& record, std::span<const std::uint8_t> payload, std::size_t size,
                                    std::uint8_t* out, bool with_record_id) {
  std::uint8_t* p = out;
  auto put_le = [&p](std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) *p++ = static_cast<std::uint8_t>(v >> (8 * k));
  };
  if (with_record_id) put_le(record.record_id, 2);
  put_le(record.timestamp, 8);
  switch (record.kind) {
    case 1:
      *p++ = record.b0;
      *p++ = record.b1;
      *p++ = record.b2;
      put_le(record.identifier, 4);
      *p++ = record.b3;
      break;
    case 2:
    case 3:
    case 4:
      *p++ = record.b0;
      *p++ = record.b1;
      *p++ = record.b2;
      *p++ = record.b3;
      break;
    case 5:
      *p++ = record.b0;
      *p++ = record.b1;
      break;
    default:
      break;
  }
  const std::size_t copied = std::min(payload.size(), size);
  if (copied != 0) std::memcpy(p, payload.data(), copied);
  return static_cast<std::size_t>(p - out) + copied;
}
std::vector<std::uint8_t> encode_record(const BusRecord& record);

// ---------------------------------------------------------------------------
// Logger export layout

// One signal channel of the logger's configuration.
struct SignalChannel {
  std::uint16_t channel_id = 0;  // also the record id of its group
  std::string name;
  double factor = 1;
  double offset = 0;
  std::optional<std::vector<std::pair<double, double>>> table;
  std::uint16_t bit_count = 0;
  std::uint8_t little_endian = 1;
  std::uint8_t value_type = 0;  // 0 unsigned, 1 signed, 2 f32, 3 f64
  std::uint8_t conversion = 0;  // 0 none, 1 linear, 2 table, 3 linear then table
  std::string unit;             // of the physical values; empty: none
};

// How a database signal converts raw to physical values.
struct ConversionPart {
  std::uint8_t kind = 4;  // 1, 5 rational; 2 table; 3 scaled table; others none
  std::optional<std::array<double, 6>> coefficients;
  std::optional<std::vector<std::pair<double, double>>> pairs;
  std::optional<std::array<double, 2>> scale;  // A (factor), B (offset)
};

inline constexpr std::uint8_t kShortUploadMode = 0xF4;

struct LayoutSignal {
  std::string name;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  std::uint8_t byte_order = 0;  // 0 little endian, others big endian
  std::uint8_t value_type = 0;
  std::uint8_t multiplexing = 0;  // 2: a multiplexed signal
  std::uint8_t mode_code = 0;     // kShortUploadMode marks a short-upload item
  std::uint64_t short_upload_key = 0;
  ConversionPart conversion;
  std::string unit;  // from the bus database; empty: none
};

struct ModeValue {
  std::uint64_t value = 0;
  std::vector<std::uint16_t> positions;  // into the multiplexor's signal-index list
};

struct LayoutMultiplexor {
  bool enabled = false;
  bool usable = true;
  std::uint8_t mode_code = 0;
  std::vector<std::uint64_t> signal_indices;  // into the message's signals
  std::vector<ModeValue> mode_values;
};

struct MessageLayout {
  std::string name;
  std::uint8_t bus = 0;
  std::uint8_t length = 0;  // DLC byte
  std::vector<LayoutSignal> signals;
  std::vector<LayoutMultiplexor> multiplexors;
  std::uint64_t record_id = 0;  // written by build
};

struct LinSignalLayout {
  std::string name;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  ConversionPart conversion;
  std::string unit;  // from the bus database; empty: none
};

struct FrameLayout {
  std::string name;
  std::uint8_t bus = 0;
  std::uint8_t length = 0;
  std::vector<LinSignalLayout> signals;
  std::uint64_t record_id = 0;  // written by build
};

// What the layout needs of an export selection: its CAN message and LIN
// frame entries in order. build writes each group's record id back into
// its entry, for the record routing.
struct SelectionLayout {
  std::vector<MessageLayout> messages;
  std::vector<FrameLayout> frames;
};

struct MessageGroupMaps {
  // Per message entry: per processed multiplexor (mode byte, record ids of
  // its mode groups in mode-value order).
  std::vector<std::vector<std::pair<std::uint8_t, std::vector<std::uint64_t>>>> mode_groups;
  // Per message entry: (short-upload key, record id) in first-appearance order.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> short_upload_groups;
};

enum class LayoutError {
  SignalIndexOutOfRange,    // a multiplexor names a signal the message does not have
  PositionOutOfRange,       // a mode value names a position the multiplexor does not have
  Internal,                 // the block tree broke one of its own rules
  Cancelled,                // stop_requested said so
  TooManyGroups,            // more groups than 16-bit record ids can number
};
std::string_view text(LayoutError e);

// Lays out the whole file: header, the five bus groups, one group per
// logger signal channel and, with a selection, the message, mode, LIN
// frame and short-upload groups.
std::expected<MessageGroupMaps, LayoutError> build(Mdf4Builder& b, std::uint64_t start_time_ms,
                                                   std::span<const SignalChannel> signals,
                                                   SelectionLayout* selection);

// Makes the blocks of a deferred group as build would have made them,
// after every block made so far, its data group at the front of the
// header's chain; returns the data group. The blocks are placed at the
// cursor, which the caller may set back.
std::size_t lay_out_deferred(Mdf4Builder& b, const DeferredGroup& group);

// The record id and record size (the CG's data bytes) of every channel
// group of the file, laid out or deferred: the groups of the header's
// chain, newest first, then the deferred ones in the order they were made.
struct GroupSize {
  std::uint64_t record_id = 0;
  std::uint32_t data_bytes = 0;
};
std::vector<GroupSize> group_sizes(const Mdf4Builder& b);

// The bytes a channel occupies from the start of its first byte.
constexpr std::uint32_t bytes_covering(std::uint32_t bit_offset, std::uint32_t bit_count) {
  return static_cast<std::uint32_t>((std::uint64_t{bit_offset} + bit_count + 7) / 8);
}

}  // namespace mdf4::io::builder
