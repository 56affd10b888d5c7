/*
 * Saves a logger configuration as a time-stamped file and reports success only after reading it
 * back and finding the same bytes. The shorter overloads fill in the current time and the real
 * disk, and lead to the one that takes both as arguments. File access goes through the two
 * functions in BackupFiles, though the folder itself is always made on the real file system.
 */
#include "device/backup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <system_error>

#include "fenwyr_core/unicode.hpp"
#include "platform/atomic_file.hpp"
#include "sd/view.hpp"

namespace haldora::device {

namespace {

std::string time_text(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
  // A time before the epoch gives a negative remainder, and adding 1000 brings it back into 0 to
  // 999: -1 becomes 999, while 7 stays 7 and is padded to "007".
  return fmt::format("{}_{:03}", std::string_view(buffer, n), (millis + 1000) % 1000);
}

}  // namespace

BackupFiles disk_files() {
  return {[](const std::filesystem::path& path, std::span<const std::byte> data) {
            // A configuration can hold the logger's network passwords and
            // keys: readable by its owner alone.
            return platform::atomic_file::write_file(path, data, platform::atomic_file::FileMode::OwnerOnly);
          },
          [](const std::filesystem::path& path) { return platform::atomic_file::read_file(path); }};
}

std::expected<std::filesystem::path, std::string> save_config_backup(std::string_view folder, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes,
                                                                     std::chrono::system_clock::time_point now) {
  return save_config_backup(folder, name, bytes, now, disk_files());
}

std::expected<std::filesystem::path, std::string> save_config_backup(std::string_view folder, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes,
                                                                     std::chrono::system_clock::time_point now,
                                                                     const BackupFiles& files) {
  // An empty configuration is refused before the disk is touched, so no folder or file is left
  // behind for it.
  if (bytes.empty()) return std::unexpected(std::string("the logger returned an empty configuration"));
  const std::filesystem::path dir{std::string(folder)};
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!error && !std::filesystem::is_directory(dir, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  // The folder too is its owner's alone.
  if (!error) std::filesystem::permissions(dir, std::filesystem::perms::owner_all, error);
  // One check serves the three folder steps above, since each runs only while `error` is still
  // clear and the first failure is the one reported.
  if (error) return std::unexpected(fmt::format("{}: {}", folder, error.message()));

  // The name is trimmed and cleaned before it becomes part of a path. The milliseconds keep two
  // backups of one logger within the same second apart.
  const std::string file_name =
      fmt::format("{}_{}.zvc", sd::clean_name_part(fenwyr_core::unicode::trim(name)), time_text(now));
  const std::filesystem::path path = dir / file_name;
  const std::span<const std::byte> data = std::as_bytes(bytes);
  if (auto written = files.write(path, data); !written)
    return std::unexpected(fmt::format("{}: {}", path.string(), written.error().message()));

  // The sizes are compared before memcmp, which would otherwise read past the end of a shorter
  // file. On a mismatch the file stays on disk and the error names its path.
  auto back = files.read(path);
  if (!back || back->size() != bytes.size() || std::memcmp(back->data(), bytes.data(), bytes.size()) != 0)
    return std::unexpected(fmt::format("{} could not be verified", path.string()));
  return path;
}

std::expected<std::filesystem::path, std::string> save_config_backup(std::string_view folder, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes) {
  return save_config_backup(folder, name, bytes, std::chrono::system_clock::now());
}

}  // namespace haldora::device
