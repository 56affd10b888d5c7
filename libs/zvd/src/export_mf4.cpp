#include "zvd/export_mf4.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fenwyr_core/table.hpp"
#include "mdf4/io/logger.hpp"
#include "platform/worker.hpp"
#include "zvd/export.hpp"
#include "zvd/export_extract.hpp"

namespace zvd::export_::mf4 {

namespace {

namespace b = mdf4::io::builder;
namespace kinds = ::zvd::zvd::kinds;
using collectors::ParsedRecord;
using collectors::RecordKind;
using fenwyr_core::binary_data::RawValueLayout;
using fenwyr_core::binary_data::RawValueType;
using fenwyr_files::export_::IoError;
using fenwyr_files::export_::Percent;
using fenwyr_files::export_::Stage;
using mdf4::io::logger::LoggerWriter;
using mdf4::io::logger::PayloadSize;

ZvdExportError write_error(IoError e) { return ZvdExportError::write_failed(std::move(e)); }

bool is_channel_kind(std::uint16_t kind) {
  switch (kind) {
    case kinds::kCanSignal:
    case kinds::kAdc:
    case kinds::kDigitalInput:
    case kinds::kAccelerometer:
    case kinds::kGyro:
    case kinds::kGnssMessage:
    case kinds::kInternalParameter:
    case kinds::kLinSignal:
    case kinds::kOrientation:
    case kinds::kSignalOperator:
    case kinds::kSignalFilter: return true;
    default: return false;
  }
}


// A float truncated toward zero into u64: negative values and NaN give 0,
// values of 2^64 and above the largest u64.
std::uint64_t saturate_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// The multiplexor's raw value read as a number of its type, as an u64.
std::uint64_t mux_value(const RawValueLayout& layout, std::uint64_t raw) {
  switch (layout.value_type) {
    case RawValueType::Unsigned: return raw;
    case RawValueType::Signed: {
      const auto s = static_cast<std::int64_t>(raw);
      return s < 0 ? 0 : static_cast<std::uint64_t>(s);
    }
    case RawValueType::Float32:
      return saturate_u64(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(raw))));
    case RawValueType::Float64: return saturate_u64(std::bit_cast<double>(raw));
  }
  return raw;
}

}  // namespace

// Readers of MF4 value-to-value tables hold the end values beyond the
// table, where the other outputs extrapolate along the end segments. Points
// at the ends of the signal's raw range, with the extrapolated values, make
// every reader show what the other outputs show.
void extend_table_to_raw_range(std::vector<std::pair<double, double>>& pairs, std::uint16_t bit_count,
                               dbc::model::DbcValueType value_type) {
  using dbc::model::DbcValueType;
  if (pairs.size() < 2 || bit_count == 0 || bit_count > 64) return;
  double lo = 0.0, hi = 0.0;
  if (value_type == DbcValueType::Unsigned) {
    hi = std::ldexp(1.0, bit_count) - 1.0;
  } else if (value_type == DbcValueType::Signed) {
    lo = -std::ldexp(1.0, bit_count - 1);
    hi = std::ldexp(1.0, bit_count - 1) - 1.0;
  } else {
    return;  // floating-point raw values have no useful ends
  }
  std::vector<fenwyr_core::table::TablePoint> points;
  points.reserve(pairs.size());
  for (const auto& [x, y] : pairs) points.push_back({x, y});
  const fenwyr_core::table::InterpolationTable table(std::move(points));
  if (lo < pairs.front().first) pairs.insert(pairs.begin(), {lo, fenwyr_core::table::interpolate(table, lo)});
  if (hi > pairs.back().first) pairs.emplace_back(hi, fenwyr_core::table::interpolate(table, hi));
}

b::ConversionPart conversion_part(const dbc::model::SignalConversion& c, std::uint16_t bit_count,
                                  dbc::model::DbcValueType value_type) {
  b::ConversionPart part = conversion_part(c);
  if (part.pairs) extend_table_to_raw_range(*part.pairs, bit_count, value_type);
  return part;
}

b::ConversionPart conversion_part(const dbc::model::SignalConversion& c) {
  using dbc::model::ConversionType;
  b::ConversionPart part;
  part.kind = static_cast<std::uint8_t>(c.Type);
  if (c.Formula) {
    const auto& f = *c.Formula;
    part.coefficients = std::array<double, 6>{f.CoeffA, f.CoeffB, f.CoeffC, f.CoeffD, f.CoeffE, f.CoeffF};
  }
  if (c.TableNumeric) {
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(c.TableNumeric->size());
    for (const auto& p : *c.TableNumeric) pairs.emplace_back(p.x, p.y);
    part.pairs = std::move(pairs);
  }
  // The numeric table of a database signal is keyed by the raw value, as the
  // decoders look it up; its keys go into the file unscaled.
  if (c.Type == ConversionType::None) part.kind = 4;
  return part;
}

