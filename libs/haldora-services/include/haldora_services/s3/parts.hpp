#pragma once
// The parts already sent of one unfinished multipart upload (ListParts),
// page by page over `send_signed`. Blocks its thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fenwyr_core/rfc3339.hpp"
#include "haldora_services/s3.hpp"
#include "haldora_services/s3/bucket.hpp"

namespace haldora_services::s3 {

struct UploadPart {
  std::uint32_t part_number = 0;  // 0 when the text is not a number
  std::uint64_t size = 0;         // 0 when the text is not a number
  std::string last_modified;      // as the storage sent it
  friend bool operator==(const UploadPart&, const UploadPart&) = default;
};

struct UploadParts {
  std::vector<UploadPart> parts;
  // The latest LastModified that reads as an RFC 3339 time; else the
  // upload's initiated time; else nothing.
  std::optional<fenwyr_core::date::UtcTime> latest;
};

// A storage lists at most this many pages of parts for one upload here.
inline constexpr std::size_t kPartPageLimit = 100;

// Every part of the upload; nothing when a page is refused, the exchange
// fails, or the listing is still truncated after `kPartPageLimit` pages.
std::optional<UploadParts> list_upload_parts(const S3Client& client, const MultipartUpload& upload);

}  // namespace haldora_services::s3
