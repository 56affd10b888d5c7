#include "device/lte_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "device/save_file.hpp"

namespace haldora::device {

namespace {

namespace lte = kolven_link::lte;

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

class Source {
 public:
  // Opened for reading, never through a link.
  static std::expected<Source, std::string> open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_text(errno));
    Source source(fd);
    // A pipe put in the log's place would never end the copy.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    return source;
  }
  Source(Source&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Source(const Source&) = delete;
  ~Source() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Up to `max` bytes; 0 at the end. Interrupted reads are repeated.
  std::expected<std::size_t, std::string> read(std::uint8_t* into, std::size_t max) {
    for (;;) {
      const ssize_t n = ::read(fd_, into, max);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(os_text(errno));
    }
  }

 private:
  explicit Source(int fd) : fd_(fd) {}
  int fd_ = -1;
};

constexpr std::size_t kCopyBlock = 8192;

std::optional<std::string> copy_spool(const LteLogSnapshot::Spool& spool, const SaveWriter& write) {
  if (spool.written > 0) {
    auto source = Source::open(spool.path);
    if (!source) return source.error();
    std::uint8_t buffer[kCopyBlock];
    std::uint64_t left = spool.written;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBlock));
      auto got = source->read(buffer, want);
      if (!got) return got.error();
      if (*got == 0) return std::string(kSpoolIncompleteText);
      if (auto failed = write(std::span<const std::uint8_t>(buffer, *got))) return failed;
      left -= *got;
    }
  }
  if (!spool.pending.empty())
    return write(std::span(reinterpret_cast<const std::uint8_t*>(spool.pending.data()), spool.pending.size()));
  return std::nullopt;
}

std::optional<std::string> copy_whole(const std::filesystem::path& path, const SaveWriter& write) {
  auto source = Source::open(path);
  if (!source) return source.error();
  std::uint8_t buffer[kCopyBlock];
  for (;;) {
    auto got = source->read(buffer, kCopyBlock);
    if (!got) return got.error();
    if (*got == 0) return std::nullopt;
    if (auto failed = write(std::span<const std::uint8_t>(buffer, *got))) return failed;
  }
}

// The destination and the spool are one file.
bool same_file(const std::filesystem::path& destination, const std::filesystem::path& spool) {
  std::error_code e1, e2;
  const auto a = std::filesystem::canonical(destination, e1);
  const auto b = std::filesystem::canonical(spool, e2);
  // A destination that does not exist yet cannot be the spool.
  if (e1 || e2) return false;
  return a == b;
}

SaveLogOutcome failed(const std::filesystem::path& destination, std::string_view text) {
  return {SaveLogOutcome::Failed{fmt::format("{}: {}", path_text(destination), text)}};
}

SaveLogOutcome save(const std::filesystem::path& destination, const SaveFill& fill) {
  auto saved = save_through_temp(destination, fill);
  if (!saved) return failed(destination, saved.error());
  return {SaveLogOutcome::Saved{}};
}

}  // namespace

LteLogSnapshot lte_log_snapshot(const lte::LteMonitor& monitor) {
  if (auto handle = monitor.spool_handle()) {
    return {LteLogSnapshot::Spool{handle, handle->path, monitor.spool_bytes_written().value_or(0), {}}};
  }
  LteLogSnapshot::Lines lines;
  lines.lines.assign(monitor.entries().begin(), monitor.entries().end());
  lines.dropped = monitor.dropped();
  lines.write_error = monitor.spool_error();
  return {std::move(lines)};
}

std::string lte_lines_text(const LteLogSnapshot::Lines& lines) {
  std::string out;
  if (lines.write_error)
    out += fmt::format("(the log file could not be written ({}); these are the lines kept in memory)\r\n",
                       *lines.write_error);
  if (lines.dropped > 0)
    out += fmt::format("(the oldest {} lines were dropped; the log keeps the last {})\r\n", lines.dropped,
                       lte::kLteMaxLines);
  for (const auto& line : lines.lines) {
    if (line.source == lte::LteSource::Kolven) out += "\r\n";
    out += lte::format_log_line(line);
    out += "\r\n";
  }
  return out;
}

}  // namespace haldora::device

namespace haldora::device::jobs {

void export_lte_log_job(file_picker::JobArgs<ExportLteLogInputs, LteLogSaveMessage> args) {
  auto chosen = file_picker::save_file(std::move(args.inputs.dialog));
  if (args.busy) args.busy->release();
  SaveLogOutcome outcome{SaveLogOutcome::Cancelled{}};
  if (chosen) {
    const std::filesystem::path destination = *chosen;
    const LteLogSnapshot& snapshot = args.inputs.snapshot;
    if (const auto* spool = std::get_if<LteLogSnapshot::Spool>(&snapshot.form)) {
      if (same_file(destination, spool->path)) {
        outcome = failed(destination, kSpoolDestinationText);
      } else {
        outcome = save(destination, [&](const SaveWriter& write) { return copy_spool(*spool, write); });
      }
    } else {
      const std::string text = lte_lines_text(std::get<LteLogSnapshot::Lines>(snapshot.form));
      outcome = save(destination, [&](const SaveWriter& write) {
        return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      });
    }
  }
  args.ticket.release();
  (void)args.sender.send(LteLogSaveMessage{std::move(args.inputs.title), std::move(outcome)});
}

void recover_lte_log_job(file_picker::JobArgs<RecoverLteLogInputs, LteLogSaveMessage> args) {
  struct stat st {};
  // Only a regular file is copied: a folder, a link or a pipe is no log.
  const bool present = ::lstat(args.inputs.previous.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  SaveLogOutcome outcome{SaveLogOutcome::SourceMissing{}};
  if (!present) {
    if (args.busy) args.busy->release();
  } else {
    auto chosen = file_picker::save_file(std::move(args.inputs.dialog));
    if (args.busy) args.busy->release();
    if (!chosen) {
      outcome = {SaveLogOutcome::Cancelled{}};
    } else {
      const std::filesystem::path& previous = args.inputs.previous;
      outcome = save(*chosen, [&](const SaveWriter& write) { return copy_whole(previous, write); });
    }
  }
  args.ticket.release();
  (void)args.sender.send(LteLogSaveMessage{std::move(args.inputs.title), std::move(outcome)});
}

}  // namespace haldora::device::jobs
