#pragma once
// Moving a cloud account between PCs, from the account list of the cloud
// settings editor: Import… reads one of the importable files (a sealed file
// asks for its password), Export… writes the selected account as a plain
// file without its secret key or as a password-sealed file whose password is
// shown once. One controller, called once per frame by the editor, owns the
// flow's state, its three small windows, its jobs and its messages.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editors/cloud/account_crypt.hpp"
#include "editors/cloud/account_files.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/accounts.hpp"

namespace haldora::editors::cloud::look {

using haldora_model::accounts::CloudAccount;

namespace transfer {

inline constexpr std::string_view kJobLabel = "Cloud account file";

// The open password prompt: the sealed file's bytes and what is typed.
struct PasswordPrompt {
  std::vector<std::uint8_t> file_bytes;
  std::string password;
  bool reveal = false;
  PasswordPrompt() = default;
  PasswordPrompt(const PasswordPrompt&) = default;
  PasswordPrompt& operator=(const PasswordPrompt&) = default;
  ~PasswordPrompt();
};

struct PendingMessage {
  std::string title;
  std::string text;
  std::uint8_t icon = 3;      // 1 information, 3 error
  std::uint8_t answer = 255;  // 255: not answered yet
  std::uint8_t buttons = 0;   // 0: a single "OK"
  // When set, what the box shows instead of `text`, written out in the
  // language shown each frame (a job that ended without its outcome).
  std::optional<i18n::Text> source;
};

struct AccountTransferState {
  std::optional<PasswordPrompt> prompt;
  std::optional<SecretText> shown_password;
  std::optional<PendingMessage> message;
  // An import's failure, which words itself in either language: while set,
  // the message box shows it in the language shown instead of `text`.
  std::optional<account_files::AccountFileError> message_error;
  std::uint64_t export_index = 0;
  std::optional<std::uint8_t> include_secret;  // the open export window: 0 leave out, 1 include
  file_picker::JobSlot<account_files::TransferOutcome> job;
  std::optional<account_crypt::OpenResultSlot> decrypt_result;
};

// What the editor passes each frame.
struct TransferContext {
  gui::GuiContextHandle context;
  ImGuiID id = 0;  // the editor's
  std::span<const CloudAccount> stored;
};

// One frame of the flow; the account imported in this frame, if any.
std::optional<CloudAccount> show_account_transfer(const TransferContext& editor, AccountTransferState& state);

// The suggested file name of an exported account.
std::string export_file_name(std::string_view label, bool include_secret);

// The editor's buttons: Import… starts the reading job when nothing runs;
// Export… with a row selected opens the export window.
void start_import(const TransferContext& editor, AccountTransferState& state);
void start_export(AccountTransferState& state, std::uint64_t selected);

// The ids of the three windows and the message box under the editor's id.
std::uint64_t window_id(ImGuiID editor, std::string_view which);

}  // namespace transfer

namespace accounts {
// The two buttons of the account list, drawn inactive unless `enabled`;
// true when clicked.
bool import_button(gui::DrawArea& area, bool enabled, const ImRect& rect);
bool export_button(gui::DrawArea& area, bool enabled, const ImRect& rect);
}  // namespace accounts

}  // namespace haldora::editors::cloud::look
