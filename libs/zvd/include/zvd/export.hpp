#pragma once
// From a log's records to the entries that decode them: the record
// iteration every exporter walks (sector by sector, repaired and collected),
// the message index of an export selection and the lookup of one record in
// it, the bus-logging items of a record for the MF4 writer, and the log's
// start in UTC milliseconds.
//
// ("export" is a keyword, hence the trailing underscore of the namespace.)

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fenwyr_files/export/selection.hpp"
#include "mdf4/io/builder.hpp"
#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"

namespace zvd::export_ {

using collectors::ParsedRecord;
using fenwyr_files::export_::ExportSelection;
using reader::IoError;
using reader::ReadStats;
using reader::ZvdReader;

// ---------------------------------------------------------------------------
// Record iteration.

// One pass over a log's records. Raw mode reads the log as stored (the
// main chain with continuation blocks, no repair, no validation, no
// plausibility checks); strict mode follows the repaired chain when there
// is one, repairs and validates each sector and drops implausible records.
class ZvdRecordIter {
 public:
  const ZvdReader& reader() const { return *reader_; }
  bool raw() const { return raw_; }
  // What this pass lost or mended so far.
  const ReadStats& stats() const { return stats_; }
  // Sectors handed out (batches returned, empty ones included).
  std::uint64_t sectors_done() const { return handed_out_; }
  // The log's data sectors, for a progress percentage.
  std::uint64_t sector_count() const {
    const auto& r = *reader_;
    return r.file_length > r.data_start ? (r.file_length - r.data_start) / reader::kSectorSize : 0;
  }

 private:
  friend std::expected<ZvdRecordIter, IoError> open_records(const ZvdReader&, bool);
  friend std::expected<const std::vector<ParsedRecord>*, IoError> next_record(ZvdRecordIter&);
  friend class RecordBatches;
  friend bool settle_sector(ZvdRecordIter&, collectors::SectorCollect, const collectors::RepairResult&,
                            std::vector<ParsedRecord>&);
  friend bool handed_out(ZvdRecordIter&, bool);
  ZvdRecordIter(const ZvdReader& r, reader::SectorSource s, bool raw)
      : reader_(&r), source_(std::move(s)), raw_(raw) {}

  const ZvdReader* reader_;
  reader::SectorSource source_;
  collectors::CollectorState state_;
  ReadStats stats_;
  std::vector<ParsedRecord> batch_;
  std::uint64_t sectors_read_ = 0;
  std::uint64_t handed_out_ = 0;
  bool raw_ = false;
  bool finished_ = false;
};

// Opens the log's source again at its data start.
std::expected<ZvdRecordIter, IoError> open_records(const ZvdReader& reader, bool raw);
// The next sector's records (valid until the next call; possibly empty for
// a skipped sector), nullptr at the end. After the end or an error every
// further call gives the end. A file that ends inside a sector ends the
// iteration normally and counts the missing bytes.
std::expected<const std::vector<ParsedRecord>*, IoError> next_record(ZvdRecordIter& iter);

// The records an output takes from a log: every record (measurement files
// and channel tables), or the bus frames and trigger events only (the
// traces).
enum class OutputRecords : std::uint8_t { Any, BusFrames };
// Whether a strict reading of the log gives at least one record the output
// takes: a log whose damage cost it every such record gives an output that
// holds nothing of it. Stops at the first such record, so it costs little
// unless the answer is no; `stop` (may be empty) is asked between sectors
// and ends the reading with false.
std::expected<bool, IoError> reads_any_record(const ZvdReader& reader, OutputRecords which,
                                              const std::function<bool()>& stop = {});

// The batches of a record iteration, read ahead on a thread of its own when
// asked to (and collected on a few more threads when asked to), so that
// reading and collecting sectors overlaps with what the caller does with
// their records. Batches come out in log order, exactly as
// next_record gives them, each with the progress percentage after it; a
// reading error comes after the batches read before it. At most a few
// hundred sectors' records wait in memory at any time.
class RecordBatches {
 public:
  struct Batch {
    const std::vector<ParsedRecord>* records = nullptr;  // valid until the next call
    std::int32_t percent = 0;                             // read_percent after this batch
  };

