#pragma once
// The frame every logger command and reply travels in on the bulk pipes, and
// the constant descriptor of each logger command.
//
// Frame layout (multi-byte fields little-endian):
//   [0] sequence number  [1..2] total length = payload + 6  [3..4] command code
//   [5..5+n) payload     [5+n] checksum = low 8 bits of the sum of all bytes before it

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kvusb::frame {

// Offsets and limits of the frame on the wire. Reply fields are read at
// offsets of the whole reply frame, so the first payload byte is at 5.
struct DpPacket {
  static constexpr std::size_t kSequenceOffset = 0;
  static constexpr std::size_t kLengthOffset = 1;
  static constexpr std::size_t kCodeOffset = 3;
  static constexpr std::size_t kPayloadOffset = 5;
  // Header and checksum around the payload.
  static constexpr std::size_t kOverhead = 6;
  // The total length must fit the u16 length field.
  static constexpr std::size_t kMaxPayload = 65529;
};

// Builds a request frame. A payload over DpPacket::kMaxPayload is a
// programming error: the process stops with "DP packet longer than 65535 bytes".
std::vector<std::uint8_t> build_frame(std::uint8_t sequence, std::uint16_t code, std::span<const std::uint8_t> payload);

struct ChecksumPair {
  std::uint8_t stored = 0;
  std::uint8_t computed = 0;
  bool operator==(const ChecksumPair&) const = default;
};

// Finds the frame's extent in received bytes (its length field when that is
// plausible, else all of them) and gives the checksum byte at its end next to
// the one computed over the bytes before it; nothing when the bytes are too
// short to hold a frame.
std::optional<ChecksumPair> frame_checksum(std::span<const std::uint8_t> bytes);

// The constant descriptor of one logger command.
struct CommandSpec {
  // Length of the complete reply frame; shorter replies are padded to it.
  std::uint64_t reply_len = 0;
  // The command's own time-out; 0 for the upload commands, whose time-outs
  // come from the logger's settings.
  std::uint64_t timeout_ms = 0;
  std::uint16_t code = 0;
  // Time-out class: 0 and 1 use the command's own time-out and abort a read
  // still waiting for a reply before sending; 2 the command time-out; 3 the
  // command time-out for sending and the long-reply time-out for the reply;
  // 4 the very-long time-out.
  std::uint8_t mode = 0;
  // The reply is matched by sequence number; foreign replies are skipped.
  bool resync = false;
  // The low byte of the reply's echoed code must equal the low byte of `code`.
  bool echo_check = false;

  bool operator==(const CommandSpec&) const = default;
};

// A descriptor with the shortest reply its operation accepts without error.
struct Command {
  CommandSpec spec;
  std::uint64_t min_reply = 0;
};

namespace commands {

inline constexpr Command kReadFirmwareVersion{{15, 5000, 0x02, 0, false, false}, 10};
inline constexpr Command kFirmwareUpdateStart{{8, 0, 0x07, 4, false, false}, 1};
inline constexpr Command kFirmwareUpdateChunk{{8, 0, 0x08, 4, false, false}, 1};
inline constexpr Command kFirmwareUpdateFinish{{8, 0, 0x09, 4, false, false}, 7};
inline constexpr Command kReadConfigInfo{{26, 5000, 0x0a, 0, false, false}, 25};
inline constexpr Command kConfigUploadStart{{8, 0, 0x0b, 2, false, false}, 1};
inline constexpr Command kConfigUploadChunk{{8, 0, 0x0c, 2, false, false}, 1};
inline constexpr Command kConfigUploadFinish{{8, 0, 0x0d, 3, false, false}, 7};
inline constexpr Command kFormatCard{{8, 5000, 0x0e, 0, false, false}, 7};
inline constexpr Command kReadLogCount{{8, 5000, 0x0f, 0, false, false}, 7};
inline constexpr Command kReadLogInfo{{306, 5000, 0x10, 0, false, false}, 305};
inline constexpr Command kReadClock{{10, 5000, 0x11, 0, false, false}, 9};
inline constexpr Command kSetClock{{6, 5000, 0x12, 0, false, false}, 1};
inline constexpr Command kStartSdStream{{6, 5000, 0x13, 0, false, false}, 1};
inline constexpr Command kStopOperation{{6, 5000, 0x14, 0, false, false}, 1};
// Read identity page; the serial record of protocol level 3 and above uses
// the same descriptor with the minimum kSerialRecordMinReply.
inline constexpr Command kReadIdentityPage{{134, 4000, 0x15, 0, true, true}, 133};
inline constexpr std::uint64_t kSerialRecordMinReply = 15;
inline constexpr Command kStartLive{{7, 5000, 0x19, 0, false, false}, 1};
inline constexpr Command kStopLive{{7, 5000, 0x1a, 0, false, false}, 1};
inline constexpr Command kReadCardInfo{{23, 5000, 0x1b, 0, false, false}, 22};
inline constexpr Command kReadHardwarePage{{134, 1000, 0x22, 0, true, true}, 133};
inline constexpr Command kReadPage{{70, 5000, 0x23, 0, true, true}, 6};
inline constexpr Command kReadPartitionLogCount{{8, 5000, 0x25, 0, false, false}, 7};
inline constexpr Command kReadPartitionLogInfo{{306, 5000, 0x26, 0, false, false}, 305};
inline constexpr Command kReadStatus{{17, 4000, 0x27, 0, true, true}, 7};
inline constexpr Command kFormatCardPartitioned{{8, 5000, 0x28, 0, false, false}, 7};
inline constexpr Command kReadUnlockChallenge{{134, 5000, 0x29, 0, false, false}, 133};
inline constexpr Command kSendUnlockResponse{{7, 5000, 0x2a, 0, false, false}, 6};
inline constexpr Command kReadLockState{{7, 5000, 0x2b, 0, false, false}, 6};
inline constexpr Command kReadMicroType{{7, 5000, 0x2e, 0, false, false}, 6};
inline constexpr Command DPDiagModeStop{{10, 1000, 0x42, 0, true, true}, 1};
inline constexpr Command DPGetDiagInfo{{16, 1000, 0x43, 0, true, true}, 15};
inline constexpr Command kKeyCommand{{6, 5000, 0x47, 0, false, false}, 1};

// The largest chunk the configuration read-back asks for.
inline constexpr std::uint16_t kConfigReadbackMaxChunk = 200;

// The configuration read-back chunk (0x1c): its reply length follows the
// chunk length, so its descriptor is built per chunk.
constexpr Command config_readback_chunk(std::uint16_t chunk_len) {
  return Command{{std::uint64_t{chunk_len} + 6, 5000, 0x1c, 0, false, false}, std::uint64_t{chunk_len} + 5};
}

}  // namespace commands

}  // namespace kvusb::frame

namespace kvusb {
using frame::CommandSpec;
}  // namespace kvusb
