/*
 * Builds complete logs in memory, so that tests can run an export without a logger file on disk.
 * `config` makes the block configuration, the record helpers make raw records, and `open` joins
 * both through `log_bytes` and hands the bytes to the real reader. The uid constants tie the two
 * halves together: a record belongs to the block whose uid it carries. `signal`, `message` and
 * `window_position` make the database side, which tests put into an export selection. A broken
 * fixture throws rather than giving a test a half-built log.
 */
#pragma once
// A small logger configuration and selection for the export tests: one CAN
// bus with its message block, a 16-bit CAN signal "Speed" (UID 0x0123), an
// ADC, a trigger, a LIN bus with a 12-bit LIN signal, and an IMU mounted
// with a yaw of 90 degrees (accelerometer and gyroscope axes); records are
// added per test and the log is opened from memory.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenwyr_files/export/selection.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/reader.hpp"

namespace export_fixture {

namespace blocks = ::zvd::blocks;
namespace zc = testkit::zvd_config;
using testkit::LogBytes;

// The uids are distinct; a test that adds blocks of its own has to pick free ones, as the two-bus
// test does with 3 and 4.
inline constexpr std::uint16_t kCanIf = 1;
inline constexpr std::uint16_t kCanMsg = 2;
inline constexpr std::uint16_t kAdc = 10;
inline constexpr std::uint16_t kTrigger = 11;
inline constexpr std::uint16_t kLinIf = 20;
inline constexpr std::uint16_t kLinMsg = 21;
inline constexpr std::uint16_t kLinSignal = 30;
inline constexpr std::uint16_t kSpeed = 0x0123;
inline constexpr std::uint16_t kImuConfig = 50;
inline constexpr std::uint16_t kAccel[3] = {40, 41, 42};
inline constexpr std::uint16_t kGyro[3] = {43, 44, 45};

// Throws on an unknown name or a value of the wrong kind, so a misspelled property cannot leave a
// block silently at its default.
inline void must(blocks::ConfigBlock& b, const char* name, blocks::PropValue v) {
  auto i = blocks::find_prop(b.props, name);
  if (!i) throw std::invalid_argument(std::string("fixture block has no property ") + name);
  if (!blocks::set_value(b.props, *i, std::move(v))) {
    throw std::invalid_argument(std::string("fixture property of another kind: ") + name);
  }
}

struct Options {
  // With `imu` false, `gyro` has no effect.
  bool imu = false;
  bool gyro = true;
  // Passed on unchecked, so that tests can ask for unusable widths such as 0 or 65.
  std::uint8_t lin_bits = 12;
};

inline blocks::ZvdConfig config(const Options& o = {}) {
  blocks::ZvdConfig c = zc::log_config(10);
  zc::can_interface(c, kCanIf, 0);
  zc::can_message(c, kCanMsg, kCanIf);
  // Each block reference is used up before the next block is added, so nothing here depends on
  // earlier blocks staying in place.
  auto& adc = zc::channel(c, kAdc, 10);
  must(adc, "PhysicalNumber", blocks::PropValue::u8(1));
  zc::trigger(c, kTrigger);

  auto& lin_if = zc::add(c, 32, kLinIf);
  must(lin_if, "PhysicalNumber", blocks::PropValue::u8(0));
  auto& lin_msg = zc::add(c, 33, kLinMsg);
  must(lin_msg, "InterfaceID", blocks::PropValue::u16(kLinIf));

  auto& lin = zc::add(c, 39, kLinSignal);
  // Twelve bits from bit 4 fill the rest of two bytes: 30 12 reads as 0x1230, shifted by 4 gives
  // raw 0x123 = 291, and factor 2 with offset 1 makes that 583.
  must(lin, "StartBit", blocks::PropValue::u16(4));
  must(lin, "BitCount", blocks::PropValue::u8(o.lin_bits));
  must(lin, "Endian", blocks::PropValue::enumeration(1, 32));
  must(lin, "SignalType", blocks::PropValue::enumeration(0, 33));
  must(lin, "ParA", blocks::PropValue::f32(2.0f));
  must(lin, "ParB", blocks::PropValue::f32(1.0f));
  must(lin, "Name", blocks::PropValue::text("LinLevel"));

  auto& speed = zc::add(c, 4, kSpeed);
  must(speed, "StartBit", blocks::PropValue::u16(0));
  must(speed, "BitCount", blocks::PropValue::u8(16));
  must(speed, "Endian", blocks::PropValue::enumeration(1, 32));
  must(speed, "SignalType", blocks::PropValue::enumeration(0, 33));
  // A float 0.1 is not exactly the double 0.1, so tests compare the factor with a tolerance. Raw
  // 250 stands for 25.
  must(speed, "ParA", blocks::PropValue::f32(0.1f));
  must(speed, "ParB", blocks::PropValue::f32(0.0f));
  must(speed, "Name", blocks::PropValue::text("Speed"));

  if (o.imu) {
    auto& imu = zc::add(c, 44, kImuConfig);
    must(imu, "UseManualOffset", blocks::PropValue::boolean(true));
    must(imu, "YawManualOffset", blocks::PropValue::f32(90.0f));
    // `axis` is both the index into the uid arrays and the stored Axis value, so the uids must
    // stay in X, Y, Z order.
    for (std::uint8_t axis = 0; axis < 3; ++axis) {
      auto& a = zc::imu_axis(c, kAccel[axis], -16.0f, 16.0f, 24);
      must(a, "Axis", blocks::PropValue::enumeration(axis, 1));
      if (o.gyro) {
        auto& g = zc::imu_axis(c, kGyro[axis], -2000.0f, 2000.0f, 25);
        must(g, "Axis", blocks::PropValue::enumeration(axis, 1));
      }
    }
  }
  return c;
}

// A LIN frame record: time, then identifier and flags in the header part.
inline LogBytes lin_record(std::uint16_t uid, std::uint32_t time, std::uint8_t id, std::uint8_t flags,
                           std::vector<std::uint8_t> data) {
  // Time fills bytes 0 to 3, identifier byte 4, flags byte 5; the last three stay zero.
  std::vector<std::uint8_t> first(9, 0);
  std::memcpy(first.data(), &time, 4);
  first[4] = id;
  first[5] = flags;
  return testkit::zvd_record(uid, first, data);
}

inline LogBytes speed_sample(std::uint32_t time, std::uint16_t raw) {
  // Low byte first, matching the signal's byte order: 260 becomes 04 01.
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8)};
  return testkit::sample_record(kSpeed, time, b);
}