SelectionAdapter selection_layout(const ExportSelection& selection) {
  SelectionAdapter out;
  for (const auto& entry : selection.messages) {
    b::MessageLayout m;
    m.name = entry.message.Name;
    m.bus = entry.bus;
    m.length = entry.message.DLC;
    for (const auto& s : entry.selected) {
      b::LayoutSignal ls;
      ls.name = s.Name;
      ls.start_bit = s.StartBit;
      ls.bit_count = s.BitCount;
      ls.byte_order = s.ByteOrder == dbc::model::DbcByteOrder::Intel ? 0 : 1;
      ls.value_type = static_cast<std::uint8_t>(s.ValueType);
      ls.multiplexing = static_cast<std::uint8_t>(s.Type);
      ls.mode_code = s.UDS;
      if (s.UDS == kShortUploadMode) ls.short_upload_key = s.Mode;
      ls.conversion = conversion_part(s.Conversion, s.BitCount, s.ValueType);
      ls.unit = s.Units;
      m.signals.push_back(std::move(ls));
    }
    std::vector<std::size_t> group_index;
    for (std::size_t g = 0; g < entry.groups.size(); ++g) {
      const auto& [mode, group] = entry.groups[g];
      if (!group.has_multiplexor) continue;
      b::LayoutMultiplexor mux;
      mux.enabled = true;
      mux.usable = group.multiplexor_layout.has_value();
      mux.mode_code = mode;
      mux.signal_indices.assign(group.members.begin(), group.members.end());
      for (const std::int64_t v : group.value_order) {
        b::ModeValue mv;
        mv.value = static_cast<std::uint64_t>(v);
        mv.positions = group.by_value.at(v);
        mux.mode_values.push_back(std::move(mv));
      }
      m.multiplexors.push_back(std::move(mux));
      group_index.push_back(g);
    }
    out.layout.messages.push_back(std::move(m));
    out.groups.push_back(std::move(group_index));
  }
  for (const auto& frame : selection.frames) {
    b::FrameLayout f;
    f.name = frame.frame.Name;
    f.bus = frame.bus;
    f.length = frame.frame.DLC;
    for (const auto& s : frame.selected) {
      b::LinSignalLayout ls;
      ls.name = s.Name;
      ls.start_bit = s.StartBit;
      ls.bit_count = s.BitCount;
      ls.conversion = conversion_part(s.Conversion, s.BitCount, dbc::model::DbcValueType::Unsigned);
      ls.unit = s.Units;
      f.signals.push_back(std::move(ls));
    }
    out.layout.frames.push_back(std::move(f));
  }
  return out;
}

namespace {

// The writer's side of an export on several threads: the routing thread
// gives each record its final time, as on one thread, then encodes it as
// the writer would and packs it into a batch of 8-byte words; one thread
// owning the writer replays them in order. The writer sees the same
// records with the same bytes in the same order, so the file is the same
// whatever the thread count.
//
// Batches of fixed size circulate between the two threads: the router
// waits for a free one when the writer lags, the writer for a full one when
// the router does. A failure on either side stops the other.
//
// How far the router may run ahead grows with what the writer has replayed:
// a few batches (512 KiB) at first, so that a writer failing early (a disk
// that is full from the start, a cancel) stops the export before much of
// the log is read; up to 8 MiB once the export is well under way. Either
// thread loses its core now and then (the deflate workers and other
// programs want the same cores), and a shallow queue makes the other one
// wait at once: the two then take turns instead of running side by side.
// The lead stays a few milliseconds of the router's work, so a writer that
// fails late stops the export just as soon.
class WritePipeline {
 public:
  static constexpr std::size_t kBatchBytes = 128u << 10;
  static constexpr std::size_t kFirstLead = 4;   // batches handed over and not yet replayed, at first
  static constexpr std::size_t kMostLead = 64;   // the same once replayed batches reach 4 times that
  static constexpr std::size_t kLeadGrowth = 4;  // replayed batches per batch of lead

  explicit WritePipeline(LoggerWriter& writer) : writer_(writer), with_record_id_(writer.encodes_record_id()) {
    current_.words.resize(kBatchBytes / 8);
    thread_ = std::thread([this] { replay_all(); });
  }

  WritePipeline(const WritePipeline&) = delete;
  WritePipeline& operator=(const WritePipeline&) = delete;

  // A reader that leaves early (an error, an exception) stops the writer's
  // thread; what it had not replayed is dropped.
  ~WritePipeline() { stop(); }

  // Packs one write, the record encoded as the writer would; fails with the
  // writer's error once its thread failed. In line, but for the gathering
  // of records other than frames: the router packs a frame in a few stores.
  [[gnu::always_inline]] std::expected<void, IoError> add(const b::BusRecord& record,
                                                          std::span<const std::uint8_t> payload, std::size_t size,
                                                          std::uint16_t source) {
    if (record.kind == 1 && !with_record_id_ && size <= kCanDataFramePayload &&
        size - std::min(payload.size(), size) <= kShortZeros) {
      return add_frame(record, payload, size, source);
    }
    return add_gathered(record, payload, size, source);
  }

  // A CAN frame's record (kind 1, no record id, a short head): its time,
  // member bytes and data all start on a word, so its words go straight in
  // place. Nearly every record of an export is one; the general gathering
  // below cost the router about as much as the rest of its work on a frame.
  [[gnu::always_inline]] std::expected<void, IoError> add_frame(const b::BusRecord& record,
                                                                std::span<const std::uint8_t> payload, std::size_t size,
                                                                std::uint16_t source) {
    const std::size_t n = std::min(payload.size(), size);
    const std::size_t zeros = size - n;
    const std::size_t words = 3 + (n + 7) / 8;
    if (current_.used + words > current_.words.size()) {
      if (auto r = make_room(words); !r) return r;
    }
    std::uint64_t* at = current_.words.data() + current_.used;
    put(at, short_head_word(record.record_id, source, 16 + n, zeros));
    put(at + 1, record.timestamp);
    put(at + 2, frame_members(record));
    const std::uint8_t* p = payload.data();
    const std::size_t full = n / 8;
    for (std::size_t k = 0; k < full; ++k) {
      std::uint64_t v;
      std::memcpy(&v, p + 8 * k, 8);  // little-endian host
      put(at + 3 + k, v);
    }
    if (n % 8 != 0) put(at + 3 + full, load_tail(p + 8 * full, n % 8));
    current_.used += words;
    return {};
  }

