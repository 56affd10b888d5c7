// Record format, sector checks and repair, record plausibility.

#include <bit>
#include <cmath>
#include <cstring>

#include "zvd/collectors.hpp"

namespace zvd::collectors {

namespace {

// Bytes past the end of the span count as zero, so a short first part still decodes. With the
// three bytes 01 02 03 at offset 0 the result is 0x00030201.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t off) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (off + i < b.size()) v |= std::uint32_t{b[off + i]} << (8 * i);
  }
  return v;
}

// Four bytes known to be there, little-endian.
std::uint32_t u32_le(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

std::uint8_t u8_at(std::span<const std::uint8_t> b, std::size_t off) {
  return off < b.size() ? b[off] : 0;
}

// Payload codes of kinds 3..47.
constexpr std::array<std::uint8_t, 45> kCodes = [] {
  std::array<std::uint8_t, 45> t{};
  auto set = [&t](int kind, std::uint8_t code) { t[static_cast<std::size_t>(kind - 3)] = code; };
  set(3, 3);
  set(4, 6);
  set(10, 6);
  set(14, 3);
  set(15, 4);
  set(18, 1);
  set(21, 6);
  set(24, 6);
  set(25, 6);
  set(27, 6);
  set(28, 6);
  set(33, 5);
  set(39, 6);
  set(43, 6);
  set(46, 6);
  set(47, 6);
  return t;
}();

// For bytes that are present but contradict the format; early_end is for a buffer that stops
// before the format says it may.
IoError invalid(const char* text) { return IoError{reader::IoKind::InvalidData, text}; }
IoError early_end(const char* text) { return IoError{reader::IoKind::UnexpectedEnd, text}; }

}  // namespace

std::uint8_t payload_code_of_kind(std::uint16_t kind) {
  // This range check must come before the lookup, since kind - 3 is a valid index only for kinds 3
  // to 47.
  if (kind < 3 || kind > 47) return kPayloadNone;
  return kCodes[kind - 3u];
}

// Despite its name this gives the payload code, not the block's kind. A uid without a block gets
// its own code, so callers can tell it from a block whose kind carries no payload.
std::uint8_t uid_record_kind(const blocks::ZvdConfig& config, std::uint16_t uid) {
  const blocks::ConfigBlock* block = record_block(config, uid);
  if (block == nullptr) return kPayloadNoBlock;
  return payload_code_of_kind(block->kind);
}

std::uint32_t record_time(const RecordHead& head) {
  return std::visit(
      [](const auto& h) -> std::uint32_t {
        // A trigger head has no time member; its time is the first of its eight words.
        if constexpr (std::is_same_v<std::decay_t<decltype(h)>, TriggerHead>) {
          return h.words[0];
        } else {
          return h.time;
        }
      },
      head);
}

std::optional<RecordHead> decode_record_head(std::uint8_t code,
                                             std::span<const std::uint8_t> first) {
  RecordHead head;
  if (!decode_record_head_into(code, first, head)) return std::nullopt;
  return head;
}

// Returns false and leaves out untouched when the code has no head layout. A first part that is
// too short is no failure: its absent bytes read as zero, so callers that care must check the
// length themselves.
bool decode_record_head_into(std::uint8_t code, std::span<const std::uint8_t> first, RecordHead& out) {
  switch (code) {
    case kPayloadTrigger: {
      TriggerHead h;
      for (std::size_t i = 0; i < 8; ++i) h.words[i] = u32_at(first, 4 * i);
      out = h;
      return true;
    }
    case kPayloadCanFrame:
      // Nearly every record of a log: read whole words when the first part
      // holds them.
      if (first.size() >= 9) {
        out.emplace<CanFrameHead>(CanFrameHead{u32_le(first.data()), u32_le(first.data() + 4), first[8]});
      } else {
        out.emplace<CanFrameHead>(CanFrameHead{u32_at(first, 0), u32_at(first, 4), u8_at(first, 8)});
      }
      return true;
    case kPayloadCanError:
    case kPayloadLinFrame: {
      // Both kinds share one layout, a time word followed by the five bytes at offsets 4 to 8, and
      // differ only in the head type they are stored as.
      std::array<std::uint8_t, 5> bytes{};
      for (std::size_t i = 0; i < 5; ++i) bytes[i] = u8_at(first, 4 + i);
      if (code == kPayloadCanError) {
        out = CanErrorHead{u32_at(first, 0), bytes};
      } else {
        out = LinFrameHead{u32_at(first, 0), bytes};
      }
      return true;
    }
    case kPayloadSample:
      out = SampleHead{u32_at(first, 0)};
      return true;
    default:
      return false;
  }
}

