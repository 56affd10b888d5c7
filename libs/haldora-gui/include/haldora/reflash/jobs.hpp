#pragma once
// The firmware jobs of the device panel: pick a firmware file in a dialog,
// or load the one the status strip offers, and check it against the logger.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "haldora/device/connected_logger.hpp"
#include "haldora/file_picker.hpp"

namespace haldora::reflash {

// The jobs only carry a copy of the connected logger to the firmware checks.
using device::ConnectedLogger;

// A checked firmware image: the .bin file, or the chosen member of a .zip.
struct FirmwareImage {
  std::filesystem::path source;
  // The chosen archive member's file name; none for a .bin file.
  std::optional<std::string> member;
  std::vector<std::uint8_t> bytes;
  // Major, minor and third number (the build is not part of an image's version).
  device::FirmwareNumbers version;
  // The image's microcontroller (628, 606, 608 or 618), the logger's too.
  std::uint16_t micro = 0;
};

// Reads and checks a firmware file for a logger (the maintenance tools'
// loader); a locked logger gives kLoggerLocked without reading the file.
class FirmwareLoader {
 public:
  virtual ~FirmwareLoader() = default;
  virtual std::expected<FirmwareImage, std::string> load_firmware_for_logger(const std::filesystem::path& file,
                                                                            const ConnectedLogger& logger) = 0;
};

inline constexpr std::string_view kLoggerLocked = "The logger is locked. Unlock it before updating its firmware.";

// "Firmware" beside the running program; the relative "Firmware" when its
// path cannot be read.
std::filesystem::path firmware_folder();

struct PickFirmwareInputs {
  file_picker::FileDialog dialog;
  std::filesystem::path firmware_folder;
  ConnectedLogger logger;
  std::shared_ptr<FirmwareLoader> loader;
};

struct OfferedFirmwareInputs {
  std::filesystem::path file;
  ConnectedLogger logger;
  std::shared_ptr<FirmwareLoader> loader;
};

// Nothing when no file was chosen; otherwise the loader's outcome.
using FirmwareOutcome = std::optional<std::expected<FirmwareImage, std::string>>;

void pick_firmware_job(file_picker::JobArgs<PickFirmwareInputs, FirmwareOutcome> args);
void load_offered_firmware_job(file_picker::JobArgs<OfferedFirmwareInputs, FirmwareOutcome> args);

}  // namespace haldora::reflash