  // Any other record: its bytes gathered into words as they come.
  [[gnu::noinline]] std::expected<void, IoError> add_gathered(const b::BusRecord& record,
                                                             std::span<const std::uint8_t> payload, std::size_t size,
                                                             std::uint16_t source) {
    const std::size_t bytes = b::encoded_size(record, size, with_record_id_);
    const std::size_t given = bytes - size + std::min(payload.size(), size);  // the rest is zero fill
    const std::size_t zeros = bytes - given;
    const bool short_head = given <= kShortGiven && zeros <= kShortZeros;
    const std::size_t head = short_head ? 1 : kLongHeadWords;
    const std::size_t words = head + (given + 7) / 8;
    if (current_.used + words > current_.words.size()) {
      if (auto r = make_room(words); !r) return r;
    }
    std::uint64_t* at = current_.words.data() + current_.used;
    if (short_head) {
      put(at, short_head_word(record.record_id, source, given, zeros));
    } else {
      put(at, std::uint64_t{record.record_id} | std::uint64_t{source} << 16);
      put(at + 1, given);
      put(at + 2, zeros);
    }
    // The bytes the writer would encode, gathered into words in registers
    // and written around the cache a word at a time. (Encoding them into
    // memory first and reading them back as words stalled on every word:
    // a load cannot take its bytes from several smaller stores still on
    // their way.)
    WordWriter w{at + head};
    if (with_record_id_) w.put(record.record_id, 2);
    w.put(record.timestamp, 8);
    switch (record.kind) {
      case 1: w.put(frame_members(record), 8); break;
      case 2:
      case 3:
      case 4:
        w.put(std::uint64_t{record.b0} | std::uint64_t{record.b1} << 8 | std::uint64_t{record.b2} << 16 |
                  std::uint64_t{record.b3} << 24,
              4);
        break;
      case 5: w.put(std::uint64_t{record.b0} | std::uint64_t{record.b1} << 8, 2); break;
      default: break;
    }
    w.append(payload.data(), std::min(payload.size(), size));
    w.finish();
    current_.used += words;
    return {};
  }

  // A record of `record_id` and `source` made of the time and the first
  // `bytes` data bytes of the CAN data frame added just before (by `add`),
  // then `zeros` zero bytes: one word instead of the record's bytes again.
  // Most frames of a decoded export are also the record of their message's
  // group. False when it cannot be told that way (records with their
  // record id are not repeated), or when the batch is full (a repeat always
  // shares the batch of its frame); the caller adds the record then.
  bool repeat(std::uint16_t record_id, std::uint16_t source, std::size_t bytes, std::size_t zeros) {
    if (with_record_id_ || bytes > kCanDataFramePayload || zeros > kShortZeros ||
        current_.used >= current_.words.size()) {
      return false;
    }
    put(current_.words.data() + current_.used, short_head_word(record_id, source, kRepeatGiven | bytes, zeros));
    current_.used += 1;
    return true;
  }

  // Hands over what is left and waits until the writer's thread has
  // replayed everything; its error, if any. An exception it met is thrown
  // here.
  std::expected<void, IoError> finish() {
    if (current_.used != 0) {
      if (auto r = hand_over(); !r) return r;
    }
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_writer_.notify_one();
    join();
    if (failed_) return writer_failed();
    return {};
  }

 private:
  // What the writer needs of one record, in 8-byte words: a head, then the
  // record's bytes but for the zeros that end it, encoded as they go into
  // its group (the encoding is the writer's costliest share, and this
  // thread has the record at hand), the last word zero-padded. The time is
  // among those bytes. The head is one word for nearly every record
  // (record id, source, the count of those bytes and of the zeros: 16, 16,
  // 25 and 6 bits from the low end, the top bit set), three for one beyond
  // that, such as a short frame of a long CAN FD message (record id and
  // source; the count of bytes; the count of zeros). Each word less of head
  // is less memory for both threads to pass through: the records are the
  // bulk of what they share.
  // A short head whose count of bytes has bit 24 set stands for a record
  // repeating the last CAN data frame (`repeat`): the low bits count the
  // data bytes it takes from that frame. Records of 2^24 bytes and more
  // take the long head.
  static constexpr std::uint64_t kShortHead = std::uint64_t{1} << 63;
  static constexpr std::size_t kShortGiven = (std::size_t{1} << 24) - 1;
  static constexpr std::uint64_t kRepeatGiven = std::uint64_t{1} << 24;
  static constexpr std::size_t kHeadGivenMask = (std::size_t{1} << 25) - 1;
  // Bytes of a CAN data frame's record between its time and its data.
  static constexpr std::size_t kFrameMemberBytes = 8;
  static constexpr std::size_t kShortZeros = 63;
  static constexpr std::size_t kLongHeadWords = 3;

  // Batches are written around the cache: the writer's thread reads them
  // from memory, instead of every line the reader fills being fetched back
  // from the other core's cache first (which cost the reader more than the
  // whole write used to on one thread).
  static void put(std::uint64_t* at, std::uint64_t v) {
#if defined(__x86_64__)
    _mm_stream_si64(reinterpret_cast<long long*>(at), static_cast<long long>(v));
#else
    *at = v;
#endif
  }
  // Makes the words written around the cache visible before a batch changes
  // hands (the lock orders ordinary stores only).
  static void publish() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
  }

  // A one-word head (see kShortHead): `given` is the count of bytes, or a
  // repeat's kRepeatGiven with its count of data bytes.
  static std::uint64_t short_head_word(std::uint16_t record_id, std::uint16_t source, std::uint64_t given,
                                       std::uint64_t zeros) {
    return std::uint64_t{record_id} | std::uint64_t{source} << 16 | given << 32 | zeros << 57 | kShortHead;
  }

  // The member bytes of a CAN frame's record, between its time and its
  // data, as one little-endian word.
  static std::uint64_t frame_members(const b::BusRecord& record) {
    return std::uint64_t{record.b0} | std::uint64_t{record.b1} << 8 | std::uint64_t{record.b2} << 16 |
           std::uint64_t{record.identifier} << 24 | std::uint64_t{record.b3} << 56;
  }

  // The `n` bytes at `p` (1 <= n <= 7) as a little-endian word, zero above
  // them, read in two overlapping loads: never a byte past them.
  static std::uint64_t load_tail(const std::uint8_t* p, std::size_t n) {
    if (n >= 4) {
      std::uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      return std::uint64_t{lo} | std::uint64_t{hi} << (8 * (n - 4));
    }
    std::uint64_t v = p[0];
    v |= std::uint64_t{p[n / 2]} << (8 * (n / 2));
    return v | std::uint64_t{p[n - 1]} << (8 * (n - 1));
  }

  // Little-endian bytes gathered into 8-byte words; the last word is
  // zero-padded.
  struct WordWriter {
    std::uint64_t* out;
    std::uint64_t word = 0;
    unsigned held = 0;  // bytes in `word`, 0..7

