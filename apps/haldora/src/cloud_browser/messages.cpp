/*
 * Turns the results of finished or pending cloud work into the sentences the browser shows.
 * download_message picks one line from a download's summary and marks whether it counts as a
 * success. firmware_confirmation_text assembles the question asked before firmware is sent, in
 * pieces, so that optional parts can be left out. Both only format what they are given and keep no
 * state.
 */
#include "cloud_browser/messages.hpp"

#include <fmt/format.h>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"
#include "haldora_services/cloud_pending.hpp"

namespace haldora::cloud_browser {

namespace {

// Sizes step at 1024 and 1048576: 1023 gives "1023 bytes", 1536 gives "1.5 KB" and 1572864 gives
// "1.5 MB".
std::string item_size(std::size_t size) {
  if (size < 1024) return i18n::trf("{} bytes", size);
  if (size < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(size) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(size) / 1048576.0);
}

std::string trimmed(const std::string& text) { return std::string(fenwyr_core::unicode::trim_ascii(text)); }

}  // namespace

DownloadMessage download_message(const DownloadSummary& s) {
  using i18n::Text;
  // The order sets which outcome is told: the job's own error hides a cancel, and a cancel hides
  // failed logs.
  if (s.error) return {*s.error, false};
  if (s.cancelled) return {Text::trf("Download cancelled after {} file(s).", s.files_done), false};
  if (!s.failures.empty()) {
    return {Text::trf("{} of {} log(s) failed: {}", s.failures.size(), s.total_files, Text::join(s.failures, "; ")),
            false};
  }
  // The counts are unsigned, so the comparison stops a wrap below zero; 5 done with 2 already
  // there gives 3 fetched.
  const std::size_t fetched = s.files_done >= s.already_there ? s.files_done - s.already_there : 0;
  const Text there = s.already_there > 0 ? Text::trf("; {} already there", s.already_there) : Text::verbatim("");
  return {Text::trf(s.converted ? "Downloaded and converted {} file(s) ({}) to {}{}." : "Downloaded {} file(s) ({}) to {}{}.",
                    fetched, fenwyr_core::common::format_size(s.bytes_done), s.destination.string(), there),
          true};
}

std::string firmware_confirmation_text(const FirmwareQuestion& q) {
  // The translated format is known only at run time, hence fmt::runtime; a translation must keep
  // the placeholders in step with the arguments.
  std::string out = fmt::format(
      fmt::runtime(i18n::tr("Send new firmware to the logger?\n\nBucket: {}\nFolder: {}/\nLogger: {}\n\nFirmware now: "
                            "{}\nNew firmware: {} ({})\n\nThese files will be written (files with the same names "
                            "are replaced):\n")),
      trimmed(q.bucket), q.folder, q.logger_label,
      q.running_firmware ? *q.running_firmware : std::string(i18n::tr("not reported")), q.version, q.file_label);
  for (const auto& item : haldora_services::cloud_pending::firmware_upload_files(q.image)) {
    out += fmt::format("    {}/{}  ({})\n", q.folder, item.name, item_size(item.body.size()));
  }
  out += i18n::tr(
      "\nfirmware.sha holds the SHA-256 of firmware.bin (32 bytes, as the ZOD firmware checks it) and is written "
      "last. The logger looks for new firmware at its next firmware check");
  if (q.firmware_check_interval != 0) {
    out += fmt::format(fmt::runtime(i18n::tr(" (every {} s in this account)")), q.firmware_check_interval);
  }
  out += i18n::tr(" and installs it, restarting; it reports the new version in Status.json.\n");
  for (const auto& note : q.notes) out += fmt::format("\n{}\n", note.str());
  return out;
}

std::string_view failure_reason(std::string_view reason) { return i18n::tr(reason); }

}  // namespace haldora::cloud_browser
