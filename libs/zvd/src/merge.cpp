#include "zvd/merge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/worker.hpp"
#include "zvd/collectors.hpp"

namespace zvd::merge {

namespace {

constexpr std::size_t kChunk = 8192;

MergeError io_error(IoError e) {
  MergeError m;
  m.kind = MergeError::Kind::Io;
  m.io = std::move(e);
  return m;
}

MergeError named(MergeError::Kind kind, std::string name) {
  MergeError m;
  m.kind = kind;
  m.name = std::move(name);
  return m;
}

// Whole milliseconds of b - a, as seconds.
double seconds_between(const reader::LocalDateTime& a, const reader::LocalDateTime& b) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
  return static_cast<double>(ms) / 1000.0;
}

// Reads like read(), refilling until `out` is full or the data ends.
std::expected<std::size_t, IoError> read_full(reader::ByteReader& r, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = r.read(out.subspan(got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

class AtomicWriter final : public MergeWriter {
 public:
  explicit AtomicWriter(platform::atomic_file::AtomicFile& file) : file_(file) {}
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    auto r = file_.write(std::as_bytes(bytes));
    if (!r) return std::unexpected(IoError{reader::IoKind::Other, r.error().message()});
    return {};
  }
  std::expected<void, IoError> flush() override { return {}; }

 private:
  platform::atomic_file::AtomicFile& file_;
};

}  // namespace

std::string MergeError::text() const {
  switch (kind) {
    case Kind::NoLogs:
      return "No logs to merge";
    case Kind::DifferentConfig:
      return name +
             " was recorded with a different configuration; only logs of the same configuration "
             "can be merged";
    case Kind::UsesPrebuffers:
      return name + " uses trigger pre-buffers; logs with pre-buffers can't be merged";
    case Kind::UnknownTimestampResolution:
      return name + ": unknown timestamp resolution";
    case Kind::TooFarApart: {
      // Hundredths of an hour: a gap just over the limit must not read as
      // the limit itself. The limit is rounded down, so that the gap
      // (rounded) never reads as less than it.
      const double limit = std::floor(limit_hours * 100.0) / 100.0;
      return fmt::format(
          "{} starts {:.2f} h after the log before it; logs {:.2f} h or more apart can't be "
          "merged. Merge it separately",
          name, gap_hours, limit);
    }
    case Kind::Io:
      return io.text();
  }
  return {};
}

std::string merge_error_text(const MergeError& error) { return error.text(); }

namespace {

// The sectors of a log are read in chunks of this many bytes (a multiple of
// the sector size): large enough that the reads cost little beside the
// work on the records.
constexpr std::size_t kPassChunk = 256 * 1024;

bool all_zero(std::span<const std::uint8_t> sector) {
  std::uint64_t any = 0;
  for (std::size_t i = 0; i + 8 <= sector.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, sector.data() + i, 8);
    any |= w;
  }
  for (std::size_t i = sector.size() / 8 * 8; i < sector.size(); ++i) any |= sector[i];
  return any == 0;
}

// The most records one sector can hold (each takes at least its header).
constexpr std::size_t kMaxSectorRecords = reader::kMaxUsedLength / collectors::kRecordHeaderSize + 1;

// Takes the records at `lost` (offset and size, in order) out of the
// sector: the others move up, the used length shrinks, and the freed bytes
// are zero. False when no record is left (the sector is then left out).
bool leave_out(std::span<std::uint8_t> sector, std::size_t used,
               std::span<const std::pair<std::uint16_t, std::uint16_t>> lost) {
  const std::size_t records_end = used + 2;
  std::size_t to = lost.front().first;
  for (std::size_t k = 0; k < lost.size(); ++k) {
    const std::size_t from = std::size_t{lost[k].first} + lost[k].second;
    const std::size_t until = k + 1 < lost.size() ? lost[k + 1].first : records_end;
    std::memmove(sector.data() + to, sector.data() + from, until - from);
    to += until - from;
  }
  std::fill(sector.begin() + static_cast<std::ptrdiff_t>(to), sector.begin() + static_cast<std::ptrdiff_t>(records_end),
            std::uint8_t{0});
  const std::size_t kept = to - 2;
  sector[0] = static_cast<std::uint8_t>(kept & 0xFF);
  sector[1] = static_cast<std::uint8_t>(kept >> 8);
  return kept > 0;
}

// The share of a pass that each sector needs on its own: the sector is
// repaired and its counted records' time stamps shifted in place, and the
// stamps that give the log time are handed on in order. It only reads the
// log, so several threads may use one for different sectors.
class SectorShift {
 public:
  explicit SectorShift(const ZvdReader& log) : log_(log) { profiles_.prepare(log); }

  // Repairs the `index`-th sector of the data and adds `offset` to its
  // stamps, calling note(t) with the former stamp of every record that
  // gives the log time; false when the sector is left out of the output
  // (all zero, or records that do not tile its used length).
  template <class Note>
  bool take(std::span<std::uint8_t> sector, std::size_t index, std::uint32_t offset, Note&& note) const {
    if (all_zero(sector)) return false;
    collectors::repair_sector(log_.config, sector);
    const std::size_t used = reader::used_length(sector.data());
    if (used < 1 || used > reader::kMaxUsedLength) return true;
    // Records the strict reading leaves out (an implausible CAN frame, a
    // time stamp outside its sector's window) are shifted like the others
    // but give the log no time: a damaged stamp must not move the logs
    // after it.
    const auto& windows = log_.timeline.windows;
    const reader::timeline::TimeWindow* window =
        index < windows.size() && !windows[index].is_none() ? &windows[index] : nullptr;
    // Records this log's own configuration cannot place (their block is
    // damaged or missing) are lost to it, as when the log is read alone.
    // Left in, the first log's configuration would place them at stamps
    // that the offset never moved: inside the first log's time.
    std::array<std::pair<std::uint16_t, std::uint16_t>, kMaxSectorRecords> lost{};
    std::size_t lost_count = 0;
    const std::size_t end = collectors::walk_records(sector, [&](const collectors::RecordView& r) {
      const collectors::BlockProfile* block = profiles_.find(log_.config, r.uid);
      if (block == nullptr || block->code == collectors::kPayloadNone || block->bus_unknown) {
        const auto at = static_cast<std::size_t>(r.first.data() - sector.data()) - collectors::kRecordHeaderSize;
        if (lost_count < lost.size()) lost[lost_count++] = {static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(r.size())};
        return true;
      }
      const bool counts = block->kind == collectors::kinds::kTrigger ? (r.n1 == 4 && r.n2 == 1) : r.n1 >= 4;
      if (!counts) return true;
      // The view is read-only; the stamp is rewritten through the sector.
      auto* p = sector.data() + (r.first.data() - sector.data());
      const std::uint32_t t = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                              (std::uint32_t{p[3]} << 24);
      const std::uint32_t shifted = t + offset;
      for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(shifted >> (8 * i));
      if (!collectors::record_is_valid(block, r)) return true;
      if (window != nullptr) {
        const auto d = static_cast<std::int32_t>(t - static_cast<std::uint32_t>(window->base));
        if (d < window->min || d > window->max) return true;
      }
      note(t);
      return true;
    });
    if (end != used + 2) return false;
    return lost_count == 0 || leave_out(sector, used, std::span(lost.data(), lost_count));
  }

 private:
  const ZvdReader& log_;
  collectors::BlockProfiles profiles_;
};

// The log's time as its stamps come, in order: the summary of an append.
class TimeSummary {
 public:
  explicit TimeSummary(const ZvdReader& log)
      : ticks_per_second_(log.tick > 0 ? static_cast<std::int64_t>(std::min(1.0 / log.tick, 9.2e18))
                                       : std::numeric_limits<std::int64_t>::max()),
        range_(log.timestamp_range == 0 ? 1 : static_cast<std::int64_t>(log.timestamp_range)),
        margin_(reader::timeline::window_margin(log.tick)) {}

  bool has_time() const { return summary_.has_time; }

  // The summary once every stamp was noted.
  AppendSummary finish() {
    // A jump at the very end has no record after it to tell: it counts.
    settle_jump();
    summary_.last = previous_;
    return summary_;
  }

  // A step forward by more than the sector windows' margin is held back
  // until the next record: when that one drops back by more than a second
  // to where the stamps were before the jump, the jump was a single damaged
  // stamp (a flipped byte) and gives the log no time; otherwise it counts.
  // This catches the damaged stamp also in a log whose opening built no
  // sector windows.
  void note(std::uint32_t t) {
    if (!summary_.has_time) {
      summary_ = AppendSummary{true, 0, t, t};
      previous_ = t;
      return;
    }
    if (jump_) {
      const std::int64_t from_before = step_between(previous_, t);
      const bool damaged_jump = step_between(jump_->first, t) < -ticks_per_second_ &&
                                from_before >= -ticks_per_second_ && from_before <= margin_;
      if (damaged_jump) {
        jump_.reset();
      } else {
        settle_jump();
      }
    }
    const std::int64_t step = step_between(previous_, t);
    if (step < -ticks_per_second_) return;
    if (step > margin_) {
      jump_.emplace(t, step);
      return;
    }
    take_time(t, step);
  }

 private:
  std::int64_t step_between(std::uint32_t from, std::uint32_t to) const {
    // The logger's 32-bit counter: the wrapped difference is the step, with
    // no division for every record.
    if (range_ == std::int64_t{1} << 32) return static_cast<std::int32_t>(to - from);
    std::int64_t step = (static_cast<std::int64_t>(to) - from) % range_;
    if (step < 0) step += range_;
    if (2 * step >= range_) step -= range_;
    return step;
  }
  void take_time(std::uint32_t t, std::int64_t step) {
    summary_.span += step;
    previous_ = t;
  }
  void settle_jump() {
    if (jump_) take_time(jump_->first, jump_->second);
    jump_.reset();
  }

  std::int64_t ticks_per_second_;
  std::int64_t range_;
  std::int64_t margin_;
  AppendSummary summary_;
  std::uint32_t previous_ = 0;
  std::optional<std::pair<std::uint32_t, std::int64_t>> jump_;  // stamp and step
};

// One pass over a log's data sectors, in order: each sector is repaired and
// its counted records' time stamps shifted in place, and their time is
// added to the log's summary.
class SectorPass {
 public:
  explicit SectorPass(const ZvdReader& log) : shift_(log), summary_(log) {}

  // Repairs the next sector and adds `offset` to its stamps; false when the
  // sector is left out of the output.
  bool take(std::span<std::uint8_t> sector, std::uint32_t offset) {
    return shift_.take(sector, sector_index_++, offset, [this](std::uint32_t t) { summary_.note(t); });
  }

  bool has_time() const { return summary_.has_time(); }
  AppendSummary finish() { return summary_.finish(); }

  const SectorShift& shift() const { return shift_; }
  TimeSummary& summary() { return summary_; }

 private:
  SectorShift shift_;
  TimeSummary summary_;
  std::size_t sector_index_ = 0;
};

// The threads a pass over a log's sectors runs on.
unsigned pass_threads(const MergeSplit& split) {
  constexpr unsigned kMaxPassThreads = 4;
  return split.threads != 0 ? split.threads : std::min(platform::worker::usable_cores(), kMaxPassThreads);
}

std::size_t pass_chunk_bytes(const MergeSplit& split) {
  return split.chunk_sectors != 0 ? split.chunk_sectors * reader::kSectorSize : kPassChunk;
}

// One chunk of a log's data as a thread left it: the bytes read (mended
// and shifted, unless the pass copies them as read), the stamps of its
// sectors that give the log time, and the runs of sectors kept.
struct PassChunk {
  std::vector<std::uint8_t> bytes;
  std::size_t got = 0;
  std::vector<std::uint32_t> stamps;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // kept bytes [first, second)
  std::optional<IoError> error;
};

// The sectors of a log read and mended in chunks on helper threads, handed
// to the calling thread in the order of the data. A ring of a few chunks
// bounds the memory: a helper waits for the slot of its chunk until the
// caller is through with the chunk before it in that slot. A chunk no
// helper took (none could start, or the one that took it threw) is read by
// the caller itself, so the pass ends whatever becomes of the helpers.
class ChunkedPass {
 public:
  ChunkedPass(const ZvdReader& log, const SectorShift& shift, std::uint32_t offset, bool as_read,
              unsigned threads, std::size_t chunk_bytes)
      : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.log = &log;
    s.shift = &shift;
    s.offset = offset;
    s.as_read = as_read;
    s.chunk_bytes = chunk_bytes;
    const std::size_t slots = 2 * std::size_t{threads} + 2;
    s.slots.resize(slots);
    s.slot_state.assign(slots, Slot::Free);
    for (unsigned t = 1; t < threads; ++t) {
      std::thread helper = platform::worker::start_joinable_worker(
          "Reading the logs to merge", [state = state_] { help(*state); }, nullptr);
      if (helper.joinable()) helpers_.push_back(std::move(helper));
    }
  }

  ChunkedPass(const ChunkedPass&) = delete;
  ChunkedPass& operator=(const ChunkedPass&) = delete;

  // Closes the work and joins the helpers, also when the caller leaves
  // before the data's end.
  ~ChunkedPass() {
    {
      std::unique_lock lock(state_->mutex);
      state_->open = false;
      state_->changed.notify_all();
      state_->changed.wait(lock, [&] { return state_->active == 0; });
    }
    for (std::thread& t : helpers_) t.join();
  }

  // The next chunk in the order of the data, valid until the next call;
  // null once the data has ended. A chunk that could not be read ends the
  // pass with its error.
  std::expected<const PassChunk*, IoError> next() {
    State& s = *state_;
    const std::size_t slots = s.slots.size();
    if (handed_out_) {
      std::lock_guard lock(s.mutex);
      s.slot_state[at_ % slots] = Slot::Free;
      s.consumed = ++at_;
      handed_out_ = false;
      s.changed.notify_all();
    }
    if (finished_) return nullptr;
    const std::size_t slot = at_ % slots;
    bool own = false;
    {
      std::unique_lock lock(s.mutex);
      for (;;) {
        const Slot state = s.slot_state[slot];
        if (state == Slot::Ready) break;
        if (state == Slot::Free || state == Slot::Abandoned) {
          // Not taken, or given up: this thread reads it.
          if (state == Slot::Free) s.next = at_ + 1;
          s.slot_state[slot] = Slot::Taken;
          own = true;
          break;
        }
        s.changed.wait(lock);
      }
    }
    if (own) {
      fill(s, s.slots[slot], at_, own_stream_);
      std::lock_guard lock(s.mutex);
      s.slot_state[slot] = Slot::Ready;
      note_end(s, s.slots[slot], at_);
    }
    handed_out_ = true;
    const PassChunk& chunk = s.slots[slot];
    if (chunk.error) {
      finished_ = true;
      return std::unexpected(*chunk.error);
    }
    if (chunk.got < s.chunk_bytes) finished_ = true;
    return &chunk;
  }

 private:
  enum class Slot : std::uint8_t { Free, Taken, Ready, Abandoned };

  struct State {
    const ZvdReader* log = nullptr;
    const SectorShift* shift = nullptr;
    std::uint32_t offset = 0;
    bool as_read = false;
    std::size_t chunk_bytes = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PassChunk> slots;   // chunk k in slot k % size
    std::vector<Slot> slot_state;
    std::size_t next = 0;       // the first chunk nobody has taken
    std::size_t consumed = 0;   // the chunks the caller is through with
    std::size_t end = ~std::size_t{0};  // chunks from here on lie past the data
    bool open = true;
    unsigned active = 0;        // helpers inside the work
  };

  // A chunk that ends the data (short, or failed) stops the taking there.
  static void note_end(State& s, const PassChunk& chunk, std::size_t k) {
    if (chunk.error || chunk.got < s.chunk_bytes) s.end = std::min(s.end, k + 1);
  }

  // A helper's loop: the next chunk whose slot is free, until the work
  // closes or the data ends. A body run after the pass was closed (a test
  // starter may run it late) finds the work closed and returns.
  static void help(State& s) {
    {
      std::lock_guard lock(s.mutex);
      if (!s.open) return;
      ++s.active;
    }
    struct Leave {
      State& s;
      ~Leave() {
        std::lock_guard lock(s.mutex);
        --s.active;
        s.changed.notify_all();
      }
    } leave{s};
    std::optional<reader::ByteReader> stream;
    const std::size_t slots = s.slots.size();
    for (;;) {
      std::size_t k;
      {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&] { return !s.open || (s.next < s.end && s.next < s.consumed + slots); });
        if (!s.open) return;
        k = s.next++;
        s.slot_state[k % slots] = Slot::Taken;
      }
      bool filled = true;
      try {
        fill(s, s.slots[k % slots], k, stream);
      } catch (...) {
        filled = false;  // the caller reads it again itself
      }
      {
        std::lock_guard lock(s.mutex);
        s.slot_state[k % slots] = filled ? Slot::Ready : Slot::Abandoned;
        if (filled) note_end(s, s.slots[k % slots], k);
        s.changed.notify_all();
      }
      if (!filled) return;
    }
  }

  // Reads chunk `k` of the data into `chunk` and mends its sectors.
  static void fill(const State& s, PassChunk& chunk, std::size_t k, std::optional<reader::ByteReader>& stream) {
    chunk.got = 0;
    chunk.error.reset();
    chunk.stamps.clear();
    chunk.runs.clear();
    if (!stream) {
      auto opened = reader::open_source(s.log->source);
      if (!opened) {
        chunk.error = std::move(opened.error());
        return;
      }
      stream.emplace(std::move(*opened));
    }
    chunk.bytes.resize(s.chunk_bytes);
    if (auto at = stream->seek_start(s.log->data_start + k * s.chunk_bytes); !at) {
      chunk.error = std::move(at.error());
      return;
    }
    auto n = read_full(*stream, chunk.bytes);
    if (!n) {
      // The data ends here, as a reading from the start would find.
      if (n.error().kind != reader::IoKind::UnexpectedEnd) chunk.error = std::move(n.error());
      return;
    }
    chunk.got = *n;
    const std::size_t whole = *n / reader::kSectorSize * reader::kSectorSize;
    const std::size_t first = k * (s.chunk_bytes / reader::kSectorSize);
    auto note = [&chunk](std::uint32_t t) { chunk.stamps.push_back(t); };
    if (s.as_read) {
      // The bytes stay as read; each sector is mended in a copy for its time.
      std::array<std::uint8_t, reader::kSectorSize> copy;
      for (std::size_t at = 0; at < whole; at += reader::kSectorSize) {
        std::memcpy(copy.data(), chunk.bytes.data() + at, copy.size());
        (void)s.shift->take(copy, first + at / reader::kSectorSize, s.offset, note);
      }
      return;
    }
    std::size_t run = 0;  // start of the sectors kept and not yet listed
    for (std::size_t at = 0; at < whole; at += reader::kSectorSize) {
      const bool kept = s.shift->take(std::span(chunk.bytes.data() + at, reader::kSectorSize),
                                      first + at / reader::kSectorSize, s.offset, note);
      if (kept) continue;
      if (at > run) chunk.runs.emplace_back(run, at);
      run = at + reader::kSectorSize;
    }
    if (whole > run) chunk.runs.emplace_back(run, whole);
  }

  std::shared_ptr<State> state_;
  std::vector<std::thread> helpers_;
  std::optional<reader::ByteReader> own_stream_;  // for the chunks this thread reads itself
  std::size_t at_ = 0;        // the chunk handed out last, or to hand out next
  bool handed_out_ = false;   // the caller holds chunk at_
  bool finished_ = false;
};

