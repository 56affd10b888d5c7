#include "zvd/export.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <system_error>

#include "fenwyr_core/date.hpp"
#include "platform/split_work.hpp"
#include "platform/worker.hpp"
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

namespace {

const reader::timeline::TimeWindow* sector_window(const ZvdRecordIter& it, std::uint64_t index) {
  // The windows belong to the strict reading order; a raw reading follows
  // the stored chain with continuation blocks, so its sectors need not line
  // up with them, and it makes no plausibility exclusions anyway.
  const auto& windows = it.reader().timeline.windows;
  return !it.raw() && index < windows.size() ? &windows[index] : nullptr;
}

void count_repair(ReadStats& stats, const collectors::RepairResult& repaired) {
  using Status = collectors::RepairResult::Status;
  switch (repaired.status) {
    case Status::Intact: break;
    case Status::Emptied: ++stats.empty; break;
    case Status::CutShort: ++stats.cut_short; break;
    case Status::Recovered:
      ++stats.wrong_length;
      stats.recovered += repaired.recovered;
      break;
  }
}

}  // namespace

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
  const reader::timeline::TimeWindow* window = sector_window(it, index);
  // The list keeps the storage of the records it held (collecting replaces
  // them).
  bool ok = false;
  if (it.raw_) {
    ok = collectors::collect_sector_into(*it.reader_, sector, it.state_, true, it.stats_, window, it.batch_);
  } else {
    // Repaired and collected in one go. Repair leaves a whole sector's
    // records tiling its used length, so it passes validation: it is not
    // walked again for that.
    collectors::RepairResult repaired;
    ok = collectors::collect_repaired_sector_into(*it.reader_, sector, it.state_, it.stats_, window, it.batch_,
                                                  repaired);
    count_repair(it.stats_, repaired);
  }
  if (!handed_out(it, ok)) return nullptr;
  return &it.batch_;
}

bool handed_out(ZvdRecordIter& it, bool collected) {
  if (!collected) {
    if (it.raw_) {
      it.finished_ = true;
      return false;
    }
    ++it.stats_.skipped;
  }
  ++it.handed_out_;
  return true;
}

bool settle_sector(ZvdRecordIter& it, collectors::SectorCollect collected,
                   const collectors::RepairResult& repaired, std::vector<ParsedRecord>& records) {
  if (!it.raw_) count_repair(it.stats_, repaired);
  return handed_out(it, collectors::finish_sector_records(*it.reader_, it.state_, it.raw_, collected, records));
}

// ---------------------------------------------------------------------------

std::expected<bool, IoError> reads_any_record(const ZvdReader& reader, OutputRecords which,
                                              const std::function<bool()>& stop) {
  auto records = open_records(reader, false);
  if (!records) return std::unexpected(records.error());
  for (;;) {
    if (stop && stop()) return false;
    auto batch = next_record(*records);
    if (!batch) return std::unexpected(batch.error());
    if (*batch == nullptr) return false;
    for (const ParsedRecord& r : **batch) {
      if (which == OutputRecords::Any) return true;
      const std::uint8_t code = collectors::uid_record_kind(reader.config, r.uid());
      if (code == collectors::kPayloadTrigger || code == collectors::kPayloadCanFrame ||
          code == collectors::kPayloadCanError || code == collectors::kPayloadLinFrame) {
        return true;
      }
    }
  }
}

namespace {

// Sectors per hand-over between the reading thread and the caller: enough
// that the lock is taken rarely, few enough that little waits in memory.
constexpr std::size_t kSectorsPerChunk = 256;
constexpr std::size_t kChunksInFlight = 4;
// Chunks given back rest this many hand-overs before the reading thread
// fills them again: the threads that read a chunk's records last still hold
// its memory in their own caches for a while, and writing over it then makes
// every store of the reading thread wait for those copies to be dropped.
// Two are enough for that: with eight, the extraction and the MF4 exports
// were no faster, and each resting chunk's record lists (about 2 MiB on
// the threaded extraction) added to the peak.
constexpr std::size_t kChunksResting = 2;
// Threads that free the chunks at the end: the allocator gives their pages
// back under one lock of the process, so more gain nothing.
constexpr unsigned kFreeingThreads = 4;
// The record lists of a sector's records take about this many times its
// bytes (a parsed record is 128 bytes, and a list keeps room for more).
constexpr std::size_t kRecordListBytesPerByte = 8;

}  // namespace

