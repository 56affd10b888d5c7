#pragma once
// BLF (binary logging format) output: the file layer that gathers encoded
// objects in a 10 MiB buffer and writes them as zlib-compressed containers
// behind a 144-byte file header, and the encoders of the bus objects a log
// export writes (CAN, CAN FD, CAN error, LIN message, LIN checksum error,
// LIN send error). All fields are little-endian.
//
// The writer is generic over its output stream. A stream offers
//   write_all(std::span<const std::uint8_t>) -> std::expected<void, E>
//   flush()                                  -> std::expected<void, E>
//   seek(std::int64_t, Origin)               -> std::expected<std::uint64_t, E>
// where Origin is an enum with Start and End. The cancellable export writer
// has exactly these; with it, every flush is also a cancellation point.

#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace fenwyr_files::common {

// Appends the 32-byte header of an inner object: "LOBJ", header size 32,
// header version 1, object size, type, flags 2 (time stamp in nanoseconds),
// client index 0, object version, time stamp.
void blf_object_header(std::vector<std::uint8_t>& out, std::uint32_t object_type, std::uint32_t object_size,
                       std::uint16_t object_version, std::uint64_t timestamp_ns);

}  // namespace fenwyr_files::common

namespace fenwyr_files::blf {

inline constexpr std::size_t kFileHeaderSize = 144;
inline constexpr std::size_t kContainerHeaderSize = 32;
// Objects gather in a buffer of this size; a container holds at most
// kContainerLimit uncompressed bytes unless a single object is larger.
inline constexpr std::size_t kObjectBufferReserve = 0xA00000;
inline constexpr std::size_t kContainerLimit = 0x9FFFFF;
inline constexpr int kDeflateLevel = 4;

inline constexpr std::uint32_t kObjCanMessage = 1;
inline constexpr std::uint32_t kObjContainer = 10;
inline constexpr std::uint32_t kObjLinChecksumError = 12;
inline constexpr std::uint32_t kObjLinSendError = 15;
inline constexpr std::uint32_t kObjLinMessage = 57;
inline constexpr std::uint32_t kObjCanErrorExt = 73;
inline constexpr std::uint32_t kObjCanFdMessage64 = 101;

// A date and time of day as the log records it (local wall clock, no zone):
// the same type as fenwyr_core::date::DateTime.
using DateTime = std::chrono::local_time<std::chrono::nanoseconds>;

// The 16-byte SYSTEMTIME layout: year, month, day of week (0 = Sunday), day,
// hour, minute, second, milliseconds (capped at 999).
std::array<std::uint8_t, 16> system_time(const DateTime& t);
// `start` moved on by `ns` nanoseconds; a sum beyond the type's range (no
// real log comes near it) gives its last instant.
DateTime add_nanoseconds(const DateTime& start, std::uint64_t ns);

// --- Frames as the export decodes them ---------------------------------------

struct CanFrame {
  std::uint32_t id = 0;  // 29 bits used
  bool extended = false;
  bool remote = false;
  bool fd = false;
  bool bit_rate_switch = false;
  bool transmitted = false;
  // The DLC of a classic frame, the byte count of a CAN FD frame.
  std::uint8_t length = 0;
  std::uint8_t bus = 0;  // zero-based
  std::span<const std::uint8_t> data;
};

struct CanErrorFrame {
  std::uint8_t bus = 0;
  bool error_flag = false;  // the record's error flag bit
  // 0 "Other", 1 "Bit Error", 2 "Form Error", 3 "Bit Stuffing Error",
  // 4 "CRC Error", 5 "Acknowledgment Error"; others count as "Other".
  std::uint8_t code = 0;
};

struct LinFrame {
  std::uint8_t id = 0;
  std::uint8_t dlc = 0;
  std::uint8_t bus = 0;
  bool transmitted = false;
  bool second_error = false;
  bool checksum_error = false;
  bool no_response = false;
  std::span<const std::uint8_t> data;
};

using BusFrame = std::variant<CanFrame, CanErrorFrame, LinFrame>;

// The CAN FD DLC code of a byte count, and the byte count that code stands for.
std::uint8_t can_fd_dlc_code(std::uint8_t bytes);
std::uint8_t can_fd_code_length(std::uint8_t code);
// The error control code of a CAN error object (bits 6 and 7 included).
std::uint8_t can_error_control_code(const CanErrorFrame& frame, bool legacy_mode);

// Object time stamp of a frame time in seconds: whole microseconds in
// nanoseconds. Without legacy mode negative and NaN times give 0; with it
// times before the start stay negative (two's complement). Saturates.
std::uint64_t frame_timestamp_ns(double seconds, bool legacy_mode);

// Object encoders; each appends header and body (no padding) to `out`.
void encode_can_message(std::vector<std::uint8_t>& out, const CanFrame& frame, std::uint64_t ts);
void encode_can_fd_message(std::vector<std::uint8_t>& out, const CanFrame& frame, std::uint64_t ts);
void encode_can_error(std::vector<std::uint8_t>& out, const CanErrorFrame& frame, bool legacy_mode,
                      std::uint64_t ts);
void encode_lin_message(std::vector<std::uint8_t>& out, const LinFrame& frame, bool legacy_mode,
                        std::uint64_t ts);
void encode_lin_checksum_error(std::vector<std::uint8_t>& out, const LinFrame& frame, std::uint64_t ts);
// `channel` is written as given (one-based).
void encode_lin_send_error(std::vector<std::uint8_t>& out, std::uint8_t id, std::uint8_t dlc,
                           std::uint8_t channel, std::uint64_t ts);

// Chooses and encodes the object for one frame. Gives an empty span for
// frames no object fits: classic CAN with a DLC over 8, LIN message and
// checksum error with a DLC over 8, LIN with only the second error bit.
class FrameEncoder {
 public:
  explicit FrameEncoder(bool legacy_mode) : legacy_(legacy_mode) { scratch_.reserve(256); }
  std::span<const std::uint8_t> encode(const BusFrame& frame, std::uint64_t ts);
  bool legacy_mode() const { return legacy_; }

