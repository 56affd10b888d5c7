#include "zvd/export.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <system_error>

#include "fenwyr_core/date.hpp"
#include "zvd/channels.hpp"
#include "zvd/export_extract.hpp"

namespace zvd::export_ {

using collectors::CanErrorHead;
using collectors::CanFrameHead;
using collectors::LinFrameHead;
using collectors::RecordKind;
using mdf4::io::builder::BusRecord;
using reader::BlockRead;

// ---------------------------------------------------------------------------

std::expected<ZvdRecordIter, IoError> open_records(const ZvdReader& reader, bool raw) {
  std::vector<reader::SectorJump> jumps =
      raw ? reader::build_jump_list(reader.main_chain) : reader.strict_jumps();
  auto source = reader.open_sectors(std::move(jumps), raw);
  if (!source) return std::unexpected(source.error());
  ZvdRecordIter it(reader, std::move(*source), raw);
  // Configuration blocks left out at opening belong in every pass's report.
  it.stats_.damaged_config_blocks = reader.damaged_config_blocks;
  it.stats_.used_config_blocks = reader.damaged_blocks.size() - reader.damaged_config_blocks;
  return it;
}

std::expected<const std::vector<ParsedRecord>*, IoError> next_record(ZvdRecordIter& it) {
  if (it.finished_) return nullptr;
  auto read = reader::read_block(it.source_);
  if (!read) {
    // Faults of the data never end a reading early. Only a raw reading (with
    // continuation blocks) meets the two that are not a file ending inside a
    // sector: a used length too large for any block leaves that one sector
    // out, and a continuation sector cut off by the file's end leaves out the
    // sector that announced it.
    const reader::SectorFault fault = it.source_.fault;
    if (fault == reader::SectorFault::OversizedBlock) {
      ++it.stats_.skipped;
      ++it.sectors_read_;
      ++it.handed_out_;
      it.batch_.clear();
      return &it.batch_;
    }
    it.finished_ = true;
    if (reader::data_ended(it.source_)) {
      if (fault == reader::SectorFault::PartialContinuation) ++it.stats_.skipped;
      it.stats_.bytes_not_read += it.source_.partial_bytes;
      return nullptr;
    }
    return std::unexpected(read.error());
  }
  if (*read == BlockRead::End) {
    it.finished_ = true;
    // A last sector cut short gave its complete records; the bytes after them
    // were not read.
    it.stats_.bytes_not_read += it.source_.partial_bytes;
    return nullptr;
  }

  const std::uint64_t index = it.sectors_read_++;
  std::span<std::uint8_t> buffer(it.source_.buffer);
  std::span<std::uint8_t> sector = buffer.first(reader::kSectorSize);
  // The windows belong to the strict reading order; a raw reading follows
  // the stored chain with continuation blocks, so its sectors need not line
  // up with them, and it makes no plausibility exclusions anyway.
  const auto& windows = it.reader_->timeline.windows;
  const reader::timeline::TimeWindow* window =
      !it.raw_ && index < windows.size() ? &windows[index] : nullptr;
  // The list keeps the storage of the records it held (collecting replaces
  // them).
  bool ok = false;
  if (it.raw_) {
    ok = collectors::collect_sector_into(*it.reader_, sector, it.state_, true, it.stats_, window,
                                         it.batch_);
  } else {
    // Repaired and collected in one go. Repair leaves a whole sector's
    // records tiling its used length, so it passes validation: it is not
    // walked again for that.
    collectors::RepairResult repaired;
    ok = collectors::collect_repaired_sector_into(*it.reader_, sector, it.state_, it.stats_, window,
                                                  it.batch_, repaired);
    using Status = collectors::RepairResult::Status;
    switch (repaired.status) {
      case Status::Intact: break;
      case Status::Emptied: ++it.stats_.empty; break;
      case Status::CutShort: ++it.stats_.cut_short; break;
      case Status::Recovered:
        ++it.stats_.wrong_length;
        it.stats_.recovered += repaired.recovered;
        break;
    }
  }
  if (!ok) {
    if (it.raw_) {
      it.finished_ = true;
      return nullptr;
    }
    ++it.stats_.skipped;
  }
  ++it.handed_out_;
  return &it.batch_;
}

// ---------------------------------------------------------------------------

namespace {

// Sectors per hand-over between the reading thread and the caller: enough
// that the lock is taken rarely, few enough that little waits in memory.
constexpr std::size_t kSectorsPerChunk = 256;
constexpr std::size_t kChunksInFlight = 4;
// Chunks given back rest this many hand-overs before the reading thread
// fills them again: the threads that read a chunk's records last still hold
// its memory in their own caches for a while, and writing over it then makes
// every store of the reading thread wait for those copies to be dropped.
constexpr std::size_t kChunksResting = 8;

}  // namespace

RecordBatches::RecordBatches(ZvdRecordIter iter, bool read_ahead, std::size_t keep, std::size_t sectors_per_chunk,
                             std::size_t chunks_ahead)
    : iter_(std::move(iter)),
      keep_(keep),
      sectors_per_chunk_(sectors_per_chunk == 0 ? kSectorsPerChunk : sectors_per_chunk) {
  if (!read_ahead) return;
  const std::size_t ahead = chunks_ahead == 0 ? kChunksInFlight : chunks_ahead;
  for (std::size_t k = 0; k < ahead + keep + kChunksResting; ++k) {
    free_.push_back(std::make_unique<Chunk>());
  }
  try {
    reader_ = std::thread([this] { this->read_ahead(); });
  } catch (const std::system_error&) {
    free_.clear();  // no thread: the caller reads the sectors itself
  }
}

RecordBatches::~RecordBatches() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void RecordBatches::fill(Chunk& chunk) {
  chunk.count = 0;
  chunk.last = false;
  chunk.error.reset();
  if (chunk.batches.size() < sectors_per_chunk_) {
    chunk.batches.resize(sectors_per_chunk_);
    chunk.percents.resize(sectors_per_chunk_);
  }
  while (chunk.count < sectors_per_chunk_) {
    auto batch = next_record(iter_);
    if (!batch) {
      chunk.error = batch.error();
      chunk.last = true;
      return;
    }
    if (*batch == nullptr) {
      chunk.last = true;
      return;
    }
    // The iteration clears its list before the next sector, so the two
    // lists simply change places.
    std::swap(chunk.batches[chunk.count], iter_.batch_);
    chunk.percents[chunk.count] = read_percent(iter_);
    ++chunk.count;
  }
}

void RecordBatches::read_ahead() {
  for (;;) {
    std::unique_ptr<Chunk> chunk;
    {
      std::unique_lock lock(mutex_);
      // The chunk given back longest ago, once enough rest.
      changed_.wait(lock, [&] { return stop_ || free_.size() > kChunksResting; });
      if (stop_) return;
      chunk = std::move(free_.front());
      free_.pop_front();
    }
    fill(*chunk);
    const bool last = chunk->last;
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(chunk));
    }
    changed_.notify_all();
    if (last) return;
  }
}

