// The results of the view's restore and download jobs as the user sees
// them: the status line and the one message box; after a fast download the
// card is listed again, since the logger now runs its own configuration
// once more.

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <system_error>

#include "haldora/common/files.hpp"
#include "haldora/i18n_dates.hpp"
#include "haldora/i18n_format.hpp"
#include "sd/view.hpp"
#include "zvd_view/damage_text.hpp"

namespace haldora::sd {

namespace {

using editors::winforms::MessageButtons;
using editors::winforms::MessageIcon;
using editors::winforms::kNoMessageResult;

constexpr std::string_view kRestoreTitle = "Restore configuration";

// Only A to Z are folded, so the bytes of accented or other non-ASCII letters pass unchanged; "No
// data channels to export" matches, empty text does not. download_summary asks this twice, once to
// count such failures and once to leave them out of the single reports, so a failure is told in
// one place only.
bool mentions_no_channels(std::string_view text) {
  constexpr std::string_view kWords = "no data channels to export";
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower.find(kWords) != std::string::npos;
}

// A file's modification time in local time ("14 Nov 2023 23:13"), written
// out in the language shown when the text is.
std::optional<i18n::Text> modified_text(const std::filesystem::path& path) {
  // The overload with an error code keeps a file that vanished or can't be read from throwing;
  // offer_restore then says "an earlier date" instead.
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it becomes a time_t. The cast below is needed because the file clock's ticks can be
  // finer than to_time_t accepts.
  const auto system = std::chrono::file_clock::to_sys(written);
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  std::tm local{};
  // Fills the caller's own tm, unlike localtime, whose shared buffer another thread could
  // overwrite; null means the time can't be expressed.
  if (!localtime_r(&seconds, &local)) return std::nullopt;
  return i18n::dates::date_time_text(local);
}

}  // namespace

// A folder function set on the view takes precedence over the program's data folder. An empty
// result means there is no folder, and offer_restore then does nothing.
std::optional<std::filesystem::path> view_data_folder(const SdView& view) {
  return view.data_folder ? view.data_folder() : common::app_data_dir();
}

// Builds one text from parts that bring their own leading punctuation, which is why the join uses
// an empty separator. With 3 saved and 1 skipped it reads "Saved 3 file(s), skipped 1 that already
// exist". The saved count is shown even when it is 0, so the text never starts with a separator.
i18n::Text download_summary(const SdTransferOutcome& o) {
  using i18n::Text;
  std::vector<Text> parts;
  parts.push_back(Text::trf("Saved {} file(s)", o.saved.size()));
  if (!o.skipped.empty()) parts.push_back(Text::trf(", skipped {} that already exist", o.skipped.size()));
  if (!o.encrypted_not_converted.empty()) {
    parts.push_back(Text::trf(
        ". {} encrypted log(s) were not converted (no key for them on this PC, or merged): download them as ZVE",
        o.encrypted_not_converted.size()));
  }
  const auto silent = static_cast<std::size_t>(std::count_if(
      o.failures.begin(), o.failures.end(), [](const auto& failure) { return mentions_no_channels(failure.second); }));
  if (silent > 0) {
    parts.push_back(Text::trf(
        ". {} log(s) have no signals to decode: assign a DBC to the bus under Signal databases, or export as MF4, "
        "ASC, BLF or TRC",
        silent));
  }
  // A converter's and the logger's reasons are shown as they were given,
  // or translated where the catalog holds them.
  for (const auto& [name, error] : o.failures) {
    if (!mentions_no_channels(error)) parts.push_back(Text::trf(". {} failed: {}", name, Text::known(error)));
  }
  for (const auto& [name, stats] : o.damage_notes)
    parts.push_back(Text::trf(". {}: {}", name, zvd_view::damage_report_text(stats)));
  for (const auto& note : o.notes) parts.push_back(Text::trf(". {}", note));
  if (o.cancelled) parts.push_back(Text::tr(". Cancelled (partial files removed)"));
  if (o.fast_download) {
    // No restore error means the logger has its configuration back. Otherwise the text must name
    // the saved file, since the user needs it to get the logger logging again.
    if (!o.fast_download->restore_error) {
      parts.push_back(Text::tr(". Logging stopped for the download; the configuration is restored."));
    } else {
      parts.push_back(Text::trf(
          ". RESTORE FAILED, THE LOGGER IS NOT LOGGING ({}). Reconnect it and use Download, Restore configuration; "
          "the configuration is saved in {}",
          *o.fast_download->restore_error, o.fast_download->vault_file.string()));
    }
  }
  return Text::join(std::move(parts), "");
}

// The status is set first and then copied into the message, so the status line and the box show
// the same words on both paths.
void apply_restore_result(SdView& view, RestoreResult result) {
  if (!result) {
    view.status = i18n::Text::trf("Restore failed: {}", std::move(result.error()));
    view.status_is_error = true;
    view.message = SdMessage{i18n::Text::tr(kRestoreTitle), view.status, MessageIcon::Error};
    return;
  }
  view.status = i18n::Text::trf("Configuration restored from {}", result->string());
  view.status_is_error = false;
  view.message = SdMessage{i18n::Text::tr(kRestoreTitle), view.status, MessageIcon::Information};
}

void apply_download_result(SdView& view, TransferResult result) {
  // The link and the generation are taken out before the download state is cleared below, as the
  // clearing would lose them. The state is cleared on every path, including the early returns.
  const Link link = std::move(view.download.link);
  const bool earlier_connection = view.download.generation != view.generation;
  view.download = {};
  view.abort_prompt.reset();
  // Read and reset in one step, so that a failed or dropped download doesn't leave the flag set
  // for the next one.
  const bool show_datalog = std::exchange(view.show_datalog_download, false);
  // A download of a connection that has ended since: its failure (most
  // often that very end) says nothing of the logger shown now.
  if (earlier_connection && (!result || !result->failures.empty() || result->cancelled)) return;
  if (!result) {
    view.status_is_error = true;
    view.status = i18n::Text::trf("Download failed: {}", std::move(result.error()));
    view.message = SdMessage{i18n::Text::tr(kDownloadTitle), view.status, MessageIcon::Error};
    return;
  }
  const SdTransferOutcome& o = *result;
  if (o.fast_download) {
    // The card is listed again once the logger runs its own configuration.
    view.listing.reset();
    view.relist_by_follow = false;
    {
      // Whatever job the cell holds is dropped under its mutex. The inner block releases the lock
      // before spawn_background_job is handed the same cell.
      std::lock_guard lock(view.read_job.cell().mutex);
      view.read_job.cell().job.reset();
    }
    // Without a link no listing job starts, and the listing stays empty.
    if (link) {
      // The job gets its own copies and captures nothing of the view, which belongs to the
      // interface. The shared link keeps the logger object alive until the job ends, even if the
      // view drops its own.
      struct Inputs {
        Link link;
        kolven_link::Sleeper sleeper;
        std::shared_ptr<ListingNames> names;
        std::string label;
      };
      file_picker::spawn_background_job(
          view.read_job, view.gui, std::string(kListingLabel), false,
          Inputs{link, view.job_environment.transfer.sleeper, new_job_names(view), view.card_label},
          [](file_picker::JobArgs<Inputs, ListingResult> args) {
            const auto& sleeper = args.inputs.sleeper ? args.inputs.sleeper : kolven_link::real_sleeper();
            ListingResult result = relist_after_download(*args.inputs.link, sleeper);
            // The names are made before the result is sent, so they are ready by the time the
            // receiver sees the listing.
            make_job_names(*args.inputs.names, result, args.inputs.label);
            args.sender.send(std::move(result));
          });
    }
  }
  // One failed log is enough to mark the whole download as an error, as is a configuration that
  // could not be restored, even with every file saved.
  view.status_is_error = !o.failures.empty() || (o.fast_download && o.fast_download->restore_error);
  view.status = download_summary(o);
  if (show_datalog) {
    // Skipped logs are opened too: their files are already at the destination, so the user gets
    // the full selection.
    view.opened_logs.insert(view.opened_logs.end(), o.saved.begin(), o.saved.end());
    view.opened_logs.insert(view.opened_logs.end(), o.skipped.begin(), o.skipped.end());
  }
  // The gravest result picks the icon: failures first, then notes as a warning, then plain
  // success. A cancelled download without failures or notes gets no box, nor does a clean one
  // whose logs are opened; the status line tells enough.
  if (view.status_is_error) {
    view.message = SdMessage{i18n::Text::tr(kDownloadTitle), view.status, MessageIcon::Error};
  } else if (!o.notes.empty()) {
    view.message = SdMessage{i18n::Text::tr(kDownloadTitle), view.status, MessageIcon::Warning};
  } else if (!show_datalog && !o.cancelled) {
    view.message = SdMessage{i18n::Text::tr(kDownloadTitle), view.status, MessageIcon::Information};
  }
}

// Waits two seconds before reading, so the logger can settle on the configuration just sent back.
// The wait goes through the sleeper, which a caller can replace. The progress object is local, so
// nothing displays or cancels this listing through it.
ListingResult relist_after_download(kolven_link::LoggerLink& link, const kolven_link::Sleeper& sleeper) {
  sleeper(std::chrono::milliseconds(2000));
  kolven_link::sd::CatalogueProgress unwatched;
  return kolven_link::sd::read_card_info(link, unwatched, sleeper);
}

// Taking the link by value keeps the logger object alive during the call; a null link is ignored.
void stop_logger_operation(Link link) {
  if (!link) return;
  // Its answer changes nothing: the transfer notices the stop itself.
  (void)link->stop_operation();
}

// Only prepares the question and the request that belongs to it; nothing is sent to the logger
// here. The request keeps the serial, link and name of this moment, so the answer concerns the
// logger the question named.
void offer_restore(SdView& view, const SdViewContext& context) {
  const auto data = view_data_folder(view);
  if (!data) return;
  const auto newest = vault::newest_saved(vault::vault_folder(*data), context.log_name_text);
  if (!newest) {
    view.message = SdMessage{i18n::Text::tr(kRestoreTitle),
                             i18n::Text::trf("No configuration of logger {} is saved on this PC.", context.log_name_text),
                             MessageIcon::Information};
    return;
  }
  i18n::Text when = modified_text(*newest).value_or(i18n::Text::tr("an earlier date"));
  view.restore_confirm = SdMessage{
      i18n::Text::tr(kRestoreTitle),
      i18n::Text::trf("Send logger {} the configuration saved on {}?\n\nOnly a logger left on the fast-download "
                      "configuration is changed.",
                      context.log_name_text, std::move(when)),
      MessageIcon::Question, MessageButtons::YesNo};
  view.restore_request = RestoreRequest{context.serial, context.link, context.log_name_text};
}

}  // namespace haldora::sd
