#pragma once
// The logger catalogue of one bucket: the logger folders with their parsed
// Status.json, model family and upload in progress, listed by a background
// job; the re-read of one logger; the storage test of the account editor;
// and the stamping of pending publications that a fresh status shows.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_browser/job_cell.hpp"
#include "cloud_browser/listing.hpp"
#include "cloud_browser/state.hpp"
#include "haldora_services/s3.hpp"
#include "haldora_services/s3/bucket.hpp"
#include "haldora_services/s3/parts.hpp"

namespace haldora::cloud_browser {

using UtcTime = fenwyr_core::date::UtcTime;
using haldora_services::s3::MultipartUpload;
using haldora_services::s3::UploadPart;
using haldora_services::s3::UploadParts;

// The display name of a model family.
std::string_view model_name(CloudLoggerModel model);

// The requests the catalogue makes of one bucket. The program's own is over
// an `S3Client`; tests put fakes in its place.
class BucketOperations {
 public:
  virtual ~BucketOperations() = default;
  virtual std::string bucket() const = 0;
  // The connection test: its success text or the sentence for the user.
  virtual ProbeResult probe() = 0;
  // One page of the bucket's top level (list-type 2, delimiter "/"), from the
  // second page on with the previous page's token: the body, or the sentence
  // of a refused request or failed exchange.
  virtual std::expected<std::string, std::string> root_page(std::optional<std::string_view> token) = 0;
  virtual std::expected<std::optional<haldora_services::s3::ObjectBody>, std::string> get_object(
      std::string_view key) = 0;
  virtual std::expected<std::vector<MultipartUpload>, std::string> list_multipart_uploads(std::string_view prefix) = 0;
  virtual std::expected<haldora_services::s3::FolderListing, std::string> list_folder(std::string_view folder) = 0;
  virtual std::optional<UploadParts> list_upload_parts(const MultipartUpload& upload) = 0;
};


// The operations over a real bucket connection.
BucketHandle bucket_operations(haldora_services::s3::S3Client client);

// The log pane's listings over a real bucket connection.
std::shared_ptr<CloudLister> cloud_lister(haldora_services::s3::S3Client client);

// A Status.json read from the bucket: its bytes and the storage's time.
struct StatusObject {
  std::vector<std::uint8_t> bytes;
  std::optional<UtcTime> modified;
};

// Status files larger than this are not read: a logger writes a few hundred
// bytes, and the browser keeps every entry in memory.
inline constexpr std::size_t kStatusSizeLimit = 1024 * 1024;

// Listing more pages of the top level than this gives up.
inline constexpr std::size_t kRootPageLimit = 100;

// The part size assumed while an upload has no parts yet.
inline constexpr std::uint64_t kDefaultPartSize = 5u * 1024u * 1024u;

// The uploads whose key lies in `folder`, newest Initiated first, those
// without a readable time last, equal times in the storage's order.
std::vector<MultipartUpload> uploads_of_logger(std::span<const MultipartUpload> uploads, std::string_view folder);

// The entry of one folder from its status object and uploads, judged at
// `now`; `interval` is the account's status-send interval in seconds.
CloudLoggerEntry build_logger_entry(BucketOperations& bucket, std::string_view folder,
                                    const std::optional<StatusObject>& status, std::vector<MultipartUpload> uploads,
                                    std::uint32_t interval, UtcTime now);

// The job bodies; each puts its one result into the cell.
void list_loggers_job(BucketHandle bucket, std::uint32_t interval, JobCellSlot<ListingResult> cell);
void refresh_logger_job(BucketHandle bucket, std::string folder, std::uint32_t interval,
                        JobCellSlot<EntryResult> cell);
void test_storage_job(BucketHandle bucket, JobCellSlot<ProbeResult> cell);

// Marks as applied the pending publications of `bucket` and the entry's
// folder that its status shows, and saves the list when any was marked.
void mark_applied_publications(std::string_view bucket, const CloudLoggerEntry& entry);

// Key lists of the status values the browser reads.
inline const std::initializer_list<std::string_view> kConfigGuidKeys{"config_GUID", "ActiveConfigGuid"};
inline const std::initializer_list<std::string_view> kConfigNameKeys{"config_name", "ActiveConfigName"};
inline const std::initializer_list<std::string_view> kFirmwareKeys{"fw_ver", "FirmwareVersion"};
inline const std::initializer_list<std::string_view> kMicroTypeKeys{"micro_type"};

}  // namespace haldora::cloud_browser