std::expected<std::optional<RecordBatches::Batch>, IoError> RecordBatches::next() {
  if (ended_) return std::optional<Batch>{};
  if (!reader_.joinable()) {
    auto batch = next_record(iter_);
    if (!batch) {
      ended_ = true;
      return std::unexpected(batch.error());
    }
    if (*batch == nullptr) {
      ended_ = true;
      return std::optional<Batch>{};
    }
    return std::optional<Batch>{Batch{*batch, read_percent(iter_)}};
  }
  while (!current_ || next_in_current_ >= current_->count) {
    if (current_) {
      if (current_->last) {
        ended_ = true;
        reader_.join();  // the reading thread is done; its stats are final
        if (current_->error) return std::unexpected(*current_->error);
        return std::optional<Batch>{};
      }
      kept_.push_back(std::move(current_));
      if (kept_.size() > keep_) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(kept_.front()));
        kept_.pop_front();
      }
      changed_.notify_all();
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    current_ = std::move(ready_.front());
    ready_.pop_front();
    next_in_current_ = 0;
  }
  const std::size_t k = next_in_current_++;
  return std::optional<Batch>{Batch{&current_->batches[k], current_->percents[k]}};
}

std::expected<std::span<const RecordBatches::Batch>, IoError> RecordBatches::next_many() {
  many_.clear();
  auto first = next();
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::span<const Batch>{};
  many_.push_back(**first);
  // The rest of the chunk the first came from stays valid with it.
  if (reader_.joinable()) {
    for (; next_in_current_ < current_->count; ++next_in_current_) {
      many_.push_back(Batch{&current_->batches[next_in_current_], current_->percents[next_in_current_]});
    }
  }
  return std::span<const Batch>(many_);
}

// ---------------------------------------------------------------------------

