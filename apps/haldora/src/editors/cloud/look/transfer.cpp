#include "editors/cloud/look/transfer.hpp"

#include <imgui_internal.h>

#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "editors/cloud/account_password.hpp"
#include "editors/cloud/look/transfer_dialogs.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "platform/key_store.hpp"
#include "platform/worker.hpp"
#include "haldora/gui/secret_input.hpp"
#include "editors/cloud/look/password_room.hpp"

namespace haldora::editors::cloud::look {

namespace transfer {

namespace wf = winforms;
namespace dialogs = transfer_dialogs;
using i18n::UiLanguage;

PasswordPrompt::~PasswordPrompt() { platform::key_store::wipe(password.data(), password.capacity()); }

std::uint64_t window_id(ImGuiID editor, std::string_view which) {
  return ImHashStr(which.data(), which.size(), ImHashStr("account-transfer", 0, editor));
}

namespace {

void set_error(AccountTransferState& state, std::string title, std::string text) {
  state.message = PendingMessage{std::move(title), std::move(text), 3, 255, 0, std::nullopt};
  state.message_error.reset();
}

void set_error(AccountTransferState& state, std::string title, i18n::Text text) {
  state.message = PendingMessage{std::move(title), text.english(), 3, 255, 0, std::move(text)};
  state.message_error.reset();
}

void import_failed(AccountTransferState& state, const account_files::AccountFileError& error) {
  // The error's own text already ends with the help line where one helps.
  // It is kept to be written out in the language shown while it stands.
  set_error(state, "Import Cloud Account", error.text());
  state.message_error = error;
}

bool busy(const AccountTransferState& state) { return state.decrypt_result.has_value() || !state.job.empty(); }

void prepare_export(const TransferContext& editor, AccountTransferState& state, std::uint8_t choice) {
  if (state.export_index >= editor.stored.size()) return;
  const CloudAccount& account = editor.stored[static_cast<std::size_t>(state.export_index)];
  std::optional<SecretText> password;
  file_picker::FileDialog dialog = file_picker::new_dialog(*editor.context);
  if (choice == 1) {
    auto made = account_password::generate_password();
    // A password that cannot be made writes no file; the user is told
    // below, once the export is known to be able to start.
    if (made) password = std::move(*made);
    dialog.add_filter(std::string(i18n::tr("HALDORA account (*.zvaccount)")), {"zvaccount"});
  } else {
    dialog.add_filter("JSON", {"json"});
  }
  dialog.file_name = export_file_name(account.label, choice == 1);
  if (busy(state)) return;
  if (choice == 1 && !password) {
    set_error(state, "Export Cloud Account", "OS random number generator unavailable");
    return;
  }
  account_crypt::ExportInputs inputs{std::move(dialog), account, std::move(password)};
  file_picker::spawn_job(state.job, editor.context, std::string(kJobLabel), true, std::move(inputs),
                         &account_crypt::export_job);
}

// The windows forget their place when they close, so the next one opens
// centred.
void forget(const TransferContext& editor, std::string_view which) {
  wf::forget_window_position(*editor.context, window_id(editor.id, which));
}

}  // namespace

std::string export_file_name(std::string_view label, bool include_secret) {
  std::string replaced;
  std::size_t at = 0;
  while (at < label.size()) {
    const auto decoded = fenwyr_core::utf8::decode_at(label, at);
    const char32_t cp = decoded.code_point;
    const std::string_view piece = label.substr(at, decoded.length);
    at += decoded.length;
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    const bool reserved = cp == '<' || cp == '>' || cp == ':' || cp == '"' || cp == '/' || cp == '\\' ||
                          cp == '|' || cp == '?' || cp == '*';
    if (control || reserved)
      replaced += '_';
    else
      replaced += piece;
  }
  std::string stem(fenwyr_core::unicode::trim(replaced));
  while (!stem.empty() && stem.back() == '.') stem.pop_back();
  if (stem.empty()) stem = "cloud-account";
  return stem + (include_secret ? ".zvaccount" : ".json");
}

void start_import(const TransferContext& editor, AccountTransferState& state) {
  if (busy(state)) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*editor.context);
  dialog.add_filter(std::string(i18n::tr("Cloud account (*.zvaccount;*.json;*.csv)")), {"zvaccount", "json", "csv"});
  file_picker::spawn_job(state.job, editor.context, std::string(kJobLabel), true,
                         account_files::ImportInputs{std::move(dialog)}, &account_files::import_job);
}

void start_export(AccountTransferState& state, std::uint64_t selected) {
  state.export_index = selected;
  state.include_secret = 0;
}

std::optional<CloudAccount> show_account_transfer(const TransferContext& editor, AccountTransferState& state) {
  gui::GuiContext& context = *editor.context;
  std::optional<CloudAccount> imported;

  // 1. The export choice.
  if (state.include_secret) {
    bool ticked = *state.include_secret == 1;
    bool closed = false;
    const auto result = dialogs::export_choice(context, window_id(editor.id, "export"), ticked, closed);
    state.include_secret = ticked ? 1 : 0;
    if (result || closed) {
      forget(editor, "export");
      const std::uint8_t choice = *state.include_secret;
      state.include_secret.reset();
      if (result == 0) prepare_export(editor, state, choice);
    }
  }

  // 2. The password prompt. An opening that ends at once (a thread the
  // system refused) is read from the next frame on, so the key that pressed
  // OK does not also answer the message it leaves.
  bool opening_started = false;
  if (state.prompt) {
    bool closed = false;
    const auto result = dialogs::password_prompt(context, window_id(editor.id, "prompt"), state.prompt->password,
                                                 state.prompt->reveal, closed);
    if (result || closed) {
      forget(editor, "prompt");
      // The editor's copies of the password go with the prompt.
      gui::wipe_text_input_state();
      PasswordPrompt prompt = std::move(*state.prompt);
      state.prompt.reset();
      if (result == 0 && !busy(state)) {
        auto slot = std::make_shared<account_crypt::OpenResultCell>();
        state.decrypt_result = slot;
        opening_started = true;
        platform::worker::start_worker(
            "Opening the account file",
            [bytes = std::move(prompt.file_bytes), password = SecretText(prompt.password), slot]() mutable {
              account_crypt::open_sealed_job(std::move(bytes), std::move(password), slot);
            },
            [slot](std::string text) {
              std::lock_guard lock(slot->mutex);
              slot->outcome.emplace(account_crypt::stopped_with(std::move(text)));
            });
      }
    }
  }

  // 3. The one-time password.
  if (state.shown_password) {
    bool closed = false;
    const auto result = dialogs::password_display(context, window_id(editor.id, "password"),
                                                  state.shown_password->view(), closed);
    if (result || closed) {
      forget(editor, "password");
      state.shown_password.reset();
    }
  }

  // 4. The opening job's result.
  bool opened = false;
  if (state.decrypt_result) context.request_repaint_after(std::chrono::milliseconds(50));
  if (state.decrypt_result && !opening_started) {
    std::optional<account_crypt::OpenOutcome> outcome;
    {
      std::lock_guard lock((*state.decrypt_result)->mutex);
      outcome = std::move((*state.decrypt_result)->outcome);
      (*state.decrypt_result)->outcome.reset();
    }
    if (outcome) {
      opened = true;
      state.decrypt_result.reset();
      if (auto* account = std::get_if<CloudAccount>(&*outcome))
        imported = std::move(*account);
      else if (auto* error = std::get_if<account_files::AccountFileError>(&*outcome))
        import_failed(state, *error);
      else
        set_error(state, "", std::get<account_crypt::Stopped>(*outcome).text);
    }
  }

  // 5. The reading or export job.
  if (!opened) {
    if (auto polled = file_picker::poll_job_text(state.job, context)) {
      if (!*polled) {
        set_error(state, "", std::move(polled->error()));
      } else {
        account_files::TransferOutcome outcome = std::move(**polled);
        if (auto* account = std::get_if<account_files::Account>(&outcome)) {
          imported = std::move(account->account);
        } else if (auto* sealed = std::get_if<account_files::Encrypted>(&outcome)) {
          // Made in its place: a copy of the prompt would not keep the
          // room reserved below.
          PasswordPrompt& prompt = state.prompt.emplace();
          // Room for the longest password the box takes, so typing never
          // moves the text to a new buffer and leaves the old one unwiped.
          prompt.password.reserve(transfer_dialogs::kPasswordRoom);
          prompt.file_bytes = std::move(sealed->bytes);
        } else if (auto* failed = std::get_if<account_files::Failed>(&outcome)) {
          import_failed(state, failed->error);
        } else if (auto* exported = std::get_if<account_files::Exported>(&outcome)) {
          if (exported->password) {
            state.shown_password = std::move(*exported->password);
          } else {
            set_error(state, "Export Cloud Account",
                      i18n::Text::trf("The account was exported to\n{}\nwithout its secret key.",
                                      exported->path.string()));
            state.message->icon = 1;
          }
        } else if (auto* write = std::get_if<account_files::WriteFailed>(&outcome)) {
          set_error(state, "Export Cloud Account", i18n::Text::trf("The file could not be written.\n{}", write->text));
        }
      }
    }
  }

  // 6. The message box.
  if (state.message) {
    wf::MessageBoxSpec spec;
    spec.title = state.message->title;
    spec.text = state.message_error ? state.message_error->text()
                : state.message->source ? state.message->source->str()
                                        : state.message->text;
    spec.icon = static_cast<wf::MessageIcon>(state.message->icon);
    spec.buttons = wf::MessageButtons::Ok;
    const std::uint8_t answer = wf::modal_message_box(context, window_id(editor.id, "message"), spec);
    if (answer != wf::kNoMessageResult) {
      state.message.reset();
      state.message_error.reset();
    }
  }
  return imported;
}

}  // namespace transfer

namespace accounts {

namespace {
bool list_button(gui::DrawArea& area, bool enabled, const ImRect& rect, std::string_view text, std::string_view image) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id(text));
  if (!enabled) scope.disable();
  return winforms::segoe_text_button(scope, rect, text, image) && enabled;
}
}  // namespace

bool import_button(gui::DrawArea& area, bool enabled, const ImRect& rect) {
  return list_button(area, enabled, rect, "Import…", "FenwyrApps.Forms.FormSendCredentialsPassword/btnImport.Image");
}

bool export_button(gui::DrawArea& area, bool enabled, const ImRect& rect) {
  return list_button(area, enabled, rect, "Export…", "FenwyrApps.Forms.FormSendCredentialsPassword/btnExporKey.Image");
}

}  // namespace accounts

}  // namespace haldora::editors::cloud::look
