#pragma once
// Pairing logged XCP SHORT_UPLOAD / CCP SHORT_UP answers with the requests
// that caused them, for converters that hold a bus database message per
// frame. The pairing itself is the one the log export uses
// (zvd::export_::match_short_upload); these are its forms over a logged
// frame and a DbcMessage.

#include <array>
#include <cstdint>
#include <span>

#include "dbc/model.hpp"
#include "zvd/export_extract.hpp"

namespace fenwyr_files::xcp_short_upload {

using PendingShortUpload = zvd::export_::PendingShortUpload;
using ShortUploadTracker = zvd::export_::ShortUploadState;
// valid: a positive answer holding the bytes asked for; key: the request's.
using ShortUploadResult = zvd::export_::ShortUploadMatch;

// The service byte that marks a short-upload signal; its Mode is the key.
inline constexpr std::uint8_t kShortUploadService = zvd::export_::kShortUploadMode;

// One logged frame record.
struct LoggedFrame {
  std::uint8_t kind = 1;     // 1: a CAN frame; other records are not paired
  bool transmitted = false;  // sent by the logger
  std::uint32_t stamp = 0;   // 32-bit time stamp in ticks
  std::uint32_t identifier = 0;
  std::uint8_t bus = 0;
  std::span<const std::uint8_t> data;
};

// The key of a request's eight bytes: the address (bytes 4 to 7, most
// significant first, whatever the module's byte order), the extension
// (byte 3) at bit 32, and bit 56 for CCP (command 0F).
std::uint64_t request_key(std::span<const std::uint8_t, 8> request);

// Whether the message decodes some short-upload item.
bool has_short_upload_signal(const dbc::model::DbcMessage& message);

// An empty tracker for a log's tick length; it pairs only when enabled (the
// conversion's messages hold a short-upload signal).
ShortUploadTracker new_tracker(double seconds_per_tick, bool enabled);

// Notes one frame the logger sent at `time` seconds: a request replaces the
// pending one of its (bus, identifier), any other frame cancels it.
void record_request(ShortUploadTracker& tracker, std::uint8_t bus, std::uint32_t identifier,
                    std::span<const std::uint8_t> data, double time);

// Feeds one logged frame, in log order. A received frame answers the latest
// pending request of its bus that it fits and whose key has a short-upload
// signal in `message` (null: the frame has no message).
ShortUploadResult match_response(ShortUploadTracker& tracker, const LoggedFrame& frame,
                                 const dbc::model::DbcMessage* message);

}  // namespace fenwyr_files::xcp_short_upload