    // The low `n` bytes of `v` (1 <= n <= 8).
    void put(std::uint64_t v, unsigned n) {
      if (n < 8) v &= (std::uint64_t{1} << (8 * n)) - 1;
      word |= v << (8 * held);
      const unsigned total = held + n;
      if (total < 8) {
        held = total;
        return;
      }
      WritePipeline::put(out++, word);
      word = held == 0 ? 0 : v >> (8 * (8 - held));  // the bytes that did not fit
      held = total - 8;
    }
    void append(const std::uint8_t* p, std::size_t n) {
      for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);  // little-endian host
        put(v, 8);
      }
      if (n == 0) return;
      put(load_tail(p, n), static_cast<unsigned>(n));
    }
    void finish() {
      if (held != 0) WritePipeline::put(out, word);
    }
  };

  // Sized once; `used` words hold writes.
  struct Batch {
    std::vector<std::uint64_t> words;
    std::size_t used = 0;
  };

  // The batches the router may have handed over and not yet seen replayed.
  std::size_t lead_unlocked() const { return std::clamp(replayed_ / kLeadGrowth, kFirstLead, kMostLead); }

  // A batch given back by the writer, else a new one (at most the largest
  // lead and the router's own ever exist).
  Batch take_free_unlocked() {
    if (free_.empty()) {
      Batch batch;
      batch.words.resize(kBatchBytes / 8);
      return batch;
    }
    Batch batch = std::move(free_.back());
    free_.pop_back();
    return batch;
  }

  // Room for a record of `words` words: the batch handed over when it is
  // too full, grown for an outsized record.
  std::expected<void, IoError> make_room(std::size_t words) {
    if (current_.used != 0) {
      if (auto r = hand_over(); !r) return r;
    }
    if (words > current_.words.size()) current_.words.resize(words);
    return {};
  }

  std::expected<void, IoError> hand_over() {
    publish();
    {
      std::unique_lock lock(mutex_);
      if (!failed_) {
        full_.push_back(std::move(current_));
        ++outstanding_;
        wake_writer_.notify_one();
        wake_reader_.wait(lock, [&] { return outstanding_ < lead_unlocked() || failed_; });
        if (!failed_) {
          current_ = take_free_unlocked();
          return {};
        }
      }
    }
    return writer_failed();
  }

  // The failure of the writer's thread, once it has ended: its error, or
  // the exception it met thrown again here.
  std::unexpected<IoError> writer_failed() {
    join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::unexpected(error_ ? *error_ : IoError::internal("the MF4 writer stopped"));
  }

  void replay_all() {
    try {
      for (;;) {
        Batch batch;
        {
          std::unique_lock lock(mutex_);
          wake_writer_.wait(lock, [&] { return !full_.empty() || done_ || stopped_; });
          if (stopped_ || full_.empty()) return;
          batch = std::move(full_.front());
          full_.pop_front();
        }
        auto r = replay(batch);
        batch.used = 0;
        {
          std::lock_guard lock(mutex_);
          free_.push_back(std::move(batch));
          --outstanding_;
          ++replayed_;
          if (!r) {
            error_ = std::move(r.error());
            failed_ = true;
          }
        }
        wake_reader_.notify_one();
        if (!r) return;
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        failed_ = true;
      }
      wake_reader_.notify_one();
    }
  }

  // The batch's words, its count and the last record replayed are held in
  // locals: the writer's stores could otherwise stand for them, and they
  // would be read again from memory for every record.
  std::expected<void, IoError> replay(const Batch& batch) {
    const std::size_t stamp_at = with_record_id_ ? 2 : 0;
    const std::uint64_t* const words = batch.words.data();
    const std::size_t used = batch.used;
    std::span<const std::uint8_t> last;
    for (std::size_t at = 0; at < used;) {
      const std::uint64_t* op = words + at;
      const std::uint64_t h = op[0];
      const auto record_id = static_cast<std::uint16_t>(h);
      const auto source = static_cast<std::uint16_t>(h >> 16);
      const bool short_head = (h & kShortHead) != 0;
      const std::size_t head = short_head ? 1 : kLongHeadWords;
      const std::size_t given = short_head ? (h >> 32) & kHeadGivenMask : op[1];
      const std::size_t zeros = short_head ? (h >> 57) & kShortZeros : op[2];
      if (short_head && (given & kRepeatGiven) != 0) {
        at += 1;
        if (auto r = replay_repeat(last, record_id, source, given & ~kRepeatGiven, zeros); !r) return r;
        continue;
      }
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(op + head);
      std::uint64_t time = 0;
      std::memcpy(&time, bytes + stamp_at, 8);  // little-endian host
      at += head + (given + 7) / 8;
      last = {bytes, given};
      auto r = writer_.write_encoded(record_id, time, source, {bytes, given}, zeros);
      if (!r) return r;
    }
    return {};
  }

  // A record repeating `last`, the last one replayed in its batch, a CAN
  // data frame: its time and its first `bytes` data bytes. They are copied
  // a word at a time: the frame's record in the batch starts with its time,
  // its data bytes start on a word, and it is zero-padded to whole words.
  // The first data word is copied even for a frame without data: the
  // repeat's own word follows the frame in the batch, so it is there to
  // read (and is not used).
  std::expected<void, IoError> replay_repeat(std::span<const std::uint8_t> last, std::uint16_t record_id,
                                             std::uint16_t source, std::size_t bytes, std::size_t zeros) {
    constexpr std::size_t data_at = 8 + kFrameMemberBytes;
    if (last.size() < data_at + bytes) return std::unexpected(IoError::internal("the MF4 writer lost a frame"));
    std::array<std::uint64_t, 1 + kCanDataFramePayload / 8> out;
    std::memcpy(&out[0], last.data(), 8);
    std::memcpy(&out[1], last.data() + data_at, 8);  // a classic frame's data: all of it
    for (std::size_t k = 8; k < bytes; k += 8) std::memcpy(&out[1 + k / 8], last.data() + data_at + k, 8);
    return writer_.write_encoded(record_id, out[0], source,  // little-endian host
                                 {reinterpret_cast<const std::uint8_t*>(out.data()), 8 + bytes}, zeros);
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_writer_.notify_one();
    join();
  }

  void join() {
    if (thread_.joinable()) thread_.join();
  }

  LoggerWriter& writer_;
  const bool with_record_id_;
  // The batch the router fills has cache lines of its own: its count
  // changes with every record, and a line it shared with what the writer's
  // thread reads as it replays (writer_) or changes for every batch
  // (the queues below) would go back and forth between the two cores. On
  // the stack, where this lives, whether two members share a line changes
  // from run to run, and in about half the runs both threads took 1.5
  // times as long.
  alignas(64) Batch current_;  // being filled by the reader
  alignas(64) std::mutex mutex_;
  std::condition_variable wake_writer_;
  std::condition_variable wake_reader_;
  std::deque<Batch> full_;   // in the order they were filled
  std::vector<Batch> free_;
  std::size_t outstanding_ = 0;  // handed over, not yet given back
  std::size_t replayed_ = 0;     // batches the writer has replayed
  bool done_ = false;        // no more batches will come
  bool stopped_ = false;     // the reader left: stop at once
  bool failed_ = false;      // the writer's thread stopped on an error or exception
  std::optional<IoError> error_;
  std::exception_ptr failure_;
  std::thread thread_;       // last: started once everything above exists
};

