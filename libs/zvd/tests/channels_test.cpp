#include "zvd/channels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <string>

#include "values_fixture.hpp"

namespace {

namespace fx = values_fixture;
using namespace zvd::zvd;
using zvd::blocks::PropValue;

zvd::blocks::ConfigBlock block(std::uint16_t kind, std::uint16_t uid = 7) {
  return zvd::blocks::new_block(kind, 0, uid);
}

struct SpecCase {
  const char* what;
  std::uint16_t kind;
  std::function<void(zvd::blocks::ConfigBlock&)> setup;
  std::uint16_t bits;
  std::uint8_t value_type;
  ChannelKind channel_kind;
  std::string name;
  std::string unit;
};

TEST(ReadSignal, EveryChannelKind) {
  auto none = [](zvd::blocks::ConfigBlock&) {};
  auto prop = [](const char* n, PropValue v) {
    return [n, v](zvd::blocks::ConfigBlock& b) { fx::set(b, n, v); };
  };
  const SpecCase cases[] = {
      {"ADC", kinds::kAdc, prop("PhysicalNumber", PropValue::u8(2)), 32, 2, ChannelKind::Float32, "ADC 2", "Volt"},
      {"TC", kinds::kThermocouple, prop("PhysicalNumber", PropValue::u8(1)), 32, 2, ChannelKind::Float32, "TC 1", "Volt"},
      {"accelerometer", kinds::kAccelerometer, prop("Axis", PropValue::u8(1)), 32, 2, ChannelKind::Float32, "Accelerometer Y", "g"},
      {"accelerometer, unlisted axis", kinds::kAccelerometer, prop("Axis", PropValue::u8(9)), 32, 2, ChannelKind::Float32, "Accelerometer 9", "g"},
      {"gyroscope", kinds::kGyro, prop("Axis", PropValue::u8(2)), 32, 2, ChannelKind::Float32, "Gyroscope Z", "dps"},
      {"orientation", kinds::kOrientation, prop("Angle", PropValue::u8(1)), 32, 2, ChannelKind::Float32, "Orientation ROLL", ""},
      {"trigger", kinds::kTrigger, prop("name", PropValue::text("Start")), 8, 0, ChannelKind::Event, "Start", ""},
      {"digital input", kinds::kDigitalInput, prop("PhysicalNumber", PropValue::u8(3)), 8, 0, ChannelKind::Unsigned, "Digital 3", ""},
      {"RTC parameter", kinds::kInternalParameter, prop("Parameter_Type", PropValue::u8(11)), 32, 0, ChannelKind::DateTime, "IntParam_RTC", ""},
      {"other parameter", kinds::kInternalParameter, prop("Parameter_Type", PropValue::u8(16)), 32, 2, ChannelKind::Float32, "IntParam_MCU_Temperature", ""},
      {"latitude", kinds::kGnssMessage, prop("Type", PropValue::u8(0)), 64, 3, ChannelKind::Float64, "LATITUDE", ""},
      {"longitude", kinds::kGnssMessage, prop("Type", PropValue::u8(1)), 64, 3, ChannelKind::Float64, "LONGITUDE", ""},
      {"GNSS date", kinds::kGnssMessage, prop("Type", PropValue::u8(3)), 32, 0, ChannelKind::DateTime, "DATETIME", ""},
      {"GNSS time stamp", kinds::kGnssMessage, prop("Type", PropValue::u8(29)), 32, 0, ChannelKind::DateTime, "GNSS_TIMESTAMP", ""},
      {"GNSS speed", kinds::kGnssMessage, prop("Type", PropValue::u8(4)), 32, 2, ChannelKind::Float32, "SPEED_OVER_GROUND", ""},
      {"computed CAN signal", kinds::kCanSignal, prop("MessageUID", PropValue::u16(3)), 32, 2, ChannelKind::Float32, "ZVD.Blocks.BinCanSignal7", ""},
      {"signal operator", kinds::kSignalOperator, none, 32, 2, ChannelKind::Float32, "ZVD.Blocks.BinSignal_Operator7", ""},
      {"signal filter", kinds::kSignalFilter, none, 32, 2, ChannelKind::Float32, "ZVD.Blocks.BinSignal_Filter7", ""},
      {"IMU configuration", kinds::kImuConfiguration, none, 32, 2, ChannelKind::Float32, "ZVD.Blocks.BinIMUConfiguration7", ""},
  };
  for (const SpecCase& c : cases) {
    auto b = block(c.kind);
    c.setup(b);
    auto spec = read_signal(b, 0);
    ASSERT_TRUE(spec) << c.what;
    EXPECT_EQ(spec->bit_count, c.bits) << c.what;
    EXPECT_EQ(spec->start_bit, 0) << c.what;
    EXPECT_TRUE(spec->little_endian) << c.what;
    EXPECT_EQ(spec->value_type, c.value_type) << c.what;
    EXPECT_EQ(spec->channel_kind, c.channel_kind) << c.what;
    EXPECT_EQ(spec->conversion, kConversionNone) << c.what;
    EXPECT_EQ(spec->name, c.name) << c.what;
    EXPECT_EQ(spec->unit, c.unit) << c.what;
  }

  auto gnss = block(kinds::kGnssMessage);
  fx::set(gnss, "Type", PropValue::u8(30));
  EXPECT_EQ(read_signal(gnss, 0).error(), SignalError::Invalid);
  EXPECT_EQ(read_signal(block(kinds::kCanMessage), 0).error(), SignalError::NotAChannel);
  EXPECT_EQ(read_signal(block(9), 0).error(), SignalError::NotAChannel);
}

TEST(ReadSignal, CanSignalFromItsProperties) {
  auto b = block(kinds::kCanSignal);
  fx::set(b, "BitCount", PropValue::u8(12));
  fx::set(b, "StartBit", PropValue::u16(7));
  fx::set(b, "Endian", PropValue::u8(0));
  fx::set(b, "SignalType", PropValue::u8(1));
  fx::set(b, "ParA", PropValue::f64(0.5));
  fx::set(b, "ParB", PropValue::f64(-40));
  fx::set(b, "name", PropValue::text("Coolant"));
  auto spec = read_signal(b, 1);
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->bit_count, 12);
  EXPECT_EQ(spec->start_bit, 7);
  EXPECT_FALSE(spec->little_endian);
  EXPECT_EQ(spec->value_type, 1);
  EXPECT_EQ(spec->channel_kind, ChannelKind::Signed);
  EXPECT_EQ(spec->conversion, kConversionLinear);
  EXPECT_DOUBLE_EQ(spec->factor, 0.5);
  EXPECT_DOUBLE_EQ(spec->offset, -40);
  EXPECT_EQ(spec->name, "Coolant");
  EXPECT_EQ(spec->unit, "deg C");
  EXPECT_EQ(read_signal(b, 2)->unit, "deg F");
  EXPECT_EQ(read_signal(b, 3)->unit, "deg K");

