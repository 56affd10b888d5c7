#pragma once
// The cloud browser's state: the accounts with their logger listings, the
// page shown, the logs pane of the open logger, the jobs the browser polls
// each frame, and the firmware update under way.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fenwyr_core/rfc3339.hpp"
#include "cloud_browser/download.hpp"
#include "cloud_browser/job_cell.hpp"
#include "cloud_browser/listing.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_services/s3.hpp"
#include "haldora_services/s3/bucket.hpp"

namespace haldora::cloud_browser {

// The model family of a logger folder.
enum class CloudLoggerModel : std::uint8_t { Zod, Zoz, Unknown };

// The members of a logger's Status.json object, in ascending byte order of
// the key.
using StatusMembers = std::vector<std::pair<std::string, nlohmann::json>>;

// One logger folder of a bucket with what its Status.json and its upload in
// progress tell. The upload fields after `active_upload` mean something only
// while `active_upload` is present.
struct CloudLoggerEntry {
  using UtcTime = fenwyr_core::date::UtcTime;

  std::string folder;  // without a trailing "/"
  std::vector<haldora_services::s3::MultipartUpload> uploads;  // of this folder, newest first
  std::optional<StatusMembers> status;  // none without a readable JSON object
  std::optional<std::string> active_upload;  // key relative to the folder when it lies inside it
  bool upload_has_estimate = false;
  std::uint32_t expected_parts = 0;
  std::uint64_t bytes_sent = 0;
  std::uint32_t parts_sent = 0;
  std::optional<UtcTime> upload_started;
  std::optional<UtcTime> last_part_at;
  std::optional<UtcTime> status_modified;  // the storage's Last-Modified of Status.json
  CloudLoggerModel model = CloudLoggerModel::Unknown;

  // (Both lookups are defined with the browser's catalogue in the program.)
  // The value of the first of `keys` present (letters compared without
  // regard to case): a trimmed non-empty string, or the compact JSON text of
  // any other non-null value.
  std::optional<std::string> status_text(std::initializer_list<std::string_view> keys) const;
  // The same search: a number, or a string that reads as a decimal number.
  std::optional<double> status_number(std::initializer_list<std::string_view> keys) const;

  bool operator==(const CloudLoggerEntry&) const = default;
};

// The successful result of a listing.
struct CloudLoggerListing {
  std::vector<CloudLoggerEntry> loggers;  // ascending byte order of folder, no duplicates
  std::optional<std::string> uploads_warning;  // the failed unfinished-uploads request
  fenwyr_core::date::UtcTime listed_at{};
  bool operator==(const CloudLoggerListing&) const = default;
};

using ListingResult = std::expected<CloudLoggerListing, std::string>;
using EntryResult = std::expected<CloudLoggerEntry, std::string>;
using ProbeResult = std::expected<std::string, std::string>;

class BucketOperations;
using BucketHandle = std::shared_ptr<BucketOperations>;
// Makes the bucket operations of a connection; tests put fakes in place.
using BucketFactory = std::function<BucketHandle(haldora_services::s3::S3Client)>;

// A listing shown by the browser: not loaded (also while it runs), failed
// with its text, or loaded.
struct ListingNotLoaded {
  bool operator==(const ListingNotLoaded&) const = default;
};
template <class T>
using ListingState = std::variant<ListingNotLoaded, std::string, T>;
using AccountListing = ListingState<CloudLoggerListing>;

// One account as the browser shows it.
struct CloudBrowserAccount {
  std::string name;  // the label, else the bucket
  haldora_model::accounts::CloudAccount account;
  AccountListing listing;
  std::optional<std::chrono::steady_clock::time_point> listed_at;
  JobCellSlot<ListingResult> listing_job;  // present while a listing runs
  // The connection of the logger re-reads, made once: making one may derive
  // keys, which no frame should repeat.
  std::optional<haldora_services::s3::S3Client> connection;
};

// What "Run on Cloud" takes from a picked logger.
struct CloudLoggerPick {
  std::string account_name;
  haldora_model::accounts::CloudAccount account;
  std::string folder;
  std::string serial;  // from the last "_SN" on, else the whole folder name
  std::string model_name;  // empty when the folder is not in the loaded list
  std::optional<std::string> config_name;
  std::optional<std::string> config_guid;
  std::optional<std::string> firmware_version;
};

// Which page the browser shows: the accounts, the loggers of one account,
// or one logger of an account.
struct BrowserPage {
  enum class Kind : std::uint8_t { Servers, Units, Unit };
  Kind kind = Kind::Servers;
  std::size_t account = 0;
  std::string folder;  // for Unit
  bool operator==(const BrowserPage&) const = default;
};

// What the firmware check hands to the confirmation and the publishing job.
struct FirmwareConfirmation {
  haldora_model::accounts::CloudAccount account;
  std::string folder;
  std::string logger_label;
  std::vector<std::uint8_t> image;
  std::string version;
  std::string file_label;
  // Written out in the language shown whenever the question is drawn.
  std::vector<i18n::Text> notes;
  std::optional<std::string> running_firmware;
};

// The firmware check's answer for one logger of one account, with the
// browser's view at the time of the request.
struct FirmwareCheckAnswer {
  std::size_t account_index = 0;
  haldora_model::accounts::CloudAccount account;
  std::uint64_t generation = 0;
  CloudLoggerEntry logger;  // as the check saw it
  std::variant<FirmwareConfirmation, i18n::Text> outcome;  // or the refusal
};
// None: no file was chosen.
using FirmwareCheckOutcome = std::optional<FirmwareCheckAnswer>;

// The publishing job's result.
struct FirmwarePublishResult {
  bool ok = false;
  i18n::Text report;
};

// The outcome of the last firmware update, shown on that logger's page.
struct FirmwareReport {
  std::string folder;
  bool ok = false;
  i18n::Text text;
  bool operator==(const FirmwareReport&) const = default;
};

namespace firmware_update {
struct Idle {};
struct Confirm {
  FirmwareConfirmation confirmation;
};
struct Publishing {
  std::string folder;
  JobCellSlot<FirmwarePublishResult> cell;
};
}  // namespace firmware_update
using FirmwareUpdateState = std::variant<firmware_update::Idle, firmware_update::Confirm, firmware_update::Publishing>;

// Shared by a download job and the browser under its lock.
struct CloudDownloadProgress {
  std::mutex mutex;
  // Written out by the pane in the language shown: the job's thread runs
  // in English.
  i18n::Text status;
  std::uint64_t total_files = 0;
  std::uint64_t files_done = 0;  // saved, skipped or failed
  std::uint64_t total_bytes = 0;
  std::uint64_t bytes_done = 0;  // of finished requests
  std::uint64_t current_bytes = 0;
  std::uint64_t skipped = 0;  // already there, not fetched
};

// A download's normal result.
// The job's texts are kept as what they are made of, so that the line
// they end up in reads in the language shown.
struct CloudDownloadOutcome {
  std::vector<std::filesystem::path> saved;  // written or found already there
  std::vector<i18n::Text> failures;          // "<file>: <reason>"
};
using DownloadResult = std::expected<CloudDownloadOutcome, i18n::Text>;

// The download under way.
struct RunningDownload {
  std::filesystem::path destination;
  std::optional<std::string> extension;  // of a conversion
  std::shared_ptr<CloudDownloadProgress> progress = std::make_shared<CloudDownloadProgress>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  JobCellSlot<DownloadResult> result;
};

// The line the logs pane shows after a download.
struct PaneMessage {
  bool ok = false;
  std::optional<std::string> text;
  // What `text` is written from when it is made of a job's texts: shown in
  // the language of the frame, also after a switch; `text` is its English.
  std::optional<i18n::Text> source = std::nullopt;
  // Equal when they read the same.
  bool operator==(const PaneMessage& other) const { return ok == other.ok && text == other.text; }

