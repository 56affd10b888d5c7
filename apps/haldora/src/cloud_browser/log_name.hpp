#pragma once
// The start time of a cloud log, read from its file name.

#include <chrono>
#include <optional>
#include <string_view>

namespace haldora::cloud_browser::log_download {

// The name without its extension, split at "_": the first part of 14
// digits, or of 8 digits followed by a part of 6, read as "%Y%m%d%H%M%S".
// Nothing when no such part reads as a date and time.
std::optional<std::chrono::sys_seconds> local_log_name(std::string_view file_name);

// The recording start of a cloud log, also the sort key of the log list:
// the name without its extension, split at "_"; the last two parts joined
// read as "%Y%m%d%H%M%S", else (three parts or more) the two before the
// last, which skips a trailing part number. Nothing without a "_".
std::optional<std::chrono::sys_seconds> log_start_time(std::string_view file_name);

}  // namespace haldora::cloud_browser::log_download
