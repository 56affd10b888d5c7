/*
 * Finds the LTE check's log files and prepares the folder they live in. list_folder yields a step
 * function that reads one entry per call, next_lte_log pulls from it until a name fits, and
 * list_check_files repeats that to the end and sorts. A folder that cannot be opened gives an
 * empty list, while make_check_folder reports its errors.
 */
#include "lte_check/logs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

namespace haldora::lte_check {

namespace fs = std::filesystem;

// The iterator and the flag are held by shared pointers, so copies of the returned function
// advance one common listing.
FolderListing list_folder(const fs::path& folder) {
  auto it = std::make_shared<fs::directory_iterator>();
  std::error_code error;
  *it = fs::directory_iterator(folder, error);
  if (error) *it = fs::directory_iterator();
  auto started = std::make_shared<bool>(false);
  return [it, started]() -> ListingStep {
    // The first call must return the entry the iterator already stands on, so it moves on only
    // from the second call.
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

fs::path check_folder(const platform::folders::XdgFolders& folders) {
  fs::path base = folders.runtime();
  if (base.empty()) base = folders.cache();
  // Without a home folder the relative name keeps the files beside the program's
  // working folder rather than in a shared one.
  return base / "Haldora" / "LTE Check";
}

fs::path check_folder() { return check_folder(platform::folders::XdgFolders()); }

// Creates each missing level with mode 0700 and accepts existing ones.
std::error_code make_check_folder(const fs::path& folder) {
  std::error_code error;
  fs::path made;
  for (const fs::path& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return std::error_code(errno, std::generic_category());
  }
  struct stat info {};
  // lstat does not follow links, so a link in the folder's place is refused as not a directory.
  if (::lstat(folder.c_str(), &info) != 0) return std::error_code(errno, std::generic_category());
  if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  // An own folder with mode 0755 has 055 left under the mask 077 and is set to 0700.
  if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return std::error_code(errno, std::generic_category());
  return error;
}

std::vector<fs::path> list_check_files(const fs::path& folder) {
  std::vector<fs::path> paths;
  const FolderListing listing = list_folder(folder);
  while (std::optional<fs::path> log = next_lte_log(listing)) paths.push_back(std::move(*log));
  // Directory order is unspecified; sorting makes the result repeatable.
  std::stable_sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace haldora::lte_check
