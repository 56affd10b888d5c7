#pragma once
// Logger configurations for the IMU mapping tests: accelerometer and
// gyroscope axes, both orientation angles, an ADC channel and, as asked, a
// name, a CAN bus and an IMU block with a mounting.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imu_mapping/model.hpp"
#include "testkit/zvd_config.hpp"
#include "zvd/blocks.hpp"
#include "zvd/zvd.hpp"

namespace imu_test {

using haldora::imu_mapping::ImuConfiguration;
using haldora::imu_mapping::MountingFace;
namespace zc = testkit::zvd_config;
namespace blocks = zvd::blocks;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kAccelX = 10, kAccelY = 11, kAccelZ = 12;
constexpr std::uint16_t kGyroX = 20, kGyroY = 21, kGyroZ = 22;
constexpr std::uint16_t kAngle0 = 30, kAngle1 = 31;
constexpr std::uint16_t kImuBlock = 40;
constexpr std::uint16_t kOtherAdc = 50;

inline ImuConfiguration mounting() {
  ImuConfiguration m;
  m.physical_number = 1;
  m.forward_axis = MountingFace::Right;
  m.up_axis = MountingFace::Top;
  m.use_manual_offset = true;
  m.roll_manual_offset = 1.25f;
  m.pitch_manual_offset = -0.5f;
  m.yaw_manual_offset = 0.1f;
  m.gyro_y_bias = 0.003f;
  m.coordination_frame = 1;
  return m;
}

struct ConfigSpec {
  std::string name;
  std::optional<ImuConfiguration> imu;
  std::uint8_t guid_seed = 1;
  bool can_bus = false;  // CAN interface 1 with message block 2
  bool accel_z = true;   // without it, only accelerometer X and Y
  std::uint32_t precision = 10;  // microseconds per time-stamp tick
};

// A logger configuration with accelerometer and gyroscope axes, both
// orientation angles, an ADC channel and, as asked, a name and an IMU block.
inline blocks::ZvdConfig imu_zvd_config(const ConfigSpec& spec) {
  blocks::ZvdConfig c = zc::log_config(spec.precision, spec.guid_seed);
  if (!spec.name.empty()) zc::set(c.config_block, "Name", blocks::PropValue::text(spec.name));
  for (std::uint8_t axis = 0; axis < 3; ++axis) {
    if (axis < 2 || spec.accel_z)
      zc::set(zc::imu_axis(c, static_cast<std::uint16_t>(kAccelX + axis), -16, 16, 24), "Axis",
              blocks::PropValue::enumeration(axis, 1));
    zc::set(zc::imu_axis(c, static_cast<std::uint16_t>(kGyroX + axis), -2000, 2000, 25), "Axis",
            blocks::PropValue::enumeration(axis, 1));
  }
  zc::set(zc::add(c, 43, kAngle0), "Angle", blocks::PropValue::enumeration(0, 24));
  zc::set(zc::add(c, 43, kAngle1), "Angle", blocks::PropValue::enumeration(1, 24));
  zc::channel(c, kOtherAdc);
  if (spec.can_bus) {
    zc::can_interface(c, 1, 0);
    zc::can_message(c, 2, 1);
  }
  if (spec.imu) {
    const ImuConfiguration& m = *spec.imu;
    auto& b = zc::add(c, 44, kImuBlock);
    zc::set(b, "PhysicalNumber", blocks::PropValue::u8(m.physical_number));
    zc::set(b, "IMUXPlusFace", blocks::PropValue::enumeration(static_cast<std::uint8_t>(m.forward_axis), 10));
    zc::set(b, "IMUZPlusFace", blocks::PropValue::enumeration(static_cast<std::uint8_t>(m.up_axis), 10));
    zc::set(b, "UseManualOffset", blocks::PropValue::boolean(m.use_manual_offset));
    zc::set(b, "RollManualOffset", blocks::PropValue::f32(m.roll_manual_offset));
    zc::set(b, "PitchManualOffset", blocks::PropValue::f32(m.pitch_manual_offset));
    zc::set(b, "YawManualOffset", blocks::PropValue::f32(m.yaw_manual_offset));
    zc::set(b, "UseManualGyroBiasCompensation", blocks::PropValue::boolean(m.use_manual_gyro_bias_compensation));
    zc::set(b, "GyroXBias", blocks::PropValue::f32(m.gyro_x_bias));
    zc::set(b, "GyroYBias", blocks::PropValue::f32(m.gyro_y_bias));
    zc::set(b, "GyroZBias", blocks::PropValue::f32(m.gyro_z_bias));
    zc::set(b, "CoordinationFrame", blocks::PropValue::enumeration(m.coordination_frame, 19));
  }
  return c;
}

inline Bytes imu_config(const ConfigSpec& spec) {
  blocks::ZvdConfig c = imu_zvd_config(spec);
  auto bytes = zvd::zvd::encode_config(c, true);
  if (!bytes) throw std::runtime_error(bytes.error().text());
  return *bytes;
}

}  // namespace imu_test