// The pass of run_pass below on several threads: the same bytes go to
// `raw` and `writer`, and the same stamps to the summary, in the same order.
template <class Raw>
std::expected<void, IoError> run_chunked_pass(const ZvdReader& log, SectorPass& pass, std::uint32_t offset,
                                              MergeWriter* writer, Raw&& raw, bool as_read,
                                              const MergeSplit& split) {
  ChunkedPass chunks(log, pass.shift(), offset, as_read, pass_threads(split), pass_chunk_bytes(split));
  for (;;) {
    auto next = chunks.next();
    if (!next) return std::unexpected(std::move(next.error()));
    const PassChunk* chunk = *next;
    if (chunk == nullptr) return {};
    if (auto r = raw(std::span<const std::uint8_t>(chunk->bytes.data(), chunk->got)); !r) return r;
    if (writer != nullptr) {
      for (const auto& [first, last] : chunk->runs) {
        if (auto w = writer->write_all(std::span(chunk->bytes.data() + first, last - first)); !w) return w;
      }
    }
    TimeSummary& summary = pass.summary();
    for (const std::uint32_t t : chunk->stamps) summary.note(t);
  }
}

// Reads the log's data sectors from `stream` (placed at the data start) in
// chunks, hands each chunk's bytes to `raw` as read, then each whole sector
// to the pass; the sectors the pass keeps go to `writer` in runs. Stops
// early when `done` says so.
template <class Raw, class Done>
std::expected<void, IoError> run_pass(reader::ByteReader& stream, SectorPass& pass, std::uint32_t offset,
                                      MergeWriter* writer, Raw&& raw, Done&& done) {
  std::vector<std::uint8_t> chunk(kPassChunk);
  for (;;) {
    auto n = read_full(stream, chunk);
    if (!n) {
      if (n.error().kind == reader::IoKind::UnexpectedEnd) break;
      return std::unexpected(n.error());
    }
    if (auto r = raw(std::span<const std::uint8_t>(chunk.data(), *n)); !r) return r;
    const std::size_t whole = *n / reader::kSectorSize * reader::kSectorSize;
    std::size_t run = 0;  // start of the sectors kept and not yet written
    for (std::size_t at = 0; at < whole; at += reader::kSectorSize) {
      const bool kept = pass.take(std::span(chunk.data() + at, reader::kSectorSize), offset);
      if (kept) continue;
      if (writer != nullptr && at > run) {
        if (auto w = writer->write_all(std::span(chunk.data() + run, at - run)); !w) return w;
      }
      run = at + reader::kSectorSize;
      if (done()) return {};
    }
    if (writer != nullptr && whole > run) {
      if (auto w = writer->write_all(std::span(chunk.data() + run, whole - run)); !w) return w;
    }
    if (done()) return {};
    if (*n < chunk.size()) break;
  }
  return {};
}

