#pragma once
// What the logger firmware accepts from a configuration, checked before a
// project is sent or exported, and the microcontroller and version numbers
// the cloud firmware synchronisation compares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "haldora_model/project.hpp"

namespace haldora_model::firmware_limits {

inline constexpr std::size_t kMaxSnapshotFiles = 1;
inline constexpr std::uint64_t kMaxSnapshotItems = 13;  // the two time stamps not counted
inline constexpr std::uint16_t kCloudMicro = 628;

namespace issue {
struct TooManySnapshotFiles {
  std::uint64_t count = 0;
  friend bool operator==(const TooManySnapshotFiles&, const TooManySnapshotFiles&) = default;
};
struct SnapshotTooLarge {
  std::string name;
  std::uint64_t items = 0;
  friend bool operator==(const SnapshotTooLarge&, const SnapshotTooLarge&) = default;
};
struct TooManyHardwareFilters {
  std::uint64_t count = 0;
  std::uint64_t limit = 0;
  std::uint8_t bus = 0;       // CAN interface index
  bool extended = false;      // the extended-identifier filters
  friend bool operator==(const TooManyHardwareFilters&, const TooManyHardwareFilters&) = default;
};
}  // namespace issue
using FirmwareLimitIssue = std::variant<issue::TooManySnapshotFiles, issue::SnapshotTooLarge, issue::TooManyHardwareFilters>;

// Empty when the project fits the firmware.
std::vector<FirmwareLimitIssue> check_project(const project::Project& project);

// The microcontroller a text ends with (the last three of its final digits):
// 606, 608, 618 or 628; nothing otherwise.
std::optional<std::uint16_t> parse_micro_type(std::string_view text);

// Up to three numbers of a version text ("2.1.14"); nothing when none.
std::optional<std::vector<std::uint32_t>> version_numbers(std::string_view text);

namespace micro_check {
struct NoMicroType {};
struct WrongMicro {
  std::uint16_t firmware_micro = 0;
  std::uint16_t logger_micro = 0;
};
struct NoCloudFirmware {
  std::uint16_t logger_micro = 0;
};
}  // namespace micro_check
using FirmwareMicroCheck = std::variant<micro_check::NoMicroType, micro_check::WrongMicro, micro_check::NoCloudFirmware>;

std::string text(const FirmwareMicroCheck& check);

}  // namespace haldora_model::firmware_limits
