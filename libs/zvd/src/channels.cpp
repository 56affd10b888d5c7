/*
 * Turns configuration blocks into channel descriptions and holds helpers for exporting them.
 * read_signal picks the bit layout by block kind, then adds a name and a unit from channel_name
 * and channel_unit. For the IMU, imu_transform gathers the axis blocks, their decoders and a
 * rotation once; decode_imu_sample then feeds samples one at a time into that transform, which
 * keeps the latest value of each axis between calls. Samples must therefore arrive in log order
 * and share one transform. The remaining functions copy frame payloads, set up export state and
 * word the export errors.
 */
#include "zvd/channels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "zvd/blocks/schema.hpp"

namespace zvd::zvd {
namespace {

using blocks::ConfigBlock;
using blocks::PropValue;
using blocks::Tag;

// Enumerations the channel names use.
constexpr std::uint8_t kAxisEnum = 1;
// These numbers index kEnumerations in schema.cpp, so the order of that table must not change
// without them.
constexpr std::uint8_t kAngleEnum = 24;
constexpr std::uint8_t kParameterTypeEnum = 26;
// This is the list of GNSS message values, LATITUDE onwards, not kGnssType, which is enumeration
// 18.
constexpr std::uint8_t kGnssTypeEnum = 40;

// The number of "RTC" in enumeration 26.
constexpr std::uint64_t kRtcParameter = 11;

// Indexed by kind in the same order as kKinds in schema.cpp, with the base class at 0. The texts
// reach the output through channel_name, so editing one renames channels that have no name of
// their own.
constexpr std::array<std::string_view, 48> kClassNames = {
    "ZVD.Blocks.BinBase",          "ZVD.Blocks.BinConfig",
    "ZVD.Blocks.BinCanInterface",  "ZVD.Blocks.BinCanMessage",
    "ZVD.Blocks.BinCanSignal",     "ZVD.Blocks.BinConstant",
    "ZVD.Blocks.BinCounter",       "ZVD.Blocks.BinArithmetic",
    "ZVD.Blocks.BinRationalFormula", "ZVD.Blocks.BinCondition",
    "ZVD.Blocks.BinADC",           "ZVD.Blocks.BinSwitch",
    "ZVD.Blocks.BinCustom",        "ZVD.Blocks.BinSDInterface",
    "ZVD.Blocks.BinSDMessage",     "ZVD.Blocks.BinCanError",
    "ZVD.Blocks.BinUsbInterface",  "ZVD.Blocks.BinUsbMessage",
    "ZVD.Blocks.BinTrigger",       "ZVD.Blocks.BinVariableAggregation",
    "ZVD.Blocks.BinTimer",         "ZVD.Blocks.BinDigitalIn",
    "ZVD.Blocks.BinDigitalOut",    "ZVD.Blocks.BinJ1939DM",
    "ZVD.Blocks.BinAccelerometer", "ZVD.Blocks.BinGyro",
    "ZVD.Blocks.BinGNSSInterface", "ZVD.Blocks.BinGNSSMessage",
    "ZVD.Blocks.BinInternalParameter", "ZVD.Blocks.BinConfigFTP",
    "ZVD.Blocks.BinConfigMobile",  "ZVD.Blocks.BinLEDStatus",
    "ZVD.Blocks.BinLinInterface",  "ZVD.Blocks.BinLinMessage",
    "ZVD.Blocks.BinConfigS3",      "ZVD.Blocks.BinDaqFile",
    "ZVD.Blocks.BinDAQ",           "ZVD.Blocks.BinDAQItem",
    "ZVD.Blocks.BinTC",            "ZVD.Blocks.BinLinSignal",
    "ZVD.Blocks.BinConfigWiFi",    "ZVD.Blocks.BinUDS",
    "ZVD.Blocks.BinRelationalOperator", "ZVD.Blocks.BinOrientation",
    "ZVD.Blocks.BinIMUConfiguration", "ZVD.Blocks.BinXCP",
    "ZVD.Blocks.BinSignal_Operator", "ZVD.Blocks.BinSignal_Filter",
};

std::uint64_t prop_u64(const ConfigBlock& b, std::string_view name) {
  return blocks::get_u64(b.props, name);
}
// Keeps the low eight bits, so a stored 256 reads as 0.
std::uint8_t prop_byte(const ConfigBlock& b, std::string_view name) {
  return static_cast<std::uint8_t>(prop_u64(b, name));
}
// A property that yields no number counts as 0.0.
double prop_f64(const ConfigBlock& b, std::string_view name) {
  return blocks::get_f64(b.props, name).value_or(0.0);
}

// A little-endian value that starts at bit 0 and is used as stored. Factor, offset, name and unit
// keep the defaults of SignalSpec; read_signal fills in the last two.
SignalSpec fixed_spec(std::uint16_t bits, std::uint8_t value_type, ChannelKind kind) {
  SignalSpec s;
  s.start_bit = 0;
  s.bit_count = bits;
  s.little_endian = true;
  s.value_type = value_type;
  s.conversion = kConversionNone;
  s.channel_kind = kind;
  return s;
}

// Value type 2 is FLOAT32 in the numbering of kSignalType.
SignalSpec single_spec() { return fixed_spec(32, 2, ChannelKind::Float32); }

}  // namespace

// A kind past the table gives an empty view, which channel_name can still append a uid to.
std::string_view block_class_name(std::uint16_t kind) {
  return kind < kClassNames.size() ? kClassNames[kind] : std::string_view{};
}

// A value without an item is written as its number, so a name always comes out: axis 7 gives "7",
// and the channel is called "Accelerometer 7".
std::string enum_value_name(std::uint8_t enumeration, std::uint8_t value) {
  if (auto name = blocks::schema::enum_item_name(enumeration, value)) return std::string(*name);
  return std::to_string(value);
}

// The temperature unit counts for CAN signals only; a code other than 1 to 3 leaves their unit
// empty. Kinds not listed here, LIN signals among them, have no unit.
std::string channel_unit(std::uint16_t block_kind, std::uint8_t temperature_unit) {
  switch (block_kind) {
    case kinds::kCanSignal:
      switch (temperature_unit) {
        case 1: return "deg C";
        case 2: return "deg F";
        case 3: return "deg K";
        default: return {};
      }
    case kinds::kAdc:
    case kinds::kThermocouple:
      return "Volt";
    case kinds::kAccelerometer:
      return "g";
    case kinds::kGyro:
      return "dps";
    default:
      return {};
  }
}

// Kinds with a fixed role are named from their properties, and their "name" property is ignored.
// Others use "name" if it is set, and otherwise the class name followed by the uid: kind 4 with
// uid 12 becomes "ZVD.Blocks.BinCanSignal12". The uid keeps such names apart.
std::string channel_name(const ConfigBlock& block) {
  switch (block.kind) {
    case kinds::kAdc:
      return "ADC " + std::to_string(prop_u64(block, "PhysicalNumber"));
    case kinds::kDigitalInput:
      return "Digital " + std::to_string(prop_u64(block, "PhysicalNumber"));
    case kinds::kThermocouple:
      return "TC " + std::to_string(prop_u64(block, "PhysicalNumber"));
    case kinds::kAccelerometer:
      return "Accelerometer " + enum_value_name(kAxisEnum, prop_byte(block, "Axis"));
    case kinds::kGyro:
      return "Gyroscope " + enum_value_name(kAxisEnum, prop_byte(block, "Axis"));
    case kinds::kInternalParameter:
      return "IntParam_" + enum_value_name(kParameterTypeEnum, prop_byte(block, "Parameter_Type"));
    case kinds::kOrientation:
      return "Orientation " + enum_value_name(kAngleEnum, prop_byte(block, "Angle"));
    case kinds::kGnssMessage:
      return enum_value_name(kGnssTypeEnum, prop_byte(block, "Type"));
    default:
      break;
  }
  // A new block holds an empty name: that is no name.
  if (auto name = blocks::get_bytes(block.props, "name"); name && !name->empty()) {
    return std::string(*name);
  }
  return std::string(block_class_name(block.kind)) + std::to_string(block.uid);
}

// Builds the layout from the block's own properties, name and unit included, so read_signal
// returns the result as it is.
std::expected<SignalSpec, SignalError> read_signal_props(const ConfigBlock& block,
                                                         std::uint8_t temperature_unit) {
  const std::uint64_t type = prop_u64(block, "SignalType");
  // Tested on the full 64-bit value, before the casts below could turn a large number into a valid
  // one.
  if (type > 3) return std::unexpected(SignalError::Invalid);
  SignalSpec s;
  s.value_type = static_cast<std::uint8_t>(type);
  // Relies on ChannelKind holding the four signal types in the same order from 2 on: SignalType 0
  // becomes 2, and 3 becomes 5.
  s.channel_kind = static_cast<ChannelKind>(type + 2);
  s.bit_count = static_cast<std::uint16_t>(prop_u64(block, "BitCount"));
  s.start_bit = static_cast<std::uint16_t>(prop_u64(block, "StartBit"));
  // 1 is INTEL in the Endian list; anything else, 0 included, is taken as big-endian.
  s.little_endian = prop_u64(block, "Endian") == 1;
  s.factor = prop_f64(block, "ParA");
  s.offset = prop_f64(block, "ParB");
  s.conversion = kConversionLinear;
  s.name = channel_name(block);
  s.unit = channel_unit(block.kind, temperature_unit);
  return s;
}

// Chooses the layout by block kind. NotAChannel means that the kind carries no signal, while
// Invalid means that the kind does but its type property is out of range. Cases that break out of
// the switch share the naming at the end; those that call read_signal_props return at once.
std::expected<SignalSpec, SignalError> read_signal(const ConfigBlock& block,
                                                   std::uint8_t temperature_unit) {
  SignalSpec s;
  switch (block.kind) {
    case kinds::kAdc:
    case kinds::kAccelerometer:
    case kinds::kGyro:
    case kinds::kThermocouple:
    case kinds::kOrientation:
    case kinds::kImuConfiguration:
    case kinds::kSignalOperator:
    case kinds::kSignalFilter:
      s = single_spec();
      break;
    case kinds::kTrigger:
      s = fixed_spec(8, 0, ChannelKind::Event);
      break;
    case kinds::kDigitalInput:
      s = fixed_spec(8, 0, ChannelKind::Unsigned);
      break;
    case kinds::kCanSignal: {
      // A value the logger computes (from a message or an input) is stored
      // as a single; so is a signal whose bit count makes no sense.
      if (prop_u64(block, "MessageUID") != 0 || prop_u64(block, "InputUID") != 0) {
        s = single_spec();
        break;
      }
      // The range is checked at full width, before read_signal_props narrows the count to 16 bits:
      // 65537 would otherwise pass as 1.
      const std::uint64_t bits = prop_u64(block, "BitCount");
      if (bits >= 1 && bits <= 64) return read_signal_props(block, temperature_unit);
      s = single_spec();
      break;
    }
    case kinds::kLinSignal:
      return read_signal_props(block, temperature_unit);
    case kinds::kInternalParameter:
      // The clock parameter is a 32-bit time; reading it as a single would give a meaningless
      // number.
      s = prop_u64(block, "Parameter_Type") == kRtcParameter
              ? fixed_spec(32, 0, ChannelKind::DateTime)
              : single_spec();
      break;
    case kinds::kGnssMessage: {
      const std::uint8_t type = prop_byte(block, "Type");
      // The order of the tests matters. Types 0 and 1 are 64-bit floats, 3 and 29 are 32-bit
      // times, and the rest up to 28 are singles. Testing for 28 or less first would take type 3
      // as a single.
      if (type <= 1) {
        s = fixed_spec(64, 3, ChannelKind::Float64);
      } else if (type == 3 || type == 29) {
        s = fixed_spec(32, 0, ChannelKind::DateTime);
      } else if (type <= 28) {
        s = single_spec();
      } else {
        return std::unexpected(SignalError::Invalid);
      }
      break;
    }
    default:
      return std::unexpected(SignalError::NotAChannel);
  }
  s.name = channel_name(block);
  s.unit = channel_unit(block.kind, temperature_unit);
  return s;
}

// Describes a signal of a loaded database instead of a block. Its coding comes whole from
// dbc_signal_coding, and the channel kind is left Unset, so a caller cannot rely on it as with
// read_signal.
SignalSpec database_signal_spec(const dbc::model::DbcSignal& signal) {
  const auto c = fenwyr_files::export_::dbc_signal_coding(signal);
  SignalSpec s;
  s.name = signal.Name;
  s.unit = signal.Units;
  s.start_bit = c.start_bit;
  s.bit_count = c.bit_count;
  s.little_endian = c.little_endian;
  s.value_type = c.value_type;
  s.conversion = c.conversion;
  s.factor = c.factor;
  s.offset = c.offset;
  s.table = c.table;
  s.channel_kind = ChannelKind::Unset;
  return s;
}

// ---------------------------------------------------------------------------

Matrix3 imu_rotation(double roll, double pitch, double yaw) {
  // Converts degrees to radians and reverses the sense of all three angles; the sign change at the
  // end of the function turns pitch and yaw back.
  const double k = -std::numbers::pi / 180.0;
  const double r = roll * k, p = pitch * k, y = yaw * k;
  const Matrix3 rx{{{1, 0, 0}, {0, std::cos(r), -std::sin(r)}, {0, std::sin(r), std::cos(r)}}};
  const Matrix3 ry{{{std::cos(p), 0, std::sin(p)}, {0, 1, 0}, {-std::sin(p), 0, std::cos(p)}}};
  const Matrix3 rz{{{std::cos(y), -std::sin(y), 0}, {std::sin(y), std::cos(y), 0}, {0, 0, 1}}};
  // The result starts zeroed because the innermost loop adds into it.
  auto mul = [](const Matrix3& a, const Matrix3& b) {
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int n = 0; n < 3; ++n) m[i][j] += a[i][n] * b[n][j];
    return m;
  };
  // Applied to a vector, this turns by roll first, then pitch, then yaw. Matrix products do not
  // commute, so the order is part of the result.
  Matrix3 m = mul(mul(rz, ry), rx);
  // F · m · F with F = diag(1, -1, -1) flips the entries that mix the
  // first axis with the other two.
  const std::array<double, 3> f{1, -1, -1};
  // Roll mixes only the second and third axes, so it stays reversed. With a yaw of 90 and the
  // other angles 0, entry [0][1] goes from 1 to -1 and [1][0] from -1 to 1, so (1, 0, 0) becomes
  // (0, 1, 0), apart from rounding.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] *= f[i] * f[j];
  return m;
}