std::expected<reader::ByteReader, IoError> open_data(const ZvdReader& log) {
  auto stream = reader::open_source(log.source);
  if (!stream) return std::unexpected(stream.error());
  if (auto s = stream->seek_start(log.data_start); !s) return std::unexpected(s.error());
  return std::move(*stream);
}

std::expected<void, IoError> no_raw(std::span<const std::uint8_t>) { return {}; }

// Whether any counted record of the log gives it time: the summary's
// has-time flag, read only as far as the first such record.
std::expected<bool, IoError> log_has_time(const ZvdReader& log) {
  auto stream = open_data(log);
  if (!stream) return std::unexpected(stream.error());
  SectorPass pass(log);
  if (auto r = run_pass(*stream, pass, 0, nullptr, no_raw, [&] { return pass.has_time(); }); !r) {
    return std::unexpected(r.error());
  }
  return pass.has_time();
}

// The earliest log copied unchanged, its configuration area and whole
// sectors, and its summary, in one read of the file.
std::expected<AppendSummary, IoError> copy_log(const ZvdReader& log, MergeWriter& writer,
                                              const MergeSplit& split) {
  auto stream = reader::open_source(log.source);
  if (!stream) return std::unexpected(stream.error());
  const std::uint64_t d = log.data_start;
  const std::uint64_t f = log.file_length;
  std::uint64_t left = f < d ? d : d + (f - d) / reader::kSectorSize * reader::kSectorSize;
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(d, kChunk)));
  for (std::uint64_t area = d; area > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(area, head.size()));
    auto n = read_full(*stream, std::span(head.data(), want));
    if (!n) return std::unexpected(n.error());
    // A file shorter than its configuration area is padded to it with
    // zero bytes, so the appended sectors start where a reader looks.
    if (*n < want) std::fill(head.begin() + static_cast<std::ptrdiff_t>(*n), head.begin() + static_cast<std::ptrdiff_t>(want), 0);
    if (auto w = writer.write_all(std::span(head.data(), want)); !w) return std::unexpected(w.error());
    area -= want;
    left -= want;
    if (*n < want) {
      // Nothing beyond the area to copy; the summary reads the log as the
      // appending does.
      std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
      for (std::uint64_t pad = left; pad > 0;) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(pad, zeros.size()));
        if (auto w = writer.write_all(std::span(zeros.data(), k)); !w) return std::unexpected(w.error());
        pad -= k;
      }
      DiscardWriter discard;
      return append_log_sectors(log, 0, discard, split);
    }
  }
  SectorPass pass(log);
  // The bytes are copied as read, before the pass repairs them.
  auto copy = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, IoError> {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size()));
    left -= k;
    return k == 0 ? std::expected<void, IoError>{} : writer.write_all(bytes.first(k));
  };
  if (pass_threads(split) > 1) {
    if (auto r = run_chunked_pass(log, pass, 0, nullptr, copy, true, split); !r) return std::unexpected(r.error());
  } else if (auto r = run_pass(*stream, pass, 0, nullptr, copy, [] { return false; }); !r) {
    return std::unexpected(r.error());
  }
  // A file that shrank since it was opened is copied to its former length.
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
  while (left > 0) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    if (auto w = writer.write_all(std::span(zeros.data(), k)); !w) return std::unexpected(w.error());
    left -= k;
  }
  return pass.finish();
}

}  // namespace