class Mf4Export {
 public:
  Mf4Export(const ZvdReader& reader, const ExportOptions& options, const ExportProgress& progress)
      : reader_(reader),
        options_(options),
        progress_(progress),
        threads_(fenwyr_files::export_::resolved_threads(options.threads)) {}

  std::expected<CancellableWriter, ZvdExportError> run(CancellableWriter out, reader::ReadStats* stats) {
    if (cancelled()) return std::unexpected(write_error(IoError::cancelled()));
    progress_.report(Percent{0});
    progress_.report(Stage{std::string(kStage)});

    if (auto c = collect_channels(); !c) return std::unexpected(c.error());
    add_vehicle_channels();

    b::Mdf4Builder builder;
    builder.data_block_limit = options_.mf4_block_limit;
    builder.compress = options_.use_mf4_compression;
    builder.compatible_layout = true;
    builder.timestamp_precision =
        static_cast<std::uint32_t>(blocks::timestamp_precision(reader_.config.config_block));
    builder.timestamp_bytes = 8;
    builder.compression_threads = threads_;
    // The groups of a database's messages are made only for those that
    // occur in the log (the others are left out of the file anyway).
    builder.defer_selection_groups = true;

    // The header keeps the start as a UTC instant; the zone's offsets at
    // that instant give readers back the local time the log started at.
    const auto start_ms = static_cast<std::uint64_t>(log_start_utc_ms(reader_));
    builder.start_zone = b::start_zone_at(start_ms);

    selection_ = options_.selection.get();
    if (selection_ != nullptr) adapter_ = selection_layout(*selection_);
    if (cancelled()) return std::unexpected(write_error(IoError::cancelled()));
    builder.stop_requested = [this] { return cancelled(); };
    auto maps = b::build(builder, start_ms, channels_, selection_ != nullptr ? &adapter_.layout : nullptr);
    if (!maps && maps.error() == b::LayoutError::Cancelled) return std::unexpected(write_error(IoError::cancelled()));
    if (!maps) {
      std::string text(b::text(maps.error()));
      return std::unexpected(write_error(maps.error() == b::LayoutError::Internal ? IoError::internal(std::move(text))
                                                                               : IoError::invalid_data(std::move(text))));
    }
    maps_ = std::move(*maps);

    builder.stop_requested = nullptr;
    if (cancelled()) return std::unexpected(write_error(IoError::cancelled()));
    auto writer = LoggerWriter::start(std::move(builder), std::move(out), channels_, payload_sizes_);
    if (!writer) return std::unexpected(write_error(writer.error()));
    size_maps(writer->builder());
    expect_bus_sources(*writer);

    // Each of these takes a while with a database of many messages; a stop
    // asked meanwhile is seen between them.
    if (selection_ != nullptr) {
      if (cancelled()) return std::unexpected(write_error(IoError::cancelled()));
      index_ = message_index(*selection_);
      if (cancelled()) return std::unexpected(write_error(IoError::cancelled()));
      plans_ = message_plans(*selection_);
    }
    short_uploads_ = new_short_upload_state(selection_, reader_.tick);
    wrap_ = new_wrap_tracker(reader_);
    origin_hint_ = chain_first_stamp(reader_);

    auto records = open_records(reader_, false);
    if (!records) return std::unexpected(ZvdExportError::read_failed(records.error()));
    // On one thread everything happens here. On several, this thread only
    // routes the records and gives them their times (all that depends on
    // the records before): the writer's share (encoding, merging by time,
    // cutting blocks) runs on a thread of its own, from three threads on
    // the log is read and parsed ahead on another, and the deflate workers
    // compress.
    writer_ = &*writer;
    std::optional<WritePipeline> pipeline;
    if (threads_ > 1) pipeline_ = &pipeline.emplace(*writer);
    // The router's pace varies with the writer's; sectors read well ahead
    // keep it from waiting on the reading thread after each of its stops.
    constexpr std::size_t kChunksAhead = 16;
    RecordBatches batches(std::move(*records), threads_ > 2, 0, 0, kChunksAhead,
                          read_ahead_collectors(std::min(threads_, platform::worker::usable_cores())));
    for (;;) {
      if (cancelled()) return std::unexpected(write_error(IoError::cancelled()));
      auto batch = batches.next();
      if (!batch) return std::unexpected(ZvdExportError::read_failed(batch.error()));
      if (!*batch) break;
      for (const ParsedRecord& r : *(*batch)->records) {
        if (auto e = pipeline_ != nullptr ? route<true>(r) : route<false>(r); !e) return std::unexpected(e.error());
      }
      progress_.report(Percent{(*batch)->percent});
    }
    if (stats != nullptr) *stats = batches.stats();
    if (pipeline) {
      pipeline_ = nullptr;
      if (auto r = pipeline->finish(); !r) return std::unexpected(write_error(r.error()));
    }
    auto done = std::move(*writer).finish();
    if (!done) return std::unexpected(write_error(done.error()));
    progress_.report(Percent{100});
    return std::move(*done);
  }

