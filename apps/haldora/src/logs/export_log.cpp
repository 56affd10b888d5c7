#include "logs/export_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "haldora/logs/export_formats.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "platform/temp_file.hpp"

namespace haldora::logs {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSameFile = "Choose an export destination different from the original log";
constexpr std::string_view kUnsupported = "Choose a supported export format";

// The components that name a file: "." and the empty ones that repeated or
// trailing separators leave are dropped; the rest compare exactly (file
// names differ by letter case here).
std::vector<fs::path> name_components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const fs::path& c : p) {
    if (c.empty() || c == ".") continue;
    out.push_back(c);
  }
  return out;
}

// The output's extension as the caller spelled it, when it has one.
std::optional<std::string> spelled_extension(const fs::path& output) {
  if (!zvd::export_::output_extension(output)) return std::nullopt;  // none, "..", not UTF-8
  const std::string name = output.filename().string();
  return name.substr(name.rfind('.') + 1);
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

}  // namespace

bool same_log_file(const fs::path& input, const fs::path& output) {
  if (name_components(input) == name_components(output)) return true;
  std::error_code ec;
  if (!fs::exists(output, ec) || ec) return false;
  const fs::path a = fs::canonical(input, ec);
  if (ec) return false;
  const fs::path b = fs::canonical(output, ec);
  if (ec) return false;
  return a == b;
}

bool supported_export_extension(std::string_view lower_extension) {
  // The program's one table of formats; ZVD files come from merging, never
  // from a conversion.
  if (lower_extension == "zvd") return false;
  return std::ranges::any_of(kExportFormats,
                             [&](const ExportFormat& format) { return format.extension == lower_extension; });
}

std::expected<zvd::reader::ReadStats, std::string> export_log(const fs::path& input, const fs::path& output,
                                                              const ConversionOptions& options,
                                                              const std::optional<zvd::reader::LocalDateTime>& start_time,
                                                              bool full_date_time,
                                                              const zvd::export_::ExportProgress& progress) {
  return export_log(input, output, options, start_time, full_date_time, progress,
                    haldora_services::rsa_keys::user_key_store());
}

std::expected<zvd::reader::ReadStats, std::string> export_log(const fs::path& input, const fs::path& output,
                                                              const ConversionOptions& options,
                                                              const std::optional<zvd::reader::LocalDateTime>& start_time,
                                                              bool full_date_time,
                                                              const zvd::export_::ExportProgress& progress,
                                                              const platform::key_store::KeyStore& keys) {
  if (same_log_file(input, output)) return std::unexpected(std::string(kSameFile));
  const std::optional<std::string> extension = spelled_extension(output);
  if (!extension || !supported_export_extension(lower(*extension))) {
    return std::unexpected(std::string(kUnsupported));
  }

  auto log = haldora_services::log_files::open_check(input, keys);
  if (!log) return std::unexpected(std::move(log.error()));
  if (start_time) log->start_time = *start_time;

  // Created new under a drawn name and written through this descriptor
  // only, never reopened by name: a file or link that appears under the
  // name in a shared folder cannot redirect the output.
  auto temp = platform::temp_file::TempFile::create_new(output.parent_path(), ".haldora-export-", "." + *extension);
  if (!temp) {
    if (temp.error().error == 0) {
      return std::unexpected("Cannot export to " + output.string() + ": " +
                             std::string(platform::temp_file::kTooManyText));
    }
    return std::unexpected(check_destination_folder(output, std::error_code(temp.error().error, std::generic_category())));
  }

  const int fd = temp->fd();
  const zvd::export_::OutputOpener open =
      [fd]() -> std::expected<std::unique_ptr<fenwyr_files::export_::OutputFile>, zvd::export_::WriteError> {
    return zvd::export_::fd_output_file(fd);
  };
  auto stats = zvd::export_::export_log_into(*log, options, lower(*extension), full_date_time ? "_FullDateTime" : "",
                                             open, progress);
  if (!stats) return std::unexpected(stats.error().text());

  // A cancel pressed during the last write still leaves the destination as
  // it was.
  if (options.cancel && options.cancel->is_set()) {
    return std::unexpected(std::string(fenwyr_files::export_::kExportCancelled));
  }
  // On the disk before its name replaces the destination.
  if (::fsync(fd) != 0) return std::unexpected(errno_text(errno));
  if (auto e = temp->rename_to(output, true); e) {
    if (e.value() == ESTALE) {
      return std::unexpected("the temporary file " + temp->path().string() + " was replaced while it was written");
    }
    return std::unexpected(e.message());
  }
  return std::move(*stats);
}

}  // namespace haldora::logs
