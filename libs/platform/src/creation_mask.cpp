#include "platform/creation_mask.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

namespace platform::creation_mask {
namespace {

// The mask as the process status gives it, an octal number after "Umask:".
std::optional<mode_t> from_status() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The line stands near the top; the first few KiB always hold it.
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view text(buffer.data(), got);
  constexpr std::string_view kKey = "\nUmask:";
  const std::size_t at = text.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + kKey.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  mode_t mask = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '7' && digits < 4; ++i, ++digits)
    mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(text[i] - '0'));
  if (digits == 0 || (i < text.size() && text[i] != '\n')) return std::nullopt;
  return mask;
}

// Taken while the program is loaded, before main and so before any thread
// of the program runs: the one time setting the mask to read it is safe.
mode_t mask_at_start() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
const mode_t kMaskAtStart = mask_at_start();

}  // namespace

mode_t current() { return from_status().value_or(kMaskAtStart); }

mode_t ordinary_file_mode() { return 0666 & ~current(); }

}  // namespace platform::creation_mask
