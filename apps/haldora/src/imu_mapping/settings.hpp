#pragma once
// The IMU mapping's settings for the whole program, kept in imu-mapping.json
// in the program's data folder: the model chosen for loggers that cannot tell
// their own, the vehicle axes convention and the engineering view switch.
// Read once when the program starts, written whole after every change, on
// the GUI thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "imu_mapping/model.hpp"

namespace haldora::imu_mapping {

inline constexpr std::string_view kSettingsFileName = "imu-mapping.json";

// Model families a logger can be mapped as.
inline constexpr std::uint8_t kModelZod = 0;      // written "ruz"
inline constexpr std::uint8_t kModelKolven2 = 1;  // the 2 / IMU, written "kolven2"

struct ImuMappingSettings {
  std::map<std::string, std::uint8_t, std::less<>> model_choices;  // by logger serial
  VehicleAxes axes;
  bool engineering = false;
  friend bool operator==(const ImuMappingSettings&, const ImuMappingSettings&) = default;
};

// The settings a file's text holds: defaults for a text that is not a JSON
// object, and for each key of the wrong kind or value.
ImuMappingSettings parse_imu_settings(std::string_view text);
// The file in `folder`; defaults without a folder or a readable file.
ImuMappingSettings load_imu_settings(const std::optional<std::filesystem::path>& folder);

// The file's text: keys sorted, members of "models" sorted, two spaces of
// indentation.
std::string imu_settings_text(const ImuMappingSettings& settings);

namespace view::profile {
// Writes the settings into the program's data folder. Failures are not
// reported: the old file stays and the settings in memory are unchanged.
void save_imu_settings(const ImuMappingSettings& settings);
// The same into `folder` (created when missing); nothing without one.
void save_imu_settings(const ImuMappingSettings& settings, const std::optional<std::filesystem::path>& folder);
}  // namespace view::profile

using view::profile::save_imu_settings;

}  // namespace haldora::imu_mapping
