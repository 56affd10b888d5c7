#pragma once
// The Send Credentials Password window: the credential key panel (choose,
// generate, import, export and delete stored keys, or type a key or pass
// phrase), and Send, which stores the key as the active one and sends its
// 16 bytes to the bound logger on a job thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_windows/windows.hpp"
#include "editors/cloud/keys/keys.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/credential_store.hpp"
#include "kolven_link/link.hpp"
#include "platform/key_store.hpp"

namespace haldora::cloud_windows {

using haldora_model::credential_store::CredentialKeyEntry;
using haldora_model::credential_store::CredentialStore;
using haldora_model::credential_store::Key;
using editors::cloud::EditedSecret;

inline constexpr std::string_view kSendForm = "FormSendCredentialsPassword";
inline constexpr std::string_view kKeyFileJobLabel = "Credential key file";

// What the label and password boxes held, and the edit count, when a key
// file job started. The password copies wipe themselves.
struct KeyEditSnapshot {
  std::string label;
  EditedSecret password;
  std::uint64_t edit_count = 0;
};

struct CredentialKeyPanelState {
  std::string synced_label;
  EditedSecret synced_password;
  std::optional<CredentialStore> operation_store;
  std::optional<KeyEditSnapshot> operation_snapshot;
  file_picker::JobSlot<editors::cloud::keys::KeyFileJobResult> job_slot;
  std::uint64_t edit_count = 0;
  bool operation_is_import = false;
  std::string selected_label;
  EditedSecret password_text;
  std::optional<std::vector<CredentialKeyEntry>> key_list;
  std::optional<i18n::Text> notice;  // written out in the language shown
  bool initialised = false;
  bool delete_pending = false;
};

// What the content answers each frame; the key's bytes are wiped when it goes.
struct SendAnswer {
  bool send = false;
  Key key{};
  SendAnswer() = default;
  SendAnswer(const SendAnswer&) = default;
  SendAnswer& operator=(const SendAnswer&) = default;
  ~SendAnswer() { platform::key_store::wipe(key.data(), key.size()); }
};

// The edit counter: one more edit when the label or the password differs
// from what it saw last.
void count_key_edits(CredentialKeyPanelState& state);

// Whether two store handles are the same store instance.
bool same_store(const std::optional<CredentialStore>& a, const std::optional<CredentialStore>& b);

// The panel's pieces, over the send form.
void key_tool_strip(const editors::designer::FormView& view, gui::DrawArea& area, CredentialKeyPanelState& state,
                    const std::optional<CredentialStore>& store, bool job_running);
bool export_key_button(const editors::designer::FormView& view, gui::DrawArea& area, bool enabled);
bool send_button(const editors::designer::FormView& view, gui::DrawArea& area, bool enabled);
// The key menu's entries; true when it should close.
bool key_list_menu(gui::DrawArea& area, CredentialKeyPanelState& state, const std::optional<CredentialStore>& store,
                   bool job_running);

// The whole panel of one frame; the answer of Send.
SendAnswer credential_key_panel(const editors::designer::FormView& view, gui::DrawArea& area,
                                CredentialKeyPanelState& state, const std::optional<CredentialStore>& store,
                                std::string_view starting_key, bool logger_present, std::uint64_t window_id);

// The form laid out in `area` with the panel state kept in the GUI memory.
SendAnswer credential_key_form(gui::DrawArea& area, const std::optional<CredentialStore>& store,
                               std::string_view starting_key, bool logger_present, std::uint64_t window_id);

// The window's content: disabled while a send is pending.
SendAnswer send_credentials_content(gui::DrawArea& area, const CloudWindows& windows,
                                    const std::optional<CredentialStore>& store, std::string_view starting_key,
                                    bool logger_present, std::uint64_t window_id);

// One frame of the window. A send over a network link is asked about
// first, naming `logger_serial`. `above` draws what stands above the window
// this frame (above the question too, while it is asked). True when the
// window closed.
bool send_credentials_window(const gui::GuiContextHandle& context, CloudWindows& windows,
                             const std::optional<CredentialStore>& store, std::string_view starting_key,
                             const app::LinkHandle& logger, std::string_view logger_serial,
                             const std::function<void()>& above = {});

// Starts the send of `key` to `logger` into the windows' send job.
void start_send(CloudWindows& windows, const gui::GuiContextHandle& context, app::LinkHandle logger, const Key& key);

struct SendInputs {
  app::LinkHandle link;
  Key key{};
  SendInputs(app::LinkHandle l, const Key& k) : link(std::move(l)), key(k) {}
  SendInputs(const SendInputs&) = default;
  SendInputs(SendInputs&& other) noexcept : link(std::move(other.link)), key(other.key) {
    platform::key_store::wipe(other.key.data(), other.key.size());
  }
  SendInputs& operator=(const SendInputs&) = default;
  ~SendInputs() { platform::key_store::wipe(key.data(), key.size()); }
};
// The job body: the key command with the 16 bytes; one result.
void send_credentials_job(file_picker::JobArgs<SendInputs, SendResult> args);

// The question asked before the key crosses a network link.
std::string network_send_question(std::string_view serial);

}  // namespace haldora::cloud_windows