MessageIndex message_index(const ExportSelection& selection) {
  MessageIndex index;
  for (std::size_t p = 0; p < selection.messages.size(); ++p) {
    const auto& e = selection.messages[p];
    std::uint8_t code;
    switch (e.kind()) {
      case 0: code = kStandardKind; break;
      case 1: code = kExtendedKind; break;
      case 2: code = kFdStandardKind; break;
      case 3: code = kFdExtendedKind; break;
      case 6: code = kMaskedKind; break;
      case 4:
        index.j1939.push_back({p, e.bus, e.identifier()});
        continue;
      default:
        continue;
    }
    // Masked entries are matched on bits 16 to 26 alone, on both sides.
    const std::uint32_t id = code == kMaskedKind ? e.identifier() & kMaskedIdBits : e.identifier();
    index.by_key.try_emplace(MessageIndex::key(e.bus, code, id), p);
  }
  for (std::size_t p = 0; p < selection.frames.size(); ++p) {
    const auto& f = selection.frames[p];
    index.lin_frames.try_emplace(MessageIndex::lin_key(f.bus, f.identifier()), p);
  }
  return index;
}

std::uint32_t j1939_pgn(std::uint32_t id) {
  const std::uint32_t pf = (id >> 16) & 0xFF;
  return pf < 0xF0 ? (id >> 8) & 0x1FF00 : (id >> 8) & 0x1FFFF;
}

void KeyTable::try_emplace(std::uint64_t key, std::size_t position) {
  if (find(key)) return;
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t capacity = std::max<std::size_t>(16, 2 * old.size());
    slots_.assign(capacity, Slot{});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    size_ = 0;
    for (const Slot& s : old) {
      if (s.used) try_emplace(s.key, s.position);
    }
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot_of(key);
  while (slots_[i].used) i = (i + 1) & mask;
  slots_[i] = Slot{key, position, true};
  ++size_;
}


RecordDecoder any_decoder_for_record(const MessageIndex& index, const ParsedRecord& record) {
  if (const auto* lin = std::get_if<LinFrameHead>(&record.head)) {
    const auto fields = zvd::lin_frame_fields(*lin);
    if (fields.flags & zvd::kLinErrorBits) return {};
    if (auto p = index.lin_frames.find(MessageIndex::lin_key(record.bus, fields.id))) {
      return {RecordDecoder::Kind::LinFrame, *p};
    }
    return {};
  }
  const auto* can = std::get_if<CanFrameHead>(&record.head);
  if (can == nullptr) return {};

  const bool extended = can->flags & collectors::kCanExtended;
  const bool fd = can->flags & collectors::kCanFd;
  const std::uint8_t code = fd ? (extended ? kFdExtendedKind : kFdStandardKind)
                               : (extended ? kExtendedKind : kStandardKind);
  std::optional<std::size_t> hit = index.by_key.find(MessageIndex::key(record.bus, code, can->id));
  if (extended && !fd) {
    auto masked = index.by_key.find(MessageIndex::key(record.bus, kMaskedKind, can->id & kMaskedIdBits));
    if (masked && (!hit || *masked < *hit)) hit = masked;
  }

  // J1939: received extended classic frames (no remote, FD, bit-rate switch
  // or transmit bit).
  if (!index.j1939.empty() && (can->flags & 0x1F) == collectors::kCanExtended) {
    const std::uint8_t source = can->id & 0xFF;
    if (source != 0xFF) {
      const std::uint32_t pgn = j1939_pgn(can->id);
      for (const J1939Entry& e : index.j1939) {
        if (hit && e.position > *hit) break;
        if (e.bus != record.bus || j1939_pgn(e.identifier) != pgn) continue;
        const std::uint8_t entry_source = e.identifier & 0xFF;
        if (entry_source != 0xFE && entry_source != source) continue;
        hit = e.position;
        break;
      }
    }
  }
  if (hit) return {RecordDecoder::Kind::Message, *hit};

  // The other flavour of the same identifier width: classic <-> CAN FD.
  const std::uint8_t other = code ^ 2;
  if (auto p = index.by_key.find(MessageIndex::key(record.bus, other, can->id))) {
    return {RecordDecoder::Kind::Message, *p};
  }
  return {};
}

const fenwyr_files::export_::SignalGroup* find_mode_entry(
    const fenwyr_files::export_::MessageEntry& entry, std::uint8_t mode) {
  return entry.group(mode);
}

// ---------------------------------------------------------------------------

