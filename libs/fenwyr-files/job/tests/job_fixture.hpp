#pragma once
// A recorded log on disk for the export job's tests: an analogue input
// ("ADC 1", a logger channel), CAN frames 0x100 (two plain signals whose
// names need escaping in line protocol) and 0x200 (a multiplexor with two
// multiplexed signals), and the decoding set that names those signals.

#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenwyr_files/export/selection.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/export_extract.hpp"

namespace job_fixture {

namespace zc = testkit::zvd_config;
namespace blocks = ::zvd::blocks;
namespace dm = dbc::model;
namespace fx = fenwyr_files::export_;

inline constexpr std::uint16_t kCanIf = 1;
inline constexpr std::uint16_t kCanMsg = 2;
inline constexpr std::uint16_t kAdc = 10;
inline constexpr const char* kLogName = "Trip_1234567_20251216_162000.zvd";
inline constexpr const char* kMeasurement = "Trip_1234567_20251216_162000";

// Signal names as the channels carry them.
inline const std::string kSpeed = "Engine Speed";
inline const std::string kOdd = "a,b=c \xC3\xBC\\";  // comma, equals, blank, u-umlaut, trailing backslash
inline const std::string kMux = "MuxSel";
inline const std::string kAlpha = "AlphaValue";
inline const std::string kBeta = "BetaValue";

// Keys of the decoding set's signals (message position, signal position).
inline std::uint64_t key(std::size_t message, std::size_t signal) {
  return ::zvd::export_::can_signal_key(signal, message, ::zvd::export_::kNoSourceAddress);
}
inline const std::uint64_t kSpeedKey = key(0, 0);
inline const std::uint64_t kOddKey = key(0, 1);
inline const std::uint64_t kMuxKey = key(1, 0);
inline const std::uint64_t kAlphaKey = key(1, 1);
inline const std::uint64_t kBetaKey = key(1, 2);

inline dm::DbcSignal signal(std::string name, std::uint16_t start, std::uint16_t bits, double factor = 1.0,
                            dm::DbcSignalType type = dm::DbcSignalType::Standard, std::uint64_t mode = 0) {
  dm::DbcSignal s;
  s.Name = std::move(name);
  s.StartBit = start;
  s.BitCount = bits;
  s.ByteOrder = dm::DbcByteOrder::Intel;
  s.ValueType = dm::DbcValueType::Unsigned;
  s.Conversion.Type = dm::ConversionType::Formula;
  s.Conversion.Formula = dm::linear_formula(factor, 0.0);
  s.Type = type;
  s.Mode = mode;
  return s;
}

inline dm::DbcMessage message(std::string name, std::uint32_t id) {
  dm::DbcMessage m;
  m.Name = std::move(name);
  m.CANID = id;
  m.MsgType = dm::DbcMsgType::Standard;
  m.DLC = 8;
  return m;
}

inline fx::ExportSelection full_set() {
  fx::ExportSelection set;
  auto& engine = fx::message_entry(set.messages, 0, message("Engine", 0x100));
  fx::add_message_channels(engine, signal(kSpeed, 0, 16, 0.25));
  fx::add_message_channels(engine, signal(kOdd, 16, 8, 0.1));
  auto& muxed = fx::message_entry(set.messages, 0, message("Muxed", 0x200));
  fx::add_message_channels(muxed, signal(kMux, 0, 8, 1.0, dm::DbcSignalType::Mode));
  fx::add_message_channels(muxed, signal(kAlpha, 8, 8, 1.0, dm::DbcSignalType::ModeDependent, 1));
  fx::add_message_channels(muxed, signal(kBeta, 8, 8, 1.0, dm::DbcSignalType::ModeDependent, 2));
  return set;
}

struct LogShape {
  std::uint32_t rows = 40;
  bool adc = true;
};

// Row i: the ADC at tick 1000 + 10 i (value i / 2), frame 0x100 three ticks
// later (speed raw 40 i, odd raw i), frame 0x200 three ticks after that
// (multiplexor 1 or 2 in turn, value i).
inline std::filesystem::path write_log(const std::filesystem::path& folder, const LogShape& shape = {},
                                       const char* name = kLogName) {
  blocks::ZvdConfig c = zc::log_config(10);
  zc::can_interface(c, kCanIf, 0);
  zc::can_message(c, kCanMsg, kCanIf);
  std::vector<testkit::LogBytes> records;
  if (shape.adc) {
    auto& adc = zc::channel(c, kAdc, 10);
    zc::set(adc, "PhysicalNumber", blocks::PropValue::u8(1));
  }
  for (std::uint32_t i = 0; i < shape.rows; ++i) {
    if (shape.adc) records.push_back(testkit::sample_f32(kAdc, 1000 + 10 * i, static_cast<float>(i) / 2));
    const std::uint16_t speed = static_cast<std::uint16_t>(40 * i);
    records.push_back(testkit::can_record(kCanMsg, 1003 + 10 * i, 0x100, 0,
                                          {static_cast<std::uint8_t>(speed), static_cast<std::uint8_t>(speed >> 8),
                                           static_cast<std::uint8_t>(i), 0}));
    records.push_back(testkit::can_record(kCanMsg, 1006 + 10 * i, 0x200, 0,
                                          {static_cast<std::uint8_t>(1 + i % 2), static_cast<std::uint8_t>(i)}));
  }
  testkit::ZvdLogBuilder b(zc::config_area(c));
  b.records(records);
  return b.write(folder / name);
}

}  // namespace job_fixture
