#pragma once
// Logger owner keys kept on this PC.
//
// A logger bound to its owner's RSA key pair encrypts its logs and its unlock
// challenges with the public key; the private keys live here. Each key sits in
// a key container named "FenwyrKey_" + label of the user's key store; a small
// list file ("strings", a GroBuf array of {Label, Active}) records the labels
// in order and which one is active; the active key is also copied into the
// container "Kolven", from which log decryption and unlocking take it.
//
// Key material stays in wiping buffers (SecretBytes) and is never logged or
// put into error texts. Key files (.wsk and private .pem) are written
// atomically and owner-only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_store.hpp"
#include "zvd/zve.hpp"

namespace haldora_services::rsa_keys {

using platform::key_store::SecretBytes;

inline constexpr std::string_view kContainerPrefix = "FenwyrKey_";
inline constexpr std::string_view kActiveContainer = "Kolven";
// A key file is a few hundred bytes; an import reads nothing larger (and
// nothing that is not a regular file).
inline constexpr std::uintmax_t kMaxKeyFileBytes = 64 * 1024;

// One owner key known on this PC.
struct LoggerKey {
  std::string label;
  // Base64 of the modulus: the same key under two labels has one id.
  std::string modulus_id;
  bool active = false;
  bool operator==(const LoggerKey&) const = default;
};

// A private key ready for the raw RSA operation; only used to decrypt.
struct OwnerKey {
  SecretBytes modulus;           // n, big-endian, no leading zero bytes
  SecretBytes private_exponent;  // d, big-endian
  std::size_t size = 0;          // bytes needed for the significant bits of n
};

// Why an OwnerKey could not be had.
struct KeySourceError {
  enum class Kind : std::uint8_t { Key, File, Container };
  Kind kind = Kind::Key;
  std::string text;

  // The text shown to the user.
  std::string display() const;
  bool operator==(const KeySourceError&) const = default;
};

// Where this PC's owner keys live: the list file and the key containers.
struct KeyPlace {
  // Local application data / "Fenwyr Technology"; empty when the user's
  // local folder is unknown (then nothing is read and nothing is written).
  std::filesystem::path data_folder;

  std::filesystem::path list_path() const;
  platform::key_store::KeyStore store() const;
};

// The current user's place (the console reads "Kolven" from the same store).
KeyPlace user_key_place();
platform::key_store::KeyStore user_key_store();

// The store's operations, in the order the desktop application calls them.
// Each returns nothing or an error text.
class LoggerKeyOps {
 public:
  virtual ~LoggerKeyOps() = default;
  virtual std::vector<LoggerKey> keys() const = 0;
  virtual std::expected<void, std::string> create_key(std::string_view label) = 0;
  virtual std::expected<void, std::string> import_key_file(std::string_view label,
                                                           const std::filesystem::path& path) = 0;
  virtual std::expected<void, std::string> export_key_file(std::string_view label,
                                                           const std::filesystem::path& path) = 0;
  virtual std::expected<void, std::string> export_key_pem(std::string_view label, bool private_key,
                                                          const std::filesystem::path& path) = 0;
  virtual std::expected<void, std::string> delete_key(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_active_key(std::string_view label) = 0;
};

// The open key list. Every operation works on this list and saves it.
class LoggerKeyStore final : public LoggerKeyOps {
 public:
  LoggerKeyStore(KeyPlace place, std::vector<LoggerKey> keys);

  const std::filesystem::path& list_path() const { return list_path_; }

  std::vector<LoggerKey> keys() const override { return keys_; }
  std::expected<void, std::string> create_key(std::string_view label) override;
  std::expected<void, std::string> import_key_file(std::string_view label,
                                                   const std::filesystem::path& path) override;
  std::expected<void, std::string> export_key_file(std::string_view label,
                                                   const std::filesystem::path& path) override;
  std::expected<void, std::string> export_key_pem(std::string_view label, bool private_key,
                                                  const std::filesystem::path& path) override;
  std::expected<void, std::string> delete_key(std::string_view label) override;
  std::expected<void, std::string> set_active_key(std::string_view label) override;

  // The full private key of container "FenwyrKey_" + label.
  std::expected<zvd::zve::RsaPrivateKey, std::string> load_container_key(std::string_view label) const;
  // Stores a key under a label: the common end of creating and importing.
  std::expected<void, std::string> put_key(std::string_view label, const zvd::zve::RsaPrivateKey& key);
  // Writes the list file atomically.
  std::expected<void, std::string> save_key_list() const;

 private:
  std::expected<void, std::string> usable() const;

  KeyPlace place_;
  platform::key_store::KeyStore store_;
  std::filesystem::path list_path_;
  std::vector<LoggerKey> keys_;
};

// The keys of the list file whose containers can be read (never fails).
LoggerKeyStore list_logger_keys();
LoggerKeyStore list_logger_keys(const KeyPlace& place);

// The calling thread's cached copy of the user's keys, listed when empty.
std::vector<LoggerKey> cached_logger_keys();
void forget_cached_logger_keys();

// The label of the first active key.
std::optional<std::string> active_key_label();
std::optional<std::string> active_key_label(const KeyPlace& place);

// The OwnerKey of a container of the user's store (of `store`).
std::expected<OwnerKey, KeySourceError> export_owner_key(std::string_view container);
std::expected<OwnerKey, KeySourceError> export_owner_key(const platform::key_store::KeyStore& store,
                                                         std::string_view container);

// An OwnerKey from the bytes of a Windows PRIVATEKEYBLOB.
std::expected<OwnerKey, KeySourceError> key_from_privatekeyblob(std::span<const std::uint8_t> bytes);

// The number of bytes from the first non-zero byte on.
std::size_t significant_bytes(std::span<const std::uint8_t> big_endian);

}  // namespace haldora_services::rsa_keys
