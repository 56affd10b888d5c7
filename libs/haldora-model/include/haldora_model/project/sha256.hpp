#pragma once
// The one SHA-256 of the program: draft digests, S3 payload and request
// hashes, the "firmware.sha" file of a firmware publication.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace haldora_model::project {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of any byte sequence, empty included; it cannot fail.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
inline Sha256Digest sha256(std::string_view text) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace haldora_model::project
