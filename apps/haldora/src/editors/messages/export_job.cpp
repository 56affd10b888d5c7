// The message-list export job.

#include "editors/messages/export_job.hpp"

#include <chrono>

#include "haldora/logs/export_formats.hpp"
#include "platform/time_zone.hpp"

namespace haldora::editors::messages {
namespace {

// The UTC offset is asked for the same instant it is added to, so both halves of the sum come from
// a single reading of the clock.
fenwyr_core::date::DateTime local_now() {
  const auto utc = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto local = utc + platform::time_zone::utc_offset_at(utc);
  return fenwyr_core::date::DateTime{local.time_since_epoch()};
}

}  // namespace

ExportResult export_to_chosen_file(file_picker::ExportInputs inputs, std::optional<file_picker::BusyGuard>& busy) {
  auto chosen = file_picker::save_file(std::move(inputs.dialog));
  // Given back ahead of the cancel test and the write, so the busy slot is free on both paths and
  // a slow write does not hold it.
  busy.reset();
  if (!chosen) return ExportCancelled{};
  auto written = fenwyr_files::uds_file::write_message_list(*chosen, inputs.what, local_now());
  if (!written) return ExportFailed{"Could not write the file: " + logs::check_destination_folder(*chosen, written.error())};
  return ExportWritten{};
}

}  // namespace haldora::editors::messages
