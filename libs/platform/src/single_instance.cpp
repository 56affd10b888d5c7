/*
 * Lets one process at a time hold an exclusive flock on a lock file. lock_path chooses where the
 * file lives, acquire opens it and tries for the lock, and the returned InstanceLock holds it
 * through its open descriptor. Closing that descriptor releases the lock; the file itself stays,
 * so its mere existence means nothing.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace platform::single_instance {

std::filesystem::path lock_path(const folders::EnvLookup& env, const std::filesystem::path& fallback_folder) {
  // A relative value is passed over, since it would lead to a different file for each working
  // directory.
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && (*runtime)[0] == '/') {
    return std::filesystem::path(*runtime) / kLockFileName;
  }
  return fallback_folder / kLockFileName;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<InstanceLock, LockFailure> acquire(const std::filesystem::path& file, int attempts,
                                                 std::chrono::milliseconds gap, const Sleeper& sleep) {
  // O_NONBLOCK keeps a FIFO planted under the lock's name from stalling the
  // start; such a file is refused below.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(LockFailure{false, {errno, std::generic_category()}});
  // From here on the lock object owns fd, so each error return below closes it.
  InstanceLock lock(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(LockFailure{false, {errno, std::generic_category()}});
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(LockFailure{false, std::make_error_code(std::errc::invalid_argument)});
  }
  if (attempts < 1) attempts = 1;
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return std::unexpected(LockFailure{false, {error, std::generic_category()}});
    // The flag is true only here, where another holder kept the lock through the last try. With
    // attempts = 3 there are three tries and two pauses, none after the last.
    if (attempt + 1 >= attempts) return std::unexpected(LockFailure{true, {error, std::generic_category()}});
    if (sleep) sleep(gap);
  }
}

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace platform::single_instance
