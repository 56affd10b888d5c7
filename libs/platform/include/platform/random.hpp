#pragma once
// Bytes from the operating system's random source (getrandom), for
// identities and nonces. Nothing here is seeded or cached.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace platform::random {

// Fills every byte, or gives the system's error text ("getrandom: ...").
std::expected<void, std::string> fill_os_random(std::span<std::uint8_t> out);

}  // namespace platform::random
