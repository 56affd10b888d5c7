/*
 * Carries out SD card downloads and configuration restores over a logger link, and starts both as
 * background jobs of the view. A download without a vault path is the transfer alone. With one,
 * the logger's configuration is saved to disk first, then the fast-download image is sent, the
 * logs are copied and the saved bytes go back. Once that image has been sent, an exit either finds
 * the logger unchanged, tries to put the saved bytes back, or points the user to the restore job.
 * The start functions move their inputs into the job, which shares the progress cell with the
 * view.
 */
#include "sd/download_job.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "device/backup.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "platform/atomic_file.hpp"
#include "sd/view.hpp"
#include "zvd/zve.hpp"

namespace haldora::sd {

namespace {

namespace fs = std::filesystem;
using i18n::Text;

// Larger than any configuration a logger takes.
constexpr std::uintmax_t kLargestSavedConfig = 1 << 20;

// An empty sleeper stands for really waiting, so an environment left at its defaults works as it
// is.
kolven_link::Sleeper sleeper_of(const SdJobEnvironment& environment) {
  return environment.transfer.sleeper ? environment.transfer.sleeper : kolven_link::real_sleeper();
}

std::chrono::system_clock::time_point now_of(const SdJobEnvironment& environment) {
  return environment.now ? environment.now() : std::chrono::system_clock::now();
}

// Asks only whether the container holds a key; a failure to ask is no key.
bool holds_log_key(const SdJobEnvironment& environment) {
  const platform::key_store::KeyStore store =
      environment.transfer.keys ? *environment.transfer.keys : haldora_services::rsa_keys::user_key_store();
  auto key = zvd::zve::export_container_key(store, haldora_services::log_files::kKeyContainer);
  // Two layers: the outer result fails when the store could not be asked, the inner optional is
  // empty when the container holds no key.
  return key && key->has_value();
}

// The newest log's final entry once logging stopped: the same log (same
// first sector) with its final size and end time; asked again once after
// the settle wait, else the row stays as listed.
void refresh_newest(kolven_link::LoggerLink& link, LogRow& row, kolven_link::Millis wait,
                    const kolven_link::Sleeper& sleeper) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) sleeper(wait);
    auto info = link.read_log_info(row.partition, row.index);
    // A zero start time, or a first sector that differs from the listed one, counts as a miss just
    // like a failed read. After the second miss the row keeps its listed size and end time.
    if (info && info->start_time != 0 && info->first_sector == row.info.first_sector) {
      row.info = *info;
      return;
    }
  }
}

// The logger's own configuration back, after logging could not be stopped.
Text put_back_after_failed_stop(kolven_link::LoggerLink& link, const std::vector<std::uint8_t>& saved,
                                const fs::path& path, Text error, kolven_link::Millis wait,
                                const kolven_link::Sleeper& sleeper) {
  // Both outcomes are still failures of the download; the result of the restore decides whether
  // the text must name the file that holds the configuration.
  auto restored = vault::send_and_confirm(link, saved, wait, sleeper);
  if (restored) return Text::trf("Logging could not be stopped ({}); the configuration is unchanged.", std::move(error));
  return Text::trf(
      "Logging could not be stopped ({}) and the configuration could not be restored ({}). It is saved in {}.",
      std::move(error), std::move(restored.error()), path.string());
}

}  // namespace

