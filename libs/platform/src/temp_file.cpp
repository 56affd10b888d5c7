/*
 * Creates uniquely named temporary files and folders and moves finished files to their final name.
 * Names are drawn at random and creation itself tells whether one is taken, so there is no gap
 * between checking and creating. A TempFile owns both a descriptor and a name: unless kept_ is
 * set, dropping it deletes the file. rename_to ends that ownership on success, and on most
 * failures leaves the file to be deleted with its holder.
 */
#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <random>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/creation_mask.hpp"

namespace platform::temp_file {

namespace {

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

}  // namespace

std::string random_name_part() {
  // 62 does not divide 256: bytes from 248 up are drawn again so every
  // character is equally likely.
  std::string out;
  while (out.size() < 6) {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
      const auto n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
      if (n < 0 && errno == EINTR) continue;
      // A failure after some bytes arrived still uses those; the fallback below runs only when
      // there are none.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) {
      // No system random source: the library's; the exclusive create keeps
      // a guessed name harmless anyway.
      std::random_device rd;
      for (auto& b : bytes) b = static_cast<unsigned char>(rd());
      got = bytes.size();
    }
    for (std::size_t i = 0; i < got && out.size() < 6; ++i) {
      // 247 % 62 is 61, the last index, while 248 to 255 would fall on 0 to 7 again and favour
      // those eight characters.
      if (bytes[i] < 248) out.push_back(kNameAlphabet[bytes[i] % kNameAlphabet.size()]);
    }
  }
  return out;
}

namespace {

// Draws names until `make` (0 or an errno) succeeds or fails other than
// with EEXIST.
template <class Make>
std::expected<std::filesystem::path, CreateFailure> create_unique(const std::filesystem::path& folder,
                                                                  std::string_view prefix, std::string_view suffix,
                                                                  std::size_t attempts, Make make) {
  for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
    std::string name(prefix);
    name += random_name_part();
    name += suffix;
    auto path = folder.empty() ? std::filesystem::path(name) : folder / name;
    const int e = make(path);
    if (e == 0) return path;
    if (e != EEXIST) return std::unexpected(CreateFailure{e, std::move(path)});
  }
  // Error 0 marks that the attempts ran out, as opposed to a real errno; zero attempts end here as
  // well.
  return std::unexpected(CreateFailure{0, folder});
}

}  // namespace

std::expected<std::filesystem::path, CreateFailure> create_folder(const std::filesystem::path& parent,
                                                                  std::string_view prefix, std::size_t attempts) {
  return create_unique(parent, prefix, "", attempts,
                       [](const std::filesystem::path& p) { return ::mkdir(p.c_str(), 0700) == 0 ? 0 : errno; });
}

std::expected<TempFile, CreateFailure> TempFile::create_new(const std::filesystem::path& folder,
                                                            std::string_view prefix, std::string_view suffix,
                                                            std::size_t attempts) {
  int fd = -1;
  auto made = create_unique(folder, prefix, suffix, attempts, [&fd](const std::filesystem::path& p) {
    // O_EXCL makes an existing name, even a dangling symbolic link, fail with EEXIST, which leads
    // to a new draw. The descriptor leaves through the captured fd because create_unique returns
    // only the path.
    fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0 ? 0 : errno;
  });
  if (!made) return std::unexpected(std::move(made.error()));
  return TempFile(std::move(*made), fd);
}

std::expected<TempFile, std::string> TempFile::create(const std::filesystem::path& folder, std::string_view prefix,
                                                      std::string_view suffix) {
  auto made = create_new(folder, prefix, suffix);
  if (made) return std::move(*made);
  if (made.error().error == 0) return std::unexpected(std::string(kTooManyText));
  return std::unexpected(errno_code(made.error().error).message());
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), kept_(std::exchange(other.kept_, true)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed and, unless kept, deleted before the new one is taken
    // over.
    drop();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    kept_ = std::exchange(other.kept_, true);
  }
  return *this;
}

TempFile::~TempFile() { drop(); }

void TempFile::drop() {
  // Both steps reset their own state, so calling this again does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!kept_) {
    ::unlink(path_.c_str());  // a failure to delete is ignored
    kept_ = true;
  }
}

std::error_code TempFile::reopen() {
  if (kept_) return errno_code(EBADF);
  // Opens without O_CREAT, so a file that has vanished is an error and not silently replaced. The
  // old descriptor is closed only after this succeeds, so a failed open leaves the holder as it
  // was.
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno_code(errno);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  if (::fchmod(fd_, 0600) != 0) return errno_code(errno);
  return {};
}

std::error_code TempFile::rename_to(const std::filesystem::path& target, bool replace) {
  if (fd_ < 0) return errno_code(EBADF);
  // The name must still lead to the file this holder created.
  struct stat by_fd {};
  struct stat by_name {};
  // lstat looks at the name itself, so a symbolic link put in its place shows up as a different
  // inode instead of being followed.
  if (::fstat(fd_, &by_fd) != 0 || ::lstat(path_.c_str(), &by_name) != 0) return errno_code(errno);
  if (by_fd.st_dev != by_name.st_dev || by_fd.st_ino != by_name.st_ino) {
    kept_ = true;  // not ours any more: leave whatever is there alone
    return errno_code(ESTALE);
  }
  // The mode is widened from 0600 before the rename, so the target name never shows up with the
  // private mode.
  if (::fchmod(fd_, creation_mask::ordinary_file_mode()) != 0) return errno_code(errno);
  if (replace) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno_code(errno);
  } else if (auto e = rename_no_replace(path_, target); e) {
    return e;
  }
  // path_ no longer names our file after the move; without this, drop() would unlink whatever
  // later appears under that name.
  kept_ = true;
  ::close(std::exchange(fd_, -1));
  return {};
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int e = errno;
  // Only errors that can mean the flag is unsupported reach the fallback; others, such as EEXIST
  // for a taken target, go straight back.
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return errno_code(e);
  // A file system without the no-replace rename: a new hard link fails on
  // an existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return errno_code(errno);
  ::unlink(from.c_str());
  return {};
}

}  // namespace platform::temp_file