  // `keep`: when reading ahead, what next_many gives stays valid for that
  // many further calls of it (threads that take their time over the
  // records need not hold up the next hand-over). `sectors_per_chunk`: the
  // most sectors one next_many gives when reading ahead (0: the default).
  // `chunks_ahead`: how many hand-overs the reading thread may fill before
  // the caller takes them (0: the default, a few). A caller whose pace
  // varies (it waits on threads of its own now and then) asks for more, so
  // that neither side waits for the other at every hand-over.
  // `collectors`: from 2 on, that many threads collect the sectors the
  // reading thread reads (it collects them itself otherwise).
  // `reserve_heaps`: each collecting thread first makes room in its heap
  // for its part of the record lists of all chunks (see
  // platform::worker::reserve_thread_heap), for a caller whose threads all
  // start at once and wait on the first chunks.
  RecordBatches(ZvdRecordIter iter, bool read_ahead, std::size_t keep = 0, std::size_t sectors_per_chunk = 0,
                std::size_t chunks_ahead = 0, std::size_t collectors = 0, bool reserve_heaps = false);
  // Stops reading ahead; batches not taken are dropped.
  ~RecordBatches();
  RecordBatches(const RecordBatches&) = delete;
  RecordBatches& operator=(const RecordBatches&) = delete;

  // Batches come from a reading thread (else: no batch outlives the next call).
  bool reads_ahead() const { return reader_.joinable(); }
  // The next batch, nothing at the end.
  std::expected<std::optional<Batch>, IoError> next();
  // The batches next in line, as many as were read ahead together (one
  // without reading ahead): valid until the next call of either method, or
  // when reading ahead with `keep`, through that many further calls; empty
  // at the end. Mixes freely with next().
  std::expected<std::span<const Batch>, IoError> next_many();
  // What the iteration lost or mended; complete once next() gave the end.
  const ReadStats& stats() const { return iter_.stats(); }

 private:
  // A sector read for the collecting threads, and what collecting it gave.
  struct Slot {
    std::uint64_t index = 0;  // in the reading order
    bool oversized = false;   // unreadable: an empty batch, skipped
    collectors::SectorCollect collected;
    collectors::RepairResult repaired;
    // What collecting the sector's own records dropped (the counters that
    // part of the collecting changes).
    std::uint32_t unlinked = 0;
    std::uint32_t invalid_can = 0;
    std::uint32_t impossible_timestamp = 0;
    std::uint32_t imu_out_of_range = 0;
  };
  // How the sectors read into a chunk ended the reading.
  enum class Ending : std::uint8_t { None, End, DataEnded, Error };
  struct Chunk {
    std::vector<std::vector<ParsedRecord>> batches;
    std::vector<std::int32_t> percents;
    std::size_t count = 0;
    bool last = false;  // the iteration ended (or failed) after these batches
    std::optional<IoError> error;
    // Collected on several threads: the sectors read (their bytes while
    // waiting to be collected), then settled in log order.
    std::vector<Slot> slots;
    std::unique_ptr<std::vector<std::uint8_t>> bytes;
    Ending ending = Ending::None;
    std::size_t partial_bytes = 0;
    bool partial_continuation = false;
    bool collected = false;
  };

  void read_ahead();
  // Fills `chunk` from the iteration (on the reading thread).
  void fill(Chunk& chunk);
  // With collecting threads: the reading thread reads sectors into chunks,
  // the collecting threads collect them, and whichever finishes the chunk
  // next in line settles it (the walk that goes on across sectors, the
  // counts, the progress) and hands it over.
  void read_sectors();
  void read_into(Chunk& chunk);
  // The sectors wholly inside the file, at once when nothing else is read
  // between them; false when that failed the reading (the chunk says how).
  bool read_whole_sectors(Chunk& chunk);
  // `heap`: the bytes of record lists this thread is likely to make.
  void collect_chunks(std::size_t heap);
  void settle(Chunk& chunk);
  // Ends every thread of the read-ahead.
  void stop_threads();