RecordBatches::RecordBatches(ZvdRecordIter iter, bool read_ahead, std::size_t keep, std::size_t sectors_per_chunk,
                             std::size_t chunks_ahead, std::size_t collectors, bool reserve_heaps)
    : iter_(std::move(iter)),
      keep_(keep),
      sectors_per_chunk_(sectors_per_chunk == 0 ? kSectorsPerChunk : sectors_per_chunk) {
  if (!read_ahead) return;
  const std::size_t ahead = chunks_ahead == 0 ? kChunksInFlight : chunks_ahead;
  for (std::size_t k = 0; k < ahead + keep + kChunksResting; ++k) {
    free_.push_back(std::make_unique<Chunk>());
  }
  if (collectors >= 2) {
    // The sectors' bytes wait only between reading and collecting: a few
    // chunks' worth beyond one per collecting thread keeps every one busy.
    for (std::size_t k = 0; k < collectors + 2; ++k) {
      free_bytes_.push_back(std::make_unique<std::vector<std::uint8_t>>(sectors_per_chunk_ * reader::kSectorSize));
    }
    // The collecting threads fill every chunk's record lists once before
    // the first chunk comes back.
    const std::uint64_t read_bytes = std::min<std::uint64_t>(
        iter_.sector_count(), std::uint64_t{free_.size()} * sectors_per_chunk_) * reader::kSectorSize;
    const auto heap =
        reserve_heaps ? static_cast<std::size_t>(read_bytes * kRecordListBytesPerByte / collectors) : std::size_t{0};
    try {
      for (std::size_t k = 0; k < collectors; ++k) collectors_.emplace_back([this, heap] { this->collect_chunks(heap); });
      reader_ = std::thread([this] { this->read_sectors(); });
    } catch (const std::system_error&) {
      stop_threads();  // fewer threads than asked: the caller reads the sectors itself
      free_.clear();
      return;
    }
    return;
  }
  try {
    reader_ = std::thread([this] { this->read_ahead(); });
  } catch (const std::system_error&) {
    free_.clear();  // no thread: the caller reads the sectors itself
  }
}

RecordBatches::~RecordBatches() {
  stop_threads();
  if (collectors_.empty()) return;
  // The chunks' thousands of record lists were made on the collecting
  // threads: freed one after another here they held up the end of the
  // extraction by several milliseconds, so they go on a few threads.
  std::vector<std::unique_ptr<Chunk>> chunks;
  for (auto* held : {&free_, &ready_, &kept_, &in_order_}) {
    for (auto& c : *held) chunks.push_back(std::move(c));
    held->clear();
  }
  if (current_) chunks.push_back(std::move(current_));
  platform::split_work::run("Freeing the read-ahead", chunks.size(), kFreeingThreads, [&](std::size_t k) {
    chunks[k].reset();
    return true;
  });
}

void RecordBatches::stop_threads() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  space_.notify_all();
  work_.notify_all();
  if (reader_.joinable()) reader_.join();
  for (std::thread& t : collectors_) {
    if (t.joinable()) t.join();
  }
}

void RecordBatches::read_sectors() {
  for (;;) {
    std::unique_ptr<Chunk> chunk;
    {
      std::unique_lock lock(mutex_);
      space_.wait(lock, [&] { return stop_ || closed_ || (free_.size() > kChunksResting && !free_bytes_.empty()); });
      if (stop_ || closed_) {
        reading_done_ = true;
        break;
      }
      chunk = std::move(free_.front());
      free_.pop_front();
      chunk->bytes = std::move(free_bytes_.back());
      free_bytes_.pop_back();
    }
    read_into(*chunk);
    const bool ended = chunk->ending != Ending::None;
    {
      std::lock_guard lock(mutex_);
      to_collect_.push_back(chunk.get());
      in_order_.push_back(std::move(chunk));
      if (ended) reading_done_ = true;
    }
    if (ended) {
      work_.notify_all();
      return;
    }
    work_.notify_one();
  }
  work_.notify_all();
}

