#pragma once
// Every file the system writes goes through here: the bytes land in a
// temporary file beside the target, are flushed, and only then renamed over
// it, so a crash or a cancelled export never leaves a half-written file under
// the real name.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::atomic_file {

enum class FileMode {
  Normal,     // 0666 less the umask
  OwnerOnly,  // 0600: files that hold keys or credentials
};

// Errors of our own; the rest are the system's errno values.
enum class AtomicFileErrc {
  ShortWrite = 1,  // the system accepted no byte of a write
  NotRegular,      // a read asked for a regular file and met something else
  TooLarge,        // a read met a file longer than its limit
};
const std::error_category& atomic_file_category() noexcept;
std::error_code make_error_code(AtomicFileErrc e) noexcept;

// Temporary names chosen by the caller: `next_name(attempt)` gives a file
// name (no folder) for attempt 0, 1, 2 ...; a name that exists already is
// skipped, and after `max_attempts` taken names creation fails with
// std::errc::file_exists.
struct TempNaming {
  std::function<std::string(std::size_t attempt)> next_name;
  std::size_t max_attempts = 1;
};

// A file being written. Data goes to a temporary ".haldora-" file in the
// target's folder; commit() flushes it to disk and renames it over the target.
// Destroying an uncommitted AtomicFile removes the temporary file.
class AtomicFile {
 public:
  static std::expected<AtomicFile, std::error_code> create(const std::filesystem::path& target,
                                                           FileMode mode = FileMode::Normal);
  // The same with caller-chosen temporary names, created new-only.
  static std::expected<AtomicFile, std::error_code> create(const std::filesystem::path& target,
                                                           FileMode mode, const TempNaming& naming);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  std::expected<void, std::error_code> write(std::span<const std::byte> data);
  std::expected<void, std::error_code> write(std::string_view text);
  // Bytes written so far.
  std::uint64_t size() const { return size_; }

  std::expected<void, std::error_code> commit();
  // Removes the temporary file; the target is left as it was.
  void discard();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  AtomicFile(std::filesystem::path target, std::filesystem::path temp, int fd);
  std::expected<void, std::error_code> flush_buffer();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string buffer_;
};

// Writes a whole file at once through an AtomicFile.
std::expected<void, std::error_code> write_file(const std::filesystem::path& target,
                                                std::span<const std::byte> data,
                                                FileMode mode = FileMode::Normal);
std::expected<void, std::error_code> write_file(const std::filesystem::path& target,
                                                std::string_view text,
                                                FileMode mode = FileMode::Normal);

// Reads a whole file; the error code of the failing call otherwise.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Reads a whole regular file of at most `limit` bytes: NotRegular for
// anything else (a FIFO or a device is refused without waiting for it),
// TooLarge past the limit. The checks and the read use one descriptor, so
// the file read is the file checked.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::uintmax_t limit = UINTMAX_MAX);

}  // namespace platform::atomic_file

template <>
struct std::is_error_code_enum<platform::atomic_file::AtomicFileErrc> : std::true_type {};
