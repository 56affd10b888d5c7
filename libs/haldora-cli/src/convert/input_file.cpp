// Every file the console reads besides the logs themselves (bus databases,
// key files, the settings file, the schema, configuration XML) is read
// through one descriptor that is checked first: a pipe would block the
// program until a writer came, a device such as /dev/zero would be read
// until memory ran out.

#include <sys/stat.h>

#include "haldora_cli/convert.hpp"
#include "platform/atomic_file.hpp"

namespace haldora_cli::convert {

std::string not_a_file_text(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "it is not a regular file";
  if (S_ISFIFO(st.st_mode)) return "it is a pipe (FIFO), not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  return "it is not a regular file";
}

std::expected<std::string, InputFileFailure> read_input_file(const std::filesystem::path& path,
                                                             std::uintmax_t limit) {
  auto bytes = platform::atomic_file::read_regular_file(path, limit);
  if (bytes) return std::move(*bytes);
  const auto& ec = bytes.error();
  if (ec == platform::atomic_file::AtomicFileErrc::NotRegular) {
    return std::unexpected(InputFileFailure{InputFileFailure::Kind::NotAFile, not_a_file_text(path), ec});
  }
  if (ec == platform::atomic_file::AtomicFileErrc::TooLarge) {
    return std::unexpected(InputFileFailure{InputFileFailure::Kind::TooLarge,
                                            "it is larger than " + std::to_string(limit / (1024 * 1024)) +
                                                " MiB, more than such a file can be",
                                            ec});
  }
  if (ec == std::errc::is_a_directory) {
    return std::unexpected(InputFileFailure{InputFileFailure::Kind::NotAFile, "it is a folder, not a file", ec});
  }
  // Some kinds of file cannot even be opened (a socket gives "No such
  // device or address"): they are named for what they are, as the others.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return std::unexpected(InputFileFailure{InputFileFailure::Kind::NotAFile, not_a_file_text(path), ec});
  }
  return std::unexpected(InputFileFailure{InputFileFailure::Kind::System, ec.message(), ec});
}

}  // namespace haldora_cli::convert
