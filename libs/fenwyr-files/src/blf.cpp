/*
 * Turns CAN and LIN frames into the binary objects of a BLF file and collects them into
 * zlib-compressed containers. FrameEncoder chooses one object layout for a frame and builds it in
 * a scratch buffer. ObjectBuffer::append then stores such bytes with padding until take_container
 * compresses the lot. Before that, RolloverCorrection makes raw record times continuous and
 * frame_timestamp_ns turns seconds into whole microseconds given in nanoseconds. The file header
 * carries totals gathered by append, so it is final only after the last object.
 */
#include "fenwyr_files/blf.hpp"

#include "fenwyr_core/ticks.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace fenwyr_files::common {
namespace {

// Shifting, rather than copying memory, puts the low byte first on any host: 0x1234 is written as
// 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// Writes exactly 32 bytes. `object_size` counts these 32 plus the body, and the caller states it
// before the body exists, so a change to any body layout must change the size passed here too, or
// a reader would step to the wrong place for the next object.
void blf_object_header(std::vector<std::uint8_t>& out, std::uint32_t object_type, std::uint32_t object_size,
                       std::uint16_t object_version, std::uint64_t timestamp_ns) {
  out.insert(out.end(), {'L', 'O', 'B', 'J'});
  put16(out, 32);
  put16(out, 1);
  put32(out, object_size);
  put32(out, object_type);
  put32(out, 2);  // time stamp in nanoseconds
  put16(out, 0);  // client index
  put16(out, object_version);
  put64(out, timestamp_ns);
}

}  // namespace fenwyr_files::common

namespace fenwyr_files::blf {
namespace {

using common::blf_object_header;

void put8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void zeros(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }

// The first min(available, count) bytes of `data`, zero-filled to `width`.
void data_field(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data, std::size_t count,
                std::size_t width) {
  // Limiting by `width` keeps `width - n` from wrapping to a huge count; limiting by `data.size()`
  // keeps the copy inside a payload shorter than its declared length.
  const std::size_t n = std::min({data.size(), count, width});
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  zeros(out, width - n);
}

// Buses count from 0 here, BLF channels from 1.
std::uint8_t channel_of(std::uint8_t bus) { return static_cast<std::uint8_t>(bus + 1); }

// Bit 31 marks a 29-bit identifier, so extended 0x123 is stored as 0x80000123 and stays distinct
// from standard 0x123.
std::uint32_t id_field(std::uint32_t id, bool extended) { return extended ? (id | 0x80000000u) : id; }

// Flag bits of the CAN message objects.
constexpr std::uint8_t kCanTx = 0x01;
constexpr std::uint8_t kCanRemote = 0x80;
// These belong to the 32-bit flags field of the FD object. Its remote bit differs from the one in
// the 8-bit flags of the classic object, so the two sets are not interchangeable.
constexpr std::uint32_t kFdEdl = 0x1000;
constexpr std::uint32_t kFdBrs = 0x2000;
constexpr std::uint32_t kFdRemote = 0x0010;

}  // namespace

// Gives the 16 bytes of a Windows SYSTEMTIME: year, month, weekday (Sunday is 0), day, hour,
// minute, second, millisecond, each 16 bits with the low byte first. No time zone conversion
// happens here.
std::array<std::uint8_t, 16> system_time(const DateTime& t) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the time of day non-negative for dates before 1970 as
  // well.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const weekday wd{day};
  const hh_mm_ss<nanoseconds> tod{t - day};
  const std::uint16_t fields[8] = {
      static_cast<std::uint16_t>(std::clamp(static_cast<int>(ymd.year()), 0, 65535)),
      static_cast<std::uint16_t>(static_cast<unsigned>(ymd.month())),
      static_cast<std::uint16_t>(wd.c_encoding()),
      static_cast<std::uint16_t>(static_cast<unsigned>(ymd.day())),
      static_cast<std::uint16_t>(tod.hours().count()),
      static_cast<std::uint16_t>(tod.minutes().count()),
      static_cast<std::uint16_t>(tod.seconds().count()),
      static_cast<std::uint16_t>(std::min<std::int64_t>(duration_cast<milliseconds>(tod.subseconds()).count(), 999)),
  };
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(fields[i]);
    out[2 * i + 1] = static_cast<std::uint8_t>(fields[i] >> 8);
  }
  return out;
}

