#pragma once
// Protection of small secrets for the current user: what the program stores
// on disk (stored passwords, credential keys, API tokens) is sealed with
// AES-256-GCM under a per-user master key, so that the files alone give
// nothing away when they are copied off the machine or read by another user.
//
// The master key is 32 random bytes in an owner-only file of an owner-only
// folder (see platform::key_store). It is created on the first protect,
// exactly once even when several processes race for it, and never replaced:
// a missing or unreadable key makes unprotect fail, and protection never
// falls back to clear text.
//
// A protected blob is: format byte 1, 12-byte random nonce, ciphertext,
// 16-byte tag. The caller's entropy text is the associated data, so a blob
// opens only with the same entropy.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace platform::data_protector {

enum class ProtectErrc {
  MasterKeyMissing = 1,  // unprotect without a master key
  MasterKeyUnusable,     // the key file exists but is not 32 bytes
  Damaged,               // unknown format, cut short, wrong key or entropy
  RandomUnavailable,     // the system's random source failed
  CipherFailed,          // the cipher library refused (memory exhaustion)
};
const std::error_category& protect_category() noexcept;
std::error_code make_error_code(ProtectErrc e) noexcept;

inline constexpr std::uint8_t kFormatVersion = 1;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;

class DataProtector {
 public:
  // `key_folder` holds the master key file; it is created 0700.
  explicit DataProtector(std::filesystem::path key_folder);

  const std::filesystem::path& key_folder() const { return folder_; }

  std::expected<std::vector<std::uint8_t>, std::error_code> protect(
      std::span<const std::uint8_t> data, std::span<const std::uint8_t> entropy) const;
  std::expected<std::vector<std::uint8_t>, std::error_code> unprotect(
      std::span<const std::uint8_t> blob, std::span<const std::uint8_t> entropy) const;

 private:
  std::filesystem::path folder_;
};

// The current user's protector: its master key lies under the local data
// folder (platform::folders), read anew on every call so that tests may
// point XDG_DATA_HOME elsewhere. An empty folder when there is no home.
std::filesystem::path user_key_folder();

}  // namespace platform::data_protector

template <>
struct std::is_error_code_enum<platform::data_protector::ProtectErrc> : std::true_type {};