// Walks the records from just after the two length bytes and returns the offset where the last one
// ends, which is used + 2. An empty sector, with a used length of 0, is valid and returns 2.
// Nothing is changed, and uids are not looked up.
std::expected<std::size_t, IoError> validate_sector(std::span<const std::uint8_t> sector) {
  if (sector.size() < 2) return std::unexpected(early_end("missing sector length"));
  const std::size_t used = reader::used_length(sector.data());
  if (used > reader::kMaxUsedLength) {
    return std::unexpected(invalid("sector used length exceeds 510 bytes"));
  }
  if (sector.size() < used + 2) return std::unexpected(early_end("truncated sector contents"));
  const std::size_t end = used + 2;
  std::size_t pos = 2;
  while (pos < end) {
    const std::size_t left = end - pos;
    if (left < kRecordHeaderSize) return std::unexpected(invalid("incomplete record header"));
    // Bytes 2 and 3 of the record header are the lengths of its two parts, so a record's size is
    // known from its header alone. The check of left above has to come first, or these reads could
    // pass the end.
    const std::size_t size = kRecordHeaderSize + sector[pos + 2] + sector[pos + 3];
    // As no record may cross the end, the loop can only finish with pos exactly equal to end.
    if (size > left) return std::unexpected(invalid("record extends beyond sector used length"));
    pos += size;
  }
  return pos;
}

// Judges whether a record could start at pos, without regard to the sector's used length. The
// whole record must fit, and its uid must be one the configuration knows.
bool is_plausible_record(const blocks::ZvdConfig& config, std::span<const std::uint8_t> sector,
                         std::size_t pos) {
  const std::size_t limit = std::min(sector.size(), reader::kSectorSize);
  // Testing pos > limit first keeps the unsigned subtraction from wrapping. It also lets callers
  // pass a pos beyond the sector and simply get false.
  if (pos > limit || limit - pos < kRecordHeaderSize) return false;
  const std::uint8_t n1 = sector[pos + 2];
  const std::uint8_t n2 = sector[pos + 3];
  // The first part begins with a four-byte time, so a shorter one can't be a real record.
  if (n1 < 4) return false;
  if (limit - pos - kRecordHeaderSize < std::size_t{n1} + n2) return false;
  const auto uid = static_cast<std::uint16_t>(sector[pos] | (sector[pos + 1] << 8));
  return config.uid_index(uid) != 0;
}

// Rewrites at most the two length bytes and never touches record contents. A sector whose records
// end exactly at the used length is left as it is and gives a default result.
RepairResult repair_sector(const blocks::ZvdConfig& config, std::span<std::uint8_t> sector) {
  if (sector.size() < 2) return {};
  auto set_used = [&sector](std::size_t u) {
    sector[0] = static_cast<std::uint8_t>(u & 0xFF);
    sector[1] = static_cast<std::uint8_t>(u >> 8);
  };
  const std::size_t used = reader::used_length(sector.data());
  if (used > reader::kMaxUsedLength) {
    set_used(0);
    return {RepairResult::Status::Emptied, 0};
  }
  // The used length is at most 510, so the walk stays inside the sector; a
  // buffer holding less than a whole sector is walked only as far as it goes.
  const std::size_t end = std::min(used + 2, sector.size());
  std::size_t pos = 2;
  // Stops at the first record that doesn't fit, leaving pos at the end of the last whole one. The
  // header test comes first because the size is read from the header.
  while (end - pos >= kRecordHeaderSize &&
         pos + kRecordHeaderSize + sector[pos + 2] + sector[pos + 3] <= end) {
    pos += kRecordHeaderSize + sector[pos + 2] + sector[pos + 3];
  }
  if (pos == used + 2) return {};
  auto record_size = [&sector](std::size_t at) {
    return kRecordHeaderSize + sector[at + 2] + sector[at + 3];
  };
  // Two plausible records in a row are needed before the used length is distrusted and extended,
  // as one could be chance. The && order matters: record_size(pos) may be read only once pos has
  // passed.
  if (is_plausible_record(config, sector, pos) &&
      is_plausible_record(config, sector, pos + record_size(pos))) {
    std::uint64_t count = 0;
    // Example: used is 30, so the end is 32, and the record at 22 takes 14 bytes. If it and a
    // 12-byte record at 36 are plausible and nothing after them is, pos ends at 48, used becomes
    // 46 and count is 2.
    while (is_plausible_record(config, sector, pos)) {
      pos += record_size(pos);
      ++count;
    }
    set_used(pos - 2);
    return {RepairResult::Status::Recovered, count};
  }
  // Keeps the whole records found by the first walk and drops the tail from pos on.
  set_used(pos - 2);
  return {RepairResult::Status::CutShort, 0};
}