std::optional<ImuTransform> imu_transform(const reader::ZvdReader& reader) {
  return imu_transform(reader.config, reader.temperature_unit);
}

// Gives a transform only if manual offsets are switched on, at least one angle is nonzero, no
// block has a uid in the vehicle frame range, and all three accelerometer axes exist. The
// gyroscope is optional. No value means that samples need no rotation or cannot get one.
std::optional<ImuTransform> imu_transform(const blocks::ZvdConfig& config,
                                          std::uint8_t temperature_unit) {
  // The first IMU configuration block counts; later ones are ignored.
  const ConfigBlock* imu = nullptr;
  for (const ConfigBlock& b : config.blocks()) {
    if (b.kind == kinds::kImuConfiguration) {
      imu = &b;
      break;
    }
  }
  if (imu == nullptr) return std::nullopt;
  const PropValue* use = blocks::get_value(imu->props, "UseManualOffset");
  // The property must be a true value of type Bool; a number such as 1 does not switch the offsets
  // on.
  if (use == nullptr || use->tag() != Tag::Bool || !*use->get_if<bool>()) return std::nullopt;
  // Accepts a double or a float. A missing property or one of another type counts as 0 degrees.
  auto angle = [&](std::string_view name) {
    const PropValue* v = blocks::get_value(imu->props, name);
    if (v == nullptr) return 0.0;
    if (const double* d = v->get_if<double>()) return *d;
    if (const float* f = v->get_if<float>()) return static_cast<double>(*f);
    return 0.0;
  };
  const double roll = angle("RollManualOffset");
  const double pitch = angle("PitchManualOffset");
  const double yaw = angle("YawManualOffset");
  if (roll == 0.0 && pitch == 0.0 && yaw == 0.0) return std::nullopt;
  for (const ConfigBlock& b : config.blocks()) {
    if (b.uid >= kVehicleFrameFirstUid && b.uid <= kVehicleFrameLastUid) return std::nullopt;
  }

  // Finds the blocks of one kind by axis. If two blocks name the same axis the first is kept, and
  // axis values from 3 up are skipped because they have no place in a triple.
  auto axes = [&](std::uint16_t kind) {
    std::array<const ConfigBlock*, 3> found{};
    for (const ConfigBlock& b : config.blocks()) {
      if (b.kind != kind) continue;
      const std::uint64_t axis = prop_u64(b, "Axis");
      if (axis < 3 && found[axis] == nullptr) found[axis] = &b;
    }
    return found;
  };
  const auto accel = axes(kinds::kAccelerometer);
  if (!accel[0] || !accel[1] || !accel[2]) return std::nullopt;
  const auto gyro = axes(kinds::kGyro);

  ImuTransform t;
  // Prepares the decoder of one axis, so that a sample later needs just a lookup by uid. It
  // reports failure when the block has no readable signal or no layout, and the whole transform is
  // then given up.
  auto add = [&](const ConfigBlock& b) {
    auto spec = read_signal(b, temperature_unit);
    if (!spec) return false;
    auto layout = spec_layout(*spec);
    if (!layout) return false;
    t.decoders[b.uid] = ImuDecoder{std::move(*spec), std::move(*layout)};
    return true;
  };
  for (int i = 0; i < 3; ++i) {
    t.accel_uids[i] = accel[i]->uid;
    if (!add(*accel[i])) return std::nullopt;
  }
  // With one or two gyroscope axes, gyro_uids stays empty and no decoder is made, so their samples
  // are not treated as IMU channels.
  if (gyro[0] && gyro[1] && gyro[2]) {
    t.gyro_uids = std::array<std::uint16_t, 3>{gyro[0]->uid, gyro[1]->uid, gyro[2]->uid};
    for (int i = 0; i < 3; ++i) {
      if (!add(*gyro[i])) return std::nullopt;
    }
  }
  t.rotation = imu_rotation(roll, pitch, yaw);
  return t;
}