 private:
  bool legacy_;
  std::vector<std::uint8_t> scratch_;
};

// Counter rollover correction of frame times per record UID: a time that
// steps back on one UID means the logger's counter wrapped, so one rollover
// span is added to that UID's offset from then on.
class RolloverCorrection {
 public:
  // `uid_spans`: the counter span of each of the 65,536 UIDs whose block is
  // marked for the mode, 0 elsewhere (a shorter table counts as 0 beyond its
  // end). `rollover_seconds` is the span W in seconds; `start_seconds` is the
  // chain's start count times the seconds per count. A marked UID starts
  // one span on in both modes: the table holds counts, the offsets seconds.
  RolloverCorrection(std::span<const std::uint64_t> uid_spans, double rollover_seconds, double start_seconds,
                     bool legacy_mode);
  // The corrected time of one frame of record `uid` at `seconds`. Without
  // legacy mode only a drop of more than half a span counts; with it any
  // drop counts and event frames are passed over by the test.
  double correct(std::uint16_t uid, double seconds, bool is_event);

  // W = the low 32 bits of the time-stamp precision x counter span x 1e-6 s.
  static double rollover_span(std::uint64_t precision, std::uint64_t counter_span);

 private:
  std::vector<double> last_;
  std::vector<double> offset_;
  double span_;
  double start_;
  bool legacy_;
};

// --- The object buffer and the file header (stream independent) -----------

class ObjectBuffer {
 public:
  explicit ObjectBuffer(bool unpadded);

  // True when appending `length` bytes must first flush a container.
  bool must_flush_before(std::size_t length) const;
  void append(std::span<const std::uint8_t> object, std::uint64_t time_ns);
  bool empty() const { return buffer_.empty(); }
  std::size_t buffered() const { return buffer_.size(); }

  // Compresses the buffered objects into one container object (header,
  // zlib stream, padding) and empties the buffer. The view stays valid
  // until the next call.
  std::span<const std::uint8_t> take_container();

  // The 144-byte file header for a file of `file_size` bytes.
  std::array<std::uint8_t, kFileHeaderSize> file_header(std::uint64_t file_size, const DateTime& start) const;

  std::uint32_t count() const { return count_; }
  std::uint64_t total() const { return total_; }
  std::uint64_t latest() const { return latest_; }
  bool unpadded() const { return unpadded_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> container_;
  std::uint64_t total_ = 0;
  std::uint64_t latest_ = 0;
  std::uint32_t count_ = 0;
  bool unpadded_;
};

// --- The file layer over a stream ----------------------------------------

namespace detail {
template <class T>
struct seek_origin;
template <class R, class C, class O>
struct seek_origin<R (C::*)(std::int64_t, O)> {
  using type = O;
};
}  // namespace detail

template <class S>
using SeekOrigin = typename detail::seek_origin<decltype(&S::seek)>::type;
template <class S>
using StreamError = typename decltype(std::declval<S&>().flush())::error_type;

template <class S>
concept BlfStream = std::movable<S> && requires(S& s, std::span<const std::uint8_t> bytes) {
  { s.write_all(bytes) } -> std::same_as<std::expected<void, StreamError<S>>>;
  { s.flush() } -> std::same_as<std::expected<void, StreamError<S>>>;
  { s.seek(std::int64_t{0}, SeekOrigin<S>::Start) } -> std::same_as<std::expected<std::uint64_t, StreamError<S>>>;
  { s.seek(std::int64_t{0}, SeekOrigin<S>::End) } -> std::same_as<std::expected<std::uint64_t, StreamError<S>>>;
};

template <BlfStream S>
class BlfWriter {
 public:
  using Error = StreamError<S>;