  ZvdRecordIter iter_;
  // Read ahead: chunks flow from the reading thread to the caller and back.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Chunk>> ready_;
  std::deque<std::unique_ptr<Chunk>> free_;  // oldest given back first
  bool stop_ = false;
  std::unique_ptr<Chunk> current_;  // the caller's chunk
  std::size_t next_in_current_ = 0;
  std::vector<Batch> many_;  // what next_many gave last
  std::size_t keep_ = 0;
  std::size_t sectors_per_chunk_ = 0;
  std::deque<std::unique_ptr<Chunk>> kept_;  // taken chunks still valid, oldest first
  bool ended_ = false;
  std::thread reader_;
  // With collecting threads.
  std::vector<std::thread> collectors_;
  std::condition_variable space_;  // the reading thread waits for chunks to fill
  std::condition_variable work_;   // the collecting threads wait for sectors read
  std::deque<Chunk*> to_collect_;                  // read, in log order
  std::deque<std::unique_ptr<Chunk>> in_order_;   // read, not yet settled, in log order
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> free_bytes_;
  bool settling_ = false;  // a collecting thread settles chunks
  bool closed_ = false;    // the iteration ended: nothing more is read
  bool reading_done_ = false;
};

// ---------------------------------------------------------------------------
// Message index.

// Kind codes of the index from a CAN frame's flags.
inline constexpr std::uint8_t kStandardKind = 0;
inline constexpr std::uint8_t kExtendedKind = 1;
inline constexpr std::uint8_t kFdStandardKind = 2;
inline constexpr std::uint8_t kFdExtendedKind = 3;
// Messages matched on identifier bits 16 to 26 only.
inline constexpr std::uint8_t kMaskedKind = 4;
inline constexpr std::uint32_t kMaskedIdBits = 0x07FF0000;

struct J1939Entry {
  std::size_t position = 0;
  std::uint8_t bus = 0;
  std::uint32_t identifier = 0;
};

// Positions by 64-bit key, in one flat table with linear probing: every
// frame of a log is looked up once or twice, and a node-based map pays a
// division and a pointer chase for each.
class KeyTable {
 public:
  // Adds the key unless it is there already (the first position stays).
  void try_emplace(std::uint64_t key, std::size_t position);
  std::optional<std::size_t> find(std::uint64_t key) const {
    if (size_ == 0) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slot_of(key); ; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used) return std::nullopt;
      if (s.key == key) return s.position;
    }
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::size_t position = 0;
    bool used = false;
  };
  std::size_t slot_of(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  std::vector<Slot> slots_;  // a power of two, at most half full
  unsigned shift_ = 64;
  std::size_t size_ = 0;
};

struct MessageIndex {
  // (bus, kind code, identifier) -> position of the message entry.
  KeyTable by_key;
  std::vector<J1939Entry> j1939;  // in position order
  // (bus, frame identifier) -> position of the LIN frame entry.
  KeyTable lin_frames;

  static std::uint64_t key(std::uint8_t bus, std::uint8_t kind, std::uint32_t id) {
    return (std::uint64_t{bus} << 40) | (std::uint64_t{kind} << 32) | id;
  }
  static std::uint64_t lin_key(std::uint8_t bus, std::uint32_t id) {
    return (std::uint64_t{bus} << 32) | id;
  }
};

MessageIndex message_index(const ExportSelection& selection);

struct RecordDecoder {
  enum class Kind : std::uint8_t { None, Message, LinFrame };
  Kind kind = Kind::None;
  std::size_t position = 0;
  friend bool operator==(const RecordDecoder&, const RecordDecoder&) = default;
};

// The parameter group of a J1939 identifier (the destination byte dropped
// for PDU1 groups).
std::uint32_t j1939_pgn(std::uint32_t identifier);

// The entry that decodes a record (a CAN frame's message, a LIN frame's
// frame entry), or none.
RecordDecoder any_decoder_for_record(const MessageIndex& index, const ParsedRecord& record);
// The same, with the bulk of most logs, classic frames with standard
// identifiers (no J1939, no masked entries), looked up in place.
inline RecordDecoder decoders_for_record(const MessageIndex& index, const ParsedRecord& record) {
  const auto* can = std::get_if<collectors::CanFrameHead>(&record.head);
  if (can == nullptr || (can->flags & (collectors::kCanExtended | collectors::kCanFd)) != 0) {
    return any_decoder_for_record(index, record);
  }
  if (auto p = index.by_key.find(MessageIndex::key(record.bus, kStandardKind, can->id))) {
    return {RecordDecoder::Kind::Message, *p};
  }
  // The other flavour of the same identifier width.
  if (auto p = index.by_key.find(MessageIndex::key(record.bus, kFdStandardKind, can->id))) {
    return {RecordDecoder::Kind::Message, *p};
  }
  return {};
}

