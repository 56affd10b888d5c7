/*
 * Fills a buffer from the kernel's random source, or reports why it couldn't.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace platform::random {

std::expected<void, std::string> fill_os_random(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // getrandom may deliver fewer bytes than asked for, so each round requests only the rest.
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("getrandom: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace platform::random
