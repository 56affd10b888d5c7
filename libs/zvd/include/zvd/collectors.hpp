#pragma once
// The records inside a log's sectors: their format and kinds, the checks
// and repair of a sector, and the collectors that turn one sector into a
// list of parsed records, reassembling J1939 transport-protocol messages
// and diagnostic (ISO 15765-2) multi-frame answers across records and
// sectors.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zvd/blocks/schema.hpp"
#include "zvd/blocks.hpp"
#include "zvd/reader.hpp"

namespace zvd::collectors {

using reader::IoError;
using reader::ReadStats;
using reader::ZvdReader;
using reader::timeline::TimeWindow;

// ---------------------------------------------------------------------------
// Block kinds the record layer looks at.

namespace kinds = ::zvd::blocks::schema::kind;

// ---------------------------------------------------------------------------
// Record payload codes: how a UID's records are laid out.

inline constexpr std::uint8_t kPayloadNone = 0;  // the block carries no records
inline constexpr std::uint8_t kPayloadTrigger = 1;
inline constexpr std::uint8_t kPayloadCanFrame = 3;
inline constexpr std::uint8_t kPayloadCanError = 4;
inline constexpr std::uint8_t kPayloadLinFrame = 5;
inline constexpr std::uint8_t kPayloadSample = 6;
inline constexpr std::uint8_t kPayloadNoBlock = 255;  // no block has the UID

// The block of a record UID by direct index (none when no block has it).
inline const blocks::ConfigBlock* record_block(const blocks::ZvdConfig& config,
                                               std::uint16_t uid) {
  const std::uint32_t at = config.uid_index(uid);
  return at == 0 ? nullptr : &config.blocks()[at - 1];
}

// The payload code of a block kind (0 for kinds that carry no records).
std::uint8_t payload_code_of_kind(std::uint16_t block_kind);
// The payload code of a record UID through the configuration's UID index.
std::uint8_t uid_record_kind(const blocks::ZvdConfig& config, std::uint16_t uid);

// ---------------------------------------------------------------------------
// Record kinds: what a parsed record is. The one numbering every reader of
// parsed records (trace rows, live decoding) uses; the alternatives of
// RecordHead stand in this order.

enum class RecordKind : std::uint8_t {
  Trigger = 0,
  CanFrame = 1,
  CanError = 2,
  LinFrame = 3,
  ChannelValue = 4,
};

// CAN frame flag bits.
inline constexpr std::uint8_t kCanExtended = 0x01;
inline constexpr std::uint8_t kCanRemote = 0x02;
inline constexpr std::uint8_t kCanFd = 0x04;
inline constexpr std::uint8_t kCanBitRateSwitch = 0x08;
inline constexpr std::uint8_t kCanTransmitted = 0x10;

struct TriggerHead {
  std::array<std::uint32_t, 8> words{};  // w0 is the time stamp
  friend bool operator==(const TriggerHead&, const TriggerHead&) = default;
};
struct CanFrameHead {
  std::uint32_t time = 0;
  std::uint32_t id = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const CanFrameHead&, const CanFrameHead&) = default;
};
struct CanErrorHead {
  std::uint32_t time = 0;
  std::array<std::uint8_t, 5> bytes{};
  friend bool operator==(const CanErrorHead&, const CanErrorHead&) = default;
};
struct LinFrameHead {
  std::uint32_t time = 0;
  std::array<std::uint8_t, 5> bytes{};
  friend bool operator==(const LinFrameHead&, const LinFrameHead&) = default;
};
struct SampleHead {
  std::uint32_t time = 0;
  friend bool operator==(const SampleHead&, const SampleHead&) = default;
};

// The decoded first part; the alternative index is the RecordKind.
using RecordHead = std::variant<TriggerHead, CanFrameHead, CanErrorHead, LinFrameHead, SampleHead>;

inline RecordKind record_kind(const RecordHead& head) {
  return static_cast<RecordKind>(head.index());
}
std::uint32_t record_time(const RecordHead& head);

// The first part of a record with the given payload code; missing bytes of
// a short first part read as 0. None for codes 0, 2 and 255.
std::optional<RecordHead> decode_record_head(std::uint8_t code,
                                             std::span<const std::uint8_t> first_part);
