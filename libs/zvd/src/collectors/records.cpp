// Record format, sector checks and repair, record plausibility.

#include <bit>
#include <cmath>
#include <cstring>

#include "zvd/collectors.hpp"

namespace zvd::collectors {

namespace {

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

IoError invalid(const char* text) { return IoError{reader::IoKind::InvalidData, text}; }
IoError early_end(const char* text) { return IoError{reader::IoKind::UnexpectedEnd, text}; }

}  // namespace

std::uint8_t payload_code_of_kind(std::uint16_t kind) {
  if (kind < 3 || kind > 47) return kPayloadNone;
  return kCodes[kind - 3u];
}

std::uint8_t uid_record_kind(const blocks::ZvdConfig& config, std::uint16_t uid) {
  const blocks::ConfigBlock* block = record_block(config, uid);
  if (block == nullptr) return kPayloadNoBlock;
  return payload_code_of_kind(block->kind);
}

std::uint32_t record_time(const RecordHead& head) {
  return std::visit(
      [](const auto& h) -> std::uint32_t {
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

std::optional<RecordView> record_at(std::span<const std::uint8_t> bytes, std::size_t pos,
                                    std::size_t end) {
  end = std::min(end, bytes.size());
  if (pos > end || end - pos < kRecordHeaderSize) return std::nullopt;
  const std::uint8_t* p = bytes.data() + pos;
  RecordView r;
  r.uid = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  r.n1 = p[2];
  r.n2 = p[3];
  if (end - pos - kRecordHeaderSize < std::size_t{r.n1} + r.n2) return std::nullopt;
  r.first = bytes.subspan(pos + kRecordHeaderSize, r.n1);
  r.data = bytes.subspan(pos + kRecordHeaderSize + r.n1, r.n2);
  return r;
}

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
    const std::size_t size = kRecordHeaderSize + sector[pos + 2] + sector[pos + 3];
    if (size > left) return std::unexpected(invalid("record extends beyond sector used length"));
    pos += size;
  }
  return pos;
}

bool is_plausible_record(const blocks::ZvdConfig& config, std::span<const std::uint8_t> sector,
                         std::size_t pos) {
  const std::size_t limit = std::min(sector.size(), reader::kSectorSize);
  if (pos > limit || limit - pos < kRecordHeaderSize) return false;
  const std::uint8_t n1 = sector[pos + 2];
  const std::uint8_t n2 = sector[pos + 3];
  if (n1 < 4) return false;
  if (limit - pos - kRecordHeaderSize < std::size_t{n1} + n2) return false;
  const auto uid = static_cast<std::uint16_t>(sector[pos] | (sector[pos + 1] << 8));
  return config.uid_index(uid) != 0;
}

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
  while (end - pos >= kRecordHeaderSize &&
         pos + kRecordHeaderSize + sector[pos + 2] + sector[pos + 3] <= end) {
    pos += kRecordHeaderSize + sector[pos + 2] + sector[pos + 3];
  }
  if (pos == used + 2) return {};
  auto record_size = [&sector](std::size_t at) {
    return kRecordHeaderSize + sector[at + 2] + sector[at + 3];
  };
  if (is_plausible_record(config, sector, pos) &&
      is_plausible_record(config, sector, pos + record_size(pos))) {
    std::uint64_t count = 0;
    while (is_plausible_record(config, sector, pos)) {
      pos += record_size(pos);
      ++count;
    }
    set_used(pos - 2);
    return {RepairResult::Status::Recovered, count};
  }
  set_used(pos - 2);
  return {RepairResult::Status::CutShort, 0};
}

std::optional<std::uint64_t> find_prop_u64(const blocks::PropertyList& props,
                                           std::string_view name) {
  const blocks::PropValue* v = blocks::get_value(props, name);
  if (v == nullptr || !blocks::is_numeric(*v)) return std::nullopt;
  return blocks::integer_view(*v);
}

namespace {

// The shared core of both record_is_valid forms.
bool can_frame_is_valid(const blocks::ZvdConfig& config, std::uint16_t uid, std::uint32_t id,
                        std::uint8_t flags, std::uint8_t n2) {
  const bool extended = (flags & kCanExtended) != 0;
  if (id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
  const bool fd = (flags & kCanFd) != 0;
  if ((flags & kCanBitRateSwitch) != 0 && !fd) return false;
  if (!fd) return n2 <= 8;
  if (n2 > 8 && n2 != 12 && n2 != 16 && n2 != 20 && n2 != 24 && n2 != 32 && n2 != 48 &&
      n2 != 64) {
    return false;
  }
  const blocks::ConfigBlock* block = record_block(config, uid);
  if (block == nullptr) return true;
  const auto iface_uid =
      static_cast<std::uint16_t>(find_prop_u64(block->props, "InterfaceUID").value_or(0) & 0xFFFF);
  const blocks::ConfigBlock* iface = record_block(config, iface_uid);
  if (iface == nullptr || iface->kind != kinds::kCanInterface) return true;
  const auto type = find_prop_u64(iface->props, "Type");
  return !(type && *type == 0);
}

}  // namespace

bool record_is_valid(const blocks::ZvdConfig& config, const RecordView& record) {
  if (uid_record_kind(config, record.uid) != kPayloadCanFrame) return true;
  return can_record_is_valid(config, record);
}

bool can_record_is_valid(const blocks::ZvdConfig& config, const RecordView& record) {
  if (record.first.size() < 9) return false;
  return can_frame_is_valid(config, record.uid, u32_at(record.first, 4), record.first[8],
                            record.n2);
}

bool record_is_valid(const blocks::ZvdConfig& config, const ParsedRecord& record) {
  if (uid_record_kind(config, record.uid()) != kPayloadCanFrame) return true;
  const auto* can = std::get_if<CanFrameHead>(&record.head);
  if (can == nullptr || record.first_length() < 9) return false;
  return can_frame_is_valid(config, record.uid(), can->id, can->flags, record.data_length());
}

RecordCheck check_record(const blocks::ZvdConfig& config, const TimeWindow& window,
                         const RecordView& record) {
  const blocks::ConfigBlock* block = record_block(config, record.uid);
  if (block == nullptr) return RecordCheck::Good;
  const bool counts = block->kind != kinds::kTrigger || (record.n1 == 4 && record.n2 == 1);
  if (counts && record.first.size() >= 4 && !window.is_none() &&
      record_is_valid(config, record)) {
    const auto t = static_cast<std::int32_t>(u32_at(record.first, 0) -
                                             static_cast<std::uint32_t>(window.base));
    if (t < window.min || t > window.max) return RecordCheck::OutsideWindow;
  }
  if ((block->kind == kinds::kAccelerometer || block->kind == kinds::kGyro) &&
      record.data.size() >= 4) {
    const auto lo = blocks::get_f64(block->props, "RangeLow");
    const auto hi = blocks::get_f64(block->props, "RangeHi");
    if (lo && hi && std::isfinite(*lo) && std::isfinite(*hi) && *hi > *lo) {
      const double margin = (*hi - *lo) * 0.5;
      float v;
      std::memcpy(&v, record.data.data(), 4);
      if (v < *lo - margin || v > *hi + margin) return RecordCheck::ImuOutOfRange;
    }
  }
  return RecordCheck::Good;
}

BusNumber block_bus_number(const blocks::ZvdConfig& config, std::uint16_t uid) {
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

void RecordBytes::assign(std::span<const std::uint8_t> bytes) {
  size_ = bytes.size();
  if (size_ <= kInline) {
    if (size_ > 0) std::memcpy(inline_.data(), bytes.data(), size_);
    heap_.clear();
  } else {
    heap_.assign(bytes.begin(), bytes.end());
  }
}

void RecordBytes::assign_zeros(std::size_t n) {
  size_ = n;
  if (n <= kInline) {
    std::memset(inline_.data(), 0, n);
    heap_.clear();
  } else {
    heap_.assign(n, 0);
  }
}

void insert_record(std::vector<ParsedRecord>& list, std::size_t index, ParsedRecord record) {
  if (index > list.size()) index = list.size();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
}

}  // namespace zvd::collectors
