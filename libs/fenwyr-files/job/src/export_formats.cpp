/*
 * Clamps a stored format index to the table and words the failure to create an output for the
 * user.
 */
#include "haldora/logs/export_formats.hpp"

#include <algorithm>

namespace haldora::logs {

const ExportFormat& export_format(std::size_t index) {
  return kExportFormats[std::min(index, kExportFormats.size() - 1)];
}

std::string check_destination_folder(const std::filesystem::path& output, std::error_code error) {
  std::string reason;
  // Comparing with std::errc matches portable conditions, which the errno values file_export wraps
  // in the generic category satisfy.
  if (error == std::errc::no_such_file_or_directory) {
    reason = "The destination folder does not exist.";
  } else if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    reason = "Access to the destination folder was denied.";
  } else {
    reason = error.message();
  }
  return "Cannot export to " + output.string() + ": " + reason;
}

}  // namespace haldora::logs
