#include "device/save_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/temp_file.hpp"

namespace haldora::device {

namespace {

std::mutex hook_lock;
std::function<int(SaveStep)>& hook() {
  static std::function<int(SaveStep)> fn;
  return fn;
}

int injected(SaveStep step) {
  std::function<int(SaveStep)> fn;
  {
    std::lock_guard lock(hook_lock);
    fn = hook();
  }
  return fn ? fn(step) : 0;
}

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

void set_save_step_hook(std::function<int(SaveStep)> fn) {
  std::lock_guard lock(hook_lock);
  hook() = std::move(fn);
}

std::string path_text(const std::filesystem::path& path) { return path.string(); }

std::expected<void, std::string> save_through_temp(const std::filesystem::path& destination, const SaveFill& fill) {
  if (const int error = injected(SaveStep::Create)) return std::unexpected(system_text(error));
  auto made = platform::temp_file::TempFile::create_new(destination.parent_path(), kSaveTempPrefix, "");
  if (!made) {
    if (made.error().error == 0) return std::unexpected(std::string(platform::temp_file::kTooManyText));
    return std::unexpected(system_text(made.error().error));
  }
  platform::temp_file::TempFile temp = std::move(*made);
  const SaveWriter writer = [&](std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
    if (const int error = injected(SaveStep::Write)) return system_text(error);
    while (!bytes.empty()) {
      const ssize_t n = ::write(temp.fd(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_text(errno);
      }
      if (n == 0) return system_text(EIO);
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return std::nullopt;
  };
  if (auto failed = fill(writer)) return std::unexpected(std::move(*failed));
  // The destination is replaced only by bytes that are on the disk.
  if (const int error = injected(SaveStep::Flush)) return std::unexpected(system_text(error));
  if (::fsync(temp.fd()) != 0) return std::unexpected(system_text(errno));
  if (const int error = injected(SaveStep::Move)) return std::unexpected(system_text(error));
  if (const std::error_code moved = temp.rename_to(destination, true)) return std::unexpected(moved.message());
  return {};
}

}  // namespace haldora::device
