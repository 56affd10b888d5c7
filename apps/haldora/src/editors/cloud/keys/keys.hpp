#pragma once
// Credential keys as the editors use them: the default key that "Encrypt
// Credentials" puts into an account, and key export files read and written
// behind native dialogs. Every operation takes the store's lock without
// waiting, so a GUI frame never blocks on a running key job. Key bytes are
// kept in wiping buffers and never logged.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editors/cloud/secret_text.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora_model/credential_store.hpp"
#include "platform/key_store.hpp"

namespace haldora::editors::cloud::keys {

using haldora_model::credential_store::CredentialStore;
using platform::key_store::SecretBytes;

inline constexpr std::string_view kDefaultKeyLabel = "Key1";
inline constexpr std::string_view kFallbackLabel = "Key";
inline constexpr std::string_view kImportedLabel = "Imported";
// A key export file is a few hundred bytes; anything larger is not one.
inline constexpr std::uintmax_t kMaxKeyFileBytes = 64 * 1024;

inline constexpr std::string_view kNoStore = "The credential key store is not available.";
inline constexpr std::string_view kUnreadable = "The default credential key cannot be read.";
inline constexpr std::string_view kCannotCreate = "Cannot create a credential key: ";
inline constexpr std::string_view kImportFailed = "Failed to import key.";
inline constexpr std::string_view kExportFailed = "Failed to export key.";
inline constexpr std::string_view kInvalidFile = "Invalid key file.";
inline constexpr std::string_view kInvalidLength = "Invalid AES key length.";
inline constexpr std::string_view kReadBackFailed = "Key imported, but the saved key could not be read.";
inline constexpr std::string_view kNoKeyStoreHere = "No key store on this PC.";
inline constexpr std::string_view kNoKeyChosen = "No key chosen.";
inline constexpr std::string_view kNoStoreOnPc = "The credential key store is not available on this PC.";

// The text of the active key (the first when none is marked), made as
// "Key1" and marked active when the store holds none; an empty text when
// `on` is false. Errors are the user's texts.
std::expected<std::string, std::string> default_key_text(bool on, const std::optional<CredentialStore>& store);

struct ImportedKey {
  std::string key_id;
  std::string label;  // as stored, after a clash was resolved
};
// Adds the key of an export file's bytes (not active). The label is the
// file's `Label`, else `default_label`, else "Key"; one already used (in any
// letter case) gets "_1", "_2" ... behind it.
std::expected<ImportedKey, std::string> import_key_json(const CredentialStore& store, std::string_view bytes,
                                                        std::string_view default_label);

struct ImportedKeyFile {
  std::string key_id;
  SecretText key_text;  // 32 lower-case hexadecimal digits
  std::string label;
};
// The file's stem, with invalid UTF-8 replaced; empty without a file name.
std::string file_stem_label(const std::filesystem::path& path);
// Reads a key export file (a regular file of at most kMaxKeyFileBytes) and
// imports it under its stem as the default label.
std::expected<ImportedKeyFile, std::string> import_key_file(const CredentialStore& store,
                                                            const std::filesystem::path& path);

// What an export writes: the key's 16 bytes and its label.
struct KeyExportData {
  SecretBytes key;
  std::string label;
};
// The export file's text: the Base64 of the bytes sealed under the default
// pass phrase (a fresh nonce each time) and the label.
std::expected<std::string, std::string> export_key_text(const KeyExportData& data);

// ---- the key file job -------------------------------------------------------

struct KeyFileCancelled {
  friend bool operator==(const KeyFileCancelled&, const KeyFileCancelled&) = default;
};
// Kept as its parts, so that the panel shows it in the language of the
// moment, also after a switch.
struct KeyFileFailed {
  i18n::Text message;
  friend bool operator==(const KeyFileFailed&, const KeyFileFailed&) = default;
};
struct KeyFileExported {
  friend bool operator==(const KeyFileExported&, const KeyFileExported&) = default;
};
struct KeyFileImported {
  std::string key_id;
  SecretText key_text;
  std::string label;
  friend bool operator==(const KeyFileImported&, const KeyFileImported&) = default;
};
struct KeyFileJobResult {
  std::variant<KeyFileCancelled, KeyFileFailed, KeyFileExported, KeyFileImported> outcome;
  std::uint8_t tag = 0;  // the starting window's, handed back unchanged
};
using KeyFileOutcome = KeyFileJobResult;

// With `export_data` the job shows the save dialog and writes the file;
// without, the open dialog and imports into `store`.
struct KeyFileJobInput {
  file_picker::FileDialog dialog;
  std::optional<KeyExportData> export_data;
  std::optional<CredentialStore> store;
  std::uint8_t tag = 0;
};
void key_file_job(file_picker::JobArgs<KeyFileJobInput, KeyFileJobResult> args);

// ---- the IMU mapping and cloud steps' file job ------------------------------

struct CloudStepImported {
  std::string key_id;
  friend bool operator==(const CloudStepImported&, const CloudStepImported&) = default;
};
struct CloudStepFailed {
  std::string message;
  friend bool operator==(const CloudStepFailed&, const CloudStepFailed&) = default;
};
struct CloudStepSaved {
  std::optional<std::string> message;  // none: no file was chosen
  friend bool operator==(const CloudStepSaved&, const CloudStepSaved&) = default;
};
using CloudStepFileResult = std::variant<CloudStepImported, CloudStepFailed, CloudStepSaved>;

// A configuration saved for the bucket's owner.
struct CloudStepSaveData {
  std::vector<std::uint8_t> bytes;
  std::string bucket_folder;
};
struct CloudStepFileInput {
  bool save_dialog = false;
  file_picker::FileDialog dialog;
  std::optional<CloudStepSaveData> save;
  std::optional<CredentialStore> store;  // for an import
};
void cloud_step_file_job(file_picker::JobArgs<CloudStepFileInput, CloudStepFileResult> args);

}  // namespace haldora::editors::cloud::keys