bool is_imu_channel(const ImuTransform& transform, std::uint16_t uid) {
  return transform.decoders.contains(uid);
}

// Stores one axis value and returns a rotated triple when the third axis arrives and the other two
// have been seen. The values 1, 2 and 3 for the three axes thus give one triple, at the 3.
std::optional<ImuTriple> accumulate_imu_sample(ImuTransform& t, std::uint16_t uid, double value) {
  // The outer optional tells whether the uid belongs to this sensor, the inner one whether a
  // triple is ready. Merging them would make an accelerometer sample that is merely stored go on
  // to the gyroscope.
  auto feed = [&](const std::array<std::uint16_t, 3>& uids, std::size_t base,
                  ImuSensor sensor) -> std::optional<std::optional<ImuTriple>> {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      if (uids[axis] != uid) continue;
      // Slots 0 to 2 of latest belong to the accelerometer and 3 to 5 to the gyroscope, which is
      // what base selects.
      t.latest[base + axis] = value;
      // The stored values are not cleared after a triple, so a third-axis sample that comes alone
      // is combined with the last known values of the other two.
      if (axis != 2 || !t.latest[base] || !t.latest[base + 1]) return std::optional<ImuTriple>{};
      const std::array<double, 3> v{*t.latest[base], *t.latest[base + 1], value};
      ImuTriple out{sensor, {}};
      for (int i = 0; i < 3; ++i) {
        out.value[i] = t.rotation[i][0] * v[0] + t.rotation[i][1] * v[1] + t.rotation[i][2] * v[2];
      }
      return std::optional<ImuTriple>{out};
    }
    return std::nullopt;
  };
  if (auto r = feed(t.accel_uids, 0, ImuSensor::Accelerometer)) return *r;
  if (t.gyro_uids) {
    if (auto r = feed(*t.gyro_uids, 3, ImuSensor::Gyroscope)) return *r;
  }
  return std::nullopt;
}

