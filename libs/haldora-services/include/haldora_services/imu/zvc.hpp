#pragma once
// The IMU block of a logger configuration, worked on directly in the
// configuration's byte form (ZVC file or the bytes a logger sends): the block
// chain, the configuration identifier, and reading and rewriting the IMU
// mounting without disturbing any other byte. The bytes come from loggers and
// files, so every length is checked against what is really there.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zvd/blocks/schema.hpp"

namespace haldora_services::imu::zvc {

// One block of the chain.
struct ConfigBlockRef {
  std::uint64_t offset = 0;  // first header byte, counted from the start (prefix included)
  std::uint64_t length = 0;  // the header's length field
  std::uint16_t kind = 0;
  std::uint16_t version = 0;
  std::uint16_t uid = 0;     // the 16-bit value at block offset 6
  friend bool operator==(const ConfigBlockRef&, const ConfigBlockRef&) = default;
};

// A face of the logger's housing; the value is the byte stored in the block.
enum class HousingFace : std::uint8_t {
  Default = 0,  // no face: the firmware's default mounting
  Front = 1,    // +X
  Back = 2,     // -X
  Top = 3,      // +Z
  Bottom = 4,   // -Z
  Left = 5,     // +Y
  Right = 6,    // -Y
};

// The twelve fields of a version-1 IMU block. Equality is field by field with
// the floats compared as numbers, so a record holding a NaN equals nothing.
struct ImuConfiguration {
  std::uint8_t physical_number = 0;
  HousingFace forward_axis = HousingFace::Default;  // X+ face
  HousingFace up_axis = HousingFace::Default;       // Z+ face
  bool use_manual_offset = false;
  float roll_manual_offset = 0.0f;  // degrees
  float pitch_manual_offset = 0.0f;
  float yaw_manual_offset = 0.0f;
  bool use_manual_gyro_bias_compensation = false;
  float gyro_x_bias = 0.0f;  // degrees per second
  float gyro_y_bias = 0.0f;
  float gyro_z_bias = 0.0f;
  std::uint8_t coordination_frame = 0;  // 0 FLU, 1 FRD
  friend bool operator==(const ImuConfiguration&, const ImuConfiguration&) = default;
};

inline constexpr std::uint16_t kConfigurationKind = zvd::blocks::schema::kind::kConfig;
inline constexpr std::uint16_t kImuKind = zvd::blocks::schema::kind::kImuConfiguration;
inline constexpr std::uint16_t kImuBlockLength = 39;

using ConfigIdentifier = std::array<std::uint8_t, 16>;

// The block chain, after the length prefix when one is present. Checksums are
// not looked at here.
std::expected<std::vector<ConfigBlockRef>, std::string> parse_blocks(
    std::span<const std::uint8_t> bytes);

// The 16 identifier bytes of the configuration block (block offsets 8..23).
std::expected<ConfigIdentifier, std::string> config_identifier(
    std::span<const std::uint8_t> bytes);

// The first IMU block, whatever its version, read with the version-1 layout;
// nothing when the configuration has none.
std::expected<std::optional<ImuConfiguration>, std::string> read_imu_block(
    std::span<const std::uint8_t> bytes);

// A copy of the configuration with the IMU block (rewritten in place or
// appended) holding `imu`, the identifier written into the configuration
// block and the length prefix updated; proven to have changed nothing else
// and to read back to `imu` before it is returned.
std::expected<std::vector<std::uint8_t>, std::string> patch_imu_block(
    std::span<const std::uint8_t> bytes, const ImuConfiguration& imu,
    const ConfigIdentifier& identifier);

}  // namespace haldora_services::imu::zvc
