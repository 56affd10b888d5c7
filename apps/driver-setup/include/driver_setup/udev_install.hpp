#pragma once
// Installing the loggers' udev rule: the rule file shipped beside the helper
// goes into the system's rules folder (written beside the target and renamed
// over it, mode 0644), then udev reads its rules again and replays the USB
// devices, so a plugged-in logger is opened by the user at once.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver_setup::udev {

inline constexpr std::string_view kRuleFile = "70-kolven-loggers.rules";
inline constexpr std::string_view kRulesFolder = "/etc/udev/rules.d";

// Runs a program by absolute path with an argument vector (never a shell)
// and gives its exit status; nothing when it could not be started.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual std::optional<int> run(const std::vector<std::string>& argv) = 0;
};

// The first of `candidates` that is an executable file.
std::optional<std::filesystem::path> find_program(const std::vector<std::filesystem::path>& candidates);
// Where Debian and its neighbours keep udevadm.
std::optional<std::filesystem::path> find_udevadm();

// Copies `own_folder`/kRuleFile into `rules_folder` and runs udevadm's
// reload and USB trigger; the error names the step that failed.
std::expected<void, std::string> install_rule(const std::filesystem::path& own_folder,
                                              const std::filesystem::path& rules_folder,
                                              const std::filesystem::path& udevadm, CommandRunner& runner);

// The runner of the real helper: fork and exec, then wait.
class SystemRunner final : public CommandRunner {
 public:
  std::optional<int> run(const std::vector<std::string>& argv) override;
};

}  // namespace driver_setup::udev
