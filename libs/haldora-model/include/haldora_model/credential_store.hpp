#pragma once
// The credential keys of the current user: 16-byte AES keys that seal cloud
// secrets. Each key lies protected in a file of its own ("{key id}.bin"),
// and the index "keys.json" beside them gives every key a label, a key id
// and an active flag. A store value holds no entries: every operation reads
// the disk again. The changing operations (add_key, remove_key) run under a
// per-folder lock shared by every store of that folder in the process, taken
// without waiting.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/accounts/files.hpp"

namespace haldora_model::credential_store {

using accounts::IoError;

// Protects key bytes for the current user; tests substitute their own.
class KeyProtector {
 public:
  virtual ~KeyProtector() = default;
  virtual std::expected<std::vector<std::uint8_t>, IoError> protect(std::span<const std::uint8_t> bytes,
                                                                    std::string_view entropy) const = 0;
  virtual std::expected<std::vector<std::uint8_t>, IoError> unprotect(std::span<const std::uint8_t> bytes,
                                                                      std::string_view entropy) const = 0;
};

// The user's protection (accounts::dpapi_transform).
class DpapiProtector final : public KeyProtector {
 public:
  std::expected<std::vector<std::uint8_t>, IoError> protect(std::span<const std::uint8_t> bytes,
                                                            std::string_view entropy) const override;
  std::expected<std::vector<std::uint8_t>, IoError> unprotect(std::span<const std::uint8_t> bytes,
                                                              std::string_view entropy) const override;
};

inline constexpr std::string_view kEntropy = "Timber.Lantern.Mosaic.Fig";
inline constexpr std::string_view kIndexName = "keys.json";

inline constexpr std::string_view kLabelEmpty = "Label cannot be null or empty.";
inline constexpr std::string_view kInvalidKeyId = "invalid key id";
inline constexpr std::string_view kBusy =
    "Credential keys are busy. Try again when the current key operation finishes.";

struct CredentialKeyEntry {
  std::optional<std::string> label;
  std::optional<std::string> key_id;
  bool active = false;
  friend bool operator==(const CredentialKeyEntry&, const CredentialKeyEntry&) = default;
};

struct KeyExportFile {
  std::optional<std::string> encrypted_key;
  std::optional<std::string> label;
};

using Key = std::array<std::uint8_t, 16>;

struct CredentialStore {
  std::filesystem::path folder;
  std::shared_ptr<const KeyProtector> protector;
  std::shared_ptr<std::mutex> folder_lock;
};

// The store of the current user: $LOCALAPPDATA when set (and not empty),
// else the local data folder, then FenwyrApps/CredentialKeys. Nothing when
// neither exists. add_key makes the folder owner-only (0700).
std::optional<CredentialStore> shared_store();
// A store of any folder with any protector; stores of the same folder share
// their lock.
CredentialStore open_store(std::filesystem::path folder, std::shared_ptr<const KeyProtector> protector);

// Holds the folder lock while it lives.
class StoreGuard {
 public:
  explicit StoreGuard(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}

 private:
  std::unique_lock<std::mutex> lock_;
};

// The guard, or the "busy" error (operation_would_block) at once.
std::expected<StoreGuard, IoError> try_lock(const CredentialStore& store);

// Call with the guard of try_lock held.
std::expected<CredentialKeyEntry, IoError> add_key(const CredentialStore& store, std::string_view label,
                                                   const Key& key, bool make_active);
std::expected<void, IoError> remove_key(const CredentialStore& store, std::string_view label);

std::vector<CredentialKeyEntry> list_keys(const std::filesystem::path& folder);
std::optional<CredentialKeyEntry> active_key(const std::filesystem::path& folder);
std::string default_label(const std::filesystem::path& folder);
std::optional<std::vector<std::uint8_t>> read_key(const CredentialStore& store, std::string_view label);
std::string read_key_text(const CredentialStore& store, std::string_view label);

std::expected<std::vector<CredentialKeyEntry>, IoError> load_entries(const std::filesystem::path& folder);
std::vector<CredentialKeyEntry> read_entries(const std::filesystem::path& folder);
std::expected<void, IoError> save_entries(const std::filesystem::path& folder,
                                          std::span<const CredentialKeyEntry> entries);
void retain_valid_entries(std::vector<CredentialKeyEntry>& entries);

bool same_label(std::string_view a, std::string_view b);
std::optional<std::filesystem::path> key_file_path(const std::filesystem::path& folder, std::string_view key_id);

// The index text of `entries` and the export file text.
std::string entries_json(std::span<const CredentialKeyEntry> entries);
std::string key_export_json(const KeyExportFile& file);

// A new key id: a random version-4 UUID as 32 lower-case hexadecimal digits.
std::expected<std::string, IoError> new_key_id();

}  // namespace haldora_model::credential_store
