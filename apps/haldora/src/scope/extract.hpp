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

#include "fenwyr_files/export/selection.hpp"
#include "haldora/common/progress.hpp"
#include "scope/series.hpp"
#include "zvd/reader.hpp"

namespace haldora::scope::data {

struct ChannelExtraction {
  std::vector<ChannelSeries> series;  // in the column store's order
  fenwyr_files::export_::ExportSelection decoding_set;  // as given
  std::optional<std::string> warning;  // the time-jump warning
};

// Samples (times, values and raw values, with their summary levels) the
// series of one log keep in memory; the columns finished beyond it are kept
// in mapped spill files.
inline constexpr std::size_t kSeriesMemoryBudget = std::size_t{256} << 20;

// Where the series go and how much of them stays in memory; the defaults
// are the viewer's (the system's temporary folder, 256 MiB).
struct SeriesStorage {
  std::filesystem::path spill_folder = std::filesystem::temp_directory_path();
  std::size_t memory_budget = kSeriesMemoryBudget;
};

std::expected<ChannelExtraction, std::string> extract_series(const zvd::reader::ZvdReader& log,
                                                             fenwyr_files::export_::ExportSelection decoding_set,
                                                             const std::shared_ptr<common::JobProgress>& progress,
                                                             const SeriesStorage& storage = {});

// The warning about the first implausible step of time (not a number, more
// than a day forward or more than a minute back) in the series, or none.
std::optional<std::string> time_jump_warning(std::span<const double> times, std::string_view channel);

// Moves a finished series' columns (values, times, raw values and levels)
// into one mapped spill file below `folder`.
std::expected<void, std::string> spill_series(ChannelSeries& series, const std::filesystem::path& folder);

}  // namespace haldora::scope::data
