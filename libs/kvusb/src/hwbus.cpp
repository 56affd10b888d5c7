/*
 * Carries hardware-bus commands over the logger's command endpoints: open, close, write and read
 * of a channel, plus a close that retries. Each builds a payload and passes it to hwbus_transact,
 * which sends one frame, collects the reply and checks it; the callers then decode the result from
 * fixed offsets. The exchange lock and sequence numbers are those of the UsbLogger, so these
 * commands take turns with its other exchanges.
 */
#include "kvusb/hwbus.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include "little_endian.hpp"

namespace kvusb::hwbus {

namespace {

using detail::le16;
using detail::le32;
using detail::put_le;

// Rounds up, so 0.4 ms left becomes 1 ms and only a deadline that has been reached gives 0; the
// result is never negative.
Millis time_left(const platform::Clock& clock, platform::Clock::time_point deadline) {
  const auto left = deadline - clock.now();
  if (left <= platform::Clock::duration::zero()) return Millis{0};
  return std::chrono::ceil<Millis>(left);
}

// Reads until one whole frame is collected; the frame is its first L bytes.
std::expected<Bytes, UsbError> collect_frame(UsbPipe& pipe, const platform::Clock& clock, std::uint16_t code,
                                             platform::Clock::time_point deadline) {
  Bytes buffer;
  for (;;) {
    std::size_t want = 64;
    std::size_t field = 0;
    // Once the length field is in, only the missing bytes are asked for: a field of 100 with 64
    // bytes received asks for 36. Before that, another 64 are requested.
    if (buffer.size() >= 3) {
      field = le16(buffer, 1);
      want = std::max<std::size_t>(field > buffer.size() ? field - buffer.size() : 0, 1);
    }
    auto r = pipe.read(usb::kReplyIn, want, time_left(clock, deadline));
    if (!r) {
      // A time-out with nothing received stays a transfer error. With part of a frame it becomes a
      // length error, expecting 6 bytes while the length field is still incomplete and the field's
      // value afterwards.
      if (r.error().is<TransferError::TimedOut>()) {
        if (buffer.empty()) return std::unexpected(UsbError::Transfer{usb::kReplyIn, r.error()});
        if (buffer.size() < 3) return std::unexpected(UsbError::ReplyLength{code, std::nullopt, 6, buffer.size()});
        return std::unexpected(UsbError::ReplyLength{code, std::nullopt, le16(buffer, 1), buffer.size()});
      }
      return std::unexpected(UsbError::Transfer{usb::kReplyIn, r.error()});
    }
    buffer.insert(buffer.end(), r->begin(), r->end());
    if (buffer.size() < 3) continue;
    field = le16(buffer, 1);
    // Checked before the field is used to wait for more data, so a bad length ends the exchange at
    // once instead of running into the deadline.
    if (field < kMinReplyFrame || field > kMaxReplyFrame) {
      return std::unexpected(UsbError::LengthField{code, static_cast<std::uint16_t>(field), buffer.size()});
    }
    if (buffer.size() < field) continue;
    buffer.resize(field);
    return buffer;
  }
}

std::expected<std::uint32_t, UsbError> result_of(std::expected<Bytes, UsbError> reply, std::uint16_t code) {
  if (!reply) return std::unexpected(reply.error());
  // Ten bytes are the 5-byte header, the 4-byte result at offset 5 and the checksum.
  if (reply->size() < 10) return std::unexpected(UsbError::ReplyLength{code, std::nullopt, 10, reply->size()});
  return le32(*reply, 5);
}

Bytes channel_payload(std::uint16_t channel, bool zero_byte) {
  Bytes p;
  put_le(p, channel, 2);
  if (zero_byte) p.push_back(0);
  return p;
}

}  // namespace

Sleeper real_sleeper() {
  return [](Millis d) { std::this_thread::sleep_for(d); };
}

// Takes the exchange lock itself, so the caller must not already hold it: the mutex is not
// recursive.
std::expected<Bytes, UsbError> hwbus_transact(UsbLogger& logger, std::uint16_t code,
                                              std::span<const std::uint8_t> payload) {
  auto& pipe = logger.pipe();
  const auto& clock = logger.clock();
  std::uint8_t s = 0;
  std::expected<Bytes, UsbError> taken = Bytes{};
  {
    auto lock = logger.lock_exchange();
    s = logger.take_sequence();
    const auto request = frame::build_frame(s, code, payload);
    pipe.abort_in(usb::kReplyIn);
    const Millis send_timeout = code == kClose || code == kRead ? Millis{80} : Millis{1000};
    if (auto sent = logger::send_request(logger, s, request, send_timeout); !sent) {
      return std::unexpected(sent.error());
    }
    // One deadline covers all the frames read below, so replies to other requests do not extend
    // the wait.
    const auto deadline = clock.now() + kReplyDeadline;
    for (int dropped = 0;; ++dropped) {
      taken = collect_frame(pipe, clock, code, deadline);
      if (!taken) {
        logger.note_abandoned(s);
        return taken;
      }
      // Frames with another sequence number are dropped, up to kMaxForeignFrames of them. If the
      // loop ends on a foreign frame, it stays in taken and gives the Sequence error below.
      if ((*taken)[0] == s || dropped >= kMaxForeignFrames || clock.now() >= deadline) break;
    }
    // The real reply may still arrive, so its number is remembered as given up.
    if ((*taken)[0] != s) logger.note_abandoned(s);
  }
  const Bytes& f = *taken;
  if (f[0] != s) return std::unexpected(UsbError::Sequence{s, f[0], code});
  if (const auto sums = frame::frame_checksum(f); sums && sums->stored != sums->computed) {
    return std::unexpected(UsbError::Checksum{sums->computed, sums->stored, code});
  }
  const std::uint16_t echoed = le16(f, 3);
  // The top bit of the echoed code marks an error reply. This must come before the echo
  // comparison, which would otherwise report a mismatch and lose the status word at offset 5.
  if ((echoed & 0x8000) != 0) {
    return std::unexpected(UsbError::DeviceStatus{code, f.size() < 7 ? kShortErrorStatus : le16(f, 5)});
  }
  // A ping may also be answered with code 0.
  if (echoed == code || (code == kPing && echoed == 0)) return taken;
  return std::unexpected(UsbError::EchoMismatch{code, echoed});
}

std::expected<std::uint32_t, UsbError> hwbus_open(UsbLogger& logger, std::uint16_t channel) {
  return result_of(hwbus_transact(logger, kOpen, channel_payload(channel, true)), kOpen);
}

std::expected<std::uint32_t, UsbError> hwbus_close(UsbLogger& logger, std::uint16_t channel) {
  return result_of(hwbus_transact(logger, kClose, channel_payload(channel, true)), kClose);
}

std::expected<std::uint32_t, UsbError> hwbus_write(UsbLogger& logger, std::uint16_t channel,
                                                   std::span<const std::uint8_t> data) {
  // Anything longer would not fit one request frame.
  if (data.size() > kMaxWriteData) return std::unexpected(UsbError::InvalidArgument{"HW bus data too long"});
  Bytes p = channel_payload(channel, false);
  // The data follows its 16-bit size: channel 1 with bytes AA BB gives 01 00 02 00 AA BB.
  put_le(p, data.size(), 2);
  p.insert(p.end(), data.begin(), data.end());
  return result_of(hwbus_transact(logger, kWrite, p), kWrite);
}

std::expected<std::pair<std::uint32_t, Bytes>, UsbError> hwbus_read(UsbLogger& logger, std::uint16_t channel) {
  auto reply = hwbus_transact(logger, kRead, channel_payload(channel, false));
  if (!reply) return std::unexpected(reply.error());
  const Bytes& f = *reply;
  if (f.size() < 12) return std::unexpected(UsbError::ReplyLength{kRead, std::nullopt, 12, f.size()});
  const std::size_t n = le16(f, 9);
  // The data starts at offset 11, after the header, the result and the count n, and is followed by
  // the checksum. With n = 4 the frame needs 16 bytes and the data is bytes 11 to 14.
  if (f.size() < 12 + n) {
    return std::unexpected(
        UsbError::LengthField{kRead, static_cast<std::uint16_t>(std::min<std::size_t>(n + 12, 0xffff)), f.size()});
  }
  return std::pair{le32(f, 5), Bytes(f.begin() + 11, f.begin() + 11 + static_cast<std::ptrdiff_t>(n))};
}

// The budget is tested after each failed attempt, so even a zero budget makes one attempt. The
// last error is returned when time is up.
std::expected<std::uint32_t, UsbError> hwbus_close_retry(UsbLogger& logger, std::uint16_t channel,
                                                         std::chrono::seconds budget, const Sleeper& sleep) {
  const auto deadline = logger.clock().now() + budget;
  for (;;) {
    auto r = hwbus_close(logger, channel);
    if (r) return r;
    if (logger.clock().now() >= deadline) return r;
    // A device or endpoint that is gone will not come back on this pipe, so retrying stops early.
    if (const auto* t = r.error().get<UsbError::Transfer>();
        t != nullptr && (t->error.is<TransferError::Disconnected>() || t->error.is<TransferError::NotPresent>())) {
      return r;
    }
    sleep(kCloseRetryPause);
  }
}

}  // namespace kvusb::hwbus