// The same into `out` (left as it was for the codes that give none).
bool decode_record_head_into(std::uint8_t code, std::span<const std::uint8_t> first_part, RecordHead& out);

// ---------------------------------------------------------------------------
// One record in place in a sector.

inline constexpr std::size_t kRecordHeaderSize = 4;

struct RecordView {
  std::uint16_t uid = 0;
  std::uint8_t n1 = 0;  // first-part length
  std::uint8_t n2 = 0;  // second-part length
  std::span<const std::uint8_t> first;  // the first part (time stamp and header fields)
  std::span<const std::uint8_t> data;   // the second part

  std::uint32_t header() const {
    return uid | (std::uint32_t{n1} << 16) | (std::uint32_t{n2} << 24);
  }
  std::size_t size() const { return kRecordHeaderSize + n1 + n2; }
};

// The record at `pos` when its header and both parts lie within
// bytes[0, end); none otherwise. Inline: every record of a log passes here.
inline std::optional<RecordView> record_at(std::span<const std::uint8_t> bytes, std::size_t pos,
                                           std::size_t end) {
  end = std::min(end, bytes.size());
  if (pos > end || end - pos < kRecordHeaderSize) return std::nullopt;
  const std::uint8_t* p = bytes.data() + pos;
  RecordView r;
  r.uid = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  r.n1 = p[2];
  r.n2 = p[3];
  if (end - pos - kRecordHeaderSize < std::size_t{r.n1} + r.n2) return std::nullopt;
  r.first = std::span<const std::uint8_t>(p + kRecordHeaderSize, r.n1);
  r.data = std::span<const std::uint8_t>(p + kRecordHeaderSize + r.n1, r.n2);
  return r;
}

// Calls f(view) for every record of the sector that lies within its used
// length, in order; stops at the first that does not fit. A sector whose
// used length exceeds 510 holds no records. Returns the offset reached.
template <class F>
std::size_t walk_records(std::span<const std::uint8_t> sector, F&& f) {
  if (sector.size() < 2) return 0;
  const std::size_t used = reader::used_length(sector.data());
  if (used > reader::kMaxUsedLength) return 2;
  const std::size_t end = std::min(used + 2, sector.size());
  std::size_t pos = 2;
  while (auto rec = record_at(sector, pos, end)) {
    if (!f(*rec)) break;
    pos += rec->size();
  }
  return pos;
}

// ---------------------------------------------------------------------------
// Sector checks and repair. `sector` spans the bytes available in the
// buffer (at least the sector itself when it was read whole).

// The end offset of the sector's records, or the reason it is malformed.
std::expected<std::size_t, IoError> validate_sector(std::span<const std::uint8_t> sector);

struct RepairResult {
  enum class Status : std::uint8_t { Intact = 0, Emptied = 1, CutShort = 2, Recovered = 3 };
  Status status = Status::Intact;
  std::uint64_t recovered = 0;  // records found beyond the used length (Recovered)
  friend bool operator==(const RepairResult&, const RepairResult&) = default;
};

// Mends the used length in place so that the sector's records tile it. A
// whole sector (at least 512 bytes) always passes validate_sector after it.
RepairResult repair_sector(const blocks::ZvdConfig& config, std::span<std::uint8_t> sector);
// Whether a plausible record starts at `pos`: its header and parts fit the
// sector, its first part holds a time stamp and its UID has a block.
bool is_plausible_record(const blocks::ZvdConfig& config, std::span<const std::uint8_t> sector,
                         std::size_t pos);

// ---------------------------------------------------------------------------
// Record checks.

// A property read as an unsigned number (see blocks::integer_view); none
// when missing or not numeric.
std::optional<std::uint64_t> find_prop_u64(const blocks::PropertyList& props,
                                           std::string_view name);

// Plausibility of a record: a CAN frame's identifier, flags and length
// must make sense for its interface. Other records are always valid.
bool record_is_valid(const blocks::ZvdConfig& config, const RecordView& record);
// The same for a record already known to be a CAN frame record.
bool can_record_is_valid(const blocks::ZvdConfig& config, const RecordView& record);