std::expected<AppendSummary, IoError> append_log_sectors(const ZvdReader& log,
                                                         std::uint32_t offset,
                                                         MergeWriter& writer,
                                                         const MergeSplit& split) {
  if (pass_threads(split) > 1) {
    SectorPass pass(log);
    if (auto r = run_chunked_pass(log, pass, offset, &writer, no_raw, false, split); !r) {
      return std::unexpected(r.error());
    }
    return pass.finish();
  }
  auto stream = open_data(log);
  if (!stream) return std::unexpected(stream.error());
  SectorPass pass(log);
  if (auto r = run_pass(*stream, pass, offset, &writer, no_raw, [] { return false; }); !r) {
    return std::unexpected(r.error());
  }
  return pass.finish();
}

namespace {

// The logs as the merge reads them: their facts throughout, and each log
// itself only while its data is copied.
class LogAccess {
 public:
  virtual ~LogAccess() = default;
  // The log at position `i`; valid until the next call.
  virtual std::expected<const ZvdReader*, MergeError> log(std::size_t i) = 0;
};

class OpenLogs final : public LogAccess {
 public:
  explicit OpenLogs(std::span<const ZvdReader> logs) : logs_(logs) {}
  std::expected<const ZvdReader*, MergeError> log(std::size_t i) override { return &logs_[i]; }

