#pragma once
// Cloud account files: one storage account as a small UTF-8 JSON text that
// travels between PCs, plus the two foreign files import also understands
// (an AWS access key as CSV or as the JSON AWS prints, and a Google Cloud
// service-account key). Every reader fails with one error type whose
// messages exist in English and Chinese. The secret access key leaves the PC
// only inside a password-sealed file (account_crypt); the plain writer can
// leave it out.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "editors/cloud/secret_text.hpp"
#include "haldora/common/text.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts.hpp"

namespace haldora::editors::cloud::account_files {

using haldora_model::accounts::CloudAccount;

// The storage kind, held in CloudAccount::s3_type.
enum class CloudProvider : std::uint8_t { AwsS3 = 0, S3Compatible = 1, GoogleCloudStorage = 2 };

inline constexpr std::string_view kAccountFormat = "haldora-cloud-account";
inline constexpr std::string_view kSealedFormat = "haldora-cloud-account-encrypted";
// Where Google accounts read from a file point.
inline constexpr std::string_view kGoogleStorageEndpoint = "https://storage.googleapis.com";
// Account files are small; anything larger is refused before it is parsed.
inline constexpr std::size_t kMaxFileBytes = 1'048'576;

struct AccountFileError {
  // In the order the readers check them.
  enum class Kind : std::uint8_t {
    ReadFailed,
    TooLarge,
    Empty,
    NotUtf8,
    InvalidJson,
    NotObject,
    NotAccountFile,
    NewerVersion,
    UnknownProvider,
    NotText,
    NotWholeSeconds,
    NotTrueFalse,
    BadPort,
    NoSettings,
    WrongPassword,
    UnsupportedKdf,
    UnsupportedCipher,
    BadIterations,
    BadBase64,
    WrongLength,
    Missing,
    NotCloudFile,
    GoogleKeyIncomplete,
    CsvNotAwsKey,
    CsvManyKeys,
  };
  Kind kind = Kind::ReadFailed;
  // The system's error text (ReadFailed), the text as written
  // (UnknownProvider, UnsupportedKdf, UnsupportedCipher) or the key's name
  // as the format spells it (NotText ... Missing).
  std::string value;
  std::uint64_t line = 0;    // InvalidJson, 1-based
  std::uint64_t column = 0;  // InvalidJson, 1-based, in bytes
  std::uint64_t version = 0;  // NewerVersion

