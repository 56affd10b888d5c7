#include "haldora/common/shell.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <variant>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "haldora/common/help_files.hpp"
#include "haldora/i18n.hpp"
#include "platform/worker.hpp"

extern char** environ;

namespace haldora::common {
namespace {

std::filesystem::path running_program() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program;
}

void show_error(std::optional<PendingMessage>& pending, std::string message) {
  pending = PendingMessage{i18n::tr("Error"), std::move(message), 3};
}

}  // namespace

float toolbar_button_width(std::string_view caption) {
  static constexpr std::pair<std::string_view, float> kWidths[] = {
      {"Save", 59.0f},          {"Run", 60.0f},           {"Live", 60.0f},
      {"TCP/IP", 71.0f},        {"Save As", 75.0f},       {"Triggers", 77.0f},
      {"Set Time", 81.0f},      {"New Project", 99.0f},   {"Open Project", 104.0f},
      {"Run on Cloud", 104.0f}, {"Configuration", 109.0f}, {"Export Settings", 113.0f},
      {"Internal Storage", 118.0f}, {"Project Databases", 125.0f},
  };
  for (const auto& [text, width] : kWidths)
    if (text == caption) return width;
  return 60.0f;
}

void open_help_file(std::optional<PendingMessage>& pending, std::string_view name) {
  open_help_file(pending, running_program(), name);
}

std::variant<std::filesystem::path, std::string> find_help_file(const std::filesystem::path& program,
                                                                std::string_view name) {
  const std::string program_name = program.filename().string();
  const std::filesystem::path folder = program.parent_path();
  std::error_code error;
  const std::filesystem::path document = folder / "Help" / std::filesystem::path(std::string(name));
  if (program.empty() || folder.empty() || !std::filesystem::exists(document, error) ||
      std::filesystem::is_directory(document, error)) {
    return "Help/" + std::string(name) + " was not found next to " +
           (program_name.empty() ? std::string("haldora") : program_name) + ".";
  }
  return document;
}

std::variant<std::filesystem::path, std::string> find_help_file(std::string_view name) {
  return find_help_file(running_program(), name);
}

void open_help_file(std::optional<PendingMessage>& pending, const std::filesystem::path& program, std::string_view name) {
  auto found = find_help_file(program, name);
  if (auto* missing = std::get_if<std::string>(&found)) {
    show_error(pending, std::move(*missing));
    return;
  }
  if (auto failed = open_with_desktop(std::get<std::filesystem::path>(found).string())) show_error(pending, *failed);
}

namespace {

// xdg-open with the target as its one argument: no shell ever reads it.
// The child's id, or the system's reason when it could not start.
std::variant<pid_t, std::string> start_desktop(const std::string& target) {
  std::string viewer = "xdg-open";
  std::string argument = target;
  std::array<char*, 3> argv{viewer.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, viewer.c_str(), nullptr, nullptr, argv.data(), environ);
  if (failed != 0) return std::error_code(failed, std::system_category()).message();
  return child;
}

int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

std::optional<std::string> open_with_desktop(const std::string& target) {
  auto started = start_desktop(target);
  if (auto* reason = std::get_if<std::string>(&started)) return target + ": " + *reason;
  // Reaped in the background so that the viewer never waits as a zombie.
  // A reaper that cannot start leaves a zombie until the program ends.
  platform::worker::start_worker(
      "Reaping the desktop's opener", [child = std::get<pid_t>(started)] { (void)wait_for(child); }, nullptr);
  return std::nullopt;
}

std::variant<DesktopChild, std::string> start_with_desktop(const std::string& target) {
  auto started = start_desktop(target);
  if (auto* reason = std::get_if<std::string>(&started)) return target + ": " + *reason;
  return DesktopChild{std::get<pid_t>(started), target};
}

std::optional<std::string> poll_desktop(const DesktopChild& child) {
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = waitpid(child.pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return std::nullopt;
  if (reaped < 0) return child.target + ": xdg-open could not be waited for";
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::string();
    return child.target + ": xdg-open ended with exit code " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return child.target + ": xdg-open was ended by signal " + std::to_string(WTERMSIG(status));
  return child.target + ": xdg-open ended abnormally";
}

std::optional<std::string> run_with_desktop(const std::string& target) {
  auto started = start_desktop(target);
  if (auto* reason = std::get_if<std::string>(&started)) return *reason;
  const int status = wait_for(std::get<pid_t>(started));
  if (status < 0) return "xdg-open could not be waited for";
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return "xdg-open ended with exit code " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return "xdg-open was ended by signal " + std::to_string(WTERMSIG(status));
  return "xdg-open ended abnormally";
}

}  // namespace haldora::common