 private:
  std::span<const ZvdReader> logs_;
};

class ReopenedLogs final : public LogAccess {
 public:
  ReopenedLogs(std::span<const MergeFacts> facts, const LogOpener& open,
               std::function<std::string(std::size_t)> name_of)
      : facts_(facts), open_(open), name_of_(std::move(name_of)) {}
  std::expected<const ZvdReader*, MergeError> log(std::size_t i) override {
    if (current_ && current_at_ == i) return &*current_;
    current_.reset();  // one log open at a time
    auto opened = open_(i);
    if (!opened) return std::unexpected(io_error(std::move(opened.error())));
    // The order and the checks were made with the facts; a log that no
    // longer has them would be merged on a wrong time axis.
    if (!same_facts(merge_facts(*opened), facts_[i])) {
      return std::unexpected(io_error(
          IoError{reader::IoKind::InvalidData, name_of_(i) + " changed while the logs were merged"}));
    }
    current_ = std::move(*opened);
    current_at_ = i;
    return &*current_;
  }

 private:
  std::span<const MergeFacts> facts_;
  const LogOpener& open_;
  std::function<std::string(std::size_t)> name_of_;
  std::optional<ZvdReader> current_;
  std::size_t current_at_ = 0;
};

// The merged log's times count from its first record, at the start time of
// its first log: a leading log without a single time stamp would lend its
// earlier start to the next log's records and move them all. Such logs hold
// nothing to place, so the first log with time leads the merge instead
// (all of them stay when none has time).
std::expected<void, MergeError> drop_leading_logs_without_time(std::vector<std::size_t>& order,
                                                               LogAccess& access) {
  for (std::size_t lead = 0; lead < order.size(); ++lead) {
    auto log = access.log(order[lead]);
    if (!log) return std::unexpected(std::move(log.error()));
    auto has_time = log_has_time(**log);
    if (!has_time) return std::unexpected(io_error(has_time.error()));
    if (*has_time) {
      order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(lead));
      return {};
    }
  }
  return {};
}

