#pragma once
// The cloud log browser's two listings, run on plain threads that put
// their one result into a job result cell the browser polls each frame.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/rfc3339.hpp"
#include "cloud_browser/job_cell.hpp"

namespace haldora::cloud_browser {

// One object of a bucket listing.
struct S3Object {
  std::string key;
  std::string last_modified;
  std::uint64_t size = 0;
  bool operator==(const S3Object&) const = default;
};

struct FolderListing {
  std::vector<S3Object> objects;
  std::vector<std::string> folders;  // sub-folder names, without the prefix
};

// The bucket listings the browser's jobs need (the S3 client behind them).
class CloudLister {
 public:
  virtual ~CloudLister() = default;
  // One folder level under `prefix`.
  virtual std::expected<FolderListing, std::string> list_folder(std::string_view prefix) = 0;
  // Every object under `prefix`, all pages, no delimiter.
  virtual std::expected<std::vector<S3Object>, std::string> list_objects(std::string_view prefix) = 0;
};

}  // namespace haldora::cloud_browser

namespace haldora::common {
// One uploaded log of a day folder, as the listing gave it (made by
// `cloud_log_entry` and `cloud_log_item` in cloud_browser/cloud_logs.hpp).
struct CloudLogObject {
  std::string key;        // the whole key: folder, day, file name
  std::string file_name;  // the key's last segment, letter case as in the key
  std::uint64_t size = 0;
  std::optional<std::chrono::sys_seconds> start_time;  // read from the file name
  std::optional<fenwyr_core::date::UtcTime> last_modified;
  friend bool operator==(const CloudLogObject&, const CloudLogObject&) = default;
};
}  // namespace haldora::common

namespace haldora::cloud_browser {

using CloudLogEntry = common::CloudLogObject;

using Days = std::vector<std::chrono::year_month_day>;
using DayLogs = std::vector<common::CloudLogObject>;

// The names of eight ASCII digits that are a date as "%Y%m%d", as dates in
// ascending order, each once; other names are left out.
Days sorted_name_numbers(const std::vector<std::string>& names);

// "<folder>/<yyyymmdd>/".
std::string day_prefix(std::string_view folder, std::chrono::year_month_day day);

// The logs among a listing of the folder's objects (those `cloud_log_item`
// takes under "<folder>/"): newest start first (those without one last),
// then newest upload (absent last), then name.
DayLogs sorted_object_list(std::string_view folder, const std::vector<S3Object>& objects);

struct ListDaysInputs {
  std::shared_ptr<CloudLister> client;
  std::string prefix;
  JobCellSlot<std::expected<Days, std::string>> cell;
};
void list_days_job(ListDaysInputs inputs);

struct ListDayLogsInputs {
  std::shared_ptr<CloudLister> client;
  std::string folder;
  std::chrono::year_month_day day;
  JobCellSlot<std::expected<DayLogs, std::string>> cell;
};
void list_day_logs_job(ListDayLogsInputs inputs);

}  // namespace haldora::cloud_browser