 private:
  bool cancelled() const { return options_.cancel && options_.cancel->is_set(); }

  std::expected<void, ZvdExportError> collect_channels() {
    std::vector<bool> allowed;
    if (options_.block_uids) {
      allowed.assign(blocks::ZvdConfig::kUidCount, false);
      for (const std::uint16_t uid : *options_.block_uids) allowed[uid] = true;
    }
    for (const blocks::ConfigBlock& block : reader_.config.blocks()) {
      if (!is_channel_kind(block.kind)) continue;
      if (!allowed.empty() && !allowed[block.uid]) continue;
      const auto spec = ::zvd::zvd::read_signal(block, reader_.temperature_unit);
      if (!spec) continue;  // not a signal, or one that cannot be read
      b::SignalChannel ch;
      ch.channel_id = block.uid;
      ch.name = spec->name;
      ch.unit = spec->unit;
      ch.factor = spec->factor;
      ch.offset = spec->offset;
      if (spec->table) {
        std::vector<std::pair<double, double>> pairs;
        for (const auto& p : spec->table->points()) pairs.emplace_back(p.x, p.y);
        ch.table = std::move(pairs);
      }
      ch.bit_count = spec->bit_count;
      ch.little_endian = spec->little_endian ? 1 : 0;
      ch.value_type = spec->value_type;
      ch.conversion = spec->conversion;
      if (block.kind == kinds::kLinSignal) {
        // LIN values are stored as their raw bits, little endian from bit 0.
        auto layout = ::zvd::zvd::spec_layout(*spec);
        if (spec->bit_count < 1 || spec->bit_count > 64 || !layout) {
          return std::unexpected(ZvdExportError::no_descriptor(block.uid));
        }
        lin_layouts_.emplace(block.uid, std::move(*layout));
        payload_sizes_.push_back(PayloadSize{block.uid, (std::uint32_t{spec->bit_count} + 7) / 8});
        ch.little_endian = 1;
      }
      channels_.push_back(std::move(ch));
    }
    channel_ids_.assign(blocks::ZvdConfig::kUidCount, false);
    for (const auto& c : channels_) channel_ids_[c.channel_id] = true;
    return {};
  }

  void add_vehicle_channels() {
    imu_ = ::zvd::zvd::imu_transform(reader_);
    if (!imu_) return;
    bool used = false;
    for (const auto& c : channels_) used = used || ::zvd::zvd::is_imu_channel(*imu_, c.channel_id);
    if (!used) {
      imu_.reset();
      return;
    }
    const std::size_t count = imu_->gyro_uids ? 6 : 3;
    for (std::size_t k = 0; k < count; ++k) {
      b::SignalChannel ch;
      ch.channel_id = static_cast<std::uint16_t>(kVehicleAccelX + k);
      ch.name = ::zvd::zvd::kVehicleChannels[k].name;
      ch.unit = ::zvd::zvd::kVehicleChannels[k].unit;
      ch.bit_count = 64;
      ch.little_endian = 1;
      ch.value_type = 3;
      ch.factor = 1.0;
      ch.offset = 0.0;
      ch.conversion = 0;
      channels_.push_back(std::move(ch));
    }
  }

  // The bus-logging groups hold the frames of every bus: their blocks wait
  // for each bus's frames to reach their time, the first frame of a bus
  // that starts late included.
  void expect_bus_sources(LoggerWriter& w) const {
    for (const blocks::ConfigBlock& block : reader_.config.blocks()) {
      if (block.kind == kinds::kCanMessage) {
        for (const std::uint16_t id : {kCanDataFrameId, kCanErrorFrameId, kCanRemoteFrameId}) {
          w.expect_source(id, block.uid);
        }
      } else if (block.kind == kinds::kLinMessage) {
        w.expect_source(kLinFrameId, block.uid);
      }
    }
  }

  void size_maps(const b::Mdf4Builder& builder) {
    message_size_table_.assign(std::size_t{1} << 16, 0);
    for (const b::GroupSize& c : b::group_sizes(builder)) {
      const std::uint32_t size = c.data_bytes < 8 ? 0 : c.data_bytes - 8;
      if (c.record_id < message_size_table_.size()) {
        message_size_table_[c.record_id] = static_cast<std::uint32_t>(size + 1);
      } else {
        message_sizes_[c.record_id] = size;  // the table holds the others
      }
      const auto uid = static_cast<std::uint16_t>(c.record_id & 0xFFFF);
      if (channel_ids_[uid]) value_sizes_[uid] = size;
    }
  }

  std::uint64_t time_of(std::uint16_t uid, std::uint32_t stamp) {
    if (!origin_) {
      origin_ = origin_hint_ != 0 ? std::min<std::uint64_t>(stamp, origin_hint_) : reader_.timeline.start_b;
    }
    const std::uint64_t t = wrap_.unwrap(uid, stamp);
    return t >= *origin_ ? t - *origin_ : 0;
  }

  std::expected<void, ZvdExportError> write(b::BusRecord& rec, std::uint16_t uid) {
    return write(rec, rec.payload, rec.payload.size(), uid);
  }

  // The record with its payload given apart: the first min(payload size,
  // `size`) bytes, zero-filled to `size`.
  std::expected<void, ZvdExportError> write(b::BusRecord& rec, std::span<const std::uint8_t> payload,
                                            std::size_t size, std::uint16_t uid) {
    // The records of one block (a bus, a logger channel) reach the log in
    // time order; naming it lets the writer merge the buses of a group.
    if (pipeline_ != nullptr) return pipe(rec, payload, size, uid);
    auto r = writer_->write_record(rec, payload, size, uid, [&](const b::BusRecord& x) {
      return time_of(uid, static_cast<std::uint32_t>(x.timestamp));
    });
    if (!r) return std::unexpected(write_error(r.error()));
    return {};
  }

