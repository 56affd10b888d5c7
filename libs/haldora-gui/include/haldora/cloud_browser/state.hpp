#pragma once
// What the firmware-update launcher reads of the cloud browser: its account
// entries with their logger lists, the update job slot, and the few values
// it copies into the job. The browser pane owns the rest of its state.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fenwyr_core/rfc3339.hpp"
#include "haldora/file_picker.hpp"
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

template <class UpdateOutcome>
struct CloudBrowserState {
  // The condition that enables "Update FW…" (kept by the browser).
  bool firmware_update_enabled = true;
  file_picker::JobSlot<UpdateOutcome> update_slot;
  std::vector<CloudAccountEntry> entries;
  std::optional<std::string> text;
  std::uint64_t counter = 0;
};

}  // namespace haldora::cloud_browser