inline LogBytes log_bytes(const blocks::ZvdConfig& c, const std::vector<LogBytes>& records) {
  testkit::ZvdLogBuilder b(zc::config_area(c));
  b.records(records);
  return b.build();
}

inline ::zvd::reader::ZvdReader open(const blocks::ZvdConfig& c, const std::vector<LogBytes>& records,
                                     std::string name = "Trip_1234567_20251216_162000") {
  // The export takes the local start time from `name`, so header tests pass their own.
  auto r = ::zvd::reader::open_reader(::zvd::reader::LogSource::memory(log_bytes(c, records)), name, true);
  if (!r) throw std::runtime_error("fixture log does not open: " + r.error().text());
  return std::move(*r);
}

// ---------------------------------------------------------------------------
// Selection pieces.

namespace dm = dbc::model;

// Positions count from bit 0 of the first byte: start 8 with 24 bits covers bytes 1 to 3. Callers
// set multiplexing, UDS and units afterwards.
inline dm::DbcSignal signal(std::string name, std::uint16_t start, std::uint16_t bits, double factor = 1.0,
                            double offset = 0.0) {
  dm::DbcSignal s;
  s.Name = std::move(name);
  s.StartBit = start;
  s.BitCount = bits;
  s.ByteOrder = dm::DbcByteOrder::Intel;
  s.ValueType = dm::DbcValueType::Unsigned;
  s.Conversion.Type = dm::ConversionType::Formula;
  s.Conversion.Formula = dm::linear_formula(factor, offset);
  return s;
}

inline dm::DbcMessage message(std::string name, std::uint32_t id, dm::DbcMsgType type = dm::DbcMsgType::Standard,
                              std::uint8_t dlc = 8) {
  dm::DbcMessage m;
  m.Name = std::move(name);
  m.CANID = id;
  m.MsgType = type;
  // A length in bytes, not a CAN FD length code: the 64-byte message passes 64.
  m.DLC = dlc;
  return m;
}

// The LIN frame "Window" (identifier 0x21, 2 bytes) with one 8-bit signal
// "Position" at `start_bit` selected into `frames`; gives the signal.
inline dm::LdfSignal& window_position(std::vector<fenwyr_files::export_::FrameEntry>& frames,
                                      std::uint16_t start_bit = 0) {
  dm::LdfMessage frame;
  frame.Name = "Window";
  frame.ID = 0x21;
  frame.DLC = 2;
  dm::LdfSignal pos;
  pos.Name = "Position";
  pos.StartBit = start_bit;
  pos.BitCount = 8;
  // Bus 0, which is why the exported group is called "LIN0.Window".
  auto& selected = fenwyr_files::export_::frame_entry(frames, 0, frame).selected;
  selected.push_back(pos);
  // Refers to the stored element, not the local `pos`, so setting its units changes the selection
  // itself. Use it before adding more signals, which may move it.
  return selected.back();
}

}  // namespace export_fixture
