#pragma once
// The desktop program's table of export formats and the sentence for a
// destination folder that cannot take the output. Kept beside the log export
// job, their first user, until the export window that owns them is built.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace haldora::logs {

struct ExportFormat {
  std::string_view label;                    // shown in the format list
  std::optional<std::string_view> extension;  // without the dot; none for the server target
  std::optional<std::string_view> layout;     // the CSV flavour word
  bool carries_channels = false;  // written from decoded channels (selection and resampling apply)
  bool date_time_column = false;  // can write a full date-and-time column

  // The export job's name for carries_channels.
  bool channel_format() const { return carries_channels; }
};

inline constexpr std::array<ExportFormat, 12> kExportFormats{{
    {"Comma separated values (*.csv)", "csv", "Varimo", true, true},
    {"Separated values, regional (*.csv)", "csv", "Regional", true, true},
    {"InfluxDB CSV for import (*.csv)", "csv", "InfluxDB", true, false},
    {"InfluxDB server (write directly)", std::nullopt, "InfluxDBServer", true, false},
    {"MATLAB (*.mat)", "mat", std::nullopt, true, false},
    {"Apache Parquet (*.parquet)", "parquet", std::nullopt, true, true},
    {"Vector ASCII trace (*.asc)", "asc", std::nullopt, false, false},
    {"Vector binary logging (*.blf)", "blf", std::nullopt, false, false},
    {"Peak Can Trace File (*.trc)", "trc", std::nullopt, false, false},
    {"Comma separated trace (*.cst)", "cst", std::nullopt, false, false},
    {"ASAM MDF 4 (*.mf4)", "mf4", std::nullopt, true, false},
    {"Zov data log (*.zvd)", "zvd", std::nullopt, false, false},
}};

// The row of a stored format index; indices above the last row give the last.
const ExportFormat& export_format(std::size_t index);

// "Cannot export to <path>: <reason>" for the error that creating a file for
// `output` gave: a missing folder and refused access get their own reasons,
// any other error its system text.
std::string check_destination_folder(const std::filesystem::path& output, std::error_code error);

}  // namespace haldora::logs