std::expected<std::pair<std::size_t, std::size_t>, MergeError> merge_with(
    std::span<const MergeFacts> logs, LogAccess& access,
    const std::function<std::string(std::size_t)>& name_of, MergeWriter& writer, const MergeSplit& split) {
  if (logs.empty()) return std::unexpected(MergeError{});

  std::vector<std::size_t> order(logs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return logs[a].start_time < logs[b].start_time;
  });

  for (const std::size_t i : order) {
    if (logs[i].guid != logs[order.front()].guid) {
      return std::unexpected(named(MergeError::Kind::DifferentConfig, name_of(i)));
    }
    if (logs[i].uses_prebuffers) {
      return std::unexpected(named(MergeError::Kind::UsesPrebuffers, name_of(i)));
    }
  }
  if (auto dropped = drop_leading_logs_without_time(order, access); !dropped) {
    return std::unexpected(std::move(dropped.error()));
  }
  const MergeFacts& earliest = logs[order.front()];
  const double tick = earliest.tick;
  if (!(tick > 0)) {
    return std::unexpected(
        named(MergeError::Kind::UnknownTimestampResolution, name_of(order.front())));
  }

  // The earliest log unchanged: its configuration area and whole sectors;
  // its summary becomes the reference.
  auto earliest_log = access.log(order.front());
  if (!earliest_log) return std::unexpected(std::move(earliest_log.error()));
  auto first = copy_log(**earliest_log, writer, split);
  if (!first) return std::unexpected(io_error(first.error()));
  std::size_t ref = order.front();
  std::int64_t ref_offset = 0;
  AppendSummary ref_sum = *first;
  const std::int64_t w1 = earliest.start_b;

  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::size_t xi = order[k];
    const MergeFacts& x = logs[xi];
    const std::int64_t wx = x.start_b;
    const MergeFacts& rlog = logs[ref];
    std::int64_t offset;
    const double since_ref = seconds_between(rlog.start_time, x.start_time);
    // Ticks from the reference's start to its last record.
    const std::int64_t range =
        rlog.timestamp_range == 0 ? 1 : static_cast<std::int64_t>(rlog.timestamp_range);
    std::int64_t e = (static_cast<std::int64_t>(ref_sum.first) - rlog.start_b) % range;
    if (e < 0) e += range;
    const std::int64_t ref_end = e + ref_sum.span - (e >= range / 2 ? range : 0);
    // X continues the reference's counter when its first stamp follows the
    // reference's last one by no more than the time that passed between
    // them. That time runs from the reference's last record, not from its
    // start: counted from the start, a reference longer than half the
    // counter period made every restarted counter look like a continuation
    // and placed X a whole period late.
    if (ref_sum.has_time &&
        (since_ref + 2) / tick - static_cast<double>(ref_end) >=
            static_cast<double>(static_cast<std::uint32_t>(x.start_b - ref_sum.last))) {
      offset = ref_offset;
    } else {
      const double zf = std::round(seconds_between(earliest.start_time, x.start_time) / tick);
      std::int64_t z;
      if (std::isnan(zf)) {
        z = 0;
      } else if (zf >= 9.2233720368547758e18) {
        z = std::numeric_limits<std::int64_t>::max();
      } else if (zf <= -9.2233720368547758e18) {
        z = std::numeric_limits<std::int64_t>::min();
      } else {
        z = static_cast<std::int64_t>(zf);
      }
      const __int128 zw = static_cast<__int128>(z) + w1;
      offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(zw - wx));
      // The reference's last stamp on the merged axis: its first one plus
      // its span, so that a reference whose stamps wrapped is not taken to
      // end a whole counter period early (its raw last stamp would be).
      const __int128 ref_last = static_cast<__int128>(ref_offset) + ref_sum.first + ref_sum.span;
      if (ref_sum.has_time && ref_last >= zw) {
        offset = static_cast<std::int64_t>(ref_last + 1 - wx);
      }
    }

    auto x_log = access.log(xi);
    if (!x_log) return std::unexpected(std::move(x_log.error()));
    // Only whether X has time matters before it is written: the pass that
    // writes it gives the same summary as a pass that discards.
    if (ref_sum.has_time) {
      auto x_has_time = log_has_time(**x_log);
      if (!x_has_time) return std::unexpected(io_error(x_has_time.error()));
      if (*x_has_time) {
        const double gap = since_ref - static_cast<double>(ref_end) * tick;
        const double limit = static_cast<double>(earliest.timestamp_range) * 0.5 * tick;
        if (gap >= limit) {
          MergeError m = named(MergeError::Kind::TooFarApart, name_of(xi));
          m.gap_hours = gap / 3600.0;
          m.limit_hours = limit / 3600.0;
          return std::unexpected(std::move(m));
        }
      }
    }
    auto sum = append_log_sectors(**x_log, static_cast<std::uint32_t>(offset), writer, split);
    if (!sum) return std::unexpected(io_error(sum.error()));
    if (sum->has_time) {
      ref = xi;
      ref_offset = offset;
      ref_sum = *sum;
    }
  }
  if (auto f = writer.flush(); !f) return std::unexpected(io_error(f.error()));
  return std::make_pair(order.front(), order.back());
}

