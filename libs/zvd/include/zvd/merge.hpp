#pragma once
// Joining the files of one split recording into one ZVD stream: the
// earliest log is copied unchanged and the data sectors of each later log
// are appended with their time stamps shifted onto the first log's time
// axis.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "zvd/reader.hpp"

namespace zvd::merge {

using reader::IoError;
using reader::ZvdReader;

struct MergeError {
  enum class Kind : std::uint8_t {
    NoLogs,
    DifferentConfig,
    UsesPrebuffers,
    UnknownTimestampResolution,
    TooFarApart,
    Io,
  };
  Kind kind = Kind::NoLogs;
  std::string name;          // the log concerned
  double gap_hours = 0.0;    // TooFarApart
  double limit_hours = 0.0;  // TooFarApart
  IoError io;                // Io
  std::string text() const;
};

std::string merge_error_text(const MergeError& error);

// Where the merged bytes go.
class MergeWriter {
 public:
  virtual ~MergeWriter() = default;
  virtual std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) = 0;
  virtual std::expected<void, IoError> flush() = 0;
};

// Takes everything and keeps nothing (to learn a log's summary).
class DiscardWriter final : public MergeWriter {
 public:
  std::expected<void, IoError> write_all(std::span<const std::uint8_t>) override { return {}; }
  std::expected<void, IoError> flush() override { return {}; }
};

struct AppendSummary {
  bool has_time = false;
  std::int64_t span = 0;  // ticks from the first counted record to the last
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  friend bool operator==(const AppendSummary&, const AppendSummary&) = default;
};

// How the work on a log's sectors is shared out: the sectors are read and
// mended in chunks on several threads, while the calling thread writes
// them and sums up their time in order, so the output is the same on any
// number of threads. 0 threads: one per usable core, at most 4; 1: all on
// the calling thread. 0 chunk sectors: 512 (256 KiB).
struct MergeSplit {
  unsigned threads = 0;
  std::size_t chunk_sectors = 0;
};

// Writes the log's data sectors (repaired, all-zero ones and an incomplete
// last one left out) with every counted record's time stamp plus `offset`.
// Records that no usable block of the log's own configuration describes
// are left out, as its own reading loses them (a sector left without
// records goes too).
std::expected<AppendSummary, IoError> append_log_sectors(const ZvdReader& log,
                                                         std::uint32_t offset,
                                                         MergeWriter& writer,
                                                         const MergeSplit& split = {});

// The positions in `logs` of the earliest and the latest log. `names` may
// be shorter than `logs`; a log without a name is called "log N".
std::expected<std::pair<std::size_t, std::size_t>, MergeError> merge_logs(
    std::span<const ZvdReader> logs, std::span<const std::string> names, MergeWriter& writer,
    const MergeSplit& split = {});

// What the merge needs of a log before it reads the log's data: its place
// in the order, the checks across logs, and its time axis. A few dozen
// bytes, against the whole decoded configuration of an open log, so a
// caller merging thousands of logs keeps only these and has each log
// opened when its data is copied.
struct MergeFacts {
  reader::LocalDateTime start_time{};
  // False: the log's name holds no start time and `start_time` is the
  // moment it was opened, which another opening cannot repeat.
  bool start_time_from_name = false;
  std::optional<blocks::PropValue> guid;
  bool uses_prebuffers = false;  // any pre-buffer chain link, or a failed repaired-chain pass
  double tick = 0.0;
  std::uint64_t timestamp_range = 0;
  std::uint32_t start_b = 0;
};

MergeFacts merge_facts(const ZvdReader& log);
// Equal facts; two NaN ticks are the same tick, and start times taken
// from the clock at opening are not compared.
bool same_facts(const MergeFacts& a, const MergeFacts& b);

// Opens the log at a position of the facts list once more. The merge calls
// it at most once per log, one log at a time, and lets each log go before
// it opens the next, so no more than one log is open at any moment.
using LogOpener = std::function<std::expected<ZvdReader, IoError>(std::size_t)>;

// merge_logs over logs that are opened only while their data is copied.
// A log whose facts differ from `facts` when it is opened again (its file
// changed during the merge) ends the merge with an I/O error naming it.
std::expected<std::pair<std::size_t, std::size_t>, MergeError> merge_logs(
    std::span<const MergeFacts> facts, const LogOpener& open, std::span<const std::string> names,
    MergeWriter& writer, const MergeSplit& split = {});

// merge_logs into a file that replaces `target` only when the merge
// succeeded.
std::expected<std::pair<std::size_t, std::size_t>, MergeError> merge_logs_to_file(
    std::span<const ZvdReader> logs, std::span<const std::string> names,
    const std::filesystem::path& target);

}  // namespace zvd::merge
