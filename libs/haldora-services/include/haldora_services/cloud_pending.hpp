#pragma once
// Publications that wait in a bucket for their logger.
//
// A networked logger takes new settings and firmware from its folder of a
// bucket. `publish_to_bucket` writes such a publication and records it in the
// process-wide pending list, which lives in memory behind one lock and on
// disk in `CloudPending.json`; the cloud browser shows the entries of a
// logger and marks them applied once the logger's status shows them.
//
// Locks: the list mutex guards the cached list and every read and write of
// the file (loading, copying, recording, marking and saving all run entirely
// under it, so two saves never overlap). The path has its own mutex and is
// only ever taken inside the list mutex, never the other way round.
//
// Differences from the names the cloud browser was first written against:
// - `guid_text` gives upper-case digits; `same_guid` asks whether the found
//   text ends with the expected GUID (either byte order), it does not compare
//   two whole GUIDs.
// - `publish_to_bucket` takes a `PublishRequest` and returns the report as
//   the success or the failure of a `std::expected`; the list after
//   "Already written: " holds item names, not object keys.
// - The age test of an awaiting entry is `sent_within_a_day`.
// - `parse_pending`, `pending_to_json` and `write_replacing` are the same
//   operations as `parse_pending_file`, `pending_file_text` and
//   `write_file_atomically`; `parse_pending` never fails.
// - `bus_database_names` (first named `select_publications`) sorts and
//   deduplicates the names; `locate_original_file` gives the file's
//   information, not its bytes.
// - The recorded time of an entry is tested with `sent_within_a_day`; there
//   is no separate `applied_recently`.

#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/rfc3339.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_services/s3.hpp"

namespace haldora_services::cloud_pending {

using UtcTime = fenwyr_core::date::UtcTime;

// What a publication published: a configuration (its name and GUID text,
// kept exactly as the publisher gave it) or a firmware (the version text the
// logger is expected to report; `guid` stays empty).
struct PendingKind {
  enum class Type : std::uint8_t { Config, Firmware };
  Type type = Type::Config;
  std::string name;
  std::string guid;

