#pragma once
// From a log's records to decoded channel columns: the logger's own
// channels, trigger events, the CAN and LIN signals of the export selection
// (UDS answers, J1939 messages per source address, XCP/CCP short-upload
// values) and the vehicle-frame IMU channels. Also the three pieces the MF4
// writer shares: the per-UID time-stamp wrap tracker, the short-upload
// pairing of requests and responses, and the raw value of a multiplexor.
//
// ("export" is a keyword, hence the trailing underscore of the namespace.)

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "fenwyr_core/binary_data.hpp"
#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "fenwyr_files/export/settings.hpp"
#include "zvd/channels.hpp"
#include "zvd/collectors.hpp"
#include "zvd/export.hpp"
#include "zvd/reader.hpp"

namespace zvd::export_ {

using collectors::ParsedRecord;
using fenwyr_core::binary_data::RawValueLayout;
using fenwyr_files::export_::ExportOptions;
using fenwyr_files::export_::ExportProgress;
using fenwyr_files::export_::ExportSelection;
using fenwyr_files::export_::MessageEntry;
using reader::ZvdReader;
using ::zvd::zvd::ZvdExportError;

// ---------------------------------------------------------------------------
// Time stamps.

// Unwraps each UID's 32-bit time stamps: a stamp that falls back by more
// than half the counter period counts as one turn of the counter. Blocks
// whose stamps started one period late begin with that period as offset.
struct WrapTracker {
  std::vector<std::uint64_t> last;    // 65,536 entries by UID
  std::vector<std::uint64_t> offset;  // 65,536 entries by UID
  std::uint64_t period = 0;

