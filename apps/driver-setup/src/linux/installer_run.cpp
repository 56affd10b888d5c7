#include "linux/installer_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "driver_setup/udev_install.hpp"

extern char** environ;

namespace driver_setup::linux_shell {

namespace fs = std::filesystem;

launcher::Detection detect(const std::optional<fs::path>& pkexec, const std::optional<fs::path>& udevadm) {
  launcher::Detection detection;
  if (!pkexec) {
    detection.error = "pkexec (polkit) was not found: the administrator's permission to install the udev rule "
                      "cannot be asked for.";
  } else if (!udevadm) {
    detection.error = "udevadm was not found: the USB access rule cannot be applied on this system.";
  } else {
    detection.done = true;
  }
  return detection;
}

std::optional<fs::path> find_pkexec() { return udev::find_program({"/usr/bin/pkexec", "/bin/pkexec"}); }

std::string end_text(int exit_code, std::string_view errors) {
  if (exit_code == 0) return {};
  // pkexec's own statuses: the user dismissed or was refused the
  // authentication, or no authentication agent could ask.
  if (exit_code == 126) return "The administrator's permission was not given: the udev rule was not installed.";
  if (exit_code == 127) return "pkexec could not ask for the administrator's permission: the udev rule was not installed.";
  // The helper's last line names the failing step.
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.remove_suffix(1);
  const auto cut = errors.find_last_of('\n');
  const std::string_view last = cut == std::string_view::npos ? errors : errors.substr(cut + 1);
  if (!last.empty()) return std::string(last);
  return std::string(kHelper) + " failed (exit status " + std::to_string(exit_code) + ").";
}

std::expected<InstallerRun, std::string> InstallerRun::start(const fs::path& pkexec, const fs::path& helper) {
  std::error_code ec;
  if (!fs::is_regular_file(helper, ec) || ::access(helper.c_str(), X_OK) != 0)
    return std::unexpected("The driver installer " + helper.string() + " was not found.");
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return std::unexpected(std::string("The driver installer could not be started: ") + std::strerror(errno) + ".");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<std::string> argv{pkexec.string(), helper.string()};
  std::vector<char*> args{argv[0].data(), argv[1].data(), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (failed != 0) {
    ::close(pipe_fds[0]);
    return std::unexpected("Could not start " + pkexec.string() + ": " + std::strerror(failed) + ".");
  }
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  InstallerRun run;
  run.pid_ = pid;
  run.errors_fd_ = pipe_fds[0];
  return run;
}

InstallerRun::InstallerRun(InstallerRun&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      errors_fd_(std::exchange(other.errors_fd_, -1)),
      errors_(std::move(other.errors_)) {}

InstallerRun& InstallerRun::operator=(InstallerRun&& other) noexcept {
  if (this != &other) {
    this->~InstallerRun();
    pid_ = std::exchange(other.pid_, -1);
    errors_fd_ = std::exchange(other.errors_fd_, -1);
    errors_ = std::move(other.errors_);
  }
  return *this;
}

InstallerRun::~InstallerRun() {
  if (errors_fd_ >= 0) ::close(errors_fd_);
  // A launcher closed while the helper still runs leaves it to finish; its
  // status is collected so no zombie stays behind.
  if (pid_ > 0) ::waitpid(pid_, nullptr, WNOHANG);
}

void InstallerRun::drain() {
  if (errors_fd_ < 0) return;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(errors_fd_, buffer, sizeof buffer);
    if (n > 0) {
      // Only the tail matters: the last line names the failing step.
      errors_.append(buffer, static_cast<std::size_t>(n));
      if (errors_.size() > 8192) errors_.erase(0, errors_.size() - 4096);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      ::close(errors_fd_);
      errors_fd_ = -1;
    }
    return;
  }
}

std::optional<Ended> InstallerRun::poll() {
  if (pid_ <= 0) return std::nullopt;
  drain();
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == 0) return std::nullopt;
  pid_ = -1;
  if (done < 0) return Ended{-1, std::move(errors_)};
  drain();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return Ended{code, std::move(errors_)};
}

}  // namespace driver_setup::linux_shell
