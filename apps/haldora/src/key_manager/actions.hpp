#pragma once
// What the Encryption Manager asks of the key store, what one action
// reports, and what a key job sends back. The key store is one object for
// the whole program, shared by the GUI and every key job behind one mutex,
// so that two jobs never act on it at once and a listing always follows a
// finished action.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "haldora_services/rsa_keys.hpp"

namespace haldora::key_manager {

using RsaKeyEntry = haldora_services::rsa_keys::LoggerKey;
using RsaKeyStore = haldora_services::rsa_keys::LoggerKeyOps;

struct ImportKey {
  bool operator==(const ImportKey&) const = default;
};
struct ExportKey {
  std::string label;
  bool public_key = false;  // false: the key file, true: the public-key PEM
  bool operator==(const ExportKey&) const = default;
};
struct GenerateKey {
  std::string label;
  bool operator==(const GenerateKey&) const = default;
};
struct DeleteKey {
  std::string label;
  bool operator==(const DeleteKey&) const = default;
};
struct SetActiveKey {
  std::string label;
  bool operator==(const SetActiveKey&) const = default;
};
using KeyAction = std::variant<ImportKey, ExportKey, GenerateKey, DeleteKey, SetActiveKey>;

// Every action but an export changes the store, whatever its outcome.
inline bool changes_store(const KeyAction& action) { return !std::holds_alternative<ExportKey>(action); }

struct SelectionChange {
  enum class Kind : std::uint8_t { Keep, Clear, Select };
  Kind kind = Kind::Keep;
  std::string label;  // for Select
  bool operator==(const SelectionChange&) const = default;
};

// The outcome of one successful action.
struct KeyActionReport {
  std::string message;
  SelectionChange selection;
};

// What a key job sends back after acting: the key list, the message and
// what becomes of the selection.
struct KeyJobOutcome {
  std::vector<RsaKeyEntry> keys;
  std::string message;
  SelectionChange selection;
  bool changed = false;
};
// Nothing: the file dialog was closed without a file.
using KeyJobReport = std::optional<KeyJobOutcome>;

// Runs one action on the locked store with the chosen path (empty for the
// actions without a dialog).
using KeyActionRunner = std::function<std::expected<KeyActionReport, std::string>(
    RsaKeyStore& store, const KeyAction& action, const std::filesystem::path& path)>;

// The program's one key store. An action that fails by a fault rather
// than an error may leave the open list half changed; the store is then
// marked, and the next job opens it again from its files (whose list is
// written atomically) before it acts.
struct SharedKeyStore {
  std::mutex mutex;
  std::unique_ptr<RsaKeyStore> store;
  std::function<std::unique_ptr<RsaKeyStore>()> reopen;  // empty: a marked store is used as it is
  bool faulted = false;
};
using KeyStoreHandle = std::shared_ptr<SharedKeyStore>;

// The store of this PC's user, opened from its files.
KeyStoreHandle open_user_key_store();

// The typed label trimmed (Unicode white space), or why it cannot name a
// new key: empty, a control character or one of \ / : * ? " < > |, or the
// label of a known key when ASCII letter case is ignored.
std::expected<std::string, std::string> validate_key_label(std::string_view typed,
                                                           const std::vector<std::string>& existing);

inline constexpr std::string_view kEmptyLabelText = "Please enter a key label";
inline constexpr std::string_view kForbiddenLabelText = "A key label can't contain \\ / : * ? \" < > |";
inline constexpr std::string_view kTakenLabelText = "Key label already exists";

}  // namespace haldora::key_manager
