#pragma once
// The cloud log list's download: the destination folder is chosen in a job,
// and the request built before the dialog travels through it unchanged.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora_model/accounts.hpp"

namespace haldora::cloud_browser {

// One selected log of a download.
struct CloudLogRequest {
  std::string key;
  std::uint64_t size = 0;
  bool operator==(const CloudLogRequest&) const = default;
};

// A download waiting for its destination, with what the browser showed
// when it was asked for: an answer for another logger, account, day or
// listing is dropped.
struct DownloadRequest {
  std::vector<CloudLogRequest> logs;
  std::string logger_folder;
  std::optional<haldora_model::accounts::CloudAccount> account;  // the browsed account
  std::string account_key;
  std::optional<std::chrono::year_month_day> day;
  std::uint64_t listing_generation = 0;
  bool merge = false;
  bool operator==(const DownloadRequest&) const = default;
};

struct DownloadFolderInputs {
  file_picker::FileDialog dialog;
  DownloadRequest request;
};

struct DownloadDestination {
  std::filesystem::path folder;
  DownloadRequest request;
};

// Nothing when no folder was chosen.
inline void pick_download_folder_job(
    file_picker::JobArgs<DownloadFolderInputs, std::optional<DownloadDestination>> args) {
  auto folder = file_picker::pick_folder(std::move(args.inputs.dialog));
  args.busy.reset();
  std::optional<DownloadDestination> outcome;
  if (folder) outcome = DownloadDestination{std::move(*folder), std::move(args.inputs.request)};
  args.ticket.release();
  args.sender.send(std::move(outcome));
}

}  // namespace haldora::cloud_browser