std::uint8_t dlc_code(std::size_t length) {
  if (length <= 8) return static_cast<std::uint8_t>(length);
  switch (length) {
    case 12: return 9;
    case 16: return 10;
    case 20: return 11;
    case 24: return 12;
    case 32: return 13;
    case 48: return 14;
    case 64: return 15;
    default: return 255;
  }
}

void can_data_frame_into(const ParsedRecord& record, const CanFrameHead& head, BusRecord& out) {
  const auto data = can_data_frame_head_into(record, head, out);
  out.payload.assign(can_frame_payload_size(out), 0);
  std::copy(data.begin(), data.end(), out.payload.begin());
}

std::vector<BusRecord> bus_items(const ParsedRecord& record) {
  std::vector<BusRecord> items;
  const auto bus_channel = static_cast<std::uint8_t>(record.bus + 1);
  const auto data = record.data.span();
  auto padded = [&](std::size_t size) {
    std::vector<std::uint8_t> out(size, 0);
    std::copy_n(data.begin(), std::min(data.size(), size), out.begin());
    return out;
  };
  const auto length = static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), 255));

  switch (record.kind()) {
    case RecordKind::CanFrame: {
      if (record.diagnostic) break;
      can_data_frame_into(record, std::get<CanFrameHead>(record.head), items.emplace_back());
      break;
    }
    case RecordKind::CanError: {
      const auto& h = std::get<CanErrorHead>(record.head);
      const auto f = zvd::can_error_fields(h);
      const std::uint8_t swapped = static_cast<std::uint8_t>(
          (f.flags & ~0x03) | ((f.flags & 0x01) << 1) | ((f.flags & 0x02) >> 1));
      const std::uint8_t second =
          static_cast<std::uint8_t>((f.flags & ~0x03) | ((f.flags & 0x01) << 1) | 0x01);
      const std::uint8_t flags[2] = {swapped, second};
      for (int i = 0; i < 2; ++i) {
        if (f.codes[i] == 0) continue;
        BusRecord r;
        r.kind = 2;
        r.record_id = kCanErrorFrameId;
        r.timestamp = h.time;
        r.b0 = bus_channel;
        r.b1 = flags[i];
        r.b2 = f.codes[i];
        r.b3 = f.counters[i];
        items.push_back(std::move(r));
      }
      break;
    }
    case RecordKind::LinFrame: {
      if (record.diagnostic) break;
      const auto& h = std::get<LinFrameHead>(record.head);
      const auto f = zvd::lin_frame_fields(h);
      auto frame = [&](std::uint8_t kind, std::uint16_t id) {
        BusRecord r;
        r.kind = kind;
        r.record_id = id;
        r.timestamp = h.time;
        r.payload = padded(8);
        r.b0 = bus_channel;
        r.b1 = f.id;
        r.b2 = length;
        r.b3 = f.flags & 0x01;
        r.identifier = f.id;
        return r;
      };
      if (f.flags & zvd::kLinErrorBits) {
        if (f.flags & zvd::kLinChecksumError) items.push_back(frame(4, kLinChecksumErrorId));
        if (f.flags & zvd::kLinTransmitError) {
          BusRecord r;
          r.kind = 5;
          r.record_id = kLinTransmissionErrorId;
          r.timestamp = h.time;
          r.b0 = bus_channel;
          r.b1 = f.id;
          r.identifier = f.id;
          items.push_back(std::move(r));
        }
      } else {
        items.push_back(frame(3, kLinFrameId));
      }
      break;
    }
    case RecordKind::ChannelValue: {
      BusRecord r;
      r.kind = 0;
      r.record_id = record.uid();
      r.timestamp = record.time();
      r.payload = padded(record.data_length());
      items.push_back(std::move(r));
      break;
    }
    case RecordKind::Trigger:
      break;
  }
  return items;
}

std::int64_t log_start_utc_ms(reader::LocalDateTime start, bool is_utc) {
  using namespace std::chrono;
  const fenwyr_core::date::DateTime utc = is_utc ? start : fenwyr_core::date::local_to_utc(start);
  const auto since = utc.time_since_epoch();
  const auto secs = floor<seconds>(since);
  const auto nanos = duration_cast<nanoseconds>(since - secs).count();
  return secs.count() * 1000 + nanos / 1'000'000;
}

std::int64_t log_start_utc_ms(const ZvdReader& reader) {
  // Opening keeps the logger's local wall clock.
  return log_start_utc_ms(reader.start_time, false);
}

}  // namespace zvd::export_
