#pragma once
// The jobs that every SD card download and every configuration restore of
// the view run. A plain download is the transfer alone. A fast download
// first keeps the logger's own configuration in the vault (written and read
// back), sends the configuration that records nothing, copies the logs and
// sends the logger's own configuration back, confirming each change by the
// identifier the logger then reports. A logger left on the silent
// configuration (unplugged, link lost) is recognised by that identifier: the
// next fast download refuses it and the restore job puts the saved one back.
//
// The job bodies block; they run on the jobs' own threads and touch no GUI
// state.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "sd/transfer.hpp"
#include "sd/vault.hpp"

namespace haldora::sd {

struct SdView;

// What the jobs take from the machine; tests give their own.
struct SdJobEnvironment {
  // The key store, the temporary folder and the one sleeper every wait of
  // the jobs goes through (settle waits included).
  transfer::TransferEnvironment transfer;
  // The clock that names vault files; empty: the system's.
  std::function<std::chrono::system_clock::time_point()> now;
};

// A failure is kept as its pattern and values: the job's thread runs in
// English, the view writes it out in the language shown.
using RestoreResult = std::expected<std::filesystem::path, i18n::Text>;

inline constexpr std::string_view kDownloadLabel = "download";
inline constexpr std::string_view kRestoreLabel = "restore configuration";

inline constexpr std::string_view kNoDataFolderText =
    "Fast download needs the program's data folder; nothing was changed.";

// The wait after the restore job's send.
inline constexpr std::chrono::milliseconds kRestoreSettle{500};

// The download job body: a plain or a fast download of `request`.
TransferResult download_job(kolven_link::LoggerLink& link, SdDownloadRequest request, SdTransferProgress& progress,
                            const SdJobEnvironment& environment = {});

// The restore job body: puts the newest configuration saved under
// `name_text` in `folder` back on a logger that runs the silent one.
// `serial` names the logger in the messages.
RestoreResult restore_job(kolven_link::LoggerLink& link, const std::filesystem::path& folder,
                          std::string_view serial, std::string_view name_text,
                          const SdJobEnvironment& environment = {});

// Starts the download job in the view's slot with a new progress cell and
// the logs' display names; clears the status line.
void start_download(SdView& view, Link link, SdDownloadRequest request);

// Starts the restore job for the logger `serial` (its files saved under
// `name_text`); nothing without a data folder.
void start_restore(SdView& view, Link link, std::string serial, std::string name_text);

}  // namespace haldora::sd
