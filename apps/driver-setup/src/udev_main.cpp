// driver-setup-udev: run by driver-setup through pkexec, as root. Installs
// only the rule file of its own folder; it takes no arguments, so nothing
// the calling user passes can name another file.

#include <cstdio>
#include <filesystem>

#include "driver_setup/udev_install.hpp"

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    std::fprintf(stderr, "driver-setup-udev takes no arguments.\n");
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "driver-setup-udev cannot find its own folder: %s\n", ec.message().c_str());
    return 1;
  }
  const auto udevadm = driver_setup::udev::find_udevadm();
  if (!udevadm) {
    std::fprintf(stderr, "udevadm was not found.\n");
    return 1;
  }
  driver_setup::udev::SystemRunner runner;
  const auto installed =
      driver_setup::udev::install_rule(self.parent_path(), driver_setup::udev::kRulesFolder, *udevadm, runner);
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 1;
  }
  return 0;
}