  static AccountFileError of(Kind kind, std::string value = {}) {
    AccountFileError e;
    e.kind = kind;
    e.value = std::move(value);
    return e;
  }
  // The message in `language`; the current thread's language without one.
  std::string text(i18n::UiLanguage language) const;
  std::string text() const;
  friend bool operator==(const AccountFileError&, const AccountFileError&) = default;
};
void PrintTo(const AccountFileError& error, std::ostream* out);

// The line that follows NoSettings and NotCloudFile: what import reads.
std::string_view import_help(i18n::UiLanguage language);

// ---- What the import and export jobs send --------------------------------

struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct Account {
  CloudAccount account;
  friend bool operator==(const Account&, const Account&) = default;
};
// A sealed file, kept whole until a password is known.
struct Encrypted {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Encrypted&, const Encrypted&) = default;
};
struct Failed {
  AccountFileError error;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Exported {
  std::filesystem::path path;
  std::optional<SecretText> password;  // a sealed file's, for the one-time display
  friend bool operator==(const Exported&, const Exported&) = default;
};
struct WriteFailed {
  std::string text;
  friend bool operator==(const WriteFailed&, const WriteFailed&) = default;
};
using TransferOutcome = std::variant<Cancelled, Account, Encrypted, Failed, Exported, WriteFailed>;

// ---- Keys in any letter case ---------------------------------------------

// An object's keys lower-cased in ASCII, each to a copy of its value. Of
// keys that differ only in letter case the one sorting last in byte order
// wins. Looked up with haldora::common::get_key_ignore_case.
using KeyTable = haldora::common::JsonKeyMap;
KeyTable keys_ignore_case(const nlohmann::json& object);

// The bytes without one leading UTF-8 byte-order mark.
std::string_view without_bom(std::string_view bytes);
// Parses a whole text (its mark already removed); a syntax error gives
// InvalidJson with the line and the byte column where the parser stopped.
std::expected<nlohmann::json, AccountFileError> parse_json(std::string_view text);

// A file's format version: 0 or 1; 2 and above is NewerVersion, anything
// that is not a whole number from 0 up NotAccountFile.
std::expected<std::uint64_t, AccountFileError> read_version(const nlohmann::json& value);

// ---- Writing --------------------------------------------------------------

// A JSON string literal: quote, backslash and control characters escaped,
// everything else as UTF-8 (broken bytes as U+FFFD, so the file stays
// readable).
std::string json_string(std::string_view text);
// The layout both account files share: one "  "key": value" line per pair
// (values already JSON), joined by ",\n", inside "{\n" ... "\n}\n".
std::string object_text(std::span<const std::pair<std::string_view, std::string>> pairs);

// The plain file; without the secret the secretAccessKey line is left out.
std::string account_to_json(const CloudAccount& account, bool include_secret);

// ---- Reading --------------------------------------------------------------

// A plain account file, or the JSON AWS prints for a new access key.
std::expected<CloudAccount, AccountFileError> account_from_json(std::span<const std::uint8_t> bytes);
std::expected<CloudAccount, AccountFileError> account_from_json(std::string_view bytes);

// A Google service-account key file parsed as an object, and where it was
// read from (the account keeps the path, never the private key).
std::expected<CloudAccount, AccountFileError> account_from_service_account(const nlohmann::json& object,
                                                                           const std::filesystem::path& path);

// An AWS access-key CSV: a header row naming "Access key ID" and "Secret
// access key", then exactly one row.
std::expected<CloudAccount, AccountFileError> account_from_access_key_csv(std::string_view text);

// Which of the importable files `bytes` (read from `path`) is, and what it
// gives: Account, Encrypted or Failed.
TransferOutcome read_import(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);
// Reads a regular file of at most kMaxFileBytes and classifies it.
TransferOutcome import_file(const std::filesystem::path& path);

struct ImportInputs {
  file_picker::FileDialog dialog;
};
// The Open dialog, then import_file; the busy slot is given back as soon as
// the dialog closes. Sends Cancelled, Account, Encrypted or Failed.
void import_job(file_picker::JobArgs<ImportInputs, TransferOutcome> args);

}  // namespace haldora::editors::cloud::account_files

namespace haldora::editors::cloud {

// Every field equal: the nine texts, the four numbers and the nine bytes.
bool account_eq(const haldora_model::accounts::CloudAccount& a, const haldora_model::accounts::CloudAccount& b);

}  // namespace haldora::editors::cloud

// The key lookups of the account readers.
namespace haldora::common {

using editors::cloud::account_files::AccountFileError;
using editors::cloud::account_files::KeyTable;

// Missing: `field` unchanged; a JSON text: copied as it is; anything else
// (null included): NotText naming `key`.
std::expected<void, AccountFileError> read_text_key(const KeyTable& table, std::string_view key, std::string& field);
// Missing: unchanged; a whole number 0 to 4294967295: stored; anything else:
// NotWholeSeconds naming `key`.
std::expected<void, AccountFileError> read_seconds_key(const KeyTable& table, std::string_view key,
                                                       std::uint32_t& field);
// A key id or secret that is not blank; with `full` also a bucket, endpoint
// or Google key-file path.
bool has_account_settings(const haldora_model::accounts::CloudAccount& account, bool full);
std::string ascii_lowercase_text(std::string_view text);
// Without one trailing "\n" or "\r\n".
std::string_view strip_line_ending(std::string_view text);
std::optional<std::size_t> find_comma(std::string_view text);

}  // namespace haldora::common