  // Motorola, start 7, 12 bits: byte 0 and the high nibble of byte 1.
  auto layout = spec_layout(*spec);
  ASSERT_TRUE(layout);
  const std::array<std::uint8_t, 2> data{0xFF, 0xE0};  // raw -2
  EXPECT_DOUBLE_EQ(*fenwyr_core::binary_data::decode_physical(*layout, data), -41.0);

  for (std::uint8_t bits : {0, 65}) {
    fx::set(b, "BitCount", PropValue::u8(bits));
    EXPECT_EQ(read_signal(b, 0)->value_type, 2) << int(bits);
    EXPECT_EQ(read_signal(b, 0)->bit_count, 32) << int(bits);
  }
  fx::set(b, "BitCount", PropValue::u8(8));
  fx::set(b, "Endian", PropValue::u8(2));
  EXPECT_FALSE(read_signal(b, 0)->little_endian);
  fx::set(b, "Endian", PropValue::u8(1));
  EXPECT_TRUE(read_signal(b, 0)->little_endian);
  fx::set(b, "SignalType", PropValue::u8(4));
  EXPECT_EQ(read_signal(b, 0).error(), SignalError::Invalid);
}

TEST(ReadSignal, LinSignalAndMissingSignalType) {
  auto b = block(kinds::kLinSignal);
  fx::set(b, "BitCount", PropValue::u8(4));
  auto spec = read_signal(b, 0);
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->value_type, 0);
  EXPECT_EQ(spec->channel_kind, ChannelKind::Unsigned);
  EXPECT_EQ(spec->bit_count, 4);
}

TEST(ChannelNames, NamesAndClassNames) {
  EXPECT_EQ(channel_name(block(9, 5)), "ZVD.Blocks.BinCondition5");
  auto message = block(kinds::kCanMessage, 5);
  EXPECT_EQ(channel_name(message), "ZVD.Blocks.BinCanMessage5");
  fx::set(message, "name", PropValue::text("Engine"));
  EXPECT_EQ(channel_name(message), "Engine");
  EXPECT_EQ(channel_name(block(kinds::kCanSignal, 12)), "ZVD.Blocks.BinCanSignal12");
  EXPECT_EQ(enum_value_name(1, 3), "IMPACT");
  EXPECT_EQ(enum_value_name(1, 200), "200");
  EXPECT_EQ(channel_unit(kinds::kCanSignal, 0), "");
  EXPECT_EQ(channel_unit(kinds::kLinSignal, 1), "");
}

