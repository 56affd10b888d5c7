#pragma once
// The cloud browser's state: the accounts with their logger listings, the
// page shown, the jobs it polls each frame, and what the firmware-update
// launcher reads (its account entries, the update job slot and the few
// values it copies into the job).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fenwyr_core/rfc3339.hpp"
#include "haldora/cloud_browser/job_cell.hpp"
#include "haldora/file_picker.hpp"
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

// The listing of one account: not loaded (also while a listing runs),
// failed with its text, or loaded.
struct ListingNotLoaded {
  bool operator==(const ListingNotLoaded&) const = default;
};
using AccountListing = std::variant<ListingNotLoaded, std::string, CloudLoggerListing>;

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

// How an account entry is connected; copied into jobs that talk to it.
struct CloudConnection {
  std::string account_name;
  std::string bucket;
  bool connected = false;
  bool operator==(const CloudConnection&) const = default;
};

struct CloudAccountEntry {
  CloudConnection connection;
  std::optional<std::vector<CloudLoggerEntry>> loggers;  // none while not loaded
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

// What the driver reads and writes each frame. Every field is the GUI
// thread's; jobs hold only their cells.
struct CloudBrowserDriver {
  std::vector<std::filesystem::path> logs_to_open;  // downloaded logs the App opens
  std::vector<CloudBrowserAccount> accounts;
  std::optional<std::string> message;  // shown in the "Cloud" box
  BrowserPage page;
  std::optional<std::chrono::steady_clock::time_point> logger_refreshed_at;
  JobCellSlot<std::expected<CloudLoggerEntry, std::string>> logger_refresh;
  std::uint64_t generation = 0;
  bool open = false;
  bool pick_logger = false;
  // Empty: the operations over the real storage.
  BucketFactory bucket_of;
};

template <class UpdateOutcome>
struct CloudBrowserState : CloudBrowserDriver {
  // The condition that enables "Update FW…" (kept by the browser).
  bool firmware_update_enabled = true;
  file_picker::JobSlot<UpdateOutcome> update_slot;
  std::vector<CloudAccountEntry> entries;
  std::optional<std::string> text;
  std::uint64_t counter = 0;
};

}  // namespace haldora::cloud_browser
