#pragma once
// A stand-in for the system's key protection in tests of the credential
// store: it only flips bits, so what it protects is plainly not the key
// itself and reads back exactly.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "haldora_model/credential_store.hpp"

namespace haldora_test {

class XorProtector final : public haldora_model::credential_store::KeyProtector {
 public:
  std::expected<std::vector<std::uint8_t>, haldora_model::credential_store::IoError> protect(
      std::span<const std::uint8_t> bytes, std::string_view) const override {
    std::vector<std::uint8_t> out;
    for (auto b : bytes) out.push_back(static_cast<std::uint8_t>(b ^ 0x5A));
    return out;
  }
  std::expected<std::vector<std::uint8_t>, haldora_model::credential_store::IoError> unprotect(
      std::span<const std::uint8_t> bytes, std::string_view entropy) const override {
    return protect(bytes, entropy);
  }
};

}  // namespace haldora_test
