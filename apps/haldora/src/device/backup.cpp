#include "device/backup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "sd/view.hpp"

namespace haldora::device {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The character starting at `at` and its length; a broken sequence counts
// as one byte that is not white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  char32_t c = length == 1 ? b : (b & (0xFF >> (length + 1)));
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

std::string time_text(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
  return fmt::format("{}_{:03}", std::string_view(buffer, n), (millis + 1000) % 1000);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, n] = decode_at(text, begin);
    if (!is_white_space(c)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto [c, n] = decode_at(text, start);
    if (start + n != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

BackupFiles disk_files() {
  return {[](const std::filesystem::path& path, std::span<const std::byte> data) {
            return platform::atomic_file::write_file(path, data);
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
  if (bytes.empty()) return std::unexpected(std::string("the logger returned an empty configuration"));
  const std::filesystem::path dir{std::string(folder)};
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!error && !std::filesystem::is_directory(dir, error) && !error)
    error = std::make_error_code(std::errc::not_a_directory);
  if (error) return std::unexpected(fmt::format("{}: {}", folder, error.message()));

  const std::string file_name =
      fmt::format("{}_{}.zvc", sd::clean_name_part(trim_white_space(name)), time_text(now));
  const std::filesystem::path path = dir / file_name;
  const std::span<const std::byte> data = std::as_bytes(bytes);
  if (auto written = files.write(path, data); !written)
    return std::unexpected(fmt::format("{}: {}", path.string(), written.error().message()));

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
