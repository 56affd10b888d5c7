#pragma once
// The bucket operations: connection test, folder and prefix listings with
// paging (ListObjectsV2), unfinished multipart uploads, whole and partial
// object reads, a download into a sink, and the upload. Each sends its
// requests through `send_signed` and blocks its thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_services/http.hpp"
#include "haldora_services/s3.hpp"
#include "haldora_services/s3/answers.hpp"

namespace haldora_services::s3 {

struct S3Object {
  std::string key;            // in a folder listing relative to the folder
  std::string last_modified;  // as the storage sent it; empty when absent
  std::uint64_t size = 0;     // 0 when absent or not a decimal number
  friend bool operator==(const S3Object&, const S3Object&) = default;
};

struct FolderListing {
  std::vector<S3Object> objects;
  std::vector<std::string> folders;  // sub-folder names, without "/"
};

struct MultipartUpload {
  std::string key;
  std::string upload_id;
  std::string initiated;  // empty when the answer has none
  friend bool operator==(const MultipartUpload&, const MultipartUpload&) = default;
};

// A whole object read into memory.
struct ObjectBody {
  std::vector<std::uint8_t> body;
  std::optional<std::chrono::sys_seconds> last_modified;  // UTC
};

inline constexpr std::size_t kFolderPageLimit = 100;
inline constexpr std::size_t kObjectPageLimit = 1000;

// "Connected: ..." when the bucket answers a one-key listing like S3.
std::expected<std::string, std::string> probe_bucket(const S3Client& client);

// The objects and sub-folders of one folder ("" or "/" is the bucket root).
std::expected<FolderListing, std::string> list_folder(const S3Client& client, std::string_view folder);

// Every object whose key begins with the prefix.
std::expected<std::vector<S3Object>, std::string> list_objects(const S3Client& client, std::string_view prefix);

std::expected<std::vector<MultipartUpload>, std::string> list_multipart_uploads(const S3Client& client,
                                                                                std::string_view prefix);

// The object, or nothing when the storage says 404.
std::expected<std::optional<ObjectBody>, std::string> get_object(const S3Client& client, std::string_view key);

// At most the first n bytes (n at least 1) of the object.
std::expected<std::vector<std::uint8_t>, std::string> get_object_start(const S3Client& client, std::string_view key,
                                                                       std::uint64_t n);

// The object's body into the sink. Once `cancel` is set the transfer ends
// with "Cannot reach the storage: cancelled.".
std::expected<void, std::string> download_object(const S3Client& client, std::string_view key,
                                                 http::DownloadSink& sink, const std::atomic<bool>& cancel);

// Writes the object; only 200 counts as written.
std::expected<void, std::string> put_object(const S3Client& client, std::string_view key,
                                            std::span<const std::uint8_t> body, std::string_view content_type,
                                            std::chrono::system_clock::time_point time);

// The objects of one ListObjectsV2 page, appended to `out` in order; a Key
// that begins with `prefix` loses it. A Contents element without Key is
// skipped.
void read_contents(std::string_view page, std::string_view prefix, std::vector<S3Object>& out);

// An RFC 2822 date and time ("Wed, 17 Dec 2026 07:30:00 GMT", numeric or
// named zones) as a UTC instant; nothing when it cannot be read.
std::optional<std::chrono::sys_seconds> parse_rfc2822(std::string_view text);

}  // namespace haldora_services::s3
