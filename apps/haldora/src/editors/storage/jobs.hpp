#pragma once
// The background jobs of the storage editor: the key-file jobs that the
// Encryption Manager starts (one with an open dialog, one with a save
// dialog, one without a dialog) and the DBC job of the snapshot item
// picker. Each runs on a thread of its own, gives the busy slot back as
// soon as its dialog has closed (at once when it shows none), gives its
// pending-job ticket back just before it sends, and sends one result.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/model.hpp"
#include "haldora/file_picker.hpp"
#include "key_manager/actions.hpp"

namespace haldora::editors::storage::jobs {

// What a key-file job is given, moved into its thread.
struct KeyJobInputs {
  key_manager::KeyAction action;
  file_picker::FileDialog dialog;  // shown by the two file jobs only
  key_manager::KeyStoreHandle store;
  // The list as the manager last had it: sent back when the store's own
  // cannot be trusted.
  std::vector<key_manager::RsaKeyEntry> keys;
  key_manager::KeyActionRunner run_action;
};
using KeyJobArgs = file_picker::JobArgs<KeyJobInputs, key_manager::KeyJobReport>;

void run_key_open_job(KeyJobArgs args);
void run_key_save_job(KeyJobArgs args);
void run_key_job(KeyJobArgs args);

inline constexpr std::string_view kKeyJobFaultText = "Key file operation stopped unexpectedly.";

// The file name a save dialog suggests for a key: "{label}.wsk", or
// "{label}_public.pem" for its public key. A label may hold a slash (an
// imported file's name can), which would send the dialog into another
// folder: it becomes an underscore, so the suggestion stays one name.
std::string suggested_key_file_name(std::string_view label, bool public_key);

// A read DBC file and the path it was read from (broken bytes of the path
// shown as U+FFFD).
struct OpenedDbc {
  dbc::model::DbcDatabase database;
  std::string path;
};
// Nothing: the dialog was dismissed; otherwise the database or why it
// could not be had ("Cannot open DBC: …").
using DbcJobResult = std::optional<std::expected<OpenedDbc, std::string>>;
using DbcJobArgs = file_picker::JobArgs<file_picker::FileDialog, DbcJobResult>;

// Larger files are refused before they are read: a DBC of this size is no
// bus database anyone edits, and reading it whole would hold the memory.
inline constexpr std::uintmax_t kMaxDbcFileBytes = 64ull * 1024 * 1024;

void run_dbc_open_job(DbcJobArgs args);

// Reads and decodes one DBC file (the job's work after its dialog).
std::expected<OpenedDbc, std::string> open_dbc_file(const std::filesystem::path& path);

// The open dialog of the DBC job, over the context's dialog template.
file_picker::FileDialog dbc_open_dialog(gui::GuiContext& context);

// Aliases under which other parts of the editor know the jobs.
inline void key_job(KeyJobArgs args) { run_key_job(std::move(args)); }
inline void dbc_file_job(DbcJobArgs args) { run_dbc_open_job(std::move(args)); }

}  // namespace haldora::editors::storage::jobs
