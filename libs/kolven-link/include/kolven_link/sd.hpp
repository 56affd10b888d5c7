#pragma once
// What a logger's SD card holds: its partitions, the catalogue of logs on
// each, the card information, and the names of the local files logs are
// copied into. Everything goes through LoggerLink operations, so USB and
// network loggers are read alike. A logger that is writing can answer a
// catalogue question inconsistently for a moment: doubtful answers are asked
// once more after a pause instead of failing.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kolven_link/link.hpp"
#include "kolven_link/sentence.hpp"

namespace kolven_link::sd {

// A failure is a sentence: the console writes it in English (it stands
// where a text is asked for), a program in another language fills its own
// pattern with the same values.
template <class T>
using TextResult = std::expected<T, Sentence>;

struct CatalogueEntry {
  LogInfo info;
  std::uint16_t index = 0;
  std::uint8_t partition = 0;
  // The partition's most recent log, which the logger may still be writing.
  bool newest = false;
  bool operator==(const CatalogueEntry&) const = default;
};

// Read by a display thread while a catalogue is read: log entries asked for
// (failed ones included) and entries to ask for.
struct CatalogueProgress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
};

// A wait that is taken once per run: the first take sleeps, later ones
// return at once, so one run waits at most once for doubtful answers.
class CataloguePause {
 public:
  explicit CataloguePause(Sleeper sleeper = real_sleeper(), Millis duration = Millis{2000})
      : sleeper_(std::move(sleeper)), duration_(duration) {}
  void take();
  bool taken() const { return taken_; }

 private:
  Sleeper sleeper_;
  Millis duration_;
  bool taken_ = false;
};

struct PartitionCatalogue {
  std::vector<CatalogueEntry> entries;
  std::vector<Sentence> messages;
};

struct SdCardInfo {
  std::optional<std::uint64_t> card_megabytes;
  std::vector<std::vector<CatalogueEntry>> partitions;
  std::string card_text;
  std::vector<std::string> partition_card_texts;
  std::vector<Sentence> messages;
};

inline constexpr std::string_view kCardInfoFailed = "Get MMC Info failed";

// "Master", "Backup 1" to "Backup 3", then "Partition".
std::string_view partition_name(std::uint8_t partition);

// A log's name text (its bytes up to the first zero, invalid UTF-8 replaced).
using kvusb::types::log_name_text;

TextResult<std::uint16_t> partition_log_count(LoggerLink& link, std::uint8_t partition);
TextResult<LogInfo> read_log_entry(LoggerLink& link, std::uint8_t partition, std::uint16_t index,
                                   CataloguePause& pause);

struct PartitionLogs {
  std::vector<CatalogueEntry> entries;
  std::optional<Sentence> warning;
};
TextResult<PartitionLogs> read_partition_logs(LoggerLink& link, std::uint8_t partition, std::string_view name,
                                              CataloguePause& pause, std::uint16_t start, CatalogueProgress& progress);

// The pause between the two reads of a doubtful partition is `sleeper`'s.
TextResult<PartitionCatalogue> read_partition_catalogue(LoggerLink& link, std::uint8_t partition,
                                                        CataloguePause& pause, std::uint16_t start,
                                                        CatalogueProgress& progress,
                                                        const Sleeper& sleeper = real_sleeper());

TextResult<SdCardInfo> read_card_info(LoggerLink& link, CatalogueProgress& progress,
                                      const Sleeper& sleeper = real_sleeper());

void card_info_text(SdCardInfo& info, std::uint8_t partition, const CardInfo& record);

std::vector<Sentence> catalogue_warnings(const std::vector<CatalogueEntry>& entries, std::string_view name);

// Nothing when the logger still lists the entry as it was read; else the
// text that aborts a download.
std::optional<Sentence> confirm_entry(LoggerLink& link, const CatalogueEntry& entry, CataloguePause& pause,
                                      const std::filesystem::path& destination, std::size_t saved);

// "{name}_{label}_{%Y%m%d_%H%M%S}[_BK{p}]" with characters no file name may
// hold replaced by "_"; never "." or "..", and short enough that the
// longest counter and extension still fit in one file-name component.
std::string log_file_name(const CatalogueEntry& entry, std::string_view label);
// One path inside `folder` per entry; names repeated in the list (ASCII
// case folded) get " (1)", " (2)" before the extension.
std::vector<std::filesystem::path> log_target_path(const std::vector<CatalogueEntry>& entries,
                                                   const std::filesystem::path& folder, std::string_view label);

std::string file_name_text(const std::filesystem::path& path);
std::string format_with_text(std::string_view a, std::string_view b);

}  // namespace kolven_link::sd
