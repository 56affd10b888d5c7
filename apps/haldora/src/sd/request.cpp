#include "sd/request.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "haldora/common/files.hpp"

namespace haldora::sd {

const DownloadFormat& download_format_row(std::size_t index) {
  return kDownloadFormats[std::min(index, kDownloadFormats.size() - 1)];
}

SdDownloadRequest build_download_request(bool compress_mdf4, bool fast_download,
                                         std::shared_ptr<const fenwyr_files::export_::ExportSelection> selection,
                                         std::vector<LogRow> logs, std::string extension,
                                         std::vector<std::filesystem::path> destinations, bool merge,
                                         bool date_time_column, std::string log_name_text) {
  SdDownloadRequest request;
  request.logs = std::move(logs);
  request.extension = std::move(extension);
  request.destinations = std::move(destinations);
  std::error_code ec;
  request.conversion_options.temp_folder = std::filesystem::temp_directory_path(ec);
  request.conversion_options.selection = std::move(selection);
  request.conversion_options.use_mf4_compression = compress_mdf4;
  request.log_name_text = std::move(log_name_text);
  if (fast_download) {
    // The saved configuration is the only way back to the logger's own:
    // it stays in the user's data folder, never in the shared temporary
    // folder where others could replace or read it.
    const auto data = common::app_data_dir();
    request.vault_path = data ? *data / "ConfigVault" : std::filesystem::path();
  }
  request.settle_wait = kSettleWait;
  request.merge = merge;
  request.overwrite = false;
  request.date_time_column = date_time_column;
  request.key_available = false;
  return request;
}

}  // namespace haldora::sd
