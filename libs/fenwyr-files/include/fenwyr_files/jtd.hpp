#pragma once
// Reader of the JTD (and JTS) recordings of the earlier Brakken logger.
//
// The file is read whole into memory. Opening locates its parts: the header
// (title, channel descriptors found by their marker bytes), the DAQ list, the
// broadcast and event tables, the pre-trigger block, the data-block
// configuration (version and start date-time) and the 512-byte data sectors.
// Decoding walks the 14-byte records of the sectors and builds one channel of
// (seconds, value) samples per DAQ entry, the GPS protocol fields and
// position, and the recorded CAN frames.
//
// Every count, length and position comes from the file and is checked
// against its size before it is used; a part that does not fit is a
// `Truncated` error, a descriptor or record that does not fit the rules is
// passed over.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fenwyr_core/date.hpp"

namespace fenwyr_files::jtd {

enum class JtdErrorKind { NotJtd, Truncated, UnsupportedVersion, Io };

struct JtdError {
  JtdErrorKind kind = JtdErrorKind::NotJtd;
  // Truncated: the part the file ends inside ("DAQ list", "pre-trigger
  // block", "data-block configuration", "event table", "broadcast table").
  std::string part;
  // UnsupportedVersion: the data-block version found.
  std::uint32_t version = 0;
  // Io: the failed read.
  std::error_code io;

  static JtdError not_jtd() { return {JtdErrorKind::NotJtd, {}, 0, {}}; }
  static JtdError truncated(std::string part) { return {JtdErrorKind::Truncated, std::move(part), 0, {}}; }
  static JtdError unsupported_version(std::uint32_t v) { return {JtdErrorKind::UnsupportedVersion, {}, v, {}}; }
  static JtdError read_failed(std::error_code ec) { return {JtdErrorKind::Io, {}, 0, ec}; }

  // The text the user sees.
  std::string text() const;
};

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kRecordSize = 14;
inline constexpr std::size_t kRecordsPerSector = 36;
inline constexpr std::size_t kDaqEntrySize = 17;
inline constexpr std::size_t kFixedDaqListSize = 4096;
inline constexpr std::size_t kConfigurationSize = 511;

// One entry of the DAQ list: where a channel's value lies in its message.
struct DaqEntry {
  std::uint16_t channel_id = 0;
  // Message id in the upper 12 bits, the part holding the first byte in the
  // lower 4.
  std::uint16_t message_key = 0;
  std::uint8_t byte_offset = 0;
  std::uint8_t value_type = 0;
  // Bit 0 set: the value is big-endian.
  std::uint8_t flags = 0;
  std::uint8_t byte_count = 0;

  std::uint16_t message_id() const { return static_cast<std::uint16_t>(message_key & 0xFFF0); }
  std::uint8_t part_index() const { return static_cast<std::uint8_t>(message_key & 0x0F); }
  bool big_endian() const { return (flags & 1) != 0; }
};

// A date and time of the recording's clock, without zone or fraction.
using DateTime = fenwyr_core::date::DateTime;

// An opened recording: the bytes and the located parts.
struct JtdFile {
  std::vector<std::uint8_t> bytes;
  std::uint64_t header_length = 0;
  std::vector<DaqEntry> daq;
  std::uint64_t broadcast_tables = 0;
  std::uint64_t event_tables = 0;
  std::optional<std::uint64_t> pre_trigger;
  std::optional<std::uint64_t> configuration;
  std::uint32_t version = 0;
  std::optional<DateTime> start;
  std::optional<std::uint64_t> first_data_sector;

  // Reads the whole file and locates its parts (Io, NotJtd, Truncated).
  static std::expected<JtdFile, JtdError> open(const std::filesystem::path& path);
  // The same from bytes already in memory (NotJtd, Truncated).
  static std::expected<JtdFile, JtdError> from_bytes(std::vector<std::uint8_t> bytes);
};

// One 14-byte record of a data sector.
struct JtdRecord {
  std::uint16_t message_key = 0;
  std::uint32_t time = 0;  // milliseconds
  std::array<std::uint8_t, 8> data{};