  // The same on the pipeline: the record takes its final time here. Inlined
  // where the router adds a frame's own record, so that the frame's words
  // are packed in place.
  [[gnu::always_inline]] std::expected<void, ZvdExportError> pipe(b::BusRecord& rec,
                                                                  std::span<const std::uint8_t> payload,
                                                                  std::size_t size, std::uint16_t uid) {
    rec.timestamp = time_of(uid, static_cast<std::uint32_t>(rec.timestamp));
    auto r = pipeline_->add(rec, payload, size, uid);
    if (!r) return std::unexpected(write_error(r.error()));
    return {};
  }

  // A frame copied into the group of `record_id`: `size` bytes (the group's
  // record size, else the message length), zero-filled, holding the first
  // min(data length, size, own bytes) data bytes; LIN frames with error
  // bits and other records have none. The record and its payload buffer are
  // reused from frame to frame instead of being allocated per frame.
  // `time`: the frame's stamp.
  std::expected<void, ZvdExportError> message_record(const ParsedRecord& r, std::uint32_t time,
                                                     std::uint64_t record_id, std::uint8_t entry_length,
                                                     std::uint8_t mode) {
    const std::size_t size = message_size(record_id, entry_length);
    if (repeated(r, time, record_id, size, mode)) return {};
    const std::size_t own_bytes = mode != 0 ? r.data.size() : r.data_length();
    const auto data = r.data.span();
    const std::size_t bytes = std::min({data.size(), size, own_bytes});
    b::BusRecord& rec = scratch_;
    rec.kind = 0;
    rec.record_id = static_cast<std::uint16_t>(record_id);
    rec.timestamp = time;
    return write(rec, data.first(bytes), size, r.uid());
  }

  // The same record as one word repeating the frame's own record, when the
  // pipeline just took that (the same stamp of the same block gives the
  // same time again) and it holds the bytes. In line where a message's own
  // group takes its frame: the call cost more than the repeat.
  // `size`: the record size of the group of `record_id` (message_size).
  [[gnu::always_inline]] bool repeated(const ParsedRecord& r, std::uint32_t time, std::uint64_t record_id,
                                       std::size_t size, std::uint8_t mode) {
    if (repeat_of_ != &r || time != repeat_stamp_) return false;
    const std::size_t own_bytes = mode != 0 ? r.data.size() : r.data_length();
    const std::size_t bytes = std::min({r.data.size(), size, own_bytes});
    return bytes <= repeat_bytes_ &&
           pipeline_->repeat(static_cast<std::uint16_t>(record_id), r.uid(), bytes, size - bytes);
  }

  // The record size of the group of `record_id`, else `fallback`.
  std::size_t message_size(std::uint64_t record_id, std::size_t fallback) const {
    if (record_id < message_size_table_.size()) {
      const std::uint32_t v = message_size_table_[record_id];
      return v != 0 ? v - 1 : fallback;
    }
    auto it = message_sizes_.find(record_id);
    return it != message_sizes_.end() ? it->second : fallback;
  }

  // `kPiped`: whether the writer runs on the pipeline's thread. A route of
  // each kind, so that neither path of a frame's own record carries the
  // other's code.
  template <bool kPiped>
  std::expected<void, ZvdExportError> route(const ParsedRecord& r) {
    const bool value = r.kind() == RecordKind::ChannelValue;
    if (value && !channel_ids_[r.uid()]) return {};

    if (const auto* can = std::get_if<collectors::CanFrameHead>(&r.head)) {
      // Most records of a log: no list of items, no allocation.
      repeat_of_ = nullptr;
      if (!r.diagnostic) {
        const auto data = can_data_frame_head_into(r, *can, scratch_);
        const auto stamp = static_cast<std::uint32_t>(scratch_.timestamp);
        const std::size_t size = can_frame_payload_size(scratch_);
        if constexpr (!kPiped) {
          if (auto e = write(scratch_, data, size, r.uid()); !e) return e;
        } else {
          if (auto e = pipe(scratch_, data, size, r.uid()); !e) return e;
          repeat_of_ = &r;
          repeat_stamp_ = stamp;
          repeat_bytes_ = data.size();
        }
      }
      if (selection_ != nullptr) return messages(r);
      return {};
    }

    repeat_of_ = nullptr;
    for (b::BusRecord& item : bus_items(r)) {
      if (value) {
        if (auto vs = value_sizes_.find(r.uid()); vs != value_sizes_.end()) {
          const std::size_t size = vs->second;
          if (auto lin = lin_layouts_.find(r.uid()); lin != lin_layouts_.end()) {
            const auto raw = fenwyr_core::binary_data::extract_raw(lin->second, r.data.span());
            if (!raw) continue;
            item.payload.assign(size, 0);
            for (std::size_t i = 0; i < size && i < 8; ++i) {
              item.payload[i] = static_cast<std::uint8_t>(*raw >> (8 * i));
            }
          } else {
            item.payload.resize(size, 0);
          }
        }
      }
      if (auto e = write(item, r.uid()); !e) return e;
    }

    if (imu_ && value && ::zvd::zvd::is_imu_channel(*imu_, r.uid())) {
      if (const auto triple = ::zvd::zvd::decode_imu_sample(*imu_, r.uid(), r.data.span())) {
        const std::uint16_t group = triple->sensor == ::zvd::zvd::ImuSensor::Accelerometer ? 0 : 1;
        for (std::uint16_t k = 0; k < 3; ++k) {
          b::BusRecord rec;
          rec.kind = 0;
          rec.record_id = static_cast<std::uint16_t>(kVehicleAccelX + 3 * group + k);
          rec.timestamp = r.time();
          rec.payload.resize(8);
          const double v = triple->value[k];
          std::memcpy(rec.payload.data(), &v, 8);  // little-endian host
          if (auto e = write(rec, r.uid()); !e) return e;
        }
      }
    }

    if (selection_ != nullptr) return messages(r);
    return {};
  }