// The multiplexor entry of a message entry for a service code (0 plain
// frames, 0x22, 0x23, 0x2A, 0x2C UDS answers), or none.
const fenwyr_files::export_::SignalGroup* find_mode_entry(
    const fenwyr_files::export_::MessageEntry& entry, std::uint8_t mode);

// The service code of a record's assembled kind; none for a diagnostic
// answer to another service.
inline std::optional<std::uint8_t> service_code(const ParsedRecord& record) {
  // By assembled kind: plain and J1939 frames 0, the 0x22, 0x23, 0x2A and
  // 0x2C answers their service; 0xFF marks another service's answer.
  static constexpr std::uint8_t kCodes[] = {0, 0, 0xFF, 0x22, 0x23, 0x2A, 0x2C};
  if (record.assembled_kind >= std::size(kCodes) || kCodes[record.assembled_kind] == 0xFF) {
    return std::nullopt;
  }
  return kCodes[record.assembled_kind];
}

// ---------------------------------------------------------------------------
// Bus-logging items and the log start.

// The ISO 11898-1 data length code of a byte count; 255 for counts that
// have none.
std::uint8_t dlc_code(std::size_t length);

inline constexpr std::uint16_t kCanDataFrameId = 0x8101;
inline constexpr std::uint16_t kCanErrorFrameId = 0x8102;
inline constexpr std::uint16_t kCanRemoteFrameId = 0x8103;
inline constexpr std::uint16_t kLinFrameId = 0x8201;
inline constexpr std::uint16_t kLinChecksumErrorId = 0x8203;
inline constexpr std::uint16_t kLinTransmissionErrorId = 0x8204;

std::vector<mdf4::io::builder::BusRecord> bus_items(const ParsedRecord& record);
// The CAN_DataFrame item of a (non-diagnostic) CAN frame record, filled into
// a record the caller reuses: the bulk of every log, so no allocation.
void can_data_frame_into(const ParsedRecord& record, const collectors::CanFrameHead& head,
                         mdf4::io::builder::BusRecord& out);
inline constexpr std::size_t kCanDataFramePayload = 64;
// The same item without its payload (left as it was); gives the data bytes
// the payload starts with, for writers that copy them straight into place.
// Inline: exporters make one for every frame of a log.
inline std::span<const std::uint8_t> can_data_frame_head_into(const ParsedRecord& record,
                                                              const collectors::CanFrameHead& head,
                                                              mdf4::io::builder::BusRecord& out) {
  const auto data = record.data.span();
  out.kind = 1;
  out.record_id = kCanDataFrameId;
  out.timestamp = head.time;
  out.b0 = static_cast<std::uint8_t>(record.bus + 1);
  out.b1 = data.size() <= 8 ? static_cast<std::uint8_t>(data.size()) : dlc_code(data.size());
  out.b2 = static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), 255));
  out.b3 = head.flags;
  out.identifier = head.id;
  if (head.flags & collectors::kCanRemote) {
    // A remote frame goes to its own group, without data bytes; the flag
    // byte's remote bit would otherwise land in the SRR member.
    out.record_id = kCanRemoteFrameId;
    out.b3 = static_cast<std::uint8_t>(out.b3 & ~collectors::kCanRemote);
    return {};
  }
  return data.first(std::min(data.size(), kCanDataFramePayload));
}
// The payload bytes of such an item: the data bytes of a data frame, none for
// a remote frame (which goes to its own group).
inline std::size_t can_frame_payload_size(const mdf4::io::builder::BusRecord& item) {
  return item.record_id == kCanRemoteFrameId ? 0 : kCanDataFramePayload;
}

// Milliseconds since 1970-01-01 UTC of a start time (local wall clock
// unless `is_utc`).
std::int64_t log_start_utc_ms(reader::LocalDateTime start, bool is_utc);
std::int64_t log_start_utc_ms(const ZvdReader& reader);

}  // namespace zvd::export_