// No value can mean that the uid is no IMU channel, that the bytes do not decode, or that the
// triple is still incomplete. A failed decode leaves the stored axis values as they were.
std::optional<ImuTriple> decode_imu_sample(ImuTransform& transform, std::uint16_t uid,
                                           std::span<const std::uint8_t> data) {
  auto it = transform.decoders.find(uid);
  if (it == transform.decoders.end()) return std::nullopt;
  auto value = fenwyr_core::binary_data::decode_physical(it->second.layout, data);
  if (!value) return std::nullopt;
  return accumulate_imu_sample(transform, uid, *value);
}

// ---------------------------------------------------------------------------

std::vector<std::uint64_t> uid_slot_table(const reader::ZvdReader& reader, bool raw) {
  // One slot per possible uid, so a uid can index it directly; 0 marks a uid without a wrap mark.
  std::vector<std::uint64_t> table(blocks::ZvdConfig::kUidCount, 0);
  for (const ConfigBlock& b : reader.config.blocks()) {
    // Raw and strict reading go by different marks, so a table built for one mode must not be used
    // for the other.
    if (raw ? b.wrap_mark_a : b.wrap_mark_b) table[b.uid] = reader.timestamp_range;
  }
  return table;
}

// Splits the head bytes by position: byte 0 alone, then bytes 1 and 2, then bytes 3 and 4.
CanErrorFields can_error_fields(const collectors::CanErrorHead& head) {
  return {head.bytes[0], {head.bytes[1], head.bytes[2]}, {head.bytes[3], head.bytes[4]}};
}