// A property that is absent and one that isn't numeric both give nullopt, so callers can't tell
// the two apart.
std::optional<std::uint64_t> find_prop_u64(const blocks::PropertyList& props,
                                           std::string_view name) {
  const blocks::PropValue* v = blocks::get_value(props, name);
  if (v == nullptr || !blocks::is_numeric(*v)) return std::nullopt;
  return blocks::integer_view(*v);
}

namespace {

// The shared core of both record_is_valid forms: the interface is looked
// up only for a CAN FD frame that is otherwise valid.
bool can_frame_is_valid(const blocks::ZvdConfig& config, std::uint16_t uid, std::uint32_t id,
                        std::uint8_t flags, std::uint8_t n2) {
  if (!can_frame_fits(id, flags, n2, true)) return false;
  return (flags & kCanFd) == 0 || can_fd_allowed(config, uid);
}

}  // namespace

// Permissive by default: a missing block, a missing or different interface block, or an absent
// Type all allow CAN FD. Only a CAN interface whose Type is numerically 0 forbids it.
bool can_fd_allowed(const blocks::ZvdConfig& config, std::uint16_t uid) {
  const blocks::ConfigBlock* block = record_block(config, uid);
  if (block == nullptr) return true;
  const auto iface_uid =
      static_cast<std::uint16_t>(find_prop_u64(block->props, "InterfaceUID").value_or(0) & 0xFFFF);
  const blocks::ConfigBlock* iface = record_block(config, iface_uid);
  if (iface == nullptr || iface->kind != kinds::kCanInterface) return true;
  const auto type = find_prop_u64(iface->props, "Type");
  return !(type && *type == 0);
}

namespace {

// The bounds outside which an IMU sample is out of range, when the block
// gives a usable range.
std::optional<std::pair<double, double>> imu_bounds(const blocks::ConfigBlock& block) {
  if (block.kind != kinds::kAccelerometer && block.kind != kinds::kGyro) return std::nullopt;
  const auto lo = blocks::get_f64(block.props, "RangeLow");
  const auto hi = blocks::get_f64(block.props, "RangeHi");
  // Infinite, NaN, empty and reversed ranges are all refused, so the margin below is positive.
  if (!(lo && hi && std::isfinite(*lo) && std::isfinite(*hi) && *hi > *lo)) return std::nullopt;
  // Half the range's width is tolerated on either side: a range of -8 to 8 has a margin of 8 and
  // gives bounds of -16 to 16.
  const double margin = (*hi - *lo) * 0.5;
  return std::pair{*lo - margin, *hi + margin};
}

}  // namespace

// Works out once per block what would otherwise need property lookups for each record. Entry i of
// list_ belongs to block i of the configuration, and every call rebuilds the list from scratch.
void BlockProfiles::make(const ZvdReader& reader) {
  const blocks::ZvdConfig& config = reader.config;
  const auto& blocks = config.blocks();
  list_.assign(blocks.size(), BlockProfile{});
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const blocks::ConfigBlock& block = blocks[i];
    BlockProfile& p = list_[i];
    p.kind = block.kind;
    p.code = payload_code_of_kind(block.kind);
    // block_bus may be shorter than the block list; blocks beyond it keep the default bus fields.
    if (i < reader.block_bus.size()) {
      p.bus = reader.block_bus[i].bus;
      p.bus_unknown = reader.block_bus[i].unknown;
    }
    if (p.code == kPayloadCanFrame) p.fd_allowed = can_fd_allowed(config, block.uid);
    if (const auto bounds = imu_bounds(block)) {
      p.imu_bounds = true;
      p.imu_low = bounds->first;
      p.imu_high = bounds->second;
    }
  }
  // These are plain addresses and counts of what the list was made from. They don't keep the
  // reader or its blocks alive.
  reader_ = &reader;
  blocks_ = blocks.data();
  count_ = blocks.size();
  buses_ = reader.block_bus.data();
  bus_count_ = reader.block_bus.size();
}

bool record_is_valid(const blocks::ZvdConfig& config, const RecordView& record) {
  if (uid_record_kind(config, record.uid) != kPayloadCanFrame) return true;
  return can_record_is_valid(config, record);
}

