#pragma once
// The firmware update as the user drives it: the firmware files shipped with
// the program (and whether one is newer than the logger's), the file picker
// and its checked result, the confirmation, the start of the update job with
// the logger's only link, and the end the user acknowledges. The device
// poller calls the two per-frame steps; the boxes are drawn with the device
// windows and their answers taken here in the next frame.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/state.hpp"
#include "reflash/firmware_file.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

inline constexpr std::string_view kReflashLabel = "Reflash";
inline constexpr std::string_view kUpdateBusyStatus =
    "Stop live data and wait for the running operation before updating the firmware.";
inline constexpr std::string_view kUpdateBusyMessage =
    "The logger is busy. Wait for it to finish, then update the firmware again.";
inline constexpr std::string_view kOtherLoggerMessage =
    "A different logger is connected now, or none. The firmware was not changed.";

// The confirmation's and the outcome's message boxes in the GUI memory.
inline constexpr std::uint64_t kUpdateConfirmBoxId = 0x7265'666c'636f'6e66ULL;
inline constexpr std::uint64_t kUpdateFinishedBoxId = 0x7265'666c'646f'6e65ULL;

// What an archive holds, as the listing asks for it.
using ImageLister =
    std::function<std::expected<std::vector<reflash::ArchiveImage>, std::string>(const std::filesystem::path&)>;

// The firmware files of a folder by microcontroller: the greatest version
// of each; of equal versions the path that sorts later. A folder that
// cannot be read gives none.
std::map<std::uint16_t, ShippedFirmware> list_firmware_files(const std::filesystem::path& folder,
                                                             const ImageLister& zip_images = reflash::zip_firmware_images);

// The shipped firmware for the connected logger's microcontroller when it is
// newer than the logger's own; the folder is listed on the first question.
std::optional<ShippedFirmware> newer_shipped_firmware(app::App& app);

// The Reflash action: the firmware-file job (dialog, then the checks against
// a copy of the connected logger) in the single busy slot.
void pick_firmware_file(app::App& app);

// The firmware-file job's result, for the link and logger it was started for.
void apply_firmware_file_result(app::App& app);

// The confirmation's text for the checked image.
std::string update_question(const ReflashContext& reflash);

// The update by its state: the confirmation's answer, the start, the
// outcome's acknowledgement.
void drive_update(app::App& app, bool update_blocked);

// The confirmation and outcome boxes while their state lasts; their
// answers wait for `drive_update`.
void draw_update_boxes(app::App& app, gui::GuiContext& context);

}  // namespace haldora::device
