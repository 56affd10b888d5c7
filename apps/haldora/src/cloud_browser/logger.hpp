#pragma once
// Firmware publishing through a logger's folder: the check of the chosen
// file, the job that writes the confirmed image and its digest, and the
// firmware row of the logger's page.

#include "cloud_browser/data.hpp"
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

// The firmware row of one logger: the state of its firmware update.
void firmware_panel(gui::DrawArea& area, CloudBrowserState& state, std::size_t account_index,
                    const CloudLoggerEntry& entry, UtcTime now);

}  // namespace haldora::cloud_browser
