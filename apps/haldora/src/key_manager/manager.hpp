#pragma once
// The Encryption Manager: this PC's RSA key pairs for encrypted logs, the
// actions on them (generate, import, export, delete, make active) run as
// background jobs one at a time, and what the window shows between frames.
// A log encrypted with a key can no longer be read once the key is deleted.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "key_manager/actions.hpp"

namespace haldora::key_manager {

// A report left by the poll for the window to take.
struct PendingReport {
  std::string message;
  SelectionChange selection;
};

struct EncryptionManager {
  std::vector<RsaKeyEntry> keys;  // as last listed
  std::optional<PendingReport> pending;
  KeyStoreHandle store;
  file_picker::JobSlot<KeyJobReport> job;
  bool changed = false;  // a report said the store changed; the window reads and clears it
  // What the jobs run; the store's own actions unless a test puts others.
  KeyActionRunner run_action;
};

// The window's state kept in the GUI memory under the window's id.
struct EncryptionManagerView {
  std::optional<std::string> selected;   // the selected key's label
  std::optional<std::string> new_label;  // the label window is open while set
  bool confirm_delete = false;
  std::optional<std::string> message;    // shown until dismissed
};

// The program's one key store, opened from this PC's files on first use.
// Every manager shares it: a store keeps its own copy of the list and
// saves it whole, so two copies would lose each other's entries.
KeyStoreHandle shared_key_store();
// A store opened from the files of `place` (tests, and the shared store).
KeyStoreHandle open_key_store(const haldora_services::rsa_keys::KeyPlace& place);

// The keys copied from the store's list, nothing running or pending.
EncryptionManager new_manager(KeyStoreHandle store);

// Starts the action on a job of its own, with a file dialog for Import
// and Export. Dropped without a word while a key job of this manager runs
// or another job or dialog holds the busy slot.
void start_key_file_job(EncryptionManager& manager, const gui::GuiContextHandle& context, KeyAction action);

// Takes a finished job's report without waiting.
void poll_key_job(EncryptionManager& manager, gui::GuiContext& context);

// One action on the locked store; its report or the store's error text.
std::expected<KeyActionReport, std::string> run_key_action(RsaKeyStore& store, const KeyAction& action,
                                                           const std::filesystem::path& path);

// The label a key file's name gives an import: its stem when that is a
// usable label no key has, else the first free default label.
std::string import_label(const std::filesystem::path& path, const std::vector<std::string>& labels);

inline constexpr std::string_view kJobLabel = "Encryption Manager";

}  // namespace haldora::key_manager