TEST(ImuRotation, Examples) {
  const Matrix3 yaw = imu_rotation(0, 0, 90);
  const Matrix3 yaw_expect{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  const Matrix3 roll = imu_rotation(90, 0, 0);
  const Matrix3 roll_expect{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(yaw[i][j], yaw_expect[i][j], 1e-12) << i << j;
      EXPECT_NEAR(roll[i][j], roll_expect[i][j], 1e-12) << i << j;
    }
  }
}

zvd::blocks::ZvdConfig imu_config(double yaw, bool gyro) {
  auto c = fx::base_config();
  auto& imu = fx::add(c, kinds::kImuConfiguration, 40);
  fx::set(imu, "UseManualOffset", PropValue::boolean(true));
  fx::set(imu, "YawManualOffset", PropValue::f64(yaw));
  for (std::uint8_t axis = 0; axis < 3; ++axis) {
    fx::set(fx::add(c, kinds::kAccelerometer, static_cast<std::uint16_t>(10 + axis)), "Axis",
            PropValue::u8(axis));
    if (gyro) {
      fx::set(fx::add(c, kinds::kGyro, static_cast<std::uint16_t>(20 + axis)), "Axis",
              PropValue::u8(axis));
    }
  }
  return c;
}

std::array<std::uint8_t, 4> f32(float v) { return std::bit_cast<std::array<std::uint8_t, 4>>(v); }

TEST(ImuTransform, RotatesTriplesOnTheZAxis) {
  auto t = imu_transform(imu_config(90, true), 0);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->gyro_uids);
  EXPECT_TRUE(is_imu_channel(*t, 10));
  EXPECT_TRUE(is_imu_channel(*t, 22));
  EXPECT_FALSE(is_imu_channel(*t, 40));
  // Z before X and Y gives nothing; then X, Y, Z gives the rotated triple.
  EXPECT_FALSE(decode_imu_sample(*t, 12, f32(0.0f)));
  EXPECT_FALSE(decode_imu_sample(*t, 10, f32(1.0f)));
  EXPECT_FALSE(decode_imu_sample(*t, 11, f32(0.0f)));
  auto triple = decode_imu_sample(*t, 12, f32(0.0f));
  ASSERT_TRUE(triple);
  EXPECT_EQ(triple->sensor, ImuSensor::Accelerometer);
  EXPECT_NEAR(triple->value[0], 0.0, 1e-12);
  EXPECT_NEAR(triple->value[1], 1.0, 1e-12);
  // Slots stay: the next Z alone gives a new triple with the latest X, Y.
  EXPECT_FALSE(decode_imu_sample(*t, 11, std::array<std::uint8_t, 2>{}));  // too short
  EXPECT_TRUE(decode_imu_sample(*t, 12, f32(2.0f)));
  EXPECT_FALSE(decode_imu_sample(*t, 22, f32(1.0f)));  // gyro Z without X and Y
  decode_imu_sample(*t, 20, f32(0.0f));
  decode_imu_sample(*t, 21, f32(1.0f));
  auto gyro = decode_imu_sample(*t, 22, f32(0.0f));
  ASSERT_TRUE(gyro);
  EXPECT_EQ(gyro->sensor, ImuSensor::Gyroscope);
  EXPECT_NEAR(gyro->value[0], -1.0, 1e-12);
}

TEST(ImuTransform, NoTransformCases) {
  EXPECT_FALSE(imu_transform(imu_config(0, true), 0));  // all offsets 0
  EXPECT_TRUE(imu_transform(imu_config(std::nan(""), false), 0));  // NaN is not 0
  auto reserved = imu_config(90, false);
  fx::add(reserved, kinds::kAdc, kVehicleFrameFirstUid);
  EXPECT_FALSE(imu_transform(reserved, 0));
  auto no_manual = imu_config(90, false);
  fx::set(*no_manual.find_block(40), "UseManualOffset", PropValue::boolean(false));
  EXPECT_FALSE(imu_transform(no_manual, 0));
  auto t = imu_transform(imu_config(90, false), 0);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->gyro_uids);
  auto missing_axis = fx::base_config();
  fx::set(fx::add(missing_axis, kinds::kImuConfiguration, 40), "UseManualOffset", PropValue::boolean(true));
  fx::set(*missing_axis.find_block(40), "RollManualOffset", PropValue::f64(1));
  fx::set(fx::add(missing_axis, kinds::kAccelerometer, 10), "Axis", PropValue::u8(0));
  EXPECT_FALSE(imu_transform(missing_axis, 0));
}