bool RecordBatches::read_whole_sectors(Chunk& chunk) {
  // Sector by sector, the reading thread spent more time on the calls and
  // the copies than the collecting threads on the records. Without jumps
  // and continuation blocks the sectors wholly inside the file are what a
  // sector-by-sector reading gives, so they are read at once into the
  // chunk; the file's last part sector (and any sector the file no longer
  // holds) is left to the sector-by-sector reading.
  reader::SectorSource& source = iter_.source_;
  if (source.continuation || !source.jumps.empty()) return true;
  const std::uint64_t length = iter_.reader().file_length;
  if (length <= source.position) return true;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(sectors_per_chunk_ - chunk.count, (length - source.position) / reader::kSectorSize));
  if (wanted == 0) return true;
  const std::span<std::uint8_t> into(chunk.bytes->data() + chunk.count * reader::kSectorSize,
                                     wanted * reader::kSectorSize);
  std::size_t got = 0;
  while (got < into.size()) {
    auto n = source.reader.read(into.subspan(got));
    if (!n || *n == 0) break;  // the sector-by-sector reading meets it again
    got += *n;
  }
  const std::size_t whole = got / reader::kSectorSize;
  source.position += whole * reader::kSectorSize;
  for (std::size_t k = 0; k < whole; ++k) {
    Slot& slot = chunk.slots[chunk.count];
    slot.oversized = false;
    slot.index = iter_.sectors_read_++;
    ++chunk.count;
  }
  if (got % reader::kSectorSize == 0) return true;
  // The file got shorter while it was read: the part of a sector read goes
  // to the sector-by-sector reading, from its start.
  if (auto at = source.reader.seek_start(source.position); !at) {
    chunk.ending = Ending::Error;
    chunk.error = at.error();
    return false;
  }
  return true;
}

void RecordBatches::read_into(Chunk& chunk) {
  chunk.count = 0;
  chunk.last = false;
  chunk.error.reset();
  chunk.ending = Ending::None;
  chunk.partial_bytes = 0;
  chunk.partial_continuation = false;
  chunk.collected = false;
  chunk.slots.resize(sectors_per_chunk_);
  if (chunk.batches.size() < sectors_per_chunk_) {
    chunk.batches.resize(sectors_per_chunk_);
    chunk.percents.resize(sectors_per_chunk_);
  }
  ZvdRecordIter& it = iter_;
  if (!read_whole_sectors(chunk)) return;
  while (chunk.count < sectors_per_chunk_) {
    Slot& slot = chunk.slots[chunk.count];
    auto read = reader::read_block(it.source_);
    if (!read) {
      // As next_record: an oversized block leaves out that one sector, a
      // file's end inside the data ends the reading normally.
      const reader::SectorFault fault = it.source_.fault;
      if (fault == reader::SectorFault::OversizedBlock) {
        slot.oversized = true;
        slot.index = it.sectors_read_++;
        ++chunk.count;
        continue;
      }
      if (reader::data_ended(it.source_)) {
        chunk.ending = Ending::DataEnded;
        chunk.partial_continuation = fault == reader::SectorFault::PartialContinuation;
        chunk.partial_bytes = it.source_.partial_bytes;
      } else {
        chunk.ending = Ending::Error;
        chunk.error = read.error();
      }
      return;
    }
    if (*read == BlockRead::End) {
      chunk.ending = Ending::End;
      chunk.partial_bytes = it.source_.partial_bytes;
      return;
    }
    slot.oversized = false;
    slot.index = it.sectors_read_++;
    std::copy_n(it.source_.buffer.begin(), reader::kSectorSize,
                chunk.bytes->begin() + static_cast<std::ptrdiff_t>(chunk.count * reader::kSectorSize));
    ++chunk.count;
  }
}