// The checks of a CAN frame's identifier, flags and data length; a valid
// CAN FD frame is plausible only when its interface allows FD (`fd_allowed`).
inline bool can_frame_fits(std::uint32_t id, std::uint8_t flags, std::uint8_t n2, bool fd_allowed) {
  const bool extended = (flags & kCanExtended) != 0;
  if (id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
  const bool fd = (flags & kCanFd) != 0;
  if ((flags & kCanBitRateSwitch) != 0 && !fd) return false;
  if (!fd) return n2 <= 8;
  if (n2 > 8 && n2 != 12 && n2 != 16 && n2 != 20 && n2 != 24 && n2 != 32 && n2 != 48 &&
      n2 != 64) {
    return false;
  }
  return fd_allowed;
}
// Whether the interface of the CAN message block of `uid` allows CAN FD
// frames (true when the block or its interface is not there to say).
bool can_fd_allowed(const blocks::ZvdConfig& config, std::uint16_t uid);

enum class RecordCheck : std::uint8_t { OutsideWindow = 0, ImuOutOfRange = 1, Good = 2 };
RecordCheck check_record(const blocks::ZvdConfig& config, const TimeWindow& window,
                         const RecordView& record);

struct BusNumber {
  bool resolved = false;
  std::uint64_t number = 0;
  friend bool operator==(const BusNumber&, const BusNumber&) = default;
};
// The physical bus of a UID, following interface references (at most 64).
BusNumber block_bus_number(const blocks::ZvdConfig& config, std::uint16_t uid);

// ---------------------------------------------------------------------------
// Parsed records.

// Record bytes: kept inline up to the size of a CAN FD frame. The length
// comes first and the inline bytes right after it, so that a parsed
// record's head, length and first data bytes share one cache line.
class RecordBytes {
 public:
  static constexpr std::size_t kInline = 64;
  // User-provided so that a new record is not zero-filled as a whole.
  RecordBytes() {}
  explicit RecordBytes(std::span<const std::uint8_t> bytes) { assign(bytes); }
  // Copies move only the bytes in use.
  RecordBytes(const RecordBytes& other) { assign(other.span()); }
  RecordBytes(RecordBytes&& other) noexcept { take(std::move(other)); }
  RecordBytes& operator=(const RecordBytes& other) {
    if (this != &other) assign(other.span());
    return *this;
  }
  RecordBytes& operator=(RecordBytes&& other) noexcept {
    if (this != &other) take(std::move(other));
    return *this;
  }
  void assign(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= kInline) {
      size_ = static_cast<std::uint32_t>(bytes.size());
      copy_inline(bytes.data(), size_);
    } else {
      std::uint8_t* to = room(bytes.size());
      std::memcpy(to, bytes.data(), bytes.size());
    }
  }
  // n bytes, all 0.
  void assign_zeros(std::size_t n);

  const std::uint8_t* data() const { return size_ <= kInline ? inline_.data() : heap_.get(); }
  std::uint8_t* data() { return size_ <= kInline ? inline_.data() : heap_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t operator[](std::size_t i) const { return data()[i]; }
  std::span<const std::uint8_t> span() const { return {data(), size_}; }
  friend bool operator==(const RecordBytes& a, const RecordBytes& b) {
    return std::ranges::equal(a.span(), b.span());
  }

 private:
  // Room for n > kInline bytes on the heap (the block is kept for reuse);
  // sets the size.
  std::uint8_t* room(std::size_t n) {
    if (n > capacity_) {
      heap_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
      capacity_ = static_cast<std::uint32_t>(n);
    }
    size_ = static_cast<std::uint32_t>(n);
    return heap_.get();
  }
  void take(RecordBytes&& other) noexcept {
    size_ = other.size_;
    if (size_ <= kInline) {
      std::copy_n(other.inline_.data(), size_, inline_.data());
    } else {
      heap_ = std::move(other.heap_);
      capacity_ = other.capacity_;
      other.capacity_ = 0;
    }
    other.size_ = 0;
  }

  // n <= kInline bytes into the inline store in a few fixed-size moves,
  // overlapping where n is not a multiple of their size: a copy of variable
  // length inlined here would become a string instruction, slow to start
  // for the few bytes of a CAN frame.
  void copy_inline(const std::uint8_t* from, std::size_t n) {
    std::uint8_t* to = inline_.data();
    if (n >= 16) {
      for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;  // of the heap block
  // Left uninitialised: only the first size_ bytes are ever read.
  std::array<std::uint8_t, kInline> inline_;
  std::unique_ptr<std::uint8_t[]> heap_;
};

// Assembled kinds of a parsed record.
inline constexpr std::uint8_t kAssembledNone = 0;
inline constexpr std::uint8_t kAssembledJ1939 = 1;
inline constexpr std::uint8_t kAssembledDiagnostic = 2;
inline constexpr std::uint8_t kAssembledReadData = 3;    // answer to service 0x22
inline constexpr std::uint8_t kAssembledReadMemory = 4;  // answer to service 0x23

// Two cache lines, the first holding what nearly every reader of a record
// looks at: its head, header and bus, its data length and the first eight
// data bytes (all of a classic CAN frame's). A record is made by one thread
// and read by others, and every further line each of them touches is a
// transfer between cores.
struct alignas(64) ParsedRecord {
  // User-provided: the collectors make one per record, and zero-filling the
  // whole record first costs more than filling its fields.
  ParsedRecord() {}

  RecordHead head;
  std::uint32_t header = 0;  // UID bits 0..15, N1 bits 16..23, N2 bits 24..31
  bool assembled = false;
  bool diagnostic = false;
  std::uint8_t assembled_kind = kAssembledNone;
  std::uint8_t bus = 0;
  RecordBytes data;  // the second part (or the assembled message)

  std::uint16_t uid() const { return static_cast<std::uint16_t>(header & 0xFFFF); }
  std::uint8_t first_length() const { return static_cast<std::uint8_t>(header >> 16); }
  std::uint8_t data_length() const { return static_cast<std::uint8_t>(header >> 24); }
  RecordKind kind() const { return record_kind(head); }
  std::uint32_t time() const { return record_time(head); }
};
static_assert(sizeof(ParsedRecord) == 128, "a parsed record is two cache lines");

// Plausibility of a parsed record (its CAN identifier and flags from the
// head, its data length from the header).
bool record_is_valid(const blocks::ZvdConfig& config, const ParsedRecord& record);

// Inserts `record` before position `index` (at the end when past it).
void insert_record(std::vector<ParsedRecord>& list, std::size_t index, ParsedRecord record);

// ---------------------------------------------------------------------------
// Collector state, carried from sector to sector by one record iteration.

struct J1939Transfer {
  std::uint16_t size = 0;     // announced message size
  std::uint8_t packets = 0;   // announced packet count
  std::uint32_t pgn = 0;      // announced parameter group number
  std::vector<ParsedRecord> frames;  // the announcement, then its packets
};
// Keyed by (source address, bus); raw mode keys every bus as 0.
using J1939Map = std::map<std::pair<std::uint8_t, std::uint8_t>, J1939Transfer>;

struct DiagEntry {
  std::vector<ParsedRecord> request_frames;
  std::optional<ParsedRecord> pending_request;
  std::uint32_t request_id = 0;
  std::uint32_t request_length = 0;
  std::uint32_t request_frame_count = 0;
  std::uint8_t request_type_bytes = 0;
  std::vector<ParsedRecord> answer_frames;
  std::uint32_t answer_id = 0;
  std::uint32_t answer_length = 0;
  std::uint32_t answer_frame_count = 0;
  std::uint8_t service = 0;
};
// Keyed by bus number (raw mode: the one key 0).
using DiagMap = std::map<std::uint8_t, DiagEntry>;

void reset_collector(DiagEntry& entry);

// What the collectors look up for every record of a block's UID, worked
// out once per block instead of once per record.
struct BlockProfile {
  std::uint16_t kind = 0;
  std::uint8_t code = kPayloadNone;  // payload code of the kind
  std::uint8_t bus = 0;
  bool bus_unknown = true;  // the block's bus does not resolve
  bool fd_allowed = true;   // CAN FD frames are plausible (see can_fd_allowed)
  bool imu_bounds = false;  // an accelerometer or gyro with a usable range
  double imu_low = 0.0;     // values below this are out of range
  double imu_high = 0.0;    // values above this are out of range
};

// The profiles of one reader's blocks, in the order of config.blocks();
// made again when asked for another reader's.
class BlockProfiles {
 public:
  // Makes the profiles unless they are those of `reader` already.
  void prepare(const ZvdReader& reader) {
    if (reader_ != &reader || blocks_ != reader.config.blocks().data() ||
        count_ != reader.config.blocks().size() || buses_ != reader.block_bus.data() ||
        bus_count_ != reader.block_bus.size()) {
      make(reader);
    }
  }
  // The profile of a UID's block (after prepare), none without a block.
  const BlockProfile* find(const blocks::ZvdConfig& config, std::uint16_t uid) const {
    return at(config.uid_index(uid));
  }
  // The same by the UID index's 1-based block position (0: none).
  const BlockProfile* at(std::uint32_t position) const {
    return position == 0 ? nullptr : &list_[position - 1];
  }

 private:
  void make(const ZvdReader& reader);

  const ZvdReader* reader_ = nullptr;
  const void* blocks_ = nullptr;
  std::size_t count_ = 0;
  const void* buses_ = nullptr;
  std::size_t bus_count_ = 0;
  std::vector<BlockProfile> list_;
};

// record_is_valid through the profile of the record's block (null when
// its UID has none).
inline bool record_is_valid(const BlockProfile* block, const RecordView& record) {
  if (block == nullptr || block->code != kPayloadCanFrame) return true;
  if (record.first.size() < 9) return false;
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < 4; ++i) id |= std::uint32_t{record.first[4 + i]} << (8 * i);
  return can_frame_fits(id, record.first[8], record.n2, block->fd_allowed);
}

struct CollectorState {
  J1939Map j1939;
  DiagMap diag;
  BlockProfiles profiles;
};

// The J1939 message of a complete transfer; none when a packet is short in
// raw mode.
std::optional<ParsedRecord> assemble_j1939(const J1939Transfer& transfer, bool raw);

// The sector's records as parsed records, with reassembled messages
// inserted after the record that completed them; none when the sector is to
// be skipped. The counters of records dropped (invalid CAN, outside the
// window, IMU out of range) are added to `stats`. `window` may be null.
std::optional<std::vector<ParsedRecord>> collect_sector(const ZvdReader& reader,
                                                        std::span<const std::uint8_t> sector,
                                                        CollectorState& state, bool raw,
                                                        ReadStats& stats,
                                                        const TimeWindow* window);
// The same into a list the caller reuses (what it held is replaced); false
// when the sector is to be skipped (the list is then empty).
bool collect_sector_into(const ZvdReader& reader, std::span<const std::uint8_t> sector,
                         CollectorState& state, bool raw, ReadStats& stats,
                         const TimeWindow* window, std::vector<ParsedRecord>& out);
// A strict reading's sector: repair_sector, then collect_sector_into, in
// one walk of a whole sector that needs no repair (what repair did goes
// to `repaired`).
bool collect_repaired_sector_into(const ZvdReader& reader, std::span<std::uint8_t> sector,
                                  CollectorState& state, ReadStats& stats, const TimeWindow* window,
                                  std::vector<ParsedRecord>& out, RepairResult& repaired);

// The same in two parts, so that sectors can be collected on several
// threads: first a sector's own records (what is kept of them goes to
// `out`, what repair did to `repaired`, strict readings repair `sector` in
// place), which needs nothing of the sectors before it; then, sector after
// sector in log order, the J1939 and diagnostic walk, whose transfers go on
// from one sector into the next. finish_sector_records gives what
// collect_sector_into / collect_repaired_sector_into give.
struct SectorCollect {
  bool ok = true;          // false: the sector is to be skipped
  bool walk = false;       // the walk may still take or insert records
  bool candidate = false;  // a record the walk may take
};
SectorCollect collect_sector_records(const ZvdReader& reader, std::span<std::uint8_t> sector,
                                     BlockProfiles& profiles, bool raw, ReadStats& stats,
                                     const TimeWindow* window, std::vector<ParsedRecord>& out,
                                     RepairResult& repaired);
bool finish_sector_records(const ZvdReader& reader, CollectorState& state, bool raw,
                           SectorCollect collected, std::vector<ParsedRecord>& out);

}  // namespace zvd::collectors