  std::uint16_t message_id() const { return static_cast<std::uint16_t>(message_key & 0xFFF0); }
  std::uint8_t part_index() const { return static_cast<std::uint8_t>(message_key & 0x0F); }
};

// One recorded CAN frame.
struct JtdFrame {
  // The frame's bytes: as many as the smaller of the DLC and 8.
  std::vector<std::uint8_t> data;
  // Milliseconds since the earliest record time stamp of the recording.
  std::uint32_t time = 0;
  // The identifier word as recorded (all 32 bits, read big-endian).
  std::uint32_t identifier = 0;
  // The bus the frame was recorded on, 0 to 15.
  std::uint8_t slot = 0;
  // The DLC as recorded; may exceed 8.
  std::uint8_t dlc = 0;
};

struct ChannelDescriptor {
  std::string name;
  std::string unit;
  float factor = 1.0F;
  float offset = 0.0F;
  std::uint8_t sub_index = 0;
};

using DescriptorMap = std::unordered_map<std::uint16_t, ChannelDescriptor>;

struct JtdChannel {
  std::string name;
  std::string unit;
  // (seconds since the earliest record, physical value), in record order.
  std::vector<std::pair<double, double>> samples;
  // Present for every channel of a DAQ entry; absent for the GPS position.
  std::optional<std::uint16_t> channel_id;
};

struct JtdRecording {
  std::vector<JtdChannel> channels;
  // In the order of their part-1 records.
  std::vector<JtdFrame> frames;
  std::string title;
  std::optional<DateTime> start;
};

// Decodes the data sectors and the header; the file is released on return.
std::expected<JtdRecording, JtdError> read_recording(JtdFile file);

// One length-prefixed Latin-1 text at `position` that must lie below
// `limit`: the text (as UTF-8) and the position after it (position + 1 + n,
// also when the text was cut at `limit`). None when `position` is at or
// beyond `limit`.
std::optional<std::pair<std::string, std::uint64_t>> read_short_text(std::span<const std::uint8_t> bytes,
                                                                     std::uint64_t limit,
                                                                     std::uint64_t position);

// The channel descriptors of a header of `header_length` bytes, found by
// their marker bytes; a later descriptor of an id replaces an earlier one.
DescriptorMap scan_descriptors(std::span<const std::uint8_t> bytes, std::uint64_t header_length);

// The channel ids of the "GPS and Accelerometer Protocol" list of the header.
std::unordered_set<std::uint16_t> gps_channel_ids(std::span<const std::uint8_t> bytes, std::uint64_t header_length,
                                                  const DescriptorMap& descriptors);

// The GPS channel list: (DAQ entry index, sub-index of its descriptor) of
// every DAQ entry whose channel id is a GPS channel id, in list order.
std::vector<std::pair<std::size_t, std::uint8_t>> gps_channel_types(std::span<const DaqEntry> daq,
                                                                    const DescriptorMap& descriptors,
                                                                    const std::unordered_set<std::uint16_t>& gps_ids);

// The value of GPS field `sub_index` from one record, or none when the
// record is not the field's part or the field gives no value.
std::optional<double> gps_field_value(std::uint8_t sub_index, const ChannelDescriptor& descriptor,
                                      const JtdRecord& record);

// The time base of the samples: the earliest and latest record time stamp.
struct TimeBase {
  std::uint32_t earliest = 0;
  std::uint32_t latest = 0;
  double seconds(std::uint32_t stamp) const { return static_cast<double>(stamp - earliest) / 1000.0; }
};

// Decodes one message group (its parts 0..n-1 in order) into the samples of
// the DAQ entries listed for its message.
void decode_group(std::span<const JtdRecord> parts, std::span<const std::size_t> entries,
                  std::span<const DaqEntry> daq, const DescriptorMap& descriptors, const TimeBase& base,
                  std::vector<JtdChannel>& channels);

// A factor or offset rounded to 7 decimals (half away from zero), which
// drops the noise of the single-precision value.
double cut_to_7_decimals(float value);

}  // namespace fenwyr_files::jtd
