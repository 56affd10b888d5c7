#pragma once
// IMU Mapping profiles: the `.imumap` file that carries one mounting (with
// the vehicle axes, the logger's serial and when it was saved), its writer
// and reader, the two file jobs, the checks a loaded profile passes before
// it becomes the session's mounting, and the profile panel with "Reset to
// defaults", "Save profile..." and "Load profile...".
//
// Other names callers know these by:
//   apply_loaded_profile - apply_profile
//   profile_face         - read_face_field
//   profile_number       - read_number_field

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "haldora/file_picker.hpp"
#include "haldora/gui/draw_area.hpp"
#include "imu_mapping/mapping_session.hpp"

namespace haldora::imu_mapping {

inline constexpr std::string_view kProfileExtension = "imumap";
inline constexpr std::string_view kProfileDefaultName = "IMU mapping.imumap";
inline constexpr std::string_view kNotAProfile = "That isn't an IMU Mapping profile.";
inline constexpr std::string_view kGyroLeftOff = "Gyro bias left off: the source logger could not be matched. ";
// A profile is a few hundred bytes; anything far bigger is not one.
inline constexpr std::uintmax_t kLargestProfile = 1 << 20;

// Checks the parsed profile and makes it the session's mounting; the error
// text (the session unchanged) otherwise. On success the status says how to
// keep it, and the gyro bias stays only for the logger that saved it.
std::optional<i18n::Text> apply_profile(ImuMappingSession& session, const nlohmann::json& value);
inline std::optional<i18n::Text> apply_loaded_profile(ImuMappingSession& session, const nlohmann::json& value) {
  return apply_profile(session, value);
}

namespace view::profile {

// A face by key: "Missing mounting face: <key>" when absent or not a text
// (or the value no object), "Unknown mounting face: <text>" for a text that
// is not exactly one of the seven words.
std::expected<MountingFace, i18n::Text> read_face_field(const nlohmann::json& value, std::string_view key);
// A number by key: 0 when absent (or the value no object); a present value
// must be a finite JSON number of magnitude at most 10000, else
// "Invalid profile value: <key>".
std::expected<double, i18n::Text> read_number_field(const nlohmann::json& value, std::string_view key);

// The profile file's object for a mounting, axes, serial text and local
// saving time ("%Y-%m-%d %H:%M"); non-finite numbers become null.
nlohmann::json profile_json(const ImuConfiguration& mounting, const VehicleAxes& axes, std::string_view serial,
                            std::chrono::system_clock::time_point saved);
// Keys sorted, two spaces of indentation.
std::string profile_text(const nlohmann::json& profile);
// Writes the file through a temporary file in its folder; the system's
// error text on failure.
std::expected<void, std::string> write_profile(const std::filesystem::path& path, const nlohmann::json& profile);
// The parsed file; kNotAProfile when it cannot be read or is no JSON.
std::expected<nlohmann::json, i18n::Text> read_profile(const std::filesystem::path& path);

// The dialogs: titled "Save profile" (with the default name) and "Load
// profile", filtered to IMU Mapping profiles, over the GUI's template.
file_picker::FileDialog save_dialog(file_picker::FileDialog base);
file_picker::FileDialog load_dialog(file_picker::FileDialog base);

struct SaveInputs {
  file_picker::FileDialog dialog;
  nlohmann::json profile;
};
using SaveArgs = file_picker::JobArgs<SaveInputs, PaneJobResult>;
using LoadArgs = file_picker::JobArgs<file_picker::FileDialog, PaneJobResult>;

// The job bodies; each sends exactly one result and gives the busy slot
// back as soon as its dialog closes.
void save_profile_job(SaveArgs args);
void load_profile_job(LoadArgs args);

// "Reset to defaults": no mapping, the measurement and the result from a
// log dropped, results of running jobs made stale.
void reset_to_defaults(ImuMappingSession& session);
// The Save and Load flows; nothing while a pane job, a write or a cloud
// job runs.
void start_save(ImuMappingSession& session);
void start_load(ImuMappingSession& session);

// The row of the three buttons at the area's cursor.
void profile_panel(ImuMappingSession& session, gui::DrawArea& area);

}  // namespace view::profile

}  // namespace haldora::imu_mapping