std::function<std::string(std::size_t)> namer(std::span<const std::string> names) {
  return [names](std::size_t i) {
    return i < names.size() ? names[i] : "log " + std::to_string(i + 1);
  };
}

}  // namespace

MergeFacts merge_facts(const ZvdReader& log) {
  MergeFacts facts;
  facts.start_time = log.start_time;
  facts.start_time_from_name = log.start_time_from_name;
  if (const blocks::PropValue* g = blocks::get_value(log.config.config_block.props, "GUID")) {
    facts.guid = *g;
  }
  facts.uses_prebuffers = !log.main_chain.links.empty() ||
                          (log.repaired_chain && !log.repaired_chain->links.empty()) ||
                          log.repaired_chain_failed;
  facts.tick = log.tick;
  facts.timestamp_range = log.timestamp_range;
  facts.start_b = log.timeline.start_b;
  return facts;
}

bool same_facts(const MergeFacts& a, const MergeFacts& b) {
  const bool same_tick = a.tick == b.tick || (std::isnan(a.tick) && std::isnan(b.tick));
  const bool same_start = a.start_time_from_name == b.start_time_from_name &&
                          (!a.start_time_from_name || a.start_time == b.start_time);
  return same_start && a.guid == b.guid &&
         a.uses_prebuffers == b.uses_prebuffers && same_tick &&
         a.timestamp_range == b.timestamp_range && a.start_b == b.start_b;
}

