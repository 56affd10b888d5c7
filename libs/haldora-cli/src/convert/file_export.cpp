// The per-file export and the temporary files behind every console output.
// An output appears under its own name only when it is complete: data goes
// into a temporary file in the output's folder, created owner-only (unnamed
// where the file system allows, else exclusively under a new name), written
// through the descriptor that created it (never opened again by name), and
// moved over the output at the end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "haldora_cli/convert.hpp"
#include "haldora_cli/interrupt.hpp"
#include "haldora_cli/text.hpp"
#include "fenwyr_files/data/writers.hpp"
#include "fenwyr_files/jtd_convert.hpp"
#include "matlab/lib.hpp"
#include "zvd/export.hpp"
#include "zvd/export_driver.hpp"
#include "platform/creation_mask.hpp"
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
  return "Cannot write " + text::path_text(output) + ": " + std::string(why);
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
    why = "the folder " + text::path_text(folder) + " does not exist";
  } else if (f.error == 0) {
    why = "too many temporary files exist in " + text::path_text(folder);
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

namespace {

// Gives the unnamed file `fd` the name `to`: through its /proc link (which
// needs no privilege), else by its descriptor.
int link_unnamed(int fd, const std::filesystem::path& to) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int e = errno;
  if (e == EEXIST) return e;
  if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return e;
}

}  // namespace

TempPath::TempPath(platform::temp_file::TempFile file) : file_(std::move(file)) {
  tracked_ = interrupt::track_temporary_file(file_->path());
}

std::expected<TempPath, int> TempPath::unnamed(const std::filesystem::path& folder, std::string_view prefix,
                                               std::string_view suffix) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno);
  // Linking needs the descriptor's /proc entry (or a privilege): without it
  // the file could never be given its name.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::access(proc.c_str(), F_OK) != 0) {
    ::close(fd);
    return std::unexpected(EOPNOTSUPP);
  }
  TempPath t;
  t.fd_ = fd;
  t.folder_ = folder;
  t.prefix_ = prefix;
  t.suffix_ = suffix;
  return t;
}

TempPath::TempPath(TempPath&& other) noexcept
    : file_(std::move(other.file_)),
      fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      prefix_(std::move(other.prefix_)),
      suffix_(std::move(other.suffix_)),
      tracked_(std::exchange(other.tracked_, -1)) {
  other.file_.reset();
}

TempPath& TempPath::operator=(TempPath&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    other.file_.reset();
    fd_ = std::exchange(other.fd_, -1);
    folder_ = std::move(other.folder_);
    prefix_ = std::move(other.prefix_);
    suffix_ = std::move(other.suffix_);
    tracked_ = std::exchange(other.tracked_, -1);
  }
  return *this;
}

TempPath::~TempPath() { release(); }

void TempPath::release() {
  // The file goes first, then the handler forgets it: a second signal in
  // between removes a name that is already gone, which is harmless.
  file_.reset();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  interrupt::forget_temporary_file(std::exchange(tracked_, -1));
}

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
  if (file_) {
    // Created owner-only so that nobody reads a half-written (perhaps
    // decrypted) file; the finished output gets the usual permissions, and
    // the name must still lead to the file this process wrote.
    if (auto e = file_->rename_to(target, true); e) {
      if (e.value() == ESTALE && file_->kept()) {
        return std::unexpected("the temporary file " + quoted_path(path()) + " was replaced while it was written");
      }
      return std::unexpected(e.message());
    }
    release();
    return {};
  }
  if (::fchmod(fd_, platform::creation_mask::ordinary_file_mode()) != 0) return std::unexpected(errno_text(errno));
  // A link cannot replace a file: the complete file gets a new name of its
  // own, known to the signal handler for the moment it exists, and that
  // name is moved over the target.
  for (std::size_t attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const auto name = folder_ / (prefix_ + platform::temp_file::random_name_part() + suffix_);
    const int e = link_unnamed(fd_, name);
    if (e == EEXIST) continue;
    if (e != 0) return std::unexpected(errno_text(e));
    const int slot = interrupt::track_temporary_file(name);
    const bool moved = ::rename(name.c_str(), target.c_str()) == 0;
    const int why = errno;
    if (!moved) ::unlink(name.c_str());
    interrupt::forget_temporary_file(slot);
    if (!moved) return std::unexpected(errno_text(why));
    release();
    return {};
  }
  return std::unexpected(std::string(platform::temp_file::kTooManyText));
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
                                                      std::string_view lower_extension, bool allow_unnamed) {
  std::string suffix(".");
  suffix.append(lower_extension);
  const auto folder = folder_of(output);
  if (allow_unnamed) {
    auto unnamed = TempPath::unnamed(folder, ".haldora-export-", suffix);
    if (unnamed) return std::move(*unnamed);
    // A file system without unnamed files gets the named one; any other
    // failure is the folder's and is told as such.
    const int e = unnamed.error();
    if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL && e != ENOSYS) {
      return std::unexpected(output_failure_text(output, TempFailure{e, folder}));
    }
  }
  auto made = create_temp(folder, ".haldora-export-", suffix);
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

