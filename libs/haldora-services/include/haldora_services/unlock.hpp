#pragma once
// Unlocking a logger its owner has locked.
//
// The logger hands out a 128-byte challenge: a PKCS#1 v1.5 encryption of a
// short secret under the owner's 1024-bit public key. The holder of the
// private key decrypts it and sends the secret back (10 bytes). The link does
// the commands; this module does the answering and the reading of the key.
//
// Only a 10-byte secret is ever given back: a challenge whose payload has
// another length (a log's session key, say) is not an unlock challenge, and
// decrypting it for whoever asked would hand them the secret. Every refusal
// is the same empty answer, so an asker learns nothing about why.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "haldora_services/rsa_keys.hpp"
#include "kolven_link/link.hpp"

namespace haldora_services::unlock {

using rsa_keys::KeySourceError;
using rsa_keys::OwnerKey;
using rsa_keys::SecretBytes;

// The length of the secret a logger's unlock challenge carries.
inline constexpr std::size_t kUnlockSecretSize = kolven_link::kUnlockResponseSize;

// The decrypted secret of a challenge; nothing for every kind of refusal.
std::optional<SecretBytes> answer_challenge(const OwnerKey& key, std::span<const std::uint8_t, 128> challenge);

// Where run_unlock takes its key from.
struct KeyFile {
  std::filesystem::path path;
};
struct KeyContainer {
  std::string name;
};
using KeySource = std::variant<KeyFile, KeyContainer>;

// A key file (a PRIVATEKEYBLOB, or PEM "RSA PRIVATE KEY") or a container of
// the user's store (of `store`).
std::expected<OwnerKey, KeySourceError> read_unlock_key(const KeySource& source);
std::expected<OwnerKey, KeySourceError> read_unlock_key(const KeySource& source,
                                                        const platform::key_store::KeyStore& store);

// A signer that answers with this key. The user chose it, so it may answer
// a networked logger too.
kolven_link::UnlockSigner chosen_key_signer(std::shared_ptr<const OwnerKey> key);

// The body of the unlock job: the logger's identity once unlocked, or the
// message the job ends with.
std::expected<kolven_link::LoggerIdentity, std::string> run_unlock(std::shared_ptr<kolven_link::LoggerLink> link,
                                                                   const KeySource& source);
std::expected<kolven_link::LoggerIdentity, std::string> run_unlock(std::shared_ptr<kolven_link::LoggerLink> link,
                                                                   const KeySource& source,
                                                                   const platform::key_store::KeyStore& store);

// Answers with the active stored key (container "Kolven"), read at every
// call. Its signer carries no explicit key choice, so the link asks it only
// for loggers on USB: a networked logger gets an answer only from run_unlock.
class ActiveKeyUnlocker {
 public:
  ActiveKeyUnlocker();
  explicit ActiveKeyUnlocker(rsa_keys::KeyPlace place);

  std::optional<SecretBytes> answer(std::span<const std::uint8_t, 128> challenge) const;
  std::optional<std::string> label() const;
  kolven_link::UnlockSigner signer() const;

 private:
  rsa_keys::KeyPlace place_;
};

}  // namespace haldora_services::unlock