// Fills out with exactly buffer_length bytes, zeros after the data: 5 data bytes with a buffer of
// 8 and a limit of 64 leave 3 zeros. If the record has no frame time, out keeps its old content,
// so the result must be checked before out is used.
std::optional<std::uint32_t> frame_payload_into(const collectors::ParsedRecord& record,
                                                std::size_t buffer_length, std::size_t copy_limit,
                                                std::vector<std::uint8_t>& out) {
  const auto time = frame_time(record);
  if (!time) return std::nullopt;
  out.assign(buffer_length, 0);
  // The smallest of the three lengths keeps the copy inside both the record and the buffer.
  const std::size_t n = std::min({record.data.size(), buffer_length, copy_limit});
  std::copy_n(record.data.data(), n, out.begin());
  return *time;
}

// Allocates a new payload per call, where frame_payload_into can reuse the caller's vector.
// caller_value is passed through untouched.
std::optional<FramePayload> frame_payload(const collectors::ParsedRecord& record,
                                          std::uint32_t caller_value, std::size_t buffer_length,
                                          std::size_t copy_limit) {
  FramePayload out;
  const auto time = frame_payload_into(record, buffer_length, copy_limit, out.payload);
  if (!time) return std::nullopt;
  out.time = *time;
  out.caller_value = caller_value;
  return out;
}