  std::expected<void, ZvdExportError> messages(const ParsedRecord& r) {
    const RecordDecoder found = decoders_for_record(index_, r);
    if (found.kind == RecordDecoder::Kind::None) {
      if (short_uploads_.enabled) (void)pair_short_upload(short_uploads_, r, nullptr);
      return {};
    }
    // Every group of the record takes the frame's stamp; records that are
    // no frame (or LIN frames with error bits) give none.
    const auto time = ::zvd::zvd::frame_time(r);
    if (found.kind == RecordDecoder::Kind::LinFrame) {
      if (!time) return {};
      const auto& layout = adapter_.layout.frames[found.position];
      return message_record(r, *time, layout.record_id, layout.length, 0);
    }
    const MessagePlan& plan = plans_[found.position];
    const auto& entry = selection_->messages[found.position];
    const auto& layout = adapter_.layout.messages[found.position];
    // Without short uploads in the selection (as in most logs) the pairing
    // has nothing to do: no call for it on every frame.
    const ShortUploadMatch paired =
        short_uploads_.enabled ? pair_short_upload(short_uploads_, r, &entry) : ShortUploadMatch{};
    const auto mode = record_mode_code(r);
    if (!mode) return {};
    const bool own = plan.own_modes.test(*mode);
    if (!own && !paired.ok) return {};
    if (!time) return {};
    if (own && !repeated(r, *time, plan.record_id, plan.size, *mode)) {
      if (auto e = message_record(r, *time, layout.record_id, layout.length, *mode); !e) return e;
    }
    if (paired.ok && found.position < maps_.short_upload_groups.size()) {
      for (const auto& [key, rid] : maps_.short_upload_groups[found.position]) {
        if (key != paired.key) continue;
        if (auto e = message_record(r, *time, rid, layout.length, *mode); !e) return e;
        break;
      }
    }
    if (!own || !plan.multiplexed) return {};
    const auto& group_index = adapter_.groups[found.position];
    for (std::size_t m = 0; m < layout.multiplexors.size(); ++m) {
      const auto& mux = layout.multiplexors[m];
      if (mux.mode_code != *mode || !mux.enabled || !mux.usable) continue;
      const auto& group = entry.groups[group_index[m]].second;
      const auto raw = fenwyr_core::binary_data::extract_raw(*group.multiplexor_layout, r.data.span());
      if (!raw) continue;
      const std::uint64_t v = mux_value(*group.multiplexor_layout, *raw);
      auto k = std::find_if(mux.mode_values.begin(), mux.mode_values.end(),
                            [&](const b::ModeValue& mv) { return mv.value == v; });
      if (k == mux.mode_values.end() || found.position >= maps_.mode_groups.size()) continue;
      for (const auto& [mode_code, rids] : maps_.mode_groups[found.position]) {
        if (mode_code != mux.mode_code) continue;
        const auto pos = static_cast<std::size_t>(k - mux.mode_values.begin());
        if (pos < rids.size()) {
          if (auto e = message_record(r, *time, rids[pos], layout.length, *mode); !e) return e;
        }
        break;
      }
    }
    return {};
  }

  // What the router looks at for every frame of a message, by message
  // position, in one place: the mode codes whose frames its own group takes
  // (those of its selected signals, or plain frames, mode 0, when none is
  // selected), that group's record id and record size, and whether the
  // message has multiplexor groups. Made once the writer has sized the
  // groups.
  struct alignas(64) MessagePlan {
    std::bitset<256> own_modes;
    std::uint64_t record_id = 0;
    std::size_t size = 0;
    bool multiplexed = false;
  };
  std::vector<MessagePlan> message_plans(const ExportSelection& selection) const {
    std::vector<MessagePlan> out(selection.messages.size());
    for (std::size_t m = 0; m < selection.messages.size(); ++m) {
      const auto& entry = selection.messages[m];
      const auto& layout = adapter_.layout.messages[m];
      if (entry.selected.empty()) out[m].own_modes.set(0);
      for (const auto& s : entry.selected) out[m].own_modes.set(s.UDS);
      out[m].record_id = layout.record_id;
      out[m].size = message_size(layout.record_id, layout.length);
      out[m].multiplexed = !layout.multiplexors.empty();
    }
    return out;
  }

  const ZvdReader& reader_;
  const ExportOptions& options_;
  const ExportProgress& progress_;
  const unsigned threads_;

  std::vector<b::SignalChannel> channels_;
  std::vector<bool> channel_ids_;
  std::unordered_map<std::uint16_t, RawValueLayout> lin_layouts_;
  std::vector<PayloadSize> payload_sizes_;
  std::optional<::zvd::zvd::ImuTransform> imu_;

  const ExportSelection* selection_ = nullptr;
  SelectionAdapter adapter_;
  b::MessageGroupMaps maps_;
  std::unordered_map<std::uint16_t, std::size_t> value_sizes_;
  std::unordered_map<std::uint64_t, std::size_t> message_sizes_;
  std::vector<std::uint32_t> message_size_table_;  // record id below 2^16 to 1 + size; 0: none
  b::BusRecord scratch_;                            // the record being written, reused
  LoggerWriter* writer_ = nullptr;
  WritePipeline* pipeline_ = nullptr;  // set: the writer runs on the pipeline's thread
  // The CAN data frame whose record the pipeline took last (none: null),
  // its stamp and its data bytes in that record: its message records can
  // repeat them.
  const ParsedRecord* repeat_of_ = nullptr;
  std::uint32_t repeat_stamp_ = 0;
  std::size_t repeat_bytes_ = 0;
  MessageIndex index_;
  std::vector<MessagePlan> plans_;  // by message position
  ShortUploadState short_uploads_;
  WrapTracker wrap_;
  std::uint64_t origin_hint_ = 0;
  std::optional<std::uint64_t> origin_;  // set by the first record
};

}  // namespace

std::expected<CancellableWriter, ZvdExportError> write_mf4(const ZvdReader& reader, CancellableWriter out,
                                                           const ExportOptions& options,
                                                           const ExportProgress& progress,
                                                           reader::ReadStats* stats) {
  auto done = Mf4Export(reader, options, progress).run(std::move(out), stats);
  // The buffers of the threads' heaps go back to the system: left there,
  // the next export's threads (which need not get the same heaps) would
  // add their own on top.
  if (fenwyr_files::export_::resolved_threads(options.threads) > 1) platform::worker::release_free_memory();
  return done;
}

}  // namespace zvd::export_::mf4
