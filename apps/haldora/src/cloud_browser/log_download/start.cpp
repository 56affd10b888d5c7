// The starters of a cloud log download: the conversion from the pane's
// options, the destination and the job's start.

#include <algorithm>
#include <thread>

#include "cloud_browser/log_download/mod.hpp"
#include "editors/cloud/look/accounts/state.hpp"
#include "haldora/common/export_items.hpp"
#include "haldora/common/files.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "library/entry.hpp"
#include "live/worker.hpp"
#include "platform/worker.hpp"

namespace haldora::cloud_browser::log_download {

namespace fs = std::filesystem;
using fenwyr_files::export_::ExportSelection;

namespace {

// The conversion of the download whose folder question is open, with the
// request it belongs to. GUI thread only.
std::optional<PendingCloudDownload>& asked_download() {
  static std::optional<PendingCloudDownload> asked;
  return asked;
}

// The databases of the Library with the paths the bus rows assign.
std::vector<common::LoadedDatabase> library_databases(const std::vector<library::LibraryEntry>* entries) {
  std::vector<common::LoadedDatabase> databases;
  if (entries == nullptr) return databases;
  for (const library::LibraryEntry& entry : *entries) {
    const std::string path = entry.path.string();
    if (entry.database.can()) {
      const auto& shared = entry.kind() == library::DatabaseKind::Arxml ? std::get<3>(entry.database.value)
                                                                        : std::get<0>(entry.database.value);
      databases.push_back({0, shared, path});
    } else if (entry.database.lin()) {
      databases.push_back({1, std::get<1>(entry.database.value), path});
    }
  }
  return databases;
}

common::BusAssignment assignment(const std::map<std::uint8_t, DatabaseChoice>& choices) {
  common::BusAssignment out;
  for (const auto& [bus, choice] : choices) {
    out[bus] = choice ? std::optional<std::string>(choice->string()) : std::nullopt;
  }
  return out;
}

std::shared_ptr<const ExportSelection> conversion_selection(const CloudBrowserState& state,
                                                            const std::vector<library::LibraryEntry>* library,
                                                            const haldora_model::project::Project* project) {
  if (state.use_project_settings.value_or(true) && project != nullptr && !project->signal_refs.empty()) {
    return std::make_shared<const ExportSelection>(live::decoder_selection(project));
  }
  return std::make_shared<const ExportSelection>(common::prepare_export_items(
      library_databases(library), assignment(state.can_databases), assignment(state.lin_databases)));
}

}  // namespace

void start_download(CloudBrowserState& state, gui::GuiContext& context, std::span<const common::CloudLogObject> rows,
                    const std::vector<library::LibraryEntry>* library, const haldora_model::project::Project* project,
                    std::size_t format_index, bool merge) {
  const CloudDownloadFormat& format = kCloudDownloadFormats[std::min<std::size_t>(format_index, 8)];
  // Only listed rows count: a merge of one log is a plain download.
  const auto listed = std::ranges::count_if(state.selected_rows, [&](std::size_t index) { return index < rows.size(); });
  merge = merge && listed > 1;
  if (merge) {
    for (const std::size_t index : state.selected_rows) {
      if (index < rows.size() && common::is_zve_path(rows[index].file_name)) {
        state.download_message = PaneMessage::of(false, i18n::Text::tr(kEncryptedMergeText));
        return;
      }
    }
  }
  std::optional<CloudConversion> conversion;
  if (format.extension != "zvd") {
    conversion = CloudConversion{std::string(format.extension), conversion_selection(state, library, project),
                                 state.date_column, state.compress};
  }
  choose_destination(state, context, rows, false, std::move(conversion), merge);
}

void choose_destination(CloudBrowserState& state, gui::GuiContext& context,
                        std::span<const common::CloudLogObject> rows, bool show_datalog,
                        std::optional<CloudConversion> conversion, bool merge) {
  if (state.download) return;
  const file_picker::SharedRef picker = file_picker::shared_state(context);
  if (picker->busy.load(std::memory_order_acquire)) return;
  PendingCloudDownload pending =
      logs::collect_selected_downloads(state, rows, state.logs_account, std::move(conversion), merge);
  if (show_datalog) {
    const fs::path folder = plain_file_name(state.logs_folder) ? show_datalog_folder(state.logs_folder) : fs::path();
    if (folder.empty()) {
      state.download_message =
          PaneMessage::of(false, i18n::Text::tr("No folder for the logs: the cache folder is unknown."));
      return;
    }
    pending.conversion.reset();
    pending.request.merge = false;
    spawn_download(state, std::move(pending), folder, true, true);
    return;
  }
  file_picker::FileDialog dialog = file_picker::new_dialog(context);
  dialog.set_title(std::string(i18n::tr(kFolderDialogTitle)));
  const gui::GuiContextHandle handle(std::shared_ptr<void>(), &context);
  asked_download() = pending;
  // The label stays English; it is written out in the language shown.
  file_picker::spawn_job(state.destination_slot, handle, std::string(kFolderDialogTitle), true,
                         DownloadFolderInputs{std::move(dialog), std::move(pending.request)}, pick_download_folder_job);
}

void spawn_answered_download(CloudBrowserState& state, DownloadDestination answer) {
  PendingCloudDownload pending{std::move(answer.request), std::nullopt};
  if (auto& asked = asked_download(); asked && asked->request == pending.request) {
    pending.conversion = std::move(asked->conversion);
  }
  asked_download().reset();
  spawn_download(state, std::move(pending), std::move(answer.folder), false);
}

void spawn_download(CloudBrowserState& state, PendingCloudDownload pending, fs::path destination, bool open_when_done,
                    bool private_destination) {
  if (pending.request.logs.empty()) return;
  CloudDownloadJob job;
  if (pending.request.account) job.account = common::clone_cloud_account(*pending.request.account);
  job.destination = destination;
  job.requests = std::move(pending.request.logs);
  job.conversion = pending.conversion;
  job.merge = pending.request.merge;
  job.private_destination = private_destination;
  {
    std::lock_guard lock(job.progress->mutex);
    job.progress->total_files = job.requests.size();
    for (const CloudLogRequest& request : job.requests) job.progress->total_bytes += request.size;
  }
  RunningDownload running;
  running.destination = std::move(destination);
  if (pending.conversion) running.extension = pending.conversion->extension;
  running.progress = job.progress;
  running.cancel = job.cancel;
  running.result = std::make_shared<JobResultCell<DownloadResult>>();
  platform::worker::start_worker(
      "Download", [job = std::move(job), cell = running.result]() mutable { cell->put(run_download(job)); },
      [cell = running.result](std::string text) { cell->put(std::unexpected(i18n::Text::verbatim(std::move(text)))); });
  state.download_message = PaneMessage{};
  state.download = std::move(running);
  state.open_when_done = open_when_done;
}

}  // namespace haldora::cloud_browser::log_download

namespace haldora::cloud_browser::logs {

PendingCloudDownload collect_selected_downloads(const CloudBrowserState& state,
                                                std::span<const common::CloudLogObject> rows,
                                                const std::optional<haldora_model::accounts::CloudAccount>& account,
                                                std::optional<CloudConversion> conversion, bool merge) {
  PendingCloudDownload pending;
  DownloadRequest& request = pending.request;
  for (const std::size_t index : state.selected_rows) {
    if (index >= rows.size()) continue;
    request.logs.push_back(CloudLogRequest{rows[index].key, rows[index].size});
  }
  if (account) request.account = common::clone_cloud_account(*account);
  request.logger_folder = state.logs_folder;
  request.account_key = state.logs_account_key;
  request.day = state.selected_day;
  request.listing_generation = state.listing_generation;
  request.merge = merge;
  pending.conversion = std::move(conversion);
  return pending;
}

}  // namespace haldora::cloud_browser::logs
