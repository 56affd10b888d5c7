#pragma once
// Hidden work files beside a destination: created new-only with a unique
// name (prefix, six random letters or digits, suffix) and owner-only
// permissions, removed when their holder lets go unless they were renamed
// into place. Also the rename that never replaces an existing file.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::temp_file {

// The 62 letters and digits the random part is drawn from.
inline constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names tried before giving up with kTooManyText.
inline constexpr std::size_t kNameAttempts = 100;
inline constexpr std::string_view kTooManyText = "too many temporary files exist";

// Six characters of kNameAlphabet from the system's random source.
std::string random_name_part();

// Why no new name could be made: the system's error (errno) for the path
// tried, or 0 when every name tried was taken (then `at` is the folder).
struct CreateFailure {
  int error = 0;
  std::filesystem::path at;
};

// A new owner-only folder prefix + random_name_part() in `parent` (the
// current folder when empty); the caller removes it.
std::expected<std::filesystem::path, CreateFailure> create_folder(const std::filesystem::path& parent,
                                                                  std::string_view prefix,
                                                                  std::size_t attempts = kNameAttempts);

class TempFile {
 public:
  // In `folder` (the current folder when empty). Fails with the system's
  // error text, or kTooManyText when every name tried was taken.
  static std::expected<TempFile, std::string> create(const std::filesystem::path& folder, std::string_view prefix,
                                                     std::string_view suffix);
  // The same, telling the system's error and the path it concerns, and
  // trying `attempts` names.
  static std::expected<TempFile, CreateFailure> create_new(const std::filesystem::path& folder,
                                                           std::string_view prefix, std::string_view suffix,
                                                           std::size_t attempts = kNameAttempts);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  // Open for reading and writing while the file is held.
  int fd() const { return fd_; }
  // Renamed into place, or found replaced by another file: no longer
  // removed when dropped.
  bool kept() const { return kept_; }

  // Opens the file under its name again (never through a symbolic link),
  // for when a writer replaced it by a new file of the same name; it is made
  // owner-only again.
  std::error_code reopen();

  // Gives the file the permissions of an ordinary output (0666 less the
  // umask) and renames it to `target`. Without `replace` an existing target
  // is never replaced: the error is then std::errc::file_exists. When the
  // name no longer leads to this file the error is ESTALE
  // and kept() turns true.
  std::error_code rename_to(const std::filesystem::path& target, bool replace);

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void drop();

  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Renames `from` to `to` unless `to` exists (std::errc::file_exists then).
// Where the file system cannot rename that way, a hard link and an unlink
// do the same.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform::temp_file
