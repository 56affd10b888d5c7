#include "lte_check/logs.hpp"

#include <memory>
#include <string>

namespace haldora::lte_check {

namespace fs = std::filesystem;

FolderListing list_folder(const fs::path& folder) {
  auto it = std::make_shared<fs::directory_iterator>();
  std::error_code error;
  *it = fs::directory_iterator(folder, error);
  if (error) *it = fs::directory_iterator();
  auto started = std::make_shared<bool>(false);
  return [it, started]() -> ListingStep {
    if (*started && *it != fs::directory_iterator()) {
      std::error_code step;
      it->increment(step);
      // The iterator cannot go on past a failed step.
      if (step) *it = fs::directory_iterator();
    }
    *started = true;
    if (*it == fs::directory_iterator()) return std::nullopt;
    return (*it)->path();
  };
}

bool is_lte_log_name(std::string_view name) {
  return name.size() >= 10 && name.starts_with("lte_check_") && name.ends_with(".log");
}

std::optional<fs::path> next_lte_log(const FolderListing& listing) {
  while (ListingStep step = listing()) {
    if (!*step) continue;
    const fs::path& path = **step;
    if (is_lte_log_name(path.filename().native())) return path;
  }
  return std::nullopt;
}

}  // namespace haldora::lte_check
