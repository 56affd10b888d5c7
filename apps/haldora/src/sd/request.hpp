#pragma once
// One SD card download as the destination step, the download job and the
// transfer hand it on: the logs, the format, the destinations and the
// conversion settings; and the answer of the destination dialog.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kolven_link/link.hpp"
#include "kolven_link/sd.hpp"
#include "logs/download_formats.hpp"
#include "logs/export_log.hpp"

namespace fenwyr_files::export_ {
struct ExportSelection;
}

namespace haldora::sd {

using Link = std::shared_ptr<kolven_link::LoggerLink>;
using LogRow = kolven_link::sd::CatalogueEntry;
using ConversionOptions = logs::ConversionOptions;

// The Download drop-down's formats.
using logs::DownloadFormat;
using logs::kDownloadFormats;

// The row of `index`; an index past the table counts as its last row.
const DownloadFormat& download_format_row(std::size_t index);

// The wait of a fast download after each configuration it sends.
inline constexpr std::chrono::milliseconds kSettleWait{2000};

struct SdDownloadRequest {
  // The selected logs; for a merge, by start time.
  std::vector<LogRow> logs;
  // Of the chosen format ("zvd" for ZVD, encrypted logs then saved as zve).
  std::string extension;
  // One per log, or exactly one for a merge.
  std::vector<std::filesystem::path> destinations;
  // The decoding selection and the MDF4 compression; the download job puts
  // its cancel flag in.
  ConversionOptions conversion_options;
  // The middle part of every local log file name.
  std::string log_name_text;
  // A fast download only: where the logger's configuration is kept while
  // the logs download. An empty path means the program has no data folder,
  // and the download job refuses to start.
  std::optional<std::filesystem::path> vault_path;
  std::chrono::milliseconds settle_wait = kSettleWait;
  bool merge = false;
  bool overwrite = false;
  bool date_time_column = false;
  // This PC holds the key that encrypted logs need; set by the download job.
  bool key_available = false;
};

// The one answer of the destination job. Cancelled: the dialog closed
// without a choice; then nothing else is filled in.
struct DestinationChoice {
  bool cancelled = true;
  SdDownloadRequest request;
  // What the dialog was started for: the logger, its link, the view's
  // generation.
  std::string serial;
  Link link;
  std::uint64_t generation = 0;
  // Destinations already there (never for a file chosen in a save dialog
  // under its own name).
  std::vector<std::filesystem::path> existing;
};

// A request with default conversion options carrying `selection` and the
// MDF4 compression choice; with `fast_download` the vault folder is
// "ConfigVault" in the program's data folder (an empty path without one);
// overwrite and the key start off.
SdDownloadRequest build_download_request(bool compress_mdf4, bool fast_download,
                                         std::shared_ptr<const fenwyr_files::export_::ExportSelection> selection,
                                         std::vector<LogRow> logs, std::string extension,
                                         std::vector<std::filesystem::path> destinations, bool merge,
                                         bool date_time_column, std::string log_name_text);

}  // namespace haldora::sd