  // Flushes the stream (with a cancellable stream: fails first when the
  // export is cancelled), moves to the start of the file and writes 144 zero
  // bytes where the header goes. On failure the stream is dropped.
  static std::expected<BlfWriter, Error> open(S stream, const DateTime& start, bool unpadded) {
    if (auto r = stream.flush(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = stream.seek(0, SeekOrigin<S>::Start); !r) return std::unexpected(std::move(r.error()));
    static constexpr std::array<std::uint8_t, kFileHeaderSize> kZeros{};
    if (auto r = stream.write_all(std::span<const std::uint8_t>(kZeros)); !r)
      return std::unexpected(std::move(r.error()));
    return BlfWriter(std::move(stream), start, unpadded);
  }

  // Appends one encoded object (padded unless the writer is unpadded),
  // flushing a container first when the buffer would pass its limit.
  std::expected<void, Error> append_object(std::span<const std::uint8_t> object, std::uint64_t time_ns) {
    if (objects_.must_flush_before(object.size())) {
      if (auto r = flush_container(); !r) return r;
    }
    objects_.append(object, time_ns);
    return {};
  }

  std::expected<void, Error> flush_container() {
    if (objects_.empty()) return {};
    return stream_.write_all(objects_.take_container());
  }

  // Writes the last container and the file header; hands the stream back
  // positioned at the end of the file.
  std::expected<S, Error> finish() && {
    if (auto r = flush_container(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = stream_.flush(); !r) return std::unexpected(std::move(r.error()));
    auto size = stream_.seek(0, SeekOrigin<S>::End);
    if (!size) return std::unexpected(std::move(size.error()));
    const auto header = objects_.file_header(*size, start_);
    if (auto r = stream_.flush(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = stream_.seek(0, SeekOrigin<S>::Start); !r) return std::unexpected(std::move(r.error()));
    if (auto r = stream_.write_all(std::span<const std::uint8_t>(header)); !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = stream_.flush(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = stream_.seek(0, SeekOrigin<S>::End); !r) return std::unexpected(std::move(r.error()));
    return std::move(stream_);
  }

  const ObjectBuffer& objects() const { return objects_; }

 private:
  BlfWriter(S stream, const DateTime& start, bool unpadded)
      : stream_(std::move(stream)), objects_(unpadded), start_(start) {}

  S stream_;
  ObjectBuffer objects_;
  DateTime start_;
};

// Writes one decoded frame at `seconds` from the log start: its object time
// stamp (frame_timestamp_ns), the object the encoder chooses, appended with
// that time stamp. A frame that carries the record mark (a message the
// collectors assembled from several frames) is written in legacy mode only.
// Gives whether an object was written.
template <BlfStream S>
std::expected<bool, StreamError<S>> append_frame(BlfWriter<S>& writer, FrameEncoder& encoder, const BusFrame& frame,
                                                 double seconds, bool record_mark) {
  if (record_mark && !encoder.legacy_mode()) return false;
  const std::uint64_t ts = frame_timestamp_ns(seconds, encoder.legacy_mode());
  const auto object = encoder.encode(frame, ts);
  if (object.empty()) return false;
  if (auto r = writer.append_object(object, ts); !r) return std::unexpected(std::move(r.error()));
  return true;
}

// Appends a LIN send-error object for a time in microseconds; the channel is
// written as given (one-based).
template <BlfStream S>
std::expected<void, StreamError<S>> append_lin_send_error(BlfWriter<S>& writer, std::uint8_t id,
                                                          std::uint64_t time_us, std::uint8_t channel,
                                                          std::uint8_t dlc) {
  std::vector<std::uint8_t> object;
  constexpr std::uint64_t kMaxUs = UINT64_MAX / 1000;
  const std::uint64_t ts = (time_us > kMaxUs ? kMaxUs : time_us) * 1000;
  encode_lin_send_error(object, id, dlc, channel, ts);
  return writer.append_object(object, ts);
}

}  // namespace fenwyr_files::blf
