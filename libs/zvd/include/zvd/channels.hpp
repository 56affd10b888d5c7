#pragma once
// Channel specifications: how a configuration block that records values
// (an analogue input, an IMU axis, a GNSS quantity, a CAN signal...) is
// decoded from its records, and the small services around it: channel
// names and units, the vehicle-frame transform of the IMU axes, the per-UID
// wrap offsets, a record's frame payload, and the error of an export.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dbc/model.hpp"
#include "fenwyr_core/binary_data.hpp"
#include "fenwyr_files/export/cancel.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "zvd/blocks.hpp"
#include "zvd/blocks/schema.hpp"
#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"

namespace zvd::zvd {

using fenwyr_core::binary_data::RawValueLayout;
using fenwyr_core::table::InterpolationTable;

// Block kinds that describe channels or their buses.
namespace kinds = ::zvd::blocks::schema::kind;

// What a channel's values are.
enum class ChannelKind : std::uint8_t {
  Event = 0,     // trigger events (8-bit unsigned)
  DateTime = 1,  // 32-bit unsigned time values
  Unsigned = 2,
  Signed = 3,
  Float32 = 4,
  Float64 = 5,
  Unset = 255,   // a description made from a bus database signal
};

// Conversion kinds of a SignalSpec.
inline constexpr std::uint8_t kConversionNone = 0;
inline constexpr std::uint8_t kConversionLinear = 1;
inline constexpr std::uint8_t kConversionTable = 2;
inline constexpr std::uint8_t kConversionLinearThenTable = 3;

// One decodable channel.
struct SignalSpec {
  std::string name;
  std::string unit;
  double factor = 0.0;  // physical = raw * factor + offset
  double offset = 0.0;
  std::optional<InterpolationTable> table;  // shared between copies
  // Bit n is bit (n mod 8) of data byte n / 8. Intel: the least
  // significant bit of the value; Motorola: its most significant bit.
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  bool little_endian = true;
  std::uint8_t value_type = 0;  // 0 unsigned, 1 signed, 2 float32, 3 float64, 255 none
  std::uint8_t conversion = kConversionNone;
  ChannelKind channel_kind = ChannelKind::Unset;
};

// Why a block gives no SignalSpec.
enum class SignalError : std::uint8_t {
  NotAChannel,  // the block kind records no values
  Invalid,      // its properties cannot describe a channel
};

// Temperature-unit settings: 0 none, 1 Celsius, 2 Fahrenheit, 3 Kelvin.
std::expected<SignalSpec, SignalError> read_signal(const blocks::ConfigBlock& block,
                                                   std::uint8_t temperature_unit);
// The description of a CANSignal or LINSignal block from its signal
// properties (SignalType, BitCount, StartBit, Endian, ParA, ParB).
std::expected<SignalSpec, SignalError> read_signal_props(const blocks::ConfigBlock& block,
                                                         std::uint8_t temperature_unit);
std::string channel_name(const blocks::ConfigBlock& block);
std::string channel_unit(std::uint16_t block_kind, std::uint8_t temperature_unit);
// The item name of a value of one of the schema's enumerations, or the
// value in decimal when the enumeration has no such item.
std::string enum_value_name(std::uint8_t enumeration, std::uint8_t value);
// The class name of a block kind (0..47), used for blocks without a name.
std::string_view block_class_name(std::uint16_t kind);

// The description of a bus database signal (name, unit and its coding; no
// channel kind).
SignalSpec database_signal_spec(const dbc::model::DbcSignal& signal);

// The layout of a spec (none for value type 255).
inline std::optional<RawValueLayout> spec_layout(const SignalSpec& spec) {
  return fenwyr_files::export_::signal_converter(spec);
}

// ---------------------------------------------------------------------------
// The vehicle frame of the IMU axes.

// UIDs the exporters give the six vehicle-frame channels.
inline constexpr std::uint16_t kVehicleFrameFirstUid = 0x7F00;
inline constexpr std::uint16_t kVehicleFrameLastUid = 0x7F05;

// Names and units of the vehicle-frame channels, in UID order: accel X, Y,
// Z, gyro X, Y, Z.
struct VehicleChannel {
  std::uint16_t key;
  const char* name;
  const char* unit;
};
inline constexpr VehicleChannel kVehicleChannels[6] = {
    {0x7F00, "Vehicle Accel X", "g"},   {0x7F01, "Vehicle Accel Y", "g"},
    {0x7F02, "Vehicle Accel Z", "g"},   {0x7F03, "Vehicle Gyro X", "dps"},
    {0x7F04, "Vehicle Gyro Y", "dps"},  {0x7F05, "Vehicle Gyro Z", "dps"},
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

struct ImuDecoder {
  SignalSpec spec;
  RawValueLayout layout;
};

struct ImuTransform {
  std::array<std::uint16_t, 3> accel_uids{};
  std::optional<std::array<std::uint16_t, 3>> gyro_uids;
  // Newest value of accel X, Y, Z, gyro X, Y, Z.
  std::array<std::optional<double>, 6> latest{};
  Matrix3 rotation{};
  std::unordered_map<std::uint16_t, ImuDecoder> decoders;
};

enum class ImuSensor : std::uint8_t { Accelerometer, Gyroscope };
struct ImuTriple {
  ImuSensor sensor = ImuSensor::Accelerometer;
  std::array<double, 3> value{};
};

// F · Rz(yaw) · Ry(pitch) · Rx(roll) · F with the angles in degrees taken
// negative and F = diag(1, -1, -1).
Matrix3 imu_rotation(double roll, double pitch, double yaw);
std::optional<ImuTransform> imu_transform(const reader::ZvdReader& reader);
std::optional<ImuTransform> imu_transform(const blocks::ZvdConfig& config,
                                          std::uint8_t temperature_unit);
bool is_imu_channel(const ImuTransform& transform, std::uint16_t uid);
// Stores a physical value in its axis slot; the rotated triple of the
// sensor when the value is a Z axis whose X and Y have arrived.
std::optional<ImuTriple> accumulate_imu_sample(ImuTransform& transform, std::uint16_t uid,
                                               double value);
std::optional<ImuTriple> decode_imu_sample(ImuTransform& transform, std::uint16_t uid,
                                           std::span<const std::uint8_t> data);

// ---------------------------------------------------------------------------
// Record helpers.

// 65,536 offsets indexed by UID: the time-stamp range for the blocks whose
// time stamps wrapped before the log's start (wrap mark A in raw mode,
// B otherwise), 0 elsewhere.
std::vector<std::uint64_t> uid_slot_table(const reader::ZvdReader& reader, bool raw);

struct FramePayload {
  std::vector<std::uint8_t> payload;
  std::uint32_t time = 0;
  std::uint32_t reserved = 0;
  std::uint32_t caller_value = 0;
};
// A CAN frame, or a LIN frame without error bits: `buffer_length` bytes,
// zero-filled, holding the first min(data length, buffer length,
// copy limit) data bytes. None for every other record.
std::optional<FramePayload> frame_payload(const collectors::ParsedRecord& record,
                                          std::uint32_t caller_value, std::size_t buffer_length,
                                          std::size_t copy_limit);
// The same payload into a buffer the caller reuses from frame to frame; gives
// the frame's time stamp, or none (and leaves `out` alone) for other records.
std::optional<std::uint32_t> frame_payload_into(const collectors::ParsedRecord& record,
                                                std::size_t buffer_length, std::size_t copy_limit,
                                                std::vector<std::uint8_t>& out);

// The five bytes after the time stamp of CAN error and LIN frame records.
struct CanErrorFields {
  std::uint8_t flags = 0;  // bit 1: transmitted
  std::array<std::uint8_t, 2> codes{};
  std::array<std::uint8_t, 2> counters{};
};
CanErrorFields can_error_fields(const collectors::CanErrorHead& head);

// LIN flag bits.
inline constexpr std::uint8_t kLinTransmitted = 0x01;
inline constexpr std::uint8_t kLinNoResponse = 0x02;
inline constexpr std::uint8_t kLinChecksumError = 0x04;
inline constexpr std::uint8_t kLinTransmitError = 0x08;
inline constexpr std::uint8_t kLinErrorBits = 0x0E;

struct LinFrameFields {
  std::uint8_t id = 0;
  std::uint8_t flags = 0;
};
inline LinFrameFields lin_frame_fields(const collectors::LinFrameHead& head) {
  return {head.bytes[0], head.bytes[1]};
}

// The time stamp of a record that gives a frame payload (a CAN frame, a LIN
// frame without error bits), or none. Inline: exporters ask it of every
// frame they route.
inline std::optional<std::uint32_t> frame_time(const collectors::ParsedRecord& record) {
  if (const auto* can = std::get_if<collectors::CanFrameHead>(&record.head)) return can->time;
  if (const auto* lin = std::get_if<collectors::LinFrameHead>(&record.head)) {
    if (lin_frame_fields(*lin).flags & kLinErrorBits) return std::nullopt;
    return lin->time;
  }
  return std::nullopt;
}

// Adds the property Active (a Bool scalar) to a block's list.
void set_active_property(blocks::PropertyList& props);

// The sample state of one MF4 group.
struct GroupState {
  std::vector<std::pair<double, double>> samples;
  double start = 0.0;
  std::uint64_t counter = 0;
  bool polled = false;  // the selection reads values by XCP short uploads
};
GroupState new_group_state(const fenwyr_files::export_::ExportSelection* selection, double start,
                           bool force_plain);

// ---------------------------------------------------------------------------
// The error of an export.

struct ZvdExportError {
  enum class Kind : std::uint8_t { Io, NoDescriptor, CanErrorInCst, NoChannels, Parquet, UnsupportedFormat };
  Kind kind = Kind::Io;
  // Io: a reading or a writing failure.
  std::variant<reader::IoError, fenwyr_files::export_::IoError> io;
  std::uint16_t uid = 0;  // NoDescriptor
  std::string detail;     // Parquet: the writer's text; UnsupportedFormat: the extension

  static ZvdExportError read_failed(reader::IoError e) { return {Kind::Io, std::move(e), 0, {}}; }
  static ZvdExportError write_failed(fenwyr_files::export_::IoError e) {
    return {Kind::Io, std::move(e), 0, {}};
  }
  static ZvdExportError no_descriptor(std::uint16_t uid) { return {Kind::NoDescriptor, {}, uid, {}}; }
  static ZvdExportError can_error_in_cst() { return {Kind::CanErrorInCst, {}, 0, {}}; }
  static ZvdExportError no_channels() { return {Kind::NoChannels, {}, 0, {}}; }
  static ZvdExportError parquet(std::string text) { return {Kind::Parquet, {}, 0, std::move(text)}; }
  static ZvdExportError unsupported_format(std::string ext) {
    return {Kind::UnsupportedFormat, {}, 0, std::move(ext)};
  }
  std::string text() const;
  // A fault of the writers themselves rather than of the log or the disk.
  bool is_internal() const;
};

}  // namespace zvd::zvd
