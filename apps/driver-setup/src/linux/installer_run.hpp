#pragma once
// The Linux side of starting the installer: what is looked at before it
// (pkexec to ask for the administrator, udevadm to apply the rule), the
// helper run through pkexec by absolute path, and the sentence for how it
// ended.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "driver_setup/launcher.hpp"

namespace driver_setup::linux_shell {

inline constexpr std::string_view kDetecting = "Detecting udev and polkit";
inline constexpr std::string_view kHelper = "driver-setup-udev";

// pkexec and udevadm in the system's folders; a missing one stops the
// detection with a sentence naming it.
launcher::Detection detect(const std::optional<std::filesystem::path>& pkexec,
                           const std::optional<std::filesystem::path>& udevadm);
std::optional<std::filesystem::path> find_pkexec();

// The sentence for a helper that ended with `exit_code` (128 + n for signal
// n), `errors` being what it wrote to its error output; empty for success.
std::string end_text(int exit_code, std::string_view errors);

struct Ended {
  int exit_code = 0;
  std::string errors;
};

// The helper running under pkexec, its error output collected.
class InstallerRun {
 public:
  // Starts `pkexec helper`; the error says why it could not start (the
  // helper missing among them).
  static std::expected<InstallerRun, std::string> start(const std::filesystem::path& pkexec,
                                                        const std::filesystem::path& helper);
  InstallerRun(InstallerRun&& other) noexcept;
  InstallerRun& operator=(InstallerRun&& other) noexcept;
  InstallerRun(const InstallerRun&) = delete;
  InstallerRun& operator=(const InstallerRun&) = delete;
  ~InstallerRun();

  // Without waiting: how it ended, once it has.
  std::optional<Ended> poll();

 private:
  InstallerRun() = default;
  void drain();
  pid_t pid_ = -1;
  int errors_fd_ = -1;
  std::string errors_;
};

}  // namespace driver_setup::linux_shell
