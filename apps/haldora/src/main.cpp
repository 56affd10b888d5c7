// haldora: with arguments the console commands, exactly as haldora-cli runs
// them, and no window; without, the desktop program, one per user.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.hpp"
#include "app/message_box.hpp"
#include "app/settings.hpp"
#include "haldora_cli/program.hpp"
#include "haldora/gui/window.hpp"
#include "platform/process_environment.hpp"
#include "platform/single_instance.hpp"

namespace {

namespace si = platform::single_instance;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Takes the one-instance lock; false when another HALDORA holds it. A
// restarted program waits up to five seconds for the one that started it.
bool take_instance_lock(std::optional<si::InstanceLock>& held) {
  const auto config = haldora::app::config_dir(platform::folders::system_folders());
  const std::filesystem::path path = si::lock_path(&env, config.value_or(std::filesystem::path()));
  if (path.parent_path().empty()) {
    std::fprintf(stderr, "haldora: no folder for the instance lock; starting without it\n");
    return true;
  }
  std::error_code ignored;
  if (std::filesystem::create_directories(path.parent_path(), ignored)) {
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
  }
  const int attempts = std::getenv("HALDORA_GRAPHICS_RETRY") != nullptr ? 50 : 1;
  auto lock = si::acquire(path, attempts, std::chrono::milliseconds(100), &si::sleep_for);
  if (lock) {
    held.emplace(std::move(*lock));
    return true;
  }
  if (lock.error().taken) return false;
  std::fprintf(stderr, "haldora: the instance lock %s cannot be used (%s); starting without it\n", path.c_str(),
               lock.error().error.message().c_str());
  return true;
}

// The window could not be opened: once, the program starts itself again
// asking for software drawing. The lock is closed on exec, so the new image
// takes it again.
int restart_with_software_drawing(char** argv, const std::string& failure) {
  std::fprintf(stderr, "haldora: %s; trying again with software drawing\n", failure.c_str());
  // The new image gets its own environment: the jobs' threads still read
  // this one.
  namespace pe = platform::process_environment;
  const pe::Setting settings[] = {{"HALDORA_GRAPHICS_RETRY", "1"}, {"HALDORA_SOFTWARE_GPU", "1"}};
  std::vector<std::string> entries = pe::environment_with(environ, settings);
  const std::vector<char*> environment = pe::entry_pointers(entries);
  ::execve("/proc/self/exe", argv, environment.data());
  std::perror("haldora: restart");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return haldora_cli::console::program_main(argc, argv);
  // The environment is set while this is the only thread.
  haldora::gui::prepare_graphics_environment();

  std::optional<si::InstanceLock> lock;
  if (!take_instance_lock(lock)) {
    haldora::app::show_already_running();
    return 1;
  }
  haldora::app::App app = haldora::app::create_app();
  std::string failure;
  if (auto code = haldora::app::run(app, failure)) return *code;
  if (std::getenv("HALDORA_GRAPHICS_RETRY") == nullptr) return restart_with_software_drawing(argv, failure);
  std::fprintf(stderr, "haldora: %s\n", failure.c_str());
  return 1;
}
