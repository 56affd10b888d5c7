#pragma once
// Copying logs from a logger's card into local files, over USB or the
// network. Each log goes into a hidden temporary file beside its
// destination, is checked (and over the network, where a length byte can
// arrive damaged, compared with a second copy and repaired), confirmed
// against the catalogue once more and only then renamed into place, so a
// destination never holds a partial or unverified log.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kolven_link/link.hpp"
#include "kolven_link/sd.hpp"
#include "kolven_link/sentence.hpp"

namespace kolven_link::socket {

// Where one log goes, with a tag of the caller's carried into the outcome.
struct DownloadTarget {
  std::filesystem::path path;
  std::uint8_t tag = 0;
  bool operator==(const DownloadTarget&) const = default;
};

struct DownloadOutcome {
  std::vector<DownloadTarget> downloaded;
  std::vector<DownloadTarget> skipped;
  // Notes for the user, kept as sentences so that a program showing another
  // language can translate them.
  std::vector<Sentence> messages;
  // How many of the messages leave a saved log in doubt (its length differs
  // from the catalogue's size); the others report a log that is complete
  // and checked.
  std::size_t doubtful = 0;
  bool cancelled = false;
};
using DownloadReport = DownloadOutcome;

// The progress sink of a download run; asked and told on the caller's thread.
class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  virtual bool is_cancelled() { return false; }
  // Log `index` of the list starts (again, for a check copy); `total` bytes.
  virtual void begin_log(std::size_t index, std::uint64_t total) { (void)index, (void)total; }
  virtual void progress(std::uint64_t done, std::uint64_t total) { (void)done, (void)total; }
};

inline constexpr std::string_view kDownloadPrefix = ".haldora-download-";
inline constexpr std::string_view kCheckPrefix = ".haldora-check-";
inline constexpr std::string_view kPartSuffix = ".part";

// The outcome, or the text that aborted the run. `sleeper` takes the
// run's one pause for doubtful catalogue answers. `saved_before` counts the
// logs that earlier runs of the same request saved, for the texts that say
// how many were saved before a failure.
std::expected<DownloadOutcome, Sentence> download_logs(LoggerLink& link, const std::vector<sd::CatalogueEntry>& rows,
                                                       const std::vector<DownloadTarget>& destinations, bool overwrite,
                                                       DownloadObserver& observer, Sleeper sleeper = real_sleeper(),
                                                       std::size_t saved_before = 0);

// Compares a first download with a second one sector by sector and mends
// sectors whose first byte arrived as 0 in the first: the number mended, or
// the first sector that differs otherwise. `skip_last` leaves the last
// sector out (a log still being written).
struct RepairResult {
  std::uint64_t repaired = 0;
  std::optional<std::uint64_t> differs_at;
  bool operator==(const RepairResult&) const = default;
};
std::expected<RepairResult, std::error_code> compare_and_repair(int first_fd, int check_fd, bool skip_last);

}  // namespace kolven_link::socket