  static PaneMessage of(bool ok, i18n::Text text) {
    std::string english = text.english();
    return PaneMessage{ok, std::move(english), std::move(text)};
  }
  // The line in the language shown; none when there is no line.
  std::optional<std::string> shown() const {
    if (!text) return std::nullopt;
    return source ? source->str() : *text;
  }
};

// A database chosen for one bus of a conversion: none, or a Library path.
using DatabaseChoice = std::optional<std::filesystem::path>;

// The cloud browser's whole state, kept by the App for the run. Every field
// is the GUI thread's; jobs hold only their cells, slots and the shared
// progress and cancel records.
struct CloudBrowserState {
  // The logs pane of the open logger.
  std::optional<std::size_t> selection_anchor;
  std::optional<std::size_t> find_position;
  std::optional<std::size_t> scroll_request;
  ListingState<Days> days;
  ListingState<DayLogs> day_logs;
  std::string logs_folder;
  std::string logs_account_key;
  std::string find_text;
  std::vector<std::filesystem::path> logs_to_open;  // downloaded logs the App opens
  std::optional<haldora_services::s3::S3Client> logs_connection;
  std::optional<RunningDownload> download;
  bool open_when_done = false;
  std::optional<haldora_model::accounts::CloudAccount> logs_account;
  PaneMessage download_message;
  file_picker::JobSlot<std::optional<DownloadDestination>> destination_slot;
  JobCellSlot<std::expected<Days, std::string>> days_cell;
  JobCellSlot<std::expected<DayLogs, std::string>> day_logs_cell;
  std::set<std::size_t> selected_rows;
  std::size_t download_format = 0;
  std::map<std::uint8_t, DatabaseChoice> can_databases;  // bus 0 to 3
  std::map<std::uint8_t, DatabaseChoice> lin_databases;  // bus 0 and 1
  std::uint64_t listing_generation = 0;
  std::optional<std::chrono::year_month_day> selected_day;
  std::optional<std::chrono::year_month_day> shown_month;  // its first day
  bool options_open = false;
  bool merge = false;
  bool compress = false;
  bool date_column = false;
  std::optional<bool> use_project_settings;  // unset until chosen
  // The browser.
  std::vector<CloudBrowserAccount> accounts;
  std::optional<FirmwareReport> firmware_report;
  std::optional<i18n::Text> message;  // shown in the "Cloud" box
  BrowserPage page;
  FirmwareUpdateState firmware_update;
  std::optional<std::chrono::steady_clock::time_point> logger_refreshed_at;  // empty: re-read now
  file_picker::JobSlot<FirmwareCheckOutcome> firmware_check;
  double click_guard_deadline = 0.0;  // s of the toolkit's input clock
  JobCellSlot<EntryResult> logger_refresh;
  std::uint64_t generation = 0;  // rises at every open, refresh, close and page change
  bool open = false;
  bool pick_logger = false;  // opened to pick the logger for "Run on Cloud"
  bool click_guard = false;
  // Empty: the operations over the real storage.
  BucketFactory bucket_of;
};

// "Update FW…" is offered only while no firmware update is under way.
inline bool firmware_update_enabled(const CloudBrowserState& state) {
  return std::holds_alternative<firmware_update::Idle>(state.firmware_update) && state.firmware_check.empty();
}

}  // namespace haldora::cloud_browser