void RecordBatches::collect_chunks(std::size_t heap) {
  if (heap > 0) platform::worker::reserve_thread_heap(heap);
  collectors::BlockProfiles profiles;  // this thread's own
  // The records of the sector this thread collected last: a fresh list
  // takes room for as many at once instead of growing to it step by step.
  // Each step is a new block with the one before left free, and those
  // holes made the collecting threads' heaps up to a third larger than
  // the lists in them.
  std::size_t last_records = 0;
  for (;;) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return stop_ || !to_collect_.empty() || reading_done_; });
      if (stop_) return;
      if (to_collect_.empty()) return;  // all read and taken
      chunk = to_collect_.front();
      to_collect_.pop_front();
    }
    const bool skip = [&] {
      std::lock_guard lock(mutex_);
      return closed_;
    }();
    if (!skip) {
      for (std::size_t k = 0; k < chunk->count; ++k) {
        Slot& slot = chunk->slots[k];
        std::vector<ParsedRecord>& records = chunk->batches[k];
        if (slot.oversized) {
          records.clear();
          continue;
        }
        if (records.capacity() == 0 && last_records > 0) records.reserve(std::bit_ceil(last_records));
        ReadStats dropped;
        slot.repaired = collectors::RepairResult{};
        const std::span<std::uint8_t> sector(chunk->bytes->data() + k * reader::kSectorSize, reader::kSectorSize);
        slot.collected = collectors::collect_sector_records(*iter_.reader_, sector, profiles, iter_.raw_, dropped,
                                                            sector_window(iter_, slot.index), records, slot.repaired);
        last_records = records.size();
        slot.unlinked = static_cast<std::uint32_t>(dropped.unlinked);
        slot.invalid_can = static_cast<std::uint32_t>(dropped.invalid_can);
        slot.impossible_timestamp = static_cast<std::uint32_t>(dropped.impossible_timestamp);
        slot.imu_out_of_range = static_cast<std::uint32_t>(dropped.imu_out_of_range);
      }
    }
    bool handed = false;
    bool closing = false;
    {
      std::unique_lock lock(mutex_);
      free_bytes_.push_back(std::move(chunk->bytes));
      chunk->collected = true;
      // Chunks are settled one at a time, in log order, by whichever
      // thread finds the next one collected.
      while (!settling_ && !closed_ && !stop_ && !in_order_.empty() && in_order_.front()->collected) {
        std::unique_ptr<Chunk> next = std::move(in_order_.front());
        in_order_.pop_front();
        settling_ = true;
        lock.unlock();
        settle(*next);
        lock.lock();
        settling_ = false;
        if (next->last) closing = closed_ = true;
        ready_.push_back(std::move(next));
        handed = true;
      }
    }
    space_.notify_one();
    if (handed) changed_.notify_one();  // the caller, the one thread that waits for chunks
    if (closing) {
      space_.notify_all();
      work_.notify_all();
    }
  }
}

void RecordBatches::settle(Chunk& chunk) {
  ZvdRecordIter& it = iter_;
  for (std::size_t k = 0; k < chunk.count; ++k) {
    const Slot& slot = chunk.slots[k];
    if (slot.oversized) {
      ++it.stats_.skipped;
      ++it.handed_out_;
    } else {
      it.stats_.unlinked += slot.unlinked;
      it.stats_.invalid_can += slot.invalid_can;
      it.stats_.impossible_timestamp += slot.impossible_timestamp;
      it.stats_.imu_out_of_range += slot.imu_out_of_range;
      if (!settle_sector(it, slot.collected, slot.repaired, chunk.batches[k])) {
        // A raw reading ends at a sector it cannot collect.
        chunk.count = k;
        chunk.last = true;
        chunk.error.reset();
        return;
      }
    }
    chunk.percents[k] = read_percent(it);
  }
  switch (chunk.ending) {
    case Ending::None: return;
    case Ending::End: it.stats_.bytes_not_read += chunk.partial_bytes; break;
    case Ending::DataEnded:
      if (chunk.partial_continuation) ++it.stats_.skipped;
      it.stats_.bytes_not_read += chunk.partial_bytes;
      break;
    case Ending::Error: break;  // the error stays with the chunk
  }
  it.finished_ = true;
  chunk.last = true;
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
        stop_threads();  // the reading is done; its stats are final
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
      space_.notify_one();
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
