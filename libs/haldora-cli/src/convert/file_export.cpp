// The per-file export and the temporary files behind every console output.
// An output appears under its own name only when it is complete: data goes
// into a temporary file in the output's folder, created exclusively and
// owner-only, written through the descriptor that created it (never opened
// again by name), and moved over the output at the end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "haldora_cli/convert.hpp"
#include "haldora_cli/text.hpp"
#include "fenwyr_files/data/writers.hpp"
#include "fenwyr_files/jtd_convert.hpp"
#include "matlab/lib.hpp"
#include "zvd/export_driver.hpp"
#include "zvd/xml.hpp"

namespace haldora_cli::convert {
namespace {

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::string quoted_path(const std::filesystem::path& p) {
  std::string s;
  s.reserve(p.native().size() + 2);
  s.push_back('"');
  s.append(p.native());
  s.push_back('"');
  return s;
}

std::filesystem::path folder_of(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string cannot_write(const std::filesystem::path& output, std::string_view why) {
  return "Cannot write " + output.string() + ": " + std::string(why);
}

bool cancelled(const ConsoleSettings& settings) {
  return settings.settings.cancel && settings.settings.cancel->is_set();
}

using TempFailure = platform::temp_file::CreateFailure;

// The system's error text (or "too many temporary files exist"), " at path "
// and the path in double quotes.
std::string temp_failure_text(const TempFailure& f) {
  const std::string why = f.error == 0 ? "too many temporary files exist" : errno_text(f.error);
  return why + " at path " + quoted_path(f.at);
}

// The same failure told about the output the user asked for: the temporary
// file is ours and means nothing to the reader.
std::string output_failure_text(const std::filesystem::path& output, const TempFailure& f) {
  const auto folder = folder_of(output);
  std::string why;
  std::error_code ec;
  if (f.error == ENOENT && !std::filesystem::exists(folder, ec)) {
    why = "the folder " + folder.string() + " does not exist";
  } else if (f.error == 0) {
    why = "too many temporary files exist in " + folder.string();
  } else {
    why = errno_text(f.error);
  }
  return cannot_write(output, why);
}

std::expected<TempPath, TempFailure> create_temp(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view suffix) {
  auto made = platform::temp_file::TempFile::create_new(folder, prefix, suffix, kTempNameAttempts);
  if (!made) return std::unexpected(std::move(made.error()));
  return TempPath(std::move(*made));
}

}  // namespace

// ---------------------------------------------------------------------------
// TempPath

std::expected<void, std::string> TempPath::write_all(std::span<const std::uint8_t> bytes) {
  const auto* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> TempPath::persist(const std::filesystem::path& target) {
  if (fd() < 0) return std::unexpected(errno_text(EBADF));
  if (::fsync(fd()) != 0) return std::unexpected(errno_text(errno));
  // Created owner-only so that nobody reads a half-written (perhaps
  // decrypted) file; the finished output gets the usual permissions, and
  // the name must still lead to the file this process wrote.
  if (auto e = file_.rename_to(target, true); e) {
    if (e.value() == ESTALE && file_.kept()) {
      return std::unexpected("the temporary file " + quoted_path(path()) + " was replaced while it was written");
    }
    return std::unexpected(e.message());
  }
  return {};
}

std::expected<TempPath, std::string> create_temp_file(const std::filesystem::path& folder,
                                                      std::string_view prefix,
                                                      std::string_view suffix) {
  auto made = create_temp(folder, prefix, suffix);
  if (!made) return std::unexpected(temp_failure_text(made.error()));
  return std::move(*made);
}

std::expected<std::filesystem::path, std::string> create_temp_folder(const std::filesystem::path& parent,
                                                                     std::string_view prefix) {
  auto made = platform::temp_file::create_folder(parent, prefix, kTempNameAttempts);
  if (!made) return std::unexpected(temp_failure_text(made.error()));
  return std::move(*made);
}

std::expected<TempPath, std::string> export_temp_path(const std::filesystem::path& output,
                                                      std::string_view lower_extension) {
  std::string suffix(".");
  suffix.append(lower_extension);
  auto made = create_temp(folder_of(output), ".haldora-export-", suffix);
  if (!made) return std::unexpected(output_failure_text(output, made.error()));
  return std::move(*made);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes) {
  auto temp = create_temp(folder_of(target), ".tmp", "");
  if (!temp) return std::unexpected(output_failure_text(target, temp.error()));
  if (auto w = temp->write_all(bytes); !w) return std::unexpected(cannot_write(target, w.error()));
  if (auto p = temp->persist(target); !p) return std::unexpected(cannot_write(target, p.error()));
  return {};
}

std::expected<bool, std::string> parse_fill_rule(std::string_view option_text, std::string_view word) {
  const auto w = text::to_lower(word);
  if (w == "duplicate") return true;
  if (w == "nothing") return false;
  return std::unexpected(std::string(option_text) + ": \"" + std::string(word) +
                         "\" must be nothing or duplicate");
}

// ---------------------------------------------------------------------------
// Same-file check

namespace {

std::vector<std::filesystem::path> components(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> out;
  bool first = true;
  for (const auto& c : p) {
    if (c == "." && !first) continue;
    first = false;
    out.push_back(c);
  }
  return out;
}

std::optional<std::filesystem::path> canonical_of(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

}  // namespace

bool same_file(const std::filesystem::path& input, const std::filesystem::path& output) {
  if (components(input) == components(output)) return true;
  std::error_code ec;
  (void)std::filesystem::status(output, ec);
  if (ec) return false;  // the output does not exist yet
  return canonical_of(input) == canonical_of(output);
}

// ---------------------------------------------------------------------------
// Export backend

namespace {
ExportBackend& backend_slot() {
  static ExportBackend backend = default_export_backend();
  return backend;
}
}  // namespace

ExportBackend default_export_backend() {
  ExportBackend b;
  b.export_log = [](const ZvdReader& log, const ConsoleSettings& settings, int fd,
                    std::string_view extension,
                    std::string_view csv_layout) -> std::expected<ReadStats, ExportFailure> {
    // The console owns the temporary file; the driver writes into it.
    auto stats = zvd::export_::export_log_into(
        log, settings.settings, extension, csv_layout,
        [fd]() -> std::expected<std::unique_ptr<fenwyr_files::export_::OutputFile>,
                                zvd::export_::WriteError> {
          return zvd::export_::fd_output_file(fd);
        },
        {});
    if (!stats) return std::unexpected(ExportFailure(stats.error().text(), stats.error().is_internal()));
    return *stats;
  };
  b.convert_jtd = [](const std::filesystem::path& input, const std::filesystem::path& output,
                     const ConsoleSettings& settings,
                     std::string_view csv_format) -> std::expected<void, std::string> {
    fenwyr_files::jtd_convert::JtdOutputOptions options;
    // The MAT writer sits above the converters, so it is handed in here.
    options.mat = [](fenwyr_files::data::ChannelStore& store, fenwyr_files::export_::CancellableWriter& out)
        -> std::expected<void, zvd::zvd::ZvdExportError> {
      auto w = matlab::lib::write_mat(out, store, matlab::lib::header_text(), {},
                                      matlab::lib::CancelCheck::None);
      if (!w) return std::unexpected(zvd::zvd::ZvdExportError::write_failed(w.error()));
      return {};
    };
    return fenwyr_files::jtd_convert::convert_jtd(input, output, settings.settings, csv_format, options);
  };
  return b;
}

void install_export_backend(ExportBackend backend) { backend_slot() = std::move(backend); }
void reset_export_backend() { backend_slot() = default_export_backend(); }
const ExportBackend& export_backend() { return backend_slot(); }

bool is_data_format(std::string_view e) {
  return e == "mf4" || e == "asc" || e == "trc" || e == "cst" || e == "blf" || e == "csv" ||
         e == "parquet" || e == "mat" || e == "zvd";
}

std::string export_unavailable_text(std::string_view lower_extension) {
  return "This build of haldora-cli cannot write logs as ." + std::string(lower_extension) +
         " files yet; only configuration XML (.xml) can be written from a log.";
}

// ---------------------------------------------------------------------------
// The per-file export

std::string unknown_start_warning(const ZvdReader& log) {
  std::string when;
  fenwyr_files::data::writers::append_ymd_hms_fraction(when, log.start_time, ' ', 0);
  return "Warning: the start time of " + (log.name.empty() ? std::string("the log") : log.name) +
         " is unknown (its name holds no date and time as YYYYMMDD_HHMMSS); its times count from " + when +
         ", the time of conversion";
}

void mark_configuration_damage(const ZvdReader& log, FileOutcome& outcome) {
  for (const auto& block : log.damaged_blocks) {
    if (!outcome.warning.empty()) outcome.warning += '\n';
    outcome.warning += zvd::reader::damaged_block_warning(block);
  }
  // The output stays: it holds every frame that could be read. But a
  // conversion that lost frames to a damaged configuration is no success.
  if (auto lost = zvd::reader::lost_frames_text(log, outcome.stats); !lost.empty()) {
    outcome.ok = false;
    outcome.text = std::move(lost);
  }
}

FileOutcome export_zvd_file(const ZvdReader& log, const std::optional<std::filesystem::path>& input,
                            const std::filesystem::path& output, const ConsoleSettings& settings,
                            std::string_view csv_format, const ConfigXsd* schema) {
  if (cancelled(settings)) return FileOutcome::failure(std::string(fenwyr_files::export_::kExportCancelled));
  if (input && same_file(*input, output)) return FileOutcome::failure(std::string(kOutputIsInput));

  std::string ext;
  if (auto e = text::extension_of(output); e && text::is_valid_utf8(*e)) ext = text::to_lower(*e);

  if (ext == "xml") {
    if (schema == nullptr) return FileOutcome::failure("ZovConfig.xsd is needed for XML output");
    const std::string xml = zvd::xml::write_config_xml(log.config, *schema);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
    if (auto w = write_file_atomically(output, bytes); !w) return FileOutcome::failure(w.error());
    return FileOutcome::success();
  }

  // Formats no writer knows fail the same way with or without the writers.
  if (!is_data_format(ext)) return FileOutcome::failure("unsupported output format " + ext);
  const auto& backend = export_backend();
  if (!backend.export_log) return FileOutcome::failure(export_unavailable_text(ext));

  auto temp = export_temp_path(output, ext);
  if (!temp) return FileOutcome::failure(temp.error());
  auto stats = backend.export_log(log, settings, temp->fd(), ext, csv_format);
  // The temporary file goes with `temp`.
  if (!stats) {
    return stats.error().internal ? FileOutcome::internal_failure(stats.error().text)
                                  : FileOutcome::failure(stats.error().text);
  }
  // A signal that came after the last write still cancels: the output
  // appears only for a conversion that was not asked to stop.
  if (cancelled(settings)) return FileOutcome::failure(std::string(fenwyr_files::export_::kExportCancelled));
  if (auto moved = temp->persist(output); !moved) return FileOutcome::failure(cannot_write(output, moved.error()));
  FileOutcome done = FileOutcome::success(*stats);
  // A ZVD copy keeps the log as it is; every other output writes times.
  if (!log.start_time_from_name && ext != "zvd") done.warning = unknown_start_warning(log);
  if (ext != "zvd") mark_configuration_damage(log, done);
  return done;
}

}  // namespace haldora_cli::convert
