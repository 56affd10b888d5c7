#pragma once
// Firmware publishing through a logger's folder: the check of the chosen
// file, the job that writes the confirmed image and its digest, and the
// firmware row of the logger's page.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "cloud_browser/data.hpp"
#include "device/state.hpp"
#include "haldora/reflash/jobs.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "haldora/cloud_browser/state.hpp"
#include "haldora/file_picker/launchers.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::cloud_browser {

// The cloud firmware's microcontroller: only these loggers fetch firmware
// from their folder.
inline constexpr std::uint16_t kCloudFirmwareMicro = 628;

// Shows the dialog, then checks the chosen file against the logger's status
// and answers with the confirmation or the refusal; nothing when no file
// was chosen. Blocks its thread.
void check_firmware_job(file_picker::JobArgs<file_picker::FirmwareUpdateInputs, FirmwareCheckOutcome> args);

// Writes firmware.bin and then firmware.sha into the confirmation's folder
// and records the pending publication; puts the ok flag and the report into
// the cell. Blocks its thread.
void publish_firmware_job(FirmwareConfirmation confirmation, JobCellSlot<FirmwarePublishResult> cell);

// The firmware row of one logger: the firmware shipped for it, the state of
// its firmware update, its pending publications and its upload in progress.
void firmware_panel(gui::DrawArea& area, CloudBrowserState& state, std::size_t account_index,
                    const CloudLoggerEntry& entry, UtcTime now);

// The height the firmware row takes on the Logger page.
inline constexpr float kFirmwareRowHeight = 132.0f;

// The first line of an upload's text.
std::string upload_progress_text(const CloudLoggerEntry& entry);

// The text under the upload bar: the progress with its times while the
// upload runs, else the last upload, then the unfinished uploads' count.
std::string upload_detail_text(const CloudLoggerEntry& entry, UtcTime now, bool chinese);

// The file label of a chosen image: its file name, with " → " and the
// member's name when it came from an archive.
std::string file_name_text(const reflash::FirmwareImage& image);

// ", last seen " and how long ago.
std::string last_seen_suffix(UtcTime time, UtcTime now);

// The firmware images shipped beside the program by microcontroller, listed
// once per run on first use.
using ShippedFirmwareList = std::map<std::uint16_t, device::ShippedFirmware>;
const ShippedFirmwareList& load_shipped_firmware();

// The shipped-firmware line of a logger, with its hover text and whether it
// warns; nothing when the list is empty or the logger gives no usable
// microcontroller.
struct ShippedLine {
  std::string text;
  std::string hover;
  bool warning = false;
  bool operator==(const ShippedLine&) const = default;
};
std::optional<ShippedLine> shipped_firmware_line(const ShippedFirmwareList& shipped, const CloudLoggerEntry& entry,
                                                 const std::filesystem::path& firmware_folder);

// One line per pending publication: what it is, when it was sent and, once
// known, applied.
std::string pending_hover_text(std::span<const haldora_services::cloud_pending::PendingPublication> rows, UtcTime now);

}  // namespace haldora::cloud_browser
