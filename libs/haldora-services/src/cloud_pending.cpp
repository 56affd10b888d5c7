#include "haldora_services/cloud_pending.hpp"

#include "haldora_model/project/sha256.hpp"

namespace haldora_services::cloud_pending {

std::vector<s3::UploadItem> firmware_upload_files(std::span<const std::uint8_t> image) {
  const auto digest = haldora_model::project::sha256(image);
  std::vector<s3::UploadItem> out;
  out.push_back({"firmware.bin", {image.begin(), image.end()}, "application/octet-stream"});
  out.push_back({"firmware.sha", {digest.begin(), digest.end()}, "application/octet-stream"});
  return out;
}

bool sent_within_a_day(std::optional<std::chrono::system_clock::time_point> sent_at,
                       std::chrono::system_clock::time_point now) {
  if (!sent_at) return true;
  return now - *sent_at <= std::chrono::seconds(86400);
}

}  // namespace haldora_services::cloud_pending
