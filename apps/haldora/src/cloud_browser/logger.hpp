#pragma once
// Firmware publishing through a logger's folder: the job that writes the
// confirmed image and its digest.

#include "haldora/cloud_browser/state.hpp"

namespace haldora::cloud_browser {

// Writes firmware.bin and then firmware.sha into the confirmation's folder
// and records the pending publication; puts the ok flag and the report into
// the cell. Blocks its thread.
void publish_firmware_job(FirmwareConfirmation confirmation, JobCellSlot<FirmwarePublishResult> cell);

}  // namespace haldora::cloud_browser
