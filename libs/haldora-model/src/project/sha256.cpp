#include "haldora_model/project/sha256.hpp"

#include <openssl/sha.h>

namespace haldora_model::project {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  // SHA256() only fails for a null output buffer, which it never gets here.
  static constexpr std::uint8_t kNothing = 0;
  ::SHA256(bytes.empty() ? &kNothing : bytes.data(), bytes.size(), digest.data());
  return digest;
}

}  // namespace haldora_model::project
