#pragma once
// The cloud browser's sentences about finished work: the line under the log
// list after a download, and the question before firmware is sent to a
// logger through its folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "haldora/i18n_text.hpp"

namespace haldora::cloud_browser {

// How a download ended, as the download job and its progress tell it.
struct DownloadSummary {
  std::optional<i18n::Text> error;   // the job's own failure
  bool cancelled = false;            // the shared cancel flag was set
  std::vector<i18n::Text> failures;  // one text per log that failed
  std::size_t total_files = 0;
  std::size_t files_done = 0;     // including those found already there
  std::size_t already_there = 0;  // found in the destination, not fetched
  std::uint64_t bytes_done = 0;   // including those found already there
  bool converted = false;         // the download had a target format
  std::filesystem::path destination;
};

struct DownloadMessage {
  i18n::Text text;  // written out in the language shown
  bool ok = false;
  bool operator==(const DownloadMessage&) const = default;
};

// The line for the log list (in open-when-done mode a clean download shows
// none and opens its logs instead).
DownloadMessage download_message(const DownloadSummary& summary);

// What the firmware confirmation shows.
struct FirmwareQuestion {
  std::string bucket;
  std::string folder;
  std::string logger_label;
  std::optional<std::string> running_firmware;
  std::string version;     // of the new image
  std::string file_label;  // where the image came from
  std::span<const std::uint8_t> image;
  std::uint32_t firmware_check_interval = 0;  // s; 0 when the account sets none
  std::vector<i18n::Text> notes;  // written out in the language shown
};

std::string firmware_confirmation_text(const FirmwareQuestion& question);

// A reason kept as the storage client or the server gave it (an account
// whose loggers cannot be listed, a day whose logs cannot be read): the
// client's own fixed sentences read in the language shown, a server's
// answer as it came.
std::string_view failure_reason(std::string_view reason);

}  // namespace haldora::cloud_browser
