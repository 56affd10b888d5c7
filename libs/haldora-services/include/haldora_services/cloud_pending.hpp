#pragma once
// Publications that wait in a bucket for their logger: the files of a
// firmware publication and the age test of a pending entry.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "haldora_services/s3.hpp"

namespace haldora_services::cloud_pending {

// "firmware.bin" (the image) and "firmware.sha" (the raw 32-byte SHA-256 of
// the image, no text, no line end), both application/octet-stream.
std::vector<s3::UploadItem> firmware_upload_files(std::span<const std::uint8_t> image);

// True when `sent_at` is absent or at most one day (86,400 s) before `now`;
// a time after `now` counts as within too.
bool sent_within_a_day(std::optional<std::chrono::system_clock::time_point> sent_at,
                       std::chrono::system_clock::time_point now);

}  // namespace haldora_services::cloud_pending