TransferResult download_job(kolven_link::LoggerLink& link, SdDownloadRequest request, SdTransferProgress& progress,
                            const SdJobEnvironment& environment) {
  // Without a data folder there is nowhere safe to keep the configuration:
  // refused before the logger is asked anything.
  if (request.vault_path && request.vault_path->empty()) return std::unexpected(Text::tr(kNoDataFolderText));
  // Set before the two kinds of download part, so that both transfers receive it.
  request.key_available = holds_log_key(environment);
  // The vault path has three states: absent means a plain download, empty was refused above, and a
  // folder means a fast download.
  if (!request.vault_path) return transfer::transfer_logs(link, request, request.logs, progress, environment.transfer);

  const kolven_link::Sleeper sleeper = sleeper_of(environment);
  const kolven_link::Millis wait = request.settle_wait;

  set_shared_text(progress, Text::tr("Saving the logger configuration"));
  auto own = vault::read_config_id(link);
  if (!own) return std::unexpected(std::move(own.error()));
  // Must come before the configuration is read. Otherwise the silent configuration would be saved
  // as the logger's own, and a later restore, which takes the newest file, would send it back.
  if (*own == vault::kFastDownloadId) {
    return std::unexpected(Text::tr(
        "The logger is running the fast-download configuration (it was unplugged during a fast download). Use "
        "\"Restore configuration\" first."));
  }
  // These bytes serve three times: for the file on disk, for putting the configuration back when
  // stopping fails, and for the restore after the transfer.
  std::vector<std::uint8_t> saved;
  // The configuration arrives in pieces that are appended in order; the callback itself does not
  // end the read early.
  auto read = link.read_active_config([&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::error_code> {
    saved.insert(saved.end(), bytes.begin(), bytes.end());
    return {};
  });
  if (!read) {
    return std::unexpected(
        Text::trf("Reading the logger configuration failed: {}", Text::verbatim(read.error().text())));
  }
  // Nothing has been sent to the logger yet, so a failure here can simply end the job. Once the
  // file exists, the restore job can bring the logger back even if this program ends or the link
  // is lost.
  auto kept = device::save_config_backup(request.vault_path->string(), request.log_name_text, saved,
                                         now_of(environment));
  if (!kept) {
    return std::unexpected(
        Text::trf("The configuration could not be saved, so logging was not stopped: {}", Text::verbatim(std::move(kept.error()))));
  }
  const fs::path path = std::move(*kept);

  set_shared_text(progress, Text::tr("Stopping logging"));
  if (auto stopped = vault::send_config(link, vault::kFastDownloadImage); !stopped) {
    // A failed send is not trusted: the logger may have switched anyway.
    sleeper(wait);
    // Three outcomes follow. Without an answer the state is unknown and the user is sent to the
    // restore; another identifier means there is nothing to undo; the fast-download identifier
    // means the switch happened despite the error, so the saved configuration goes back.
    auto now_running = vault::read_config_id(link);
    if (!now_running) {
      return std::unexpected(Text::trf(
          "Logging could not be stopped ({}), and the logger could not be asked which configuration it runs. It may "
          "not be logging: use \"Restore configuration\".",
          std::move(stopped.error())));
    }
    if (*now_running != vault::kFastDownloadId) {
      return std::unexpected(
          Text::trf("Logging could not be stopped ({}); nothing was changed.", std::move(stopped.error())));
    }
    return std::unexpected(
        put_back_after_failed_stop(link, saved, path, std::move(stopped.error()), wait, sleeper));
  }
  sleeper(wait);
  // A send without an error is not proof of the switch. The logger must report the fast-download
  // identifier after the settle wait, and a failed question is handled like a wrong identifier.
  if (auto now_running = vault::read_config_id(link); !now_running || *now_running != vault::kFastDownloadId) {
    Text error = now_running ? Text::trf("the logger reports configuration {}",
                                         kvusb::types::identifier_text(*now_running))
                             : std::move(now_running.error());
    return std::unexpected(put_back_after_failed_stop(link, saved, path, std::move(error), wait, sleeper));
  }

  // A copy, so the request keeps the rows as listed while the transfer gets the refreshed ones.
  std::vector<LogRow> rows = request.logs;
  for (LogRow& row : rows) {
    // The newest log may have grown since the listing was read. Its size is asked for here because
    // logging has now stopped and it no longer changes.
    if (row.newest) refresh_newest(link, row, wait, sleeper);
  }
  TransferResult transferred = transfer::transfer_logs(link, request, rows, progress, environment.transfer);

  set_shared_text(progress, Text::tr("Restoring the logger configuration"));
  // Runs before the transfer's result is looked at, so a failed transfer gives the logger its
  // configuration back too. A return added between the transfer and this line would leave the
  // logger recording nothing.
  auto restored = vault::send_and_confirm(link, saved, wait, sleeper);
  // With the configuration back, the transfer's own failure is passed on unchanged; when both
  // failed, one text must carry both reasons and the file's path.
  if (!transferred) {
    if (restored) return transferred;
    return std::unexpected(Text::trf(
        "{}. RESTORE FAILED, THE LOGGER IS NOT LOGGING ({}). Reconnect it and use Download, Restore configuration; "
        "the configuration is saved in {}",
        std::move(transferred.error()), std::move(restored.error()), path.string()));
  }
  // A failed restore does not turn copied logs into a failed download: the result stays a success
  // and carries the restore's error beside the path of the saved file.
  SdTransferOutcome::FastDownloadResult fast{path, std::nullopt};
  if (!restored) fast.restore_error = std::move(restored.error());
  transferred->fast_download = std::move(fast);
  return transferred;
}

RestoreResult restore_job(kolven_link::LoggerLink& link, const fs::path& folder, std::string_view serial,
                          std::string_view name_text, const SdJobEnvironment& environment) {
  auto running = vault::read_config_id(link);
  if (!running) return std::unexpected(std::move(running.error()));
  // Keeps an older saved file from replacing a configuration that the logger is properly running.
  if (*running != vault::kFastDownloadId) {
    return std::unexpected(
        Text::tr("The logger isn't on the fast-download configuration, so nothing needs restoring. Nothing was sent."));
  }
  const auto path = vault::newest_saved(folder, name_text);
  if (!path) {
    // The serial appears in the message just when there is no name text; the search above goes by
    // the name text alone.
    return std::unexpected(Text::trf("No saved configuration for logger {} in {}",
                                     std::string(name_text.empty() ? serial : name_text), folder.string()));
  }
  auto bytes = platform::atomic_file::read_regular_file(*path, kLargestSavedConfig);
  // The path and the system's reason, as they are.
  if (!bytes) return std::unexpected(Text::verbatim(fmt::format("{}: {}", path->string(), bytes.error().message())));
  // The span only views the file's bytes, so `bytes` has to outlive the send.
  const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  if (auto sent = vault::send_config(link, image); !sent) return std::unexpected(std::move(sent.error()));
  sleeper_of(environment)(kRestoreSettle);
  auto after = vault::read_config_id(link);
  if (!after) return std::unexpected(std::move(after.error()));
  // Any identifier other than the fast-download one counts as restored; it is not compared with
  // the identifier in the saved file.
  if (*after == vault::kFastDownloadId) {
    return std::unexpected(Text::tr("The logger still reports the fast-download configuration."));
  }
  return *path;
}

void start_download(SdView& view, Link link, SdDownloadRequest request) {
  auto progress = std::make_shared<SdTransferProgress>();
  // Comes from the progress cell made just above, so a cancel of an earlier download does not
  // carry over.
  request.conversion_options.cancel = progress->cancel;
  std::vector<std::string> names;
  names.reserve(request.logs.size());
  // Built now because the request, with its rows, is moved into the job further down.
  for (const LogRow& row : request.logs) names.push_back(kolven_link::sd::log_file_name(row, request.log_name_text));
  {
    // The old job is dropped under the cell's mutex, and the block ends the lock before the same
    // slot is handed to the new job.
    std::lock_guard lock(view.download_job.cell().mutex);
    view.download_job.cell().job.reset();
  }
  view.show_datalog_download = false;
  view.status = {};
  view.status_is_error = false;
  // Progress and link are copied here, as the originals are moved into the job's inputs
  // afterwards.
  view.download = DownloadExtras{std::move(names), progress, link, 0, std::nullopt, view.generation};
  if (!link) return;
  struct Inputs {
    Link link;
    SdDownloadRequest request;
    std::shared_ptr<SdTransferProgress> progress;
    SdJobEnvironment environment;
  };
  file_picker::spawn_background_job(
      view.download_job, view.gui, std::string(kDownloadLabel), view.gui != nullptr,
      Inputs{std::move(link), std::move(request), std::move(progress), view.job_environment},
      [](file_picker::JobArgs<Inputs, TransferResult> args) {
        auto& in = args.inputs;
        args.sender.send(download_job(*in.link, std::move(in.request), *in.progress, in.environment));
      });
}

void start_restore(SdView& view, Link link, std::string serial, std::string name_text) {
  const auto data = view_data_folder(view);
  // Leaves before the status line is touched, so the view does not announce a restore that no job
  // carries out.
  if (!data || !link) return;
  view.status = Text::tr("Restoring the saved configuration…");
  view.status_is_error = false;
  {
    std::lock_guard lock(view.restore_job.cell().mutex);
    view.restore_job.cell().job.reset();
  }
  struct Inputs {
    Link link;
    fs::path folder;
    std::string serial;
    std::string name_text;
    SdJobEnvironment environment;
  };
  file_picker::spawn_background_job(
      view.restore_job, view.gui, std::string(kRestoreLabel), view.gui != nullptr,
      Inputs{std::move(link), vault::vault_folder(*data), std::move(serial), std::move(name_text),
             view.job_environment},
      [](file_picker::JobArgs<Inputs, RestoreResult> args) {
        auto& in = args.inputs;
        args.sender.send(restore_job(*in.link, in.folder, in.serial, in.name_text, in.environment));
      });
}

}  // namespace haldora::sd
