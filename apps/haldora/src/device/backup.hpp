#pragma once
// The backup file of a logger's active configuration, kept before an
// operation that could lose it: named after the logger and the time, written,
// then read back and compared.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>
#include <span>
#include <string>
#include <string_view>

namespace haldora::device {

// The path written, or the reason it could not be kept. A file that was
// written but does not read back equal stays where it is.
std::expected<std::filesystem::path, std::string> save_config_backup(std::string_view folder, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes);
// The same at a given moment (the local time of `now` names the file).
std::expected<std::filesystem::path, std::string> save_config_backup(std::string_view folder, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes,
                                                                     std::chrono::system_clock::time_point now);

// The names the SD card view and the IMU mapping know it by: the one save
// into the configuration vault.
inline std::expected<std::filesystem::path, std::string> save_config_to_vault(std::string_view folder,
                                                                             std::string_view name,
                                                                             std::span<const std::uint8_t> bytes) {
  return save_config_backup(folder, name, bytes);
}
inline std::expected<std::filesystem::path, std::string> keep_configuration_file(std::string_view folder,
                                                                                std::string_view name,
                                                                                std::span<const std::uint8_t> bytes) {
  return save_config_backup(folder, name, bytes);
}

// How the backup reaches the disk; the default writes through a temporary
// file in the same folder and reads the whole file back.
struct BackupFiles {
  std::function<std::expected<void, std::error_code>(const std::filesystem::path&, std::span<const std::byte>)> write;
  std::function<std::expected<std::string, std::error_code>(const std::filesystem::path&)> read;
};
BackupFiles disk_files();
std::expected<std::filesystem::path, std::string> save_config_backup(std::string_view folder, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes,
                                                                     std::chrono::system_clock::time_point now,
                                                                     const BackupFiles& files);

}  // namespace haldora::device
