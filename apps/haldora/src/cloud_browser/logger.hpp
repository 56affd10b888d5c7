#pragma once
// Firmware publishing through a logger's folder: the start of a firmware
// update (its file dialog in a job), the check of the chosen file, the job
// that writes the confirmed image and its digest, and the firmware row of
// the logger's page.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cloud_browser/data.hpp"
#include "cloud_browser/state.hpp"
#include "device/state.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/reflash/jobs.hpp"
#include "haldora_services/cloud_pending.hpp"

namespace haldora::cloud_browser {

// The cloud firmware's microcontroller: only these loggers fetch firmware
// from their folder.
inline constexpr std::uint16_t kCloudFirmwareMicro = 628;

struct FirmwareUpdateInputs {
  file_picker::FileDialog dialog;
  CloudLoggerEntry logger;
  // The browser as the request saw it; the answer carries it back, and the
  // browser drops an answer that no longer fits.
  std::size_t account_index = 0;
  haldora_model::accounts::CloudAccount account;
  std::uint64_t generation = 0;
};

// Starts `body` for the logger named `logger_name` in the loaded list of
// account `account_index` (the first of equal names); does nothing while a
// firmware update is under way, or when the account or logger is not there.
template <class Body>
void spawn_firmware_update_job(CloudBrowserState& state, const gui::GuiContextHandle& context,
                               std::size_t account_index, std::string_view logger_name, file_picker::FileDialog dialog,
                               Body body) {
  if (!firmware_update_enabled(state)) return;
  if (account_index >= state.accounts.size()) return;
  const CloudBrowserAccount& entry = state.accounts[account_index];
  const auto* listing = std::get_if<CloudLoggerListing>(&entry.listing);
  if (listing == nullptr) return;
  const CloudLoggerEntry* found = nullptr;
  for (const auto& logger : listing->loggers) {
    if (logger.folder == logger_name) {
      found = &logger;
      break;
    }
  }
  if (found == nullptr) return;
  FirmwareUpdateInputs inputs{std::move(dialog), *found, account_index, entry.account, state.generation};
  file_picker::spawn_job(state.firmware_check, context, std::string("Update FW"), true, std::move(inputs),
                         std::move(body));
}

// Shows the dialog, then checks the chosen file against the logger's status
// and answers with the confirmation or the refusal; nothing when no file
// was chosen. Blocks its thread.
void check_firmware_job(file_picker::JobArgs<FirmwareUpdateInputs, FirmwareCheckOutcome> args);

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
i18n::Text last_seen_suffix_text(UtcTime time, UtcTime now);

// The firmware publication's report: "Published 2 files to bucket …", or
// the failed key with the storage's reason and what was already written,
// or the reason no client could be made.
i18n::Text publish_report_text(const haldora_services::cloud_pending::PublishReport& report);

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