TEST(UidSlotTable, WrapMarksByMode) {
  auto config = fx::base_config();
  fx::add(config, kinds::kAdc, 3);
  fx::add(config, kinds::kAdc, 4);
  config.find_block(3)->wrap_mark_a = true;
  config.find_block(4)->wrap_mark_b = true;
  auto reader = fx::bare_reader(std::move(config));
  const auto raw = uid_slot_table(reader, true);
  const auto strict = uid_slot_table(reader, false);
  ASSERT_EQ(raw.size(), 65536u);
  EXPECT_EQ(raw[3], std::uint64_t{1} << 32);
  EXPECT_EQ(raw[4], 0u);
  EXPECT_EQ(strict[3], 0u);
  EXPECT_EQ(strict[4], std::uint64_t{1} << 32);
}

TEST(FramePayload, CanAndCleanLinFramesOnly) {
  zvd::collectors::ParsedRecord can;
  can.head = zvd::collectors::CanFrameHead{42, 0x100, 0};
  can.data.assign(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
  auto p = frame_payload(can, 9, 8, 3);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p->time, 42u);
  EXPECT_EQ(p->caller_value, 9u);
  EXPECT_EQ(frame_payload(can, 9, 2, 8)->payload, (std::vector<std::uint8_t>{1, 2}));

  zvd::collectors::ParsedRecord lin;
  lin.head = zvd::collectors::LinFrameHead{43, {0x21, 0x01, 0, 0, 0}};
  lin.data.assign(std::vector<std::uint8_t>{7});
  EXPECT_EQ(frame_payload(lin, 0, 2, 8)->time, 43u);
  lin.head = zvd::collectors::LinFrameHead{43, {0x21, kLinChecksumError, 0, 0, 0}};
  EXPECT_FALSE(frame_payload(lin, 0, 2, 8));
  zvd::collectors::ParsedRecord sample;
  sample.head = zvd::collectors::SampleHead{1};
  EXPECT_FALSE(frame_payload(sample, 0, 2, 8));
}

TEST(ZvdExportError, Texts) {
  EXPECT_EQ(ZvdExportError::no_descriptor(17).text(), "a block has no usable data descriptor (uid 17)");
  EXPECT_EQ(ZvdExportError::can_error_in_cst().text(), "a CAN error row cannot be written to CSTrace");
  EXPECT_EQ(ZvdExportError::no_channels().text(), "there is no data channels to export!");
  EXPECT_EQ(ZvdExportError::parquet("bad page").text(), "parquet: bad page");
  EXPECT_EQ(ZvdExportError::unsupported_format("xyz").text(), "unsupported output format xyz");
  EXPECT_EQ(ZvdExportError::write_failed(fenwyr_files::export_::IoError::cancelled()).text(),
            "Export cancelled");
  EXPECT_EQ(ZvdExportError::read_failed({zvd::reader::IoKind::UnexpectedEnd, "partial ZVD sector"}).text(),
            "partial ZVD sector");
}

TEST(GroupState, PolledWhenAShortUploadIsSelected) {
  fenwyr_files::export_::ExportSelection sel;
  dbc::model::DbcMessage m;
  auto& e = fenwyr_files::export_::message_entry(sel.messages, 0, m);
  dbc::model::DbcSignal s;
  s.UDS = 0xF4;
  fenwyr_files::export_::add_message_channels(e, s);
  EXPECT_TRUE(new_group_state(&sel, 1.0, false).polled);
  EXPECT_FALSE(new_group_state(&sel, 1.0, true).polled);
  EXPECT_FALSE(new_group_state(nullptr, 1.0, false).polled);
  EXPECT_DOUBLE_EQ(new_group_state(nullptr, 1.5, false).start, 1.5);
}

TEST(SetActiveProperty, AddsABoolScalar) {
  auto b = block(kinds::kAdc);
  set_active_property(b.props);
  auto i = zvd::blocks::find_prop(b.props, "active");
  ASSERT_TRUE(i);
  EXPECT_EQ(b.props[*i].kind, zvd::blocks::kBool);
  EXPECT_EQ(b.props[*i].value.tag(), zvd::blocks::Tag::Bool);
}

}  // namespace