  std::uint64_t unwrap(std::uint16_t uid, std::uint32_t stamp) {
    if (last[uid] > stamp && last[uid] - stamp > period / 2) offset[uid] += period;
    last[uid] = stamp;
    return stamp + offset[uid];
  }
  // The largest unwrapped stamp seen over all UIDs.
  std::uint64_t latest() const;
};

WrapTracker new_wrap_tracker(const ZvdReader& reader);

// The time stamp the chain's first trigger sector recorded, when that sector
// is the log's first data sector (the chain the strict reading follows: the
// repaired one when the log has it); 0 otherwise.
std::uint32_t chain_first_stamp(const ZvdReader& reader);
// The tick count every exported time is measured from: the chain's first
// stamp when it has one, else the log's timeline start (where its wrapped
// stamps begin).
std::uint64_t first_timestamp(const ZvdReader& reader);

// ---------------------------------------------------------------------------
// XCP SHORT_UPLOAD / CCP SHORT_UP pairing.
//
// A response frame does not say which address it answers; only the request
// the logger sent before it does. The logger's requests are remembered, one
// per (bus, identifier), and a received frame is paired with the latest
// request of its bus that it can answer. The tracker knows nothing of the
// export selection: the caller says which request keys the frame's message
// can decode, so the same state serves every converter of a log.

inline constexpr std::uint8_t kShortUploadMode = 0xF4;
inline constexpr std::uint64_t kCcpKeyBit = std::uint64_t{1} << 56;

struct PendingShortUpload {
  std::uint8_t bus = 0;
  std::uint32_t identifier = 0;
  std::uint64_t key = 0;  // extension x 2^32 + big-endian address (+ 2^56 for CCP)
  double time = 0.0;      // seconds
  std::uint8_t counter = 0;  // request byte 1
  std::uint8_t size = 0;     // bytes asked for
};

struct ShortUploadState {
  std::vector<PendingShortUpload> pending;
  std::uint64_t high = 0;  // carried upper part of the 32-bit stamps
  std::uint32_t last_ts = 0;
  double seconds_per_tick = 0.0;
  bool enabled = false;
};

// One logged CAN frame as the pairing sees it.
struct ShortUploadFrame {
  std::uint8_t bus = 0;
  std::uint32_t identifier = 0;
  bool transmitted = false;  // sent by the logger
  std::uint32_t stamp = 0;
  std::span<const std::uint8_t> data;
};

// Whether the frame's message decodes a short-upload item of a key.
using ShortUploadKeyTest = std::function<bool(std::uint64_t key)>;

struct ShortUploadMatch {
  bool ok = false;  // a positive response that holds the requested bytes
  std::uint64_t key = 0;
  friend bool operator==(const ShortUploadMatch&, const ShortUploadMatch&) = default;
};

// The key of a request's eight bytes: extension (byte 3) x 2^32 + the
// big-endian address of bytes 4 to 7, plus 2^56 for CCP (command 0F).
std::uint64_t short_upload_key(std::span<const std::uint8_t, 8> request);

// Any short-upload item in the selection's messages.
bool has_short_uploads(const ExportSelection& selection);
ShortUploadState new_short_upload_state(const ExportSelection* selection, double seconds_per_tick);

// Carries the 32-bit stamp over counter wraps and gives the time in seconds.
double carry_time(ShortUploadState& state, std::uint32_t stamp);
// Notes one frame the logger sent: a request replaces the pending one of
// its (bus, identifier); any other frame there cancels it.
void register_short_upload(ShortUploadState& state, std::uint8_t bus, std::uint32_t identifier,
                           std::span<const std::uint8_t> data, double time);
// Feeds one CAN frame (when the state is enabled): registers what the logger
// sent, pairs what it received. `can_decode` null: the frame has no message.
ShortUploadMatch match_short_upload(ShortUploadState& state, const ShortUploadFrame& frame,
                                    const ShortUploadKeyTest* can_decode);
// The same for a log record and the message entry that decodes it (none:
// the record only keeps the state current).
ShortUploadMatch pair_short_upload(ShortUploadState& state, const ParsedRecord& record,
                                   const MessageEntry* entry);
// Whether the entry holds a short-upload item with this key.
bool has_short_upload_key(const MessageEntry& entry, std::uint64_t key);

// ---------------------------------------------------------------------------
// Values.

// The raw typed value of a layout (no conversion): (false, 0) when its bytes
// lie outside `bytes` or it spans more than 8 bytes.
std::pair<bool, double> decode_layout_value(std::span<const std::uint8_t> bytes, const RawValueLayout& layout);

// The mode code of a frame record (0 plain or J1939, 0x22, 0x23, 0x2A, 0x2C
// UDS answers); none for a diagnostic answer that is not decoded at all.
inline std::optional<std::uint8_t> record_mode_code(const ParsedRecord& record) { return service_code(record); }

// The layout of a LIN signal: Intel order, unsigned, its conversion.
std::optional<RawValueLayout> lin_signal_layout(const dbc::model::LdfSignal& signal);

// Column keys.
inline constexpr std::uint8_t kNoSourceAddress = 255;
constexpr std::uint64_t can_signal_key(std::uint64_t signal_index, std::uint64_t message_position,
                                       std::uint8_t source_address) {
  return signal_index * (std::uint64_t{1} << 16) + message_position + (std::uint64_t{1} << 30) +
         std::uint64_t{source_address} * (std::uint64_t{1} << 33);
}
constexpr std::uint64_t lin_signal_key(std::uint64_t signal_index, std::uint64_t frame_position) {
  return signal_index * (std::uint64_t{1} << 16) + frame_position + (std::uint64_t{1} << 31) +
         std::uint64_t{255} * (std::uint64_t{1} << 33);
}

// Progress of a record iteration: the log bytes read so far x 100 over the
// log's length (integer division).
std::int32_t read_percent(const ZvdRecordIter& iter);
// Threads that collect the sectors a read-ahead reads, for an export on
// `threads` threads: a share of them once one reading thread can no longer
// collect as fast as the others use the records (0: the reading thread
// collects them).
std::size_t read_ahead_collectors(unsigned threads);

// Stage text of the extraction.
inline constexpr std::string_view kExtractStage = "Extracting channel data...";

}  // namespace zvd::export_

namespace zvd::export_::double_data {

using fenwyr_files::data::ChannelStore;

// Reads every record of the log into a new column store: one column per
// logger channel, trigger block, selected signal (per source address for
// J1939) and vehicle-frame axis, sorted by key. The only error is Io.
// `stats`, when given, receives what the pass over the records lost or
// mended.
std::expected<ChannelStore, ZvdExportError> extract_channels(const ZvdReader& reader,
                                                             const ExportOptions& options,
                                                             const ExportProgress& progress,
                                                             reader::ReadStats* stats = nullptr);

// How a shared pass is cut up; the columns are the same whatever it says.
struct ExtractTuning {
  std::size_t range_sectors = 0;  // sectors routed as one range (0: the extraction's own)
  std::size_t routers = 0;        // threads routing ranges (0: from the thread count)
  unsigned cores = 0;             // the cores to fit the threads to (0: those the process may use)
  std::size_t collectors = 0;     // threads collecting the sectors read ahead (0: from the thread count)
  std::uint64_t held_log_bytes = 0;  // the largest log whose columns fill the memory budget first (0: the extraction's own)
};
std::expected<ChannelStore, ZvdExportError> extract_channels(const ZvdReader& reader,
                                                             const ExportOptions& options,
                                                             const ExportProgress& progress,
                                                             reader::ReadStats* stats,
                                                             const ExtractTuning& tuning);

}  // namespace zvd::export_::double_data