// Skips the uid lookup, so the caller must already know that the record is a CAN frame. Nine bytes
// are required because the flags are at offset 8.
bool can_record_is_valid(const blocks::ZvdConfig& config, const RecordView& record) {
  if (record.first.size() < 9) return false;
  return can_frame_is_valid(config, record.uid, u32_at(record.first, 4), record.first[8],
                            record.n2);
}

bool record_is_valid(const blocks::ZvdConfig& config, const ParsedRecord& record) {
  if (uid_record_kind(config, record.uid()) != kPayloadCanFrame) return true;
  const auto* can = std::get_if<CanFrameHead>(&record.head);
  // The decoded head alone doesn't show a short first part, because decoding fills absent bytes
  // with zero; hence the separate length check.
  if (can == nullptr || record.first_length() < 9) return false;
  return can_frame_is_valid(config, record.uid(), can->id, can->flags, record.data_length());
}

// The time window is tested before the IMU range, so a record failing both is reported as
// OutsideWindow. A record whose uid has no block is Good.
RecordCheck check_record(const blocks::ZvdConfig& config, const TimeWindow& window,
                         const RecordView& record) {
  const blocks::ConfigBlock* block = record_block(config, record.uid);
  if (block == nullptr) return RecordCheck::Good;
  // A trigger's time is held against the window only when its parts are 4 and 1 bytes long; other
  // kinds have no such condition.
  const bool counts = block->kind != kinds::kTrigger || (record.n1 == 4 && record.n2 == 1);
  // An invalid CAN frame skips the window test rather than failing it, so its time can't mark it
  // as outside.
  if (counts && record.first.size() >= 4 && !window.is_none() &&
      record_is_valid(config, record)) {
    // Subtracting unsigned and then reading the result as signed keeps times right across the
    // 32-bit wrap: base 0xFFFFFFF0 and time 0x10 give 32, and the reverse gives -32.
    const auto t = static_cast<std::int32_t>(u32_at(record.first, 0) -
                                             static_cast<std::uint32_t>(window.base));
    if (t < window.min || t > window.max) return RecordCheck::OutsideWindow;
  }
  if (record.data.size() >= 4) {
    if (const auto bounds = imu_bounds(*block)) {
      float v;
      std::memcpy(&v, record.data.data(), 4);
      if (v < bounds->first || v > bounds->second) return RecordCheck::ImuOutOfRange;
    }
  }
  return RecordCheck::Good;
}

// Follows the uid from a message or error block to its interface and takes the bus number there. A
// missing block gives the default result, while {true, 0} means that the block was found but names
// no number.
BusNumber block_bus_number(const blocks::ZvdConfig& config, std::uint16_t uid) {
  // The configuration could hold blocks that refer to each other in a ring, so the walk gives up
  // after 65 lookups and returns the default result.
  for (int depth = 0; depth <= 64; ++depth) {
    const blocks::ConfigBlock* block = record_block(config, uid);
    if (block == nullptr) return {};
    switch (block->kind) {
      case kinds::kCanMessage:
      case kinds::kSdMessage:
        uid = static_cast<std::uint16_t>(find_prop_u64(block->props, "InterfaceUID").value_or(0));
        break;
      case kinds::kCanError:
      case kinds::kLinMessage:
        uid = static_cast<std::uint16_t>(find_prop_u64(block->props, "InterfaceID").value_or(0));
        break;
      case kinds::kCanInterface:
      case kinds::kLinInterface: {
        const blocks::PropValue* v = blocks::get_value(block->props, "PhysicalNumber");
        if (v == nullptr) return {true, 0};
        // Signed values widen by their bits, not their sign.
        if (const auto* i = v->get_if<std::int32_t>()) {
          return {true, static_cast<std::uint32_t>(*i)};
        }
        return {true, blocks::integer_view(*v)};
      }
      default:
        return {true, 0};
    }
  }
  return {};
}

// Up to kInline bytes are cleared in the object itself; larger sizes are cleared in the storage
// that room(n) hands back.
void RecordBytes::assign_zeros(std::size_t n) {
  if (n <= kInline) {
    size_ = static_cast<std::uint32_t>(n);
    std::memset(inline_.data(), 0, n);
  } else {
    std::memset(room(n), 0, n);
  }
}

void insert_record(std::vector<ParsedRecord>& list, std::size_t index, ParsedRecord record) {
  // An index past the end appends instead of failing; forming an iterator beyond end() would be
  // undefined.
  if (index > list.size()) index = list.size();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
}

}  // namespace zvd::collectors
