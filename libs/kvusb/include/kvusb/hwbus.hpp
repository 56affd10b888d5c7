#pragma once
// The hardware-bus pass-through: the logger relays bytes between USB and the
// serial channels of devices it carries (the cellular modem sits on bus 1).
// Its exchange is stricter than the general one: a reply frame is put
// together from as many reads as it takes, and sequence number, length
// field, checksum and echoed code are checked every time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "kvusb/error.hpp"
#include "kvusb/logger.hpp"

namespace kvusb::hwbus {

using Millis = std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kPing = 0x01;
inline constexpr std::uint16_t kOpen = 0x3d;
inline constexpr std::uint16_t kClose = 0x3e;
inline constexpr std::uint16_t kWrite = 0x3f;
inline constexpr std::uint16_t kRead = 0x40;

// Reply frames outside these lengths are refused at once.
inline constexpr std::size_t kMinReplyFrame = 6;
inline constexpr std::size_t kMaxReplyFrame = 1024;
// How long one exchange waits for its reply, and how many replies of other
// exchanges it skips meanwhile.
inline constexpr Millis kReplyDeadline{1000};
inline constexpr int kMaxForeignFrames = 8;
// The status an error reply too short to carry one reports.
inline constexpr std::uint16_t kShortErrorStatus = 55537;
// The largest write: channel, length and data must fit one request frame.
inline constexpr std::size_t kMaxWriteData = frame::DpPacket::kMaxPayload - 4;
inline constexpr Millis kCloseRetryPause{20};

// Pauses between close attempts; tests pass one that moves a manual clock.
using Sleeper = std::function<void(Millis)>;
Sleeper real_sleeper();

// One exchange: the whole checked reply frame.
std::expected<Bytes, UsbError> hwbus_transact(UsbLogger& logger, std::uint16_t code,
                                              std::span<const std::uint8_t> payload);

std::expected<std::uint32_t, UsbError> hwbus_open(UsbLogger& logger, std::uint16_t channel);
std::expected<std::uint32_t, UsbError> hwbus_close(UsbLogger& logger, std::uint16_t channel);
// Data over kMaxWriteData bytes is refused before anything is sent.
std::expected<std::uint32_t, UsbError> hwbus_write(UsbLogger& logger, std::uint16_t channel,
                                                   std::span<const std::uint8_t> data);
// (status, the bytes the device sent so far; possibly none).
std::expected<std::pair<std::uint32_t, Bytes>, UsbError> hwbus_read(UsbLogger& logger, std::uint16_t channel);

// Closes the channel, trying again every 20 ms while the logger refuses,
// until `budget` has passed (measured on the logger's clock). A device that
// has gone away ends the retries at once.
std::expected<std::uint32_t, UsbError> hwbus_close_retry(UsbLogger& logger, std::uint16_t channel,
                                                         std::chrono::seconds budget,
                                                         const Sleeper& sleep = real_sleeper());

}  // namespace kvusb::hwbus