LostRecords lost_records(const ZvdReader& log, const ReadStats& stats) {
  const std::uint64_t sectors =
      log.file_length > log.data_start ? (log.file_length - log.data_start) / zvd::reader::kSectorSize : 0;
  if (sectors > 0 && stats.empty + stats.skipped >= sectors) {
    return {LostRecords::Kind::Nothing, "None of the log's records could be converted: every data sector is damaged"};
  }
  if (log.config_length_wrong) {
    return {LostRecords::Kind::Some,
            "written with records possibly lost: the log's configuration length does not agree with its "
            "configuration blocks, so where its data sectors start is uncertain"};
  }
  if (stats.unlinked > 0) {
    return {LostRecords::Kind::Some, "written with " + std::to_string(stats.unlinked) +
                                         " record(s) lost: the configuration blocks they belong to are damaged "
                                         "or missing"};
  }
  return {};
}

LostRecords lost_in_output(const ZvdReader& log, const ReadStats& stats, std::string_view lower_extension,
                           const std::function<bool()>& stop) {
  auto lost = lost_records(log, stats);
  if (lost.kind != LostRecords::Kind::Some) return lost;
  const bool trace = lower_extension == "asc" || lower_extension == "trc" || lower_extension == "cst" ||
                     lower_extension == "blf";
  const auto which = trace ? zvd::export_::OutputRecords::BusFrames : zvd::export_::OutputRecords::Any;
  const auto any = zvd::export_::reads_any_record(log, which, stop);
  // A log that read once and fails now keeps what its export made of it.
  if (!any || *any || (stop && stop())) return lost;
  const std::string what = trace ? "bus frames" : "records";
  if (log.config_length_wrong) {
    return {LostRecords::Kind::Nothing,
            "None of the log's " + what + " could be converted: the log's configuration length does not agree "
            "with its configuration blocks, so where its data sectors start is uncertain"};
  }
  return {LostRecords::Kind::Nothing, "None of the log's " + what +
                                          " could be converted: the configuration blocks they belong to are "
                                          "damaged or missing"};
}

void mark_configuration_damage(const ZvdReader& log, FileOutcome& outcome, std::string_view lower_extension,
                               const std::function<bool()>& stop) {
  for (const auto& block : log.damaged_blocks) {
    if (!outcome.warning.empty()) outcome.warning += '\n';
    outcome.warning += zvd::reader::damaged_block_warning(block);
  }
  // The output holds every record that could be read; its status line says
  // what the rest cost.
  auto lost = lost_in_output(log, outcome.stats, lower_extension, stop);
  if (lost.kind == LostRecords::Kind::Some) {
    outcome.lost = true;
    outcome.text = std::move(lost.text);
  } else if (lost.kind == LostRecords::Kind::Nothing) {
    outcome.ok = false;
    outcome.text = std::move(lost.text);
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
    if (stats.error().internal) return FileOutcome::internal_failure(stats.error().text);
    // The system's word alone does not say which file it was about.
    if (stats.error().text == errno_text(ENOSPC)) return FileOutcome::failure(cannot_write(output, stats.error().text));
    return FileOutcome::failure(stats.error().text);
  }
  // A signal that came after the last write still cancels: the output
  // appears only for a conversion that was not asked to stop.
  if (cancelled(settings)) return FileOutcome::failure(std::string(fenwyr_files::export_::kExportCancelled));
  FileOutcome done = FileOutcome::success(*stats);
  // A ZVD copy keeps the log as it is; every other output writes times.
  if (!log.start_time_from_name && ext != "zvd") done.warning = unknown_start_warning(log);
  if (ext != "zvd") mark_configuration_damage(log, done, ext, [&settings] { return cancelled(settings); });
  if (cancelled(settings)) return FileOutcome::failure(std::string(fenwyr_files::export_::kExportCancelled));
  // An output that holds none of the log's records is no output: an
  // earlier file of that name is worth more and stays.
  if (!done.ok) return done;
  if (auto moved = temp->persist(output); !moved) return FileOutcome::failure(cannot_write(output, moved.error()));
  if (ext != "zvd" && log.file_length <= log.data_start && !done.lost) {
    if (!done.warning.empty()) done.warning += '\n';
    done.warning += "Warning: the log holds its configuration but no data: the output holds no records";
  }
  return done;
}

}  // namespace haldora_cli::convert