std::expected<std::pair<std::size_t, std::size_t>, MergeError> merge_logs(
    std::span<const ZvdReader> logs, std::span<const std::string> names, MergeWriter& writer,
    const MergeSplit& split) {
  std::vector<MergeFacts> facts;
  facts.reserve(logs.size());
  for (const ZvdReader& log : logs) facts.push_back(merge_facts(log));
  OpenLogs access(logs);
  return merge_with(facts, access, namer(names), writer, split);
}

std::expected<std::pair<std::size_t, std::size_t>, MergeError> merge_logs(
    std::span<const MergeFacts> facts, const LogOpener& open, std::span<const std::string> names,
    MergeWriter& writer, const MergeSplit& split) {
  const auto name_of = namer(names);
  ReopenedLogs access(facts, open, name_of);
  return merge_with(facts, access, name_of, writer, split);
}

std::expected<std::pair<std::size_t, std::size_t>, MergeError> merge_logs_to_file(
    std::span<const ZvdReader> logs, std::span<const std::string> names,
    const std::filesystem::path& target) {
  auto file = platform::atomic_file::AtomicFile::create(target);
  if (!file) return std::unexpected(io_error(IoError{reader::IoKind::Other, file.error().message()}));
  AtomicWriter writer(*file);
  auto result = merge_logs(logs, names, writer);
  if (!result) {
    file->discard();
    return result;
  }
  if (auto c = file->commit(); !c) {
    return std::unexpected(io_error(IoError{reader::IoKind::Other, c.error().message()}));
  }
  return result;
}

}  // namespace zvd::merge
