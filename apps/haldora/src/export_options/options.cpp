/*
 * Turns the export window's state into one export request, and prepares that state for the next
 * log. open_export_window refills the fields that belong to a log and keeps the format choice;
 * process_export later reads the same fields, checks them one after another and builds the request
 * from local values. Until the checks have passed nothing but the error text changes, so a refused
 * export can be corrected and tried again. Channel ticks travel as a filter, where no filter means
 * every channel.
 */
#include "export_options/options.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "export_options/influxdb.hpp"
#include "export_options/resampling.hpp"
#include "export_options/start_time.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora_services/influxdb.hpp"
#include "logs/export_log.hpp"

namespace haldora::export_options {

namespace fs = std::filesystem;
using fenwyr_core::unicode::trim;

namespace {

const ExportFormat& row_of(std::uint8_t format) { return export_format(format); }

std::string_view extension_of(const ExportFormat& row) { return row.extension.value_or(std::string_view()); }

}  // namespace

// A row without a layout compares unequal here, so it does not count as the server.
bool is_server_target(std::uint8_t format) {
  return format == kServerFormat && row_of(format).layout == std::string_view("InfluxDBServer");
}

std::optional<ChannelFilter> channel_filter_of(std::span<const ExportChannelRow> rows, const ExportFormat& format) {
  if (!format.carries_channels || rows.empty()) return std::nullopt;
  // No filter stands for every channel, which differs from a filter with both lists empty;
  // process_export refuses the latter case beforehand. With rows 3 ticked, 7 unticked and
  // kFirstSignalKey + 2 ticked, the result is channel_uids {3} and signal_keys {kFirstSignalKey +
  // 2}.
  if (std::ranges::all_of(rows, &ExportChannelRow::ticked)) return std::nullopt;
  ChannelFilter filter;
  for (const ExportChannelRow& row : rows) {
    if (!row.ticked) continue;
    if (row.key < kFirstSignalKey) {
      filter.channel_uids.push_back(static_cast<std::uint16_t>(row.key));
    } else {
      filter.signal_keys.insert(row.key);
    }
  }
  return filter;
}

std::optional<ChannelFilter> channel_filter(const ExportOptions& options) {
  // One half alone is enough to make a filter; the absent half is then read as empty.
  if (!options.selected_keys && !options.block_uids) return std::nullopt;
  ChannelFilter filter;
  if (options.selected_keys) filter.signal_keys = *options.selected_keys;
  if (options.block_uids) filter.channel_uids = *options.block_uids;
  return filter;
}

void set_channel_filter(ExportOptions& options, std::optional<ChannelFilter> filter) {
  if (!filter) {
    options.selected_keys.reset();
    options.block_uids.reset();
    return;
  }
  options.selected_keys = std::move(filter->signal_keys);
  options.block_uids = std::move(filter->channel_uids);
}

ExportWindowState new_export_window_state() { return ExportWindowState{}; }

fs::path with_extension(std::string_view text, std::string_view extension) {
  fs::path path{std::string(text)};
  // Replaces what follows the last dot of the file name: "trip.v2" with "mf4" becomes "trip.mf4".
  // An empty extension strips it.
  path.replace_extension(std::string(extension));
  return path;
}

void open_export_window(ExportWindowState& state, const fs::path& log, std::vector<ExportChannelRow> channels,
                        bool offer_resampling) {
  load_influxdb_settings_once(state);
  state.request_serial += 1;
  state.format = std::min(state.format, kLastFormat);
  state.input_files = {log};
  state.channels = std::move(channels);
  state.offer_resampling = offer_resampling;
  // The server target writes no file, yet the location still gets a path, which choose_format
  // adapts once a file format is picked.
  const std::string_view extension = is_server_target(state.format) ? "csv" : extension_of(row_of(state.format));
  state.location = with_extension(log.string(), extension).string();
  state.error.reset();
  state.tab = kTabGeneral;
  state.start_time = {};
  state.open = true;
}

std::optional<ExportOptions> process_export(ExportWindowState& state) {
  const auto fail = [&](i18n::Text text) -> std::optional<ExportOptions> {
    state.error = std::move(text);
    return std::nullopt;
  };
  if (state.input_files.empty()) return fail(i18n::Text::tr(kNoInputFile));
  const std::uint8_t index = std::min(state.format, kLastFormat);
  const ExportFormat& row = row_of(index);
  const fs::path& source = state.input_files.front();
  const bool server = is_server_target(index);

  std::optional<InfluxDbSettings> target;
  fs::path destination;
  if (server) {
    target = state.influxdb;
    if (auto valid = haldora_services::influxdb::validate_settings(*target); !valid)
      return fail(i18n::Text::known(valid.error()));
  } else {
    const std::string_view location = trim(state.location);
    if (location.empty()) return fail(i18n::Text::tr(kNoLocation));
    destination = with_extension(location, extension_of(row));
    // Compares the path after its extension was replaced, since that is the one handed to the
    // export.
    if (logs::same_log_file(source, destination)) return fail(i18n::Text::tr(kSameAsLog));
  }

  // none_of is true for an empty list, hence the separate test: a log without rows passes and is
  // exported without a filter.
  if (row.carries_channels && !state.channels.empty() &&
      std::ranges::none_of(state.channels, &ExportChannelRow::ticked)) {
    return fail(i18n::Text::tr(kNoChannel));
  }
  std::optional<ChannelFilter> filter = channel_filter_of(state.channels, row);

  std::optional<fenwyr_core::date::DateTime> start;
  if (state.start_time.proposed) {
    const auto parsed = parse_start_time(state.start_time.text);
    if (!parsed) return fail(i18n::Text::tr(kStartTimeRefusal));
    start = fenwyr_core::date::DateTime(*parsed);
  }

  std::string layout;
  if (index <= kServerFormat && row.layout) layout = std::string(*row.layout);
  // The tick survives a switch to a format without this column, so the row has to agree as well.
  if (state.date_time_column && row.date_time_column) layout += kFullDateTime;

  ExportOptions options;
  set_channel_filter(options, std::move(filter));
  options.log_path = source;
  options.output_path = std::move(destination);
  options.csv_layout = std::move(layout);
  options.influxdb_target = std::move(target);
  if (row.carries_channels && state.offer_resampling && state.resample) options.resampling = resample_options(state);
  // Points to a row of the format table, not into the window's state, so a later change of format
  // leaves this request alone.
  options.format = &row;
  options.start_time = start;
  options.use_mf4_compression = state.compress_mdf4 && extension_of(row) == "mf4";

  // A settings file that cannot be written does not hold up the export.
  if (server) (void)save_influxdb_settings(state);
  state.open = false;
  return options;
}

}  // namespace haldora::export_options