void set_active_property(blocks::PropertyList& props) {
  (void)blocks::add_prop(props, "Active", blocks::Mode::Scalar, blocks::kBool,
                         blocks::CountSpec::none(), std::nullopt);
}

// A group counts as polled if at least one selected signal has UDS equal to 0xF4. force_plain or a
// null selection leaves the flag at its default.
GroupState new_group_state(const fenwyr_files::export_::ExportSelection* selection, double start,
                           bool force_plain) {
  GroupState g;
  g.start = start;
  if (!force_plain && selection != nullptr) {
    for (const auto& entry : selection->messages) {
      for (const auto& s : entry.selected) {
        if (s.UDS == 0xF4) g.polled = true;
      }
    }
  }
  return g;
}

// The kind is tested as well as the variant, because io may hold an IoError by default while the
// error is of another kind.
bool ZvdExportError::is_internal() const {
  const auto* e = std::get_if<fenwyr_files::export_::IoError>(&io);
  return kind == Kind::Io && e != nullptr && e->is_internal();
}

std::string ZvdExportError::text() const {
  switch (kind) {
    case Kind::Io:
      // Works for whichever error io holds, so a type added to that variant must offer text() too.
      return std::visit([](const auto& e) { return std::string(e.text()); }, io);
    case Kind::NoDescriptor:
      return "a block has no usable data descriptor (uid " + std::to_string(uid) + ")";
    case Kind::CanErrorInCst:
      return "a CAN error row cannot be written to CSTrace";
    case Kind::NoChannels:
      return "there is no data channels to export!";
    case Kind::Parquet:
      return "parquet: " + detail;
    case Kind::UnsupportedFormat:
      return "unsupported output format " + detail;
  }
  // Reached only if kind holds a value outside the cases above.
  return {};
}

}  // namespace zvd::zvd
