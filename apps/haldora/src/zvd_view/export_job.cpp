/*
 * Runs one export of logs on a background thread and sends exactly one message with its result. It
 * prepares a temporary folder, fixed separators and a key store, hands them to export_logs, and
 * turns the answer into LogFailed or LogExported. On both ways out the progress and the ticket are
 * given up before the message is sent, so the receiver does not find them still held by this job.
 */
#include "zvd_view/export_job.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "haldora/i18n.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "platform/temp_folder.hpp"

namespace haldora::zvd_view {

namespace fw = fenwyr_files::data::writers;

void export_job(ViewerExportRequest request, fenwyr_core::channel::Sender<LogJobMessage> sender,
                std::shared_ptr<common::JobProgress> progress, const fw::ExportJobServices& services,
                file_picker::PendingJobTicket ticket) {
  auto temp = platform::folders::temp_folder();
  if (!temp) {
    progress.reset();
    ticket.release();
    sender.send(LogFailed{std::move(temp.error())});
    return;
  }
  fenwyr_files::export_::ConvertSettings settings;
  settings.temp_folder = std::move(*temp);
  settings.list_separator = U',';
  settings.decimal_separator = U'.';
  // Shares the job's cancel state with the writer, so progress must not be null here.
  settings.cancel = progress->cancel;
  // The services are the caller's and const; the copy lets a missing key store be filled in. keys
  // is declared out here because used.keys points into it until the export is over.
  fw::ExportJobServices used = services;
  std::optional<platform::key_store::KeyStore> keys;
  if (used.keys == nullptr) {
    keys.emplace(haldora_services::rsa_keys::user_key_store());
    used.keys = &*keys;
  }
  // The progress reporter lives only inside this call, so it is gone before progress is reset
  // below. Without a decoding set the writer gets a null pointer.
  auto outcome = [&] {
    const fenwyr_files::export_::ExportProgress report = common::export_progress(progress);
    return fw::export_logs(request.request, request.decoding_set ? &*request.decoding_set : nullptr, settings,
                           report, used);
  }();
  LogJobMessage message = LogFailed{};
  if (!outcome) {
    message = LogFailed{std::move(outcome.error())};
  } else if (*outcome) {
    message = LogExported{i18n::Text::known(std::move(**outcome))};
  } else {
    // Written out when shown: this thread speaks English only.
    message = LogExported{i18n::Text::trf(kExportedText, request.request.output_path.string())};
  }
  progress.reset();
  ticket.release();
  sender.send(std::move(message));
}

}  // namespace haldora::zvd_view
