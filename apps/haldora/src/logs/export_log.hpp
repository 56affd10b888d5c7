#pragma once
// Converting one recorded log (ZVD, or ZVE with this PC's log key) into one
// trace or measurement file. The converter writes a new hidden file in the
// destination folder; only a complete, uncancelled result is moved over the
// destination, so the destination keeps its old content on every failure.
// Blocking: call it on a job thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "fenwyr_files/export/settings.hpp"
#include "platform/key_store.hpp"
#include "zvd/export_driver.hpp"
#include "zvd/reader.hpp"

namespace haldora::logs {

// The options record every log converter takes.
using ConversionOptions = fenwyr_files::export_::ConvertSettings;

// Whether `output` names the log itself: the same components ("." and
// empty ones aside), or, when the output exists, the same file once both
// are resolved. A path that does not resolve is not the log.
bool same_log_file(const std::filesystem::path& log, const std::filesystem::path& output);

// The output formats, by the destination's extension (any letter case).
bool supported_export_extension(std::string_view lower_extension);

// Converts `input` into `output`, whose extension picks the format.
// `start_time`, when given, replaces the start time the reader took from
// the log's name; `full_date_time` asks the CSV writers for their full
// date-and-time column. Gives what the read of the log lost or mended, or
// the sentence for the user.
std::expected<zvd::reader::ReadStats, std::string> export_log(const std::filesystem::path& input,
                                                              const std::filesystem::path& output,
                                                              const ConversionOptions& options,
                                                              const std::optional<zvd::reader::LocalDateTime>& start_time,
                                                              bool full_date_time,
                                                              const zvd::export_::ExportProgress& progress);

// The same with the key store that holds the log key of encrypted logs.
std::expected<zvd::reader::ReadStats, std::string> export_log(const std::filesystem::path& input,
                                                              const std::filesystem::path& output,
                                                              const ConversionOptions& options,
                                                              const std::optional<zvd::reader::LocalDateTime>& start_time,
                                                              bool full_date_time,
                                                              const zvd::export_::ExportProgress& progress,
                                                              const platform::key_store::KeyStore& keys);

}  // namespace haldora::logs
