#include "pro_health/host_key.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <span>

#include "fenwyr_core/base64.hpp"

namespace haldora::pro_health {

namespace {

bool is_certificate(ssh_key key) {
  switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_DSS_CERT01:
    case SSH_KEYTYPE_RSA_CERT01:
    case SSH_KEYTYPE_ECDSA_P256_CERT01:
    case SSH_KEYTYPE_ECDSA_P384_CERT01:
    case SSH_KEYTYPE_ECDSA_P521_CERT01:
    case SSH_KEYTYPE_ED25519_CERT01:
    case SSH_KEYTYPE_SK_ECDSA_CERT01:
    case SSH_KEYTYPE_SK_ED25519_CERT01:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> key_fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (key == nullptr || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) {
    return std::nullopt;
  }
  std::string encoded = fenwyr_core::base64::encode(std::span<const std::uint8_t>(hash, length));
  ssh_clean_pubkey_hash(&hash);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return "SHA256:" + encoded;
}

std::string key_changed_text(std::string_view now, std::string_view before) {
  return fmt::format(
      "The Zoz's SSH key has changed (now {}, before {}). Not connecting: if the Zoz was reflashed or replaced, "
      "forget its key and connect again.",
      now, before);
}

namespace session {

bool check_host_key(ProHostKeyCheck& check, ssh_key key) {
  if (key == nullptr || is_certificate(key)) return false;
  auto fingerprint = key_fingerprint(key);
  if (!fingerprint) return false;
  {
    std::lock_guard lock(check.seen->mutex);
    check.seen->value = *fingerprint;
  }
  return check.expected.has_value() && *check.expected == *fingerprint;
}

std::variant<FirstContact, ConnectFailed> classify_connect_failure(const ProHostKeyCheck& check,
                                                                   std::string_view address,
                                                                   std::string_view error_text) {
  const auto seen = check.seen->get();
  if (seen && !check.expected) return FirstContact{*seen};
  if (seen && *check.expected != *seen) return ConnectFailed{key_changed_text(*seen, *check.expected)};
  return ConnectFailed{fmt::format("Cannot connect to {}: {}", address, error_text)};
}

}  // namespace session

}  // namespace haldora::pro_health