DateTime add_nanoseconds(const DateTime& start, std::uint64_t ns) {
  const auto room = DateTime::max() - start;
  // Saturates instead of overflowing. The comparison is unsigned and comes before the cast, so a
  // count above INT64_MAX cannot turn into a negative step.
  if (ns >= static_cast<std::uint64_t>(room.count())) return DateTime::max();
  return start + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

// Picks the smallest code whose length holds `bytes`. Followed by can_fd_code_length it rounds up
// to a length CAN FD can carry: 13 gives code 10, which means 16 bytes. Anything above 48 gives
// code 15.
std::uint8_t can_fd_dlc_code(std::uint8_t bytes) {
  if (bytes <= 8) return bytes;
  if (bytes <= 12) return 9;
  if (bytes <= 16) return 10;
  if (bytes <= 20) return 11;
  if (bytes <= 24) return 12;
  if (bytes <= 32) return 13;
  if (bytes <= 48) return 14;
  return 15;
}

std::uint8_t can_fd_code_length(std::uint8_t code) {
  static constexpr std::uint8_t kLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  return kLengths[code & 0x0F];
}

// Bit 7 is set in every result, and bit 6 only for a frame with the error flag outside legacy
// mode. Code 1 with the flag gives 0xC0, or 0x80 in legacy mode. Codes past the table are treated
// like code 0.
std::uint8_t can_error_control_code(const CanErrorFrame& frame, bool legacy_mode) {
  static constexpr std::uint8_t kCodes[6] = {3, 0, 1, 2, 4, 7};
  const std::uint8_t base = frame.code < 6 ? kCodes[frame.code] : kCodes[0];
  const bool d = !frame.error_flag || legacy_mode;
  return static_cast<std::uint8_t>(base | 0x80 | (d ? 0 : 0x40));
}

// Returns nanoseconds that are a multiple of 1000. Times before the start become 0, except in
// legacy mode, where they stay negative as two's complement: -1.5 us is cut to -1 us and returned
// as the bits of -1000.
std::uint64_t frame_timestamp_ns(double seconds, bool legacy_mode) {
  // Frame times are differences of large counts times the tick, so a time
  // that is a whole number of microseconds can come out a hair below it;
  // truncating that would lose a microsecond. Snapping to the nearest
  // nanosecond first removes the noise and still drops real fractions of a
  // microsecond (1.5 us gives 1 us).
  const double us = std::round(seconds * 1'000'000'000.0) / 1000.0;
  // Must precede the range checks: a NaN fails every comparison and would reach the cast to an
  // integer, which is undefined for it.
  if (std::isnan(us)) return 0;
  if (!legacy_mode) {
    if (us <= 0) return 0;
    constexpr double kMax = 18446744073709551616.0;  // 2^64
    const std::uint64_t v = us >= kMax ? UINT64_MAX : static_cast<std::uint64_t>(us);
    // The cap is the largest multiple of 1000 that fits, so the product cannot wrap.
    return v > UINT64_MAX / 1000 ? UINT64_MAX / 1000 * 1000 : v * 1000;
  }
  constexpr double kMax = 9223372036854775808.0;  // 2^63
  std::int64_t v;
  // The two bounds differ on purpose: -2^63 is a valid int64 value and may be cast, while 2^63 is
  // one too many.
  if (us >= kMax) {
    v = INT64_MAX;
  } else if (us < -kMax) {
    v = INT64_MIN;
  } else {
    v = static_cast<std::int64_t>(us);
  }
  constexpr std::int64_t kLimit = INT64_MAX / 1000;
  const std::int64_t ns = std::clamp(v, -kLimit, kLimit) * 1000;
  return static_cast<std::uint64_t>(ns);
}

// The size is the 32-byte header plus a 16-byte body whose data field has a fixed 8 bytes.
// `f.length` is written unchecked, and FrameEncoder::encode calls this only for lengths up to 8.
void encode_can_message(std::vector<std::uint8_t>& out, const CanFrame& f, std::uint64_t ts) {
  blf_object_header(out, kObjCanMessage, 48, 0, ts);
  put16(out, channel_of(f.bus));
  // A remote frame keeps its remote flag: without it a reader sees a data
  // frame with DLC bytes of zeros.
  put8(out, static_cast<std::uint8_t>((f.transmitted ? kCanTx : 0) | (f.remote ? kCanRemote : 0)));
  put8(out, f.length);
  put32(out, id_field(f.id, f.extended));
  data_field(out, f.data, f.length, 8);
}

// The size is the header's 32 bytes, 40 bytes of fixed fields and the data. The length is rounded
// up to a valid FD length first, so a 13-byte payload is declared as 16 bytes, the object as 88,
// and the payload is followed by three zeros.
void encode_can_fd_message(std::vector<std::uint8_t>& out, const CanFrame& f, std::uint64_t ts) {
  const std::uint8_t code = can_fd_dlc_code(f.length);
  const std::uint8_t len = can_fd_code_length(code);
  blf_object_header(out, kObjCanFdMessage64, 72u + len, 0, ts);
  put8(out, channel_of(f.bus));
  put8(out, code);
  put8(out, len);
  put8(out, 0);  // transmission count
  put32(out, id_field(f.id, f.extended));
  put32(out, 0);  // frame length
  put32(out, kFdEdl | (f.bit_rate_switch ? kFdBrs : 0) | (f.remote ? kFdRemote : 0));
  zeros(out, 16);  // bit rates and time offsets
  put16(out, 0);   // bit count
  put8(out, f.transmitted ? 1 : 0);
  put8(out, 0);    // extended data offset
  put32(out, 0);   // CRC
  data_field(out, f.data, len, len);
}

void encode_can_error(std::vector<std::uint8_t>& out, const CanErrorFrame& f, bool legacy_mode,
                      std::uint64_t ts) {
  blf_object_header(out, kObjCanErrorExt, 64, 0, ts);
  const std::uint8_t ecc = can_error_control_code(f, legacy_mode);
  // Must stay the same condition as in can_error_control_code, because the extended code below
  // repeats its result.
  const bool d = !f.error_flag || legacy_mode;
  put16(out, channel_of(f.bus));
  put16(out, 0);  // length
  put32(out, 2);  // flags
  put8(out, ecc);
  put8(out, 0);   // position
  put8(out, 0);   // DLC
  put8(out, 0);
  put32(out, 0);  // frame length
  put32(out, 0);  // identifier
  // The control code moves up six bits, and bit 5 is set exactly when bit 6 of the control code is
  // clear: 0xC0 becomes 0x3000, 0x80 becomes 0x2020.
  put16(out, static_cast<std::uint16_t>((std::uint16_t{ecc} << 6) | (d ? 0x20 : 0)));
  put16(out, 0);
  zeros(out, 8);
}

// The body is 152 bytes in both modes; legacy mode changes only the object version, the 16-bit
// field that repeats the identifier, and the checksum model. The caller must keep `f.dlc` within
// 8, since it is written as it stands while the data field holds 8 bytes.
void encode_lin_message(std::vector<std::uint8_t>& out, const LinFrame& f, bool legacy_mode, std::uint64_t ts) {
  blf_object_header(out, kObjLinMessage, 184, legacy_mode ? 0 : 1, ts);
  put64(out, ts);  // start of frame
  put32(out, 0);   // baud rate
  put16(out, channel_of(f.bus));
  put16(out, 0);
  zeros(out, 16);  // sync break and delimiter lengths
  put16(out, 0);   // supplier identifier
  put16(out, legacy_mode ? f.id : 0);
  put8(out, 0);  // NAD
  put8(out, f.id);
  put8(out, f.dlc);
  put8(out, legacy_mode ? 0 : 0xFF);  // checksum model
  zeros(out, 72);  // time stamps of the data bytes
  data_field(out, f.data, f.dlc, 8);
  put16(out, 0);  // checksum
  put8(out, f.transmitted ? 1 : 0);
  zeros(out, 6 + 3);
  put32(out, 0);  // response baud rate
  zeros(out, 8);  // exact header baud rate
  put32(out, 0);
  put32(out, 0);
}

void encode_lin_checksum_error(std::vector<std::uint8_t>& out, const LinFrame& f, std::uint64_t ts) {
  blf_object_header(out, kObjLinChecksumError, 52, 0, ts);
  put16(out, channel_of(f.bus));
  put8(out, f.id);
  put8(out, f.dlc);
  data_field(out, f.data, f.dlc, 8);
  put32(out, 0);
  put16(out, 0);  // checksum
  put8(out, f.transmitted ? 1 : 0);
  put8(out, 0);
}

// `channel` must already count from 1; unlike the other encoders, this one does not call
// channel_of.
void encode_lin_send_error(std::vector<std::uint8_t>& out, std::uint8_t id, std::uint8_t dlc,
                           std::uint8_t channel, std::uint64_t ts) {
  blf_object_header(out, kObjLinSendError, 40, 0, ts);
  put16(out, channel);
  put8(out, id);
  put8(out, dlc);
  put32(out, 0);
}

// The returned span points into `scratch_` and holds only until the next call. An empty span means
// the frame has no object here, as with a classic CAN frame longer than 8 bytes, so callers must
// expect it.
std::span<const std::uint8_t> FrameEncoder::encode(const BusFrame& frame, std::uint64_t ts) {
  scratch_.clear();
  if (const auto* can = std::get_if<CanFrame>(&frame)) {
    if (can->fd) {
      encode_can_fd_message(scratch_, *can, ts);
    } else if (can->length <= 8) {
      encode_can_message(scratch_, *can, ts);
    }
  } else if (const auto* err = std::get_if<CanErrorFrame>(&frame)) {
    encode_can_error(scratch_, *err, legacy_, ts);
  } else if (const auto* lin = std::get_if<LinFrame>(&frame)) {
    // The order decides frames with several flags: a checksum error wins over `no_response`, and a
    // frame with `second_error` alone yields nothing.
    if (!lin->second_error && !lin->checksum_error && !lin->no_response) {
      if (lin->dlc <= 8) encode_lin_message(scratch_, *lin, legacy_, ts);
    } else if (lin->checksum_error) {
      if (lin->dlc <= 8) encode_lin_checksum_error(scratch_, *lin, ts);
    } else if (lin->no_response) {
      encode_lin_send_error(scratch_, lin->id, lin->dlc, channel_of(lin->bus), ts);
    }
  }
  return scratch_;
}

RolloverCorrection::RolloverCorrection(std::span<const std::uint64_t> uid_spans, double rollover_seconds,
                                       double start_seconds, bool legacy_mode)
    : last_(65536, 0.0), offset_(65536, 0.0), span_(rollover_seconds), start_(start_seconds), legacy_(legacy_mode) {
  // The tables have a slot for every 16-bit UID, so correct() can index without a check; surplus
  // entries in `uid_spans` are ignored.
  const std::size_t n = std::min<std::size_t>(uid_spans.size(), 65536);
  // The table holds the counter span in counts; taken as seconds, a marked
  // UID's frames would land 136 years after the start. Both modes start a
  // marked UID one rollover span (in seconds) on.
  for (std::size_t uid = 0; uid < n; ++uid) {
    if (uid_spans[uid] != 0) offset_[uid] = span_;
  }
}

double RolloverCorrection::rollover_span(std::uint64_t precision, std::uint64_t counter_span) {
  // One division of the exact tick product, so a period of 2^32 ticks of
  // 10 us is 42949.67296 s and not one rounding step below it.
  return fenwyr_core::ticks::seconds_of(static_cast<std::int64_t>(counter_span),
                                        static_cast<std::uint32_t>(precision));
}

// Depends on earlier calls: rows must arrive in record order, since each time is compared with the
// previous one of the same UID. The result is relative to the start and can be negative.
double RolloverCorrection::correct(std::uint16_t uid, double t, bool is_event) {
  double& last = last_[uid];
  if (!legacy_) {
    const double drop = last - t;
    // Only a drop of more than half a span counts as a rollover. With a span of 100 s, going from
    // 99 to 1 adds 100, while going from 60 to 55 is taken as a record slightly out of order.
    if (drop > 0 && drop > span_ / 2) offset_[uid] += span_;
    last = t;
  } else if (!is_event) {
    // Legacy mode takes any step back as a rollover. Event rows neither trigger one nor move
    // `last`, yet they still receive the current offset.
    if (t < last) offset_[uid] += span_;
    last = t;
  }
  return t - start_ + offset_[uid];
}

ObjectBuffer::ObjectBuffer(bool unpadded) : unpadded_(unpadded) { buffer_.reserve(kObjectBufferReserve); }

// The limit applies to uncompressed bytes, padding included; an exact fit still goes in. An object
// larger than the limit gives true even when the buffer is empty.
bool ObjectBuffer::must_flush_before(std::size_t length) const {
  // BLF pads by size % 4, not up to the next multiple of 4: an FD object with 5 data bytes has 77
  // bytes and gets one zero. append() must use the same rule, or this forecast would be off.
  const std::size_t pad = unpadded_ ? 0 : length % 4;
  return length + pad + buffer_.size() > kContainerLimit;
}

void ObjectBuffer::append(std::span<const std::uint8_t> object, std::uint64_t time_ns) {
  const std::size_t pad = unpadded_ ? 0 : object.size() % 4;
  ++count_;
  total_ += object.size() + pad;
  // Times before the start (legacy mode) arrive as two's complement; they
  // must not count as the latest time, or the header's end time would lie
  // centuries after the start.
  if (static_cast<std::int64_t>(time_ns) > static_cast<std::int64_t>(latest_)) latest_ = time_ns;
  buffer_.insert(buffer_.end(), object.begin(), object.end());
  buffer_.insert(buffer_.end(), pad, 0);
}

// Compresses everything buffered into one container object and empties the buffer. The span points
// into `container_` and is valid until the next call; it is empty when nothing was buffered.
std::span<const std::uint8_t> ObjectBuffer::take_container() {
  container_.clear();
  if (buffer_.empty()) return {};
  // `bound` goes into compress2 as the room available and comes back as the compressed size.
  uLongf bound = compressBound(static_cast<uLong>(buffer_.size()));
  // The 3 extra bytes leave room for the largest padding added below.
  container_.resize(kContainerHeaderSize + bound + 3);
  const int rc = compress2(container_.data() + kContainerHeaderSize, &bound, buffer_.data(),
                           static_cast<uLong>(buffer_.size()), kDeflateLevel);
  // compress2 only fails for lack of memory or room; the room is its own bound.
  if (rc != Z_OK) throw std::bad_alloc();
  const std::size_t n = bound;
  std::vector<std::uint8_t> head;
  head.reserve(kContainerHeaderSize);
  head.insert(head.end(), {'L', 'O', 'B', 'J'});
  put16(head, 16);
  put16(head, 1);
  // The stated size leaves out the padding, which a reader derives from the size itself.
  put32(head, static_cast<std::uint32_t>(kContainerHeaderSize + n));
  put32(head, kObjContainer);
  put16(head, 2);  // zlib
  put16(head, 0);
  put32(head, 0);
  put64(head, buffer_.size());
  std::memcpy(container_.data(), head.data(), kContainerHeaderSize);
  const std::size_t pad = n % 4;
  std::memset(container_.data() + kContainerHeaderSize + n, 0, pad);
  container_.resize(kContainerHeaderSize + n + pad);
  // Cleared last, since the header needs the uncompressed size; a failed compression therefore
  // leaves the objects in place.
  buffer_.clear();
  return container_;
}

std::array<std::uint8_t, kFileHeaderSize> ObjectBuffer::file_header(std::uint64_t file_size,
                                                                    const DateTime& start) const {
  std::vector<std::uint8_t> h;
  h.reserve(kFileHeaderSize);
  h.insert(h.end(), {'L', 'O', 'G', 'G'});
  put32(h, kFileHeaderSize);
  zeros(h, 8);  // application and library identification
  put64(h, file_size);
  // The size the file would have without compression: this header plus all padded objects,
  // container headers not counted.
  put64(h, total_ + kFileHeaderSize);
  put32(h, count_);
  put32(h, 0);
  const auto begin = system_time(start);
  h.insert(h.end(), begin.begin(), begin.end());
  const std::uint64_t latest = std::min<std::uint64_t>(latest_, INT64_MAX);
  const auto end = system_time(add_nanoseconds(start, latest));
  h.insert(h.end(), end.begin(), end.end());
  // The fields so far take 72 bytes. If added fields pushed them past kFileHeaderSize, this
  // subtraction would wrap.
  zeros(h, kFileHeaderSize - h.size());
  std::array<std::uint8_t, kFileHeaderSize> out{};
  std::copy(h.begin(), h.end(), out.begin());
  return out;
}

}  // namespace fenwyr_files::blf
