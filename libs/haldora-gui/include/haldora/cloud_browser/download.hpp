#pragma once
// The cloud log list's download: the destination folder is chosen in a job,
// and the request built before the dialog travels through it unchanged.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"

namespace haldora::cloud_browser {

// One selected log of a download.
struct CloudLogRequest {
  std::string key;
  std::uint64_t size = 0;
  bool operator==(const CloudLogRequest&) const = default;
};

struct DownloadRequest {
  std::vector<CloudLogRequest> logs;
  std::string logger_folder;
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
