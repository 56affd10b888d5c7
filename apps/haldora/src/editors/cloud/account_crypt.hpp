#pragma once
// The password-sealed cloud account file: the plain account file with its
// secret key, encrypted with AES-256-GCM under a key stretched from the
// password with PBKDF2-HMAC-SHA256. Everything needed to open it but the
// password travels in the file, and those values form the authenticated
// header, so a change to any of them is caught like a wrong password. Also
// the two jobs around it: export (plain or sealed) and opening a sealed
// file once its password is known.

#include <array>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editors/cloud/account_files.hpp"
#include "editors/cloud/account_password.hpp"
#include "editors/cloud/secret_text.hpp"
#include "haldora/i18n_text.hpp"
#include "platform/key_store.hpp"

namespace haldora::editors::cloud::account_crypt {

using account_files::AccountFileError;
using account_files::CloudAccount;
using account_files::KeyTable;
using account_files::TransferOutcome;

inline constexpr std::string_view kKdf = "pbkdf2-sha256";
inline constexpr std::string_view kCipher = "aes-256-gcm";
inline constexpr std::uint32_t kExportIterations = 600'000;
// What a file may ask for: below is too weak to accept, above would let a
// file keep the job busy for minutes.
inline constexpr std::uint64_t kMinIterations = 100'000;
inline constexpr std::uint64_t kMaxIterations = 10'000'000;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

using Salt = std::array<std::uint8_t, kSaltSize>;
using Nonce = std::array<std::uint8_t, kNonceSize>;
using Key = std::array<std::uint8_t, 32>;

// The seven header values joined by line feeds: the authenticated data.
std::string sealed_header_text(std::uint64_t version, std::uint64_t iterations, std::string_view salt_base64,
                               std::string_view nonce_base64);

// PBKDF2-HMAC-SHA256 of the password's bytes as given (not trimmed), filling
// `out`.
void derive_key(std::string_view password, std::span<const std::uint8_t> salt, std::uint32_t iterations,
                std::span<std::uint8_t> out);

// AES-256-GCM: the ciphertext followed by the 16-byte tag.
std::vector<std::uint8_t> gcm_seal(const Key& key, std::span<const std::uint8_t> nonce, std::string_view header,
                                   std::span<const std::uint8_t> plaintext);
// Nothing when the tag does not match (`sealed` holds at least the tag).
std::optional<platform::key_store::SecretBytes> gcm_open(const Key& key, std::span<const std::uint8_t> nonce,
                                                         std::string_view header,
                                                         std::span<const std::uint8_t> sealed);

// The sealed file of an account with the given salt and nonce.
std::string sealed_account_text(const CloudAccount& account, std::string_view password, const Salt& salt,
                                const Nonce& nonce, std::uint32_t iterations = kExportIterations);
// The same with a fresh salt and then a fresh nonce from `random`; its
// failure text when it fails.
std::expected<std::string, std::string> seal_account(const CloudAccount& account, std::string_view password,
                                                      const RandomSource& random);

// A Base64 field of the sealed file: trimmed, canonical (exact padding, zero
// spare bits) and, when given, of exactly `length` bytes.
std::expected<std::vector<std::uint8_t>, AccountFileError> base64_field(const KeyTable& table, std::string_view key,
                                                                        std::optional<std::size_t> length);

// Opens a sealed file's bytes with a password and reads the account inside.
std::expected<CloudAccount, AccountFileError> open_sealed(std::span<const std::uint8_t> bytes,
                                                          std::string_view password);

// ---- Jobs ------------------------------------------------------------------

struct Stopped {
  i18n::Text text;  // "Stopped unexpectedly: ...", written out when shown
  friend bool operator==(const Stopped&, const Stopped&) = default;
};
using OpenOutcome = std::variant<CloudAccount, AccountFileError, Stopped>;

// Shared by the opening job, which fills it once, and the transfer window,
// which polls and empties it.
struct OpenResultCell {
  std::mutex mutex;
  std::optional<OpenOutcome> outcome;
};
using OpenResultSlot = std::shared_ptr<OpenResultCell>;

// The Stopped text of a failure that ended the opening early: of a caught
// failure, or of the text a failure left ("unknown error" when empty).
Stopped stopped_by(std::exception_ptr failure);
Stopped stopped_with(std::string text);

// Runs on a plain thread of its own (no busy slot, no pending-job count):
// opens the file and stores the outcome in the slot, replacing what it held.
void open_sealed_job(std::vector<std::uint8_t> bytes, SecretText password, OpenResultSlot slot);

struct ExportInputs {
  file_picker::FileDialog dialog;
  CloudAccount account;
  std::optional<SecretText> password;  // none: the plain file without the secret
  RandomSource random = os_random_source();
};
// The Save dialog (the busy slot is given back when it closes), then the
// file written owner-only through a temporary file. Sends Cancelled,
// Exported or WriteFailed; sends nothing when the random source fails, so
// the poll reports the worker stopped and no file is written.
void export_job(file_picker::JobArgs<ExportInputs, TransferOutcome> args);

}  // namespace haldora::editors::cloud::account_crypt
