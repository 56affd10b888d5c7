#include "driver_setup/udev_install.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/atomic_file.hpp"

extern char** environ;

namespace driver_setup::udev {

namespace fs = std::filesystem;

std::optional<fs::path> find_program(const std::vector<fs::path>& candidates) {
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_udevadm() {
  return find_program({"/usr/bin/udevadm", "/bin/udevadm", "/usr/sbin/udevadm", "/sbin/udevadm"});
}

namespace {

std::string describe(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& part : argv) {
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

std::expected<void, std::string> run_step(CommandRunner& runner, const std::vector<std::string>& argv) {
  const auto status = runner.run(argv);
  if (!status) return std::unexpected("Could not run " + describe(argv) + ".");
  if (*status != 0) return std::unexpected(describe(argv) + " failed (exit status " + std::to_string(*status) + ").");
  return {};
}

}  // namespace

std::expected<void, std::string> install_rule(const fs::path& own_folder, const fs::path& rules_folder,
                                              const fs::path& udevadm, CommandRunner& runner) {
  const fs::path source = own_folder / kRuleFile;
  std::ifstream in(source, std::ios::binary);
  if (!in) return std::unexpected("The rule file " + source.string() + " was not found.");
  const std::string rule((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("The rule file " + source.string() + " could not be read.");

  const fs::path target = rules_folder / kRuleFile;
  const auto failed_write = [&](const std::error_code& ec) {
    return std::unexpected("Could not write " + target.string() + ": " + ec.message() + ".");
  };
  auto file = platform::atomic_file::AtomicFile::create(target);
  if (!file) return failed_write(file.error());
  if (auto written = file->write(std::string_view(rule)); !written) return failed_write(written.error());
  if (auto committed = file->commit(); !committed) return failed_write(committed.error());
  // The rule must be readable by udev whatever the umask was.
  std::error_code ec;
  fs::permissions(target,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace, ec);
  if (ec) return failed_write(ec);

  if (auto reload = run_step(runner, {udevadm.string(), "control", "--reload"}); !reload) return reload;
  return run_step(runner, {udevadm.string(), "trigger", "--subsystem-match=usb"});
}

std::optional<int> SystemRunner::run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& part : argv) args.push_back(const_cast<char*>(part.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace driver_setup::udev
