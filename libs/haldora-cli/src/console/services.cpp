#include <system_error>

#include "fenwyr_core/common.hpp"
#include "haldora_cli/console.hpp"

namespace haldora_cli::console {

std::optional<std::filesystem::path> SystemConsoleServices::program_folder() const {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::vector<std::filesystem::path> settings_candidates_in(const std::filesystem::path& program_data,
                                                          const std::filesystem::path& local) {
  const std::string maker(fenwyr_core::common::kMakerFolder);
  return {program_data / maker / "Settings" / "Haldora.xml", local / maker / "Haldora" / "Haldora.xml"};
}

std::vector<std::filesystem::path> SystemConsoleServices::settings_file_candidates() const {
  const auto folders = fenwyr_core::common::app_folders("Haldora");
  return settings_candidates_in(folders.program_data, folders.local);
}

}  // namespace haldora_cli::console
