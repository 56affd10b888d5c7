#pragma once
// What the "Export data" window hands its owner: the settings of one decoded
// export of a log, made by the "Process" step from the window's state, and
// the opening of the window for one log.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "export_options/state.hpp"
#include "fenwyr_files/data/export_job.hpp"

namespace haldora::export_options {

// The settings of one decoded export are the export job's own request:
//   channel_filter -> selected_keys (signal_keys) and block_uids (channel_uids),
//                     both present or both absent (channel_filter below)
//   source         -> log_path
//   destination    -> output_path (empty for the server target)
//   layout         -> csv_layout
//   influxdb       -> influxdb_target
//   resampling     -> resampling
//   format         -> format (a row of kExportFormats)
//   start_time     -> start_time (local wall-clock time, whole seconds)
//   compress_mdf4  -> use_mf4_compression
using ExportOptions = fenwyr_files::data::writers::LogExportRequest;

// Keys from here up name a signal decoded with a bus database; below it the
// UID of a channel of the log's configuration.
inline constexpr std::uint64_t kFirstSignalKey = fenwyr_files::data::writers::kFirstSignalKey;

// The channels to export when not every channel is wanted.
struct ChannelFilter {
  std::set<std::uint64_t> signal_keys;     // ticked keys from kFirstSignalKey up
  std::vector<std::uint16_t> channel_uids;  // ticked keys below it, in row order
  friend bool operator==(const ChannelFilter&, const ChannelFilter&) = default;
};

// The filter the rows give for a format: none when the format carries no
// channels, there are no rows or every row is ticked.
std::optional<ChannelFilter> channel_filter_of(std::span<const ExportChannelRow> rows, const ExportFormat& format);

// The filter an export carries; none means every channel.
std::optional<ChannelFilter> channel_filter(const ExportOptions& options);
void set_channel_filter(ExportOptions& options, std::optional<ChannelFilter> filter);

// The failures of "Process" (the server target's check adds its own texts).
inline constexpr std::string_view kNoInputFile = "There is no input file";
inline constexpr std::string_view kNoLocation = "Choose where to save the export";
inline constexpr std::string_view kSameAsLog = "Choose an export destination different from the original log";
inline constexpr std::string_view kNoChannel = "At least one channel has to be chosen";

// The suffix of a layout that asks for the full date-and-time column.
inline constexpr std::string_view kFullDateTime = "_FullDateTime";

// A state with every default and no file read: the InfluxDB settings are
// read at the first opening.
ExportWindowState new_export_window_state();

// Prepares the window for one log and opens it: the first opening in a run
// reads the InfluxDB settings; every opening counts itself in
// `request_serial`, puts the log in `input_files` and the rows in
// `channels`, proposes the log's path with the extension of the chosen
// format ("csv" for the server target), clears the error, shows "General"
// and empties the start-time entry. The resampling and format choices stay.
void open_export_window(ExportWindowState& state, const std::filesystem::path& log,
                        std::vector<ExportChannelRow> channels, bool offer_resampling);

// `text` as a path with its extension replaced by `extension` (added when
// it has none).
std::filesystem::path with_extension(std::string_view text, std::string_view extension);

// The "Process" step: checks the window's inputs and builds the export.
// A failure puts its text in `error`, leaves everything else as it was and
// gives none; success saves the server settings for the server target,
// closes the window and gives the export.
std::optional<ExportOptions> process_export(ExportWindowState& state);

}  // namespace haldora::export_options
