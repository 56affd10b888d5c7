#pragma once
// Carrying out one SD card download: the logs are copied whole from the
// card, then left as ZVD files, merged, converted, or merged and converted.
// Everything but a plain ZVD download copies into a private temporary
// folder first, so that no incomplete file ever reaches a destination; the
// folder goes when the transfer ends, whichever way it ends. Blocking: the
// download job's thread only; it touches no GUI state.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "haldora/i18n_text.hpp"
#include "haldora/sd/transfer_progress.hpp"
#include "kolven_link/sentence.hpp"
#include "platform/key_store.hpp"
#include "sd/request.hpp"
#include "zvd/reader/stats.hpp"

namespace haldora::sd {

// What a transfer that ran reports back.
struct SdTransferOutcome {
  // After a fast download: the configuration kept in the vault, and why it
  // could not be put back (none: it was restored).
  struct FastDownloadResult {
    std::filesystem::path vault_file;
    std::optional<i18n::Text> restore_error;
  };
  std::vector<std::filesystem::path> saved;    // destinations that now hold a complete file
  std::vector<std::filesystem::path> skipped;  // already there, left alone (overwrite off)
  // Base names (without extension) of encrypted logs left out of a conversion.
  std::vector<std::string> encrypted_not_converted;
  // (destination file name, error text) of conversions that failed.
  std::vector<std::pair<std::string, std::string>> failures;
  // (destination file name, damage text) of logs whose read found damage.
  // What the reading of each saved file lost or mended, by file name: the
  // counters, written out in the user's language by the summary.
  std::vector<std::pair<std::string, zvd::reader::ReadStats>> damage_notes;
  // The download's notes for the user, written out in the language shown.
  std::vector<i18n::Text> notes;
  // Filled by the download job around a fast download; empty here.
  std::optional<FastDownloadResult> fast_download;
  bool cancelled = false;
};

// A failure is kept as its pattern and values, written out in the language
// shown when the view draws it.
using TransferResult = std::expected<SdTransferOutcome, i18n::Text>;

namespace transfer {

inline constexpr std::string_view kDestinationMismatch = "Each selected log must have a destination";

// What the transfer takes from the machine; tests give their own.
struct TransferEnvironment {
  // Holds the key of encrypted logs; none: the user's own store.
  const platform::key_store::KeyStore* keys = nullptr;
  // Where the temporary folder is made; none: the system's ($TMPDIR).
  std::optional<std::filesystem::path> temp_root;
  // The download's one pause for doubtful catalogue answers; empty: real.
  kolven_link::Sleeper sleeper;
};

TransferResult transfer_logs(kolven_link::LoggerLink& link, const SdDownloadRequest& request,
                             const std::vector<LogRow>& logs, SdTransferProgress& progress,
                             const TransferEnvironment& environment = {});

// The download's error as the user sees it: whole, with its advice and its
// count, but every temporary path replaced by its file name.
i18n::Text tidy_download_error(const kolven_link::Sentence& error,
                               const std::vector<std::filesystem::path>& temporary_paths);

}  // namespace transfer
}  // namespace haldora::sd
