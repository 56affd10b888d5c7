#pragma once
// Sealing of short secrets (a cloud secret key, an FTP password, an exported
// credential key) into printable text: Base64 of a 12-byte random nonce, the
// AES-128-GCM ciphertext of the secret's UTF-8 bytes and the 16-byte tag. The
// key is either 32 hexadecimal digits or a pass phrase stretched with
// PBKDF2-HMAC-SHA-256. Sealed values travel in logger configurations and
// exported key files, so the salt, the round count and the layout are part
// of the format.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace haldora_model::aes_gcm {

using Key = std::array<std::uint8_t, 16>;
using Nonce = std::array<std::uint8_t, 12>;

struct AesGcmError {
  enum class Kind { Argument, Format, Cryptographic };
  Kind kind = Kind::Format;
  std::string message;  // for Argument and Cryptographic

  std::string text() const;
  friend bool operator==(const AesGcmError&, const AesGcmError&) = default;
};

inline constexpr std::string_view kSalt = "Quartz.Ledger.Mixer.Birch";
inline constexpr std::uint32_t kIterations = 100000;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// The pass phrase that exported credential keys are sealed with. Installations
// that exchange exported key files must agree on it; it is a setting of the
// program with this value as its default.
inline constexpr std::string_view kDefaultPassphrase = "Harbor.Vellum.Tinsel.Orchard";

// PBKDF2-HMAC-SHA-256 of the pass phrase's bytes as given (not trimmed).
std::expected<Key, AesGcmError> derive_key(std::string_view passphrase);
// Exactly 32 hexadecimal digits after trimming.
std::expected<Key, AesGcmError> hex_key(std::string_view text);
// 32 hexadecimal digits are the key itself, anything else a pass phrase.
std::expected<Key, AesGcmError> key_from_text(std::string_view text);

// The sealed text; the empty plaintext stands for itself.
std::string encrypt(std::string_view plaintext, const Key& key, const Nonce& nonce);
// The same with a fresh nonce from the system's random source.
std::expected<std::string, AesGcmError> encrypt(std::string_view plaintext, const Key& key);
std::expected<std::string, AesGcmError> decrypt(std::string_view sealed, const Key& key);

struct ExportedKey {
  std::string label;
  std::string encrypted_key;
};
// The export form of a credential key: its Base64 text sealed under the key
// of `passphrase` (the program's setting; kDefaultPassphrase unless changed).
std::expected<ExportedKey, AesGcmError> encrypt_with_default_passphrase(
    std::string_view label, const Key& key, std::string_view passphrase = kDefaultPassphrase);

// For a secret going into a logger configuration: sealed under the key text
// unless it already opens with that key; unchanged when the key text is blank.
std::expected<std::string, AesGcmError> seal_unless_sealed(std::string_view text, std::string_view key_text);
// The same under a key already made from a non-blank key text (a caller
// sealing several secrets derives the key once).
std::expected<std::string, AesGcmError> seal_unless_sealed(std::string_view text, const Key& key);

// Whether a stored value looks sealed (no key is tried): more than 35 decoded
// bytes (at least 8 secret bytes), or for the _any form more than 28.
bool looks_sealed(std::string_view text);
bool looks_sealed_any(std::string_view text);

}  // namespace haldora_model::aes_gcm
