/*
 * Makes or checks the private log folder and returns its path, or the reason it cannot be used.
 */
#include "sd/datalog.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace haldora::sd {

std::expected<std::filesystem::path, std::string> prepare_datalog_folder(const std::filesystem::path& cache) {
  if (cache.empty()) return std::unexpected(std::string("there is no cache folder"));
  std::error_code error;
  std::filesystem::create_directories(cache, error);
  if (error) return std::unexpected(error.message());
  const std::filesystem::path folder = cache / "Haldora";
  // EEXIST is no error here: the checks below decide whether what is already there will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(std::generic_category().message(errno));
  struct stat seen {};
  // lstat looks at a link itself, where stat would report the folder it points to.
  if (::lstat(folder.c_str(), &seen) != 0) return std::unexpected(std::generic_category().message(errno));
  if (S_ISLNK(seen.st_mode) || !S_ISDIR(seen.st_mode)) return std::unexpected(std::string("not a folder"));
  if (seen.st_uid != ::geteuid()) return std::unexpected(std::string("the folder belongs to another user"));
  // The mask takes in the setuid, setgid and sticky bits too.
  if ((seen.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected(std::generic_category().message(errno));
  return folder;
}

}  // namespace haldora::sd
