#pragma once
// One running desktop program per user: an exclusive, non-blocking flock on
// a lock file in the runtime folder, held until the process ends. The lock
// belongs to one open file description that is closed on exec, so programs
// the desktop starts (file dialogs, viewers) never keep it after it exits.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "platform/folders.hpp"

namespace platform::single_instance {

inline constexpr std::string_view kLockFileName = "haldora.lock";

// $XDG_RUNTIME_DIR when it holds an absolute path, else `fallback_folder`;
// the lock file's name joined to it.
std::filesystem::path lock_path(const folders::EnvLookup& env, const std::filesystem::path& fallback_folder);

// Holds the lock while it lives. Move-only.
class InstanceLock {
 public:
  explicit InstanceLock(int fd) noexcept : fd_(fd) {}
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  int fd() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

struct LockFailure {
  // True when another process holds the lock; false when the file itself
  // could not be opened or locked (`error` says why).
  bool taken = false;
  std::error_code error;
};

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Tries the lock `attempts` times (at least once), sleeping `gap` between
// tries. The file is opened without following a symbolic link and without
// blocking on anything that is not a regular file, created owner-only.
std::expected<InstanceLock, LockFailure> acquire(const std::filesystem::path& file, int attempts,
                                                 std::chrono::milliseconds gap, const Sleeper& sleep);

// The real sleep.
void sleep_for(std::chrono::milliseconds duration);

}  // namespace platform::single_instance
