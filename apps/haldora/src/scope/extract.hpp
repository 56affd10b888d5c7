#pragma once
// From an opened log to one series per decoded channel: the log's channel
// extraction fills a column store, each column is read back into a series
// of finite samples in time order with the value tables of its signal, and
// the series are scanned for implausible jumps of time. Runs on job threads.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenwyr_files/data/store.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora/common/progress.hpp"
#include "scope/series.hpp"
#include "scope/time_jump.hpp"
#include "zvd/reader.hpp"

namespace haldora::scope::data {

struct ChannelExtraction {
  std::vector<ChannelSeries> series;  // in the column store's order
  fenwyr_files::export_::ExportSelection decoding_set;  // as given
  std::optional<TimeJump> warning;  // the first channel's jump of time
};

// The memory (samples, times, raw values and summary levels) that the
// series of every open log share. A finished series takes its bytes while
// they are left and gives them back when it goes; a series past it is kept
// in a mapped spill file instead. Safe to use from several job threads.
class SeriesMemoryBudget {
 public:
  explicit SeriesMemoryBudget(std::size_t bytes);
  // A hold on `bytes` that gives them back when its last copy goes, or
  // null when fewer are left.
  std::shared_ptr<const void> take(std::size_t bytes);
  std::size_t left() const;

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

// The viewer's one budget for all its tabs: 256 MiB.
inline constexpr std::size_t kSeriesMemoryBudget = std::size_t{256} << 20;
SeriesMemoryBudget& viewer_series_budget();

// Where the series go and which budget keeps them in memory; the defaults
// are the viewer's (the system's temporary folder, the shared budget).
struct SeriesStorage {
  std::filesystem::path spill_folder = std::filesystem::temp_directory_path();
  SeriesMemoryBudget* budget = &viewer_series_budget();
};

std::expected<ChannelExtraction, std::string> extract_series(const zvd::reader::ZvdReader& log,
                                                             fenwyr_files::export_::ExportSelection decoding_set,
                                                             const std::shared_ptr<common::JobProgress>& progress,
                                                             const SeriesStorage& storage = {});

// The second half of extract_series: the series read from the log's
// decoded column store, which it empties channel by channel.
std::expected<ChannelExtraction, std::string> series_from_store(fenwyr_files::data::ChannelStore& store,
                                                                fenwyr_files::export_::ExportSelection decoding_set,
                                                                const SeriesStorage& storage = {});

// The first implausible step of time (not a number, more than a day
// forward or more than a minute back) in the channel's times, or none.
std::optional<TimeJump> channel_time_jump(std::span<const double> times, std::string_view channel);

// Moves a finished series' columns (values, times, raw values and levels)
// into one mapped spill file below `folder`.
std::expected<void, std::string> spill_series(ChannelSeries& series, const std::filesystem::path& folder);

}  // namespace haldora::scope::data
