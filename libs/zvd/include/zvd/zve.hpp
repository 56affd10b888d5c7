#pragma once
// Encrypted logs (ZVE) and the RSA keys that open them.
//
// A ZVE file is a ZVD log whose data sectors are AES-encrypted (each 16-byte
// block on its own) with a session key; the session key sits, RSA-encrypted
// with PKCS#1 v1.5 padding, in a header in sector 0 or 1. `decrypt_log` turns
// the file's bytes into the ZVD bytes in place.
//
// The private keys travel as CryptoAPI PRIVATEKEYBLOBs (`key_to_blob`,
// `key_from_blob`) and live in named key containers (`export_container_key`,
// `import_container_key`, over platform::key_store). Key material is held in
// SecretBytes, which wipe themselves when freed, and is never logged.

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/key_store.hpp"

namespace zvd::zve {

using platform::key_store::SecretBytes;

// The error of encrypted logs and key handling.
struct ZveError {
  enum class Kind : std::uint8_t {
    NotKeyBlob,
    WrongKey,
    Truncated,
    BadHeader,
    SessionKeyLength,
    Rsa,
    Io,
    KeyContainer,
  };

  Kind kind = Kind::BadHeader;
  // SessionKeyLength: the unsupported length.
  std::size_t length = 0;
  // Rsa: the RSA operation's text; Io: the I/O error's text; KeyContainer:
  // the failed step and the system's reason.
  std::string detail;

  static ZveError not_key_blob() { return {Kind::NotKeyBlob, 0, {}}; }
  static ZveError wrong_key() { return {Kind::WrongKey, 0, {}}; }
  static ZveError truncated() { return {Kind::Truncated, 0, {}}; }
  static ZveError bad_header() { return {Kind::BadHeader, 0, {}}; }
  static ZveError session_key_length(std::size_t n) { return {Kind::SessionKeyLength, n, {}}; }
  static ZveError rsa(std::string text) { return {Kind::Rsa, 0, std::move(text)}; }
  static ZveError io(const std::error_code& ec) { return {Kind::Io, 0, ec.message()}; }
  static ZveError key_container(std::string text) { return {Kind::KeyContainer, 0, std::move(text)}; }

  // The text shown to the user.
  std::string text() const;

  friend bool operator==(const ZveError&, const ZveError&) = default;
};

// The numbers of an RSA private key, each as unsigned big-endian bytes
// without leading zero bytes (zero is the single byte 00).
struct RsaNumbers {
  SecretBytes n, e, d, p, q, dp, dq, qinv;
};

// An RSA private key. Copies share the same immutable OpenSSL key, so a key
// may be used from several threads at once.
class RsaPrivateKey {
 public:
  // Takes ownership of `pkey`; nothing when it is null or not an RSA key with
  // its private part.
  static std::optional<RsaPrivateKey> adopt(EVP_PKEY* pkey);

  EVP_PKEY* evp() const { return key_.get(); }
  // Bit length of the modulus.
  std::size_t modulus_bits() const;
  // Byte length of the modulus (its bit length rounded up to whole bytes).
  std::size_t modulus_bytes() const { return (modulus_bits() + 7) / 8; }
  // The key's numbers; a number the key does not have (a key without its
  // primes) comes out as 00.
  RsaNumbers numbers() const;

 private:
  explicit RsaPrivateKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  std::shared_ptr<EVP_PKEY> key_;
};

// Sector size of ZVE and ZVD files.
inline constexpr std::size_t kSectorSize = 512;

// Decrypts a ZVE file's bytes in place and hands them back shortened to the
// ZVD log they hold. The key is only read.
std::expected<std::vector<std::uint8_t>, ZveError> decrypt_log(std::vector<std::uint8_t> bytes,
                                                               const RsaPrivateKey& key);

// The CryptoAPI PRIVATEKEYBLOB of the key (RSA key exchange).
SecretBytes key_to_blob(const RsaPrivateKey& key);
// Reads a PRIVATEKEYBLOB; NotKeyBlob or Rsa when it does not hold a valid key.
std::expected<RsaPrivateKey, ZveError> key_from_blob(std::span<const std::uint8_t> blob);

// The key held by container `name`; nothing when there is no such container
// or it holds no key.
std::expected<std::optional<RsaPrivateKey>, ZveError> export_container_key(
    const platform::key_store::KeyStore& store, std::string_view name);
// Stores `key` in container `name`, replacing any key it held. The old key is
// replaced only once the new one is completely written, and a key whose blob
// could not be read back is refused before anything is touched.
std::expected<void, ZveError> import_container_key(const platform::key_store::KeyStore& store,
                                                   std::string_view name,
                                                   const RsaPrivateKey& key);

// The key's modulus in Base64: a text that identifies the key.
std::string modulus_base64(const RsaPrivateKey& key);

// Appends a DER INTEGER holding the unsigned big-endian number.
void der_integer(std::span<const std::uint8_t> big_endian, SecretBytes& out);
// DER tag, length and content.
SecretBytes der_tlv(std::uint8_t tag, std::span<const std::uint8_t> content);
// PEM text: BEGIN line, Base64 in lines of 64, END line (no final line feed).
std::string pem_encode(std::string_view label, std::span<const std::uint8_t> der);

// Writes the PEM text of a private key's DER owner-only (0600) and atomically;
// the text is wiped once written.
std::expected<void, ZveError> write_private_key_pem(const std::filesystem::path& path,
                                                    std::string_view label,
                                                    std::span<const std::uint8_t> der);

}  // namespace zvd::zve