  static PendingKind config(std::string name, std::string guid) {
    return {Type::Config, std::move(name), std::move(guid)};
  }
  static PendingKind firmware(std::string name) { return {Type::Firmware, std::move(name), {}}; }
  // "config" or "firmware".
  std::string_view json_text() const { return type == Type::Config ? "config" : "firmware"; }
  friend bool operator==(const PendingKind&, const PendingKind&) = default;
};

struct PendingPublication {
  std::string bucket;  // without white space at either end when recorded
  std::string folder;
  PendingKind kind;
  UtcTime sent_at{};
  std::optional<UtcTime> applied_at;
  friend bool operator==(const PendingPublication&, const PendingPublication&) = default;
};

// --- The file -------------------------------------------------------------

// The entries of a `CloudPending.json` text, in file order. Never fails: text
// that is not the list gives no entries, and an element that is not a whole
// entry is skipped.
std::vector<PendingPublication> parse_pending_file(std::string_view bytes);
// The whole file text of a list: two-space indentation, members in byte
// order of their names, no trailing newline.
std::string pending_file_text(std::span<const PendingPublication> list);
// Writes `bytes` to a new ".tmp" file (six random letters or digits) in the
// folder of `path`, flushes it and renames it over `path`. On failure the
// target is left as it was and the temporary file is gone.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

inline std::vector<PendingPublication> parse_pending(std::string_view text) { return parse_pending_file(text); }
inline std::string pending_to_json(std::span<const PendingPublication> list) { return pending_file_text(list); }
inline std::expected<void, std::string> write_replacing(const std::filesystem::path& path, std::string_view text) {
  return write_file_atomically(path, text);
}

// --- The process-wide store -----------------------------------------------

// Program start: the data folder's `CloudPending.json`, or nothing when there
// is no data folder (the list then lives in memory for the run). Either way
// the list is marked not loaded, so the next use reads the file again.
void set_pending_file_path(std::optional<std::filesystem::path> path);
std::optional<std::filesystem::path> pending_file_path();

// The entries of one logger folder of one bucket (the bucket compared with
// white space removed at both ends, the folder exactly), configuration
// entries first, each kind in list order.
std::vector<PendingPublication> pending_for_target(std::string_view bucket, std::string_view folder);

// Records a publication whose every file was written: entries of the same
// trimmed bucket, folder and kind go, the new entry is appended with
// `sent_at` = now and no `applied_at`, and the list is saved.
void record_publication(std::string_view bucket, std::string folder, PendingKind kind);

// What a logger's status file says it runs.
struct LoggerStatus {
  std::optional<std::string> config_guid;       // "config_GUID", else "ActiveConfigGuid"
  std::optional<std::string> firmware_version;  // "fw_ver", else "FirmwareVersion"
  std::optional<UtcTime> reported_at;           // when the logger last reported, if known
};

// Marks the entries of the browsed bucket (trimmed) and logger folder that
// have no `applied_at` and that the status shows: a configuration whose GUID
// `same_guid` finds in the status's configuration GUID, a firmware whose
// version numbers equal those of the status's firmware version. `applied_at`
// becomes the later of `sent_at` and the report time (now when unknown).
// Saves when anything changed and returns the number of entries marked.
std::size_t mark_applied(std::string_view bucket, std::string_view folder, const LoggerStatus& status);

// --- GUIDs ----------------------------------------------------------------

// Whether `found` (a status field, an object name) ends with the GUID of
// `expected`, in either byte order of a Windows GUID, comparing hexadecimal
// digits only. An expected text without exactly 32 digits never matches. A
// found text that does not match as it is is tried once more without its
// last extension, so "config_<GUID>.zvc" matches.
bool same_guid(std::string_view found, std::string_view expected);
// The 16 bytes in stored order as 32 upper-case hexadecimal digits.
std::string guid_text(std::span<const std::uint8_t, 16> bytes);

// --- Publishing -----------------------------------------------------------

// "firmware.bin" (the image) and "firmware.sha" (the raw 32-byte SHA-256 of
// the image, no text, no line end), both application/octet-stream.
std::vector<s3::UploadItem> firmware_upload_files(std::span<const std::uint8_t> image);

// True when `sent_at` is absent or at most one day (86,400 s) before `now`;
// a time after `now` counts as within too.
bool sent_within_a_day(std::optional<std::chrono::system_clock::time_point> sent_at,
                       std::chrono::system_clock::time_point now);

struct PublishRequest {
  haldora_model::accounts::CloudAccount account;
  std::string folder;                          // every key is folder + "/" + item name
  std::vector<s3::UploadItem> files;           // the publication's own files
  std::vector<s3::UploadItem> database_files;  // written first, when include_databases
  bool include_databases = false;
  std::optional<PendingKind> record;           // what to record after full success
};

// Writes the databases (when included) and then the files under the folder,
// one at a time, stopping at the first failure; records `record` only when
// every item was written. The success text is "Published N files to bucket
// "B", folder F/."; the failure text names the failed key, the put's error
// and the items already written.
std::expected<std::string, std::string> publish_to_bucket(PublishRequest request);

// What a publication did, for callers that write the report themselves (in
// the user's language): every item written (`ok`), or the key whose put
// failed with its reason and the items written before it, or (no key) the
// reason no client could be made.
struct PublishReport {
  bool ok = false;
  std::string bucket;  // the client's; empty when none could be made
  std::string folder;
  std::vector<std::string> written;  // item names, in order
  std::optional<std::string> failed_key;
  std::string error;
  bool operator==(const PublishReport&) const = default;
};
// `publish_to_bucket`'s work, reported as facts.
PublishReport publish_report(PublishRequest request);
// `publish_to_bucket`'s texts for a report.
std::expected<std::string, std::string> publish_text(const PublishReport& report);

// One bus-to-database link of a project.
struct DatabaseLink {
  std::uint8_t kind = 0;  // 0 CAN bus and DBC database, 1 LIN bus and LDF database
  std::uint8_t bus = 0;
  std::string name;
};

// The names linked to one bus (kind 1 when `lin`, else 0), sorted by bytes,
// each once.
std::vector<std::string> bus_database_names(std::span<const DatabaseLink> links, bool lin, std::uint8_t bus);

struct FileInfo {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
};

// The information of the file at `path` exactly as given, or
// "its original file is not known" for a blank path, or
// "<path> is not on this PC any more".
std::expected<FileInfo, std::string> locate_original_file(const std::string& path);

}  // namespace haldora_services::cloud_pending

namespace haldora_services {

// The text of a worker that ended with an exception: what() of a standard
// exception, a thrown string, else "unknown error".
std::string panic_message(std::exception_ptr failure);

}  // namespace haldora_services
