/*
 * Chooses the folder for temporary files from the environment. named_temp_folder only picks a
 * path, while temp_folder also checks that it is a usable directory; the overloads without
 * arguments read the process's own variables.
 */
#include "platform/temp_folder.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace platform::folders {

namespace {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::filesystem::path named_temp_folder(const EnvLookup& env) {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    // An empty value counts as unset, so TMPDIR="" with TMP=/var/tmp gives /var/tmp.
    if (auto value = env(name); value && !value->empty()) return *value;
  }
  return "/tmp";
}

std::filesystem::path named_temp_folder() { return named_temp_folder(process_env); }

std::expected<std::filesystem::path, std::string> temp_folder(const EnvLookup& env) {
  const std::filesystem::path folder = named_temp_folder(env);
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  // A path that exists but is, say, a regular file gives not_a_directory. A bad setting is
  // reported and not replaced by /tmp.
  if (!error && !std::filesystem::is_directory(status)) {
    error = std::make_error_code(std::filesystem::exists(status) ? std::errc::not_a_directory
                                                                 : std::errc::no_such_file_or_directory);
  }
  if (error) return std::unexpected("The temporary folder " + folder.string() + " can't be used: " + error.message());
  return folder;
}

std::expected<std::filesystem::path, std::string> temp_folder() { return temp_folder(process_env); }

}  // namespace platform::folders
