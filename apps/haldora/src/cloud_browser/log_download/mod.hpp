#pragma once
// Copying logs that loggers uploaded to a bucket onto this computer: the
// starters that turn the logs pane's selection into a download, the choice
// of its folder, and the job that fetches each object, writes it without
// ever replacing a file, merges and converts, keeps the progress record the
// pane shows and hands back its outcome.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_files/export/selection.hpp"
#include "cloud_browser/download.hpp"
#include "cloud_browser/log_name.hpp"
#include "cloud_browser/state.hpp"
#include "cloud_browser/cloud_logs.hpp"
#include "haldora/gui/context.hpp"
#include "haldora_model/accounts.hpp"
#include "logs/download_formats.hpp"

namespace haldora::library {
struct LibraryEntry;
}
namespace haldora_model::project {
struct Project;
}

namespace haldora::cloud_browser {

// What a download is converted into; absent when the logs are saved as
// they are.
struct CloudConversion {
  std::string extension;  // "mf4", "asc", "blf", "trc", "cst", "csv", "parquet" or "mat"
  std::shared_ptr<const fenwyr_files::export_::ExportSelection> selection;  // none: every channel
  bool date_time_column = false;
  bool compress_mdf4 = false;
  bool operator==(const CloudConversion&) const = default;
};

// A download waiting for its destination folder.
struct PendingCloudDownload {
  DownloadRequest request;  // the logs, the account and what the pane showed
  std::optional<CloudConversion> conversion;
};

}  // namespace haldora::cloud_browser

namespace haldora::cloud_browser::log_download {

// A log's file name: the last segment of its key, letter case kept, as the
// log list shows it.
std::string request_file_name(const CloudLogRequest& request);

// The download format list (`kCloudDownloadFormats[i].extension` "zvd":
// the logs as they are).
using CloudDownloadFormat = ::haldora::logs::DownloadFormat;
inline constexpr const auto& kCloudDownloadFormats = ::haldora::logs::kDownloadFormats;

inline constexpr std::string_view kEncryptedMergeText = "Encrypted logs can't be merged.";
inline constexpr std::string_view kFolderDialogTitle = "Download the logs to";
// The copy and fetch chunk of the merged file.
inline constexpr std::size_t kCopyChunk = 65'536;
// A download that is the final file goes to the disk in direct writes of
// this many bytes, with this many blocks in hand: 4 MiB is the largest
// piece a disk usually takes in one request, so a write costs one round
// trip to the disk for four times the bytes of the writer's usual block,
// and the blocks in hand cover the disk's slower moments while the
// transfer goes on.
inline constexpr std::size_t kDirectWriteBlock = std::size_t{4} << 20;
inline constexpr std::size_t kDirectWriteBlocks = 6;

// The job's input, owned by the job; the progress record and the cancel
// flag are shared with the browser.
struct CloudDownloadJob {
  haldora_model::accounts::CloudAccount account;
  std::filesystem::path destination;
  std::vector<CloudLogRequest> requests;
  std::optional<CloudConversion> conversion;
  bool merge = false;
  // The destination is the user's own cache folder for "Show datalog":
  // every level is made owner-only and must be a folder of this user, not a
  // link, so no other user can plant a file of the same size there.
  bool private_destination = false;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CloudDownloadProgress> progress = std::make_shared<CloudDownloadProgress>();
};

// Starts a download of the selected rows with the pane's options: `rows`
// are the listed rows of the pane (empty while they load or failed),
// `state.selected_rows` indexes them, `format_index` is a row of
// kCloudDownloadFormats (clamped), `merge` the merge option. The state's
// date-and-time column, MDF4 compression, project-settings choice and bus
// databases make the conversion; `library` is the program's database
// Library and `project` the open project (either may be null).
void start_download(CloudBrowserState& state, gui::GuiContext& context,
                    std::span<const common::CloudLogObject> rows, const std::vector<library::LibraryEntry>* library,
                    const haldora_model::project::Project* project, std::size_t format_index, bool merge);

// Finds the destination and starts or prepares the job: nothing while a
// download runs or the file picker is busy; "Show datalog" downloads at
// once into the user's cache folder for the pane's logger and opens the
// logs; otherwise the folder question is asked on its own thread and the
// driver starts the job with its answer.
void choose_destination(CloudBrowserState& state, gui::GuiContext& context,
                        std::span<const common::CloudLogObject> rows, bool show_datalog,
                        std::optional<CloudConversion> conversion, bool merge);

// Starts the job for the pending download into `destination`; an empty
// request list starts nothing.
void spawn_download(CloudBrowserState& state, PendingCloudDownload pending, std::filesystem::path destination,
                    bool open_when_done, bool private_destination = false);

// The driver's start for a folder the question answered: the download
// with the conversion that was asked with it (kept here, on the GUI thread,
// while the question is open; the folder question carries the request
// only).
void spawn_answered_download(CloudBrowserState& state, DownloadDestination answer);

// The job body: the outcome, also after a cancel, or one failure text for
// the whole download. The texts are kept as what they are made of (the
// job's thread runs in English); the reasons the system, the storage or the
// converter give stay as given.
DownloadResult run_download(const CloudDownloadJob& job);

// "<cache>/haldora/Cloud/<folder>", the folder "Show datalog" writes to;
// empty without a cache folder.
std::filesystem::path show_datalog_folder(std::string_view logger_folder);

// Makes every missing level of `folder` below `base` owner-only and checks
// that each is a folder of this user and not a link; the sentence for the
// user otherwise.
std::expected<void, i18n::Text> ensure_private_folder(const std::filesystem::path& base,
                                                      const std::filesystem::path& folder);

// Whether a listed name may name a local file: not empty, no "/" or NUL,
// not "." or "..".
bool plain_file_name(std::string_view name);

// "<folder>/<stem>.<extension>", else the first free "<stem> (<n>).<extension>".
std::filesystem::path unique_output_path(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view extension);

// Copies in 64 KiB chunks through a new hidden file beside the destination,
// moved into place without replacing anything; "Writing <dest>: <reason>".
std::expected<void, i18n::Text> copy_with_cancel(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination,
                                                 const std::atomic<bool>& cancel);

// Converts the log into the destination's format with the conversion's
// selection and options; the converter's text on failure.
std::expected<void, i18n::Text> convert_file(const std::filesystem::path& source,
                                             const std::filesystem::path& destination,
                                             const CloudConversion& conversion,
                                             const std::shared_ptr<std::atomic<bool>>& cancel);

}  // namespace haldora::cloud_browser::log_download

namespace haldora::cloud_browser::logs {

// The pending download of the selected rows, in ascending index order;
// indices beyond `rows` are passed over.
PendingCloudDownload collect_selected_downloads(const CloudBrowserState& state,
                                                std::span<const common::CloudLogObject> rows,
                                                const std::optional<haldora_model::accounts::CloudAccount>& account,
                                                std::optional<CloudConversion> conversion, bool merge);

}  // namespace haldora::cloud_browser::logs
