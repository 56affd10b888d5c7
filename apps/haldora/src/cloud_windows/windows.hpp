#pragma once
// The cloud settings windows that the main window's commands open: the S3
// and AES settings, the Cloud Settings account editor and the Send
// Credentials Password window, with the two notice boxes that report their
// outcomes. One driver, run once per frame after the dock, owns them all.
// The Send Credentials Password window binds to the logger that is idle
// when it is next drawn.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora_model/accounts/store.hpp"
#include "haldora_model/credential_store.hpp"
#include "panes/context.hpp"

namespace haldora::cloud_windows {

// The send's outcome: nothing for success, else the error text.
using SendResult = std::optional<i18n::Text>;

// The credential store as the driver opened it: not yet, unavailable, or
// the process-wide store.
struct CredentialStoreSlot {
  bool opened = false;
  std::optional<haldora_model::credential_store::CredentialStore> store;
};

struct CloudWindows {
  // The running send of the credentials key.
  file_picker::JobSlot<SendResult> send_job;
  // The S3 and AES settings window is open while this names its folder.
  std::optional<std::string> s3_folder;
  std::optional<i18n::Text> cloud_notice;
  // Written out in the language shown while it stands: the send's outcome
  // arrives from its own thread and may stand across a language switch.
  std::optional<i18n::Text> credentials_notice;
  CredentialStoreSlot credential_store;
  // The logger the send-credentials window sends to, once bound.
  app::LinkHandle send_logger;
  bool cloud_settings_open = false;
  bool warnings_shown = false;
  bool send_credentials_open = false;
  // The network question before a send: the key waiting for the answer.
  std::optional<haldora_model::credential_store::Key> network_send_key;
};

inline constexpr std::string_view kSendJobLabel = "send credentials key";
inline constexpr std::string_view kSendBusyName = "Sending credentials to the logger";

// The fixed ids of the windows, the notice boxes and the requests.
std::uint64_t s3_window_id();
std::uint64_t cloud_settings_window_id();
std::uint64_t send_credentials_window_id();
std::uint64_t cloud_notice_id();
std::uint64_t credentials_notice_id();
std::uint64_t network_question_id();
// A true value here asks the driver to close the send-credentials window.
std::uint64_t send_close_request_id();

// Opens the send-credentials window afresh: open, and bound to no logger.
void open_send_credentials(CloudWindows& windows);
// Opens the S3 and AES settings window over `folder`.
void open_s3_settings(CloudWindows& windows, std::string folder);
// Whether a send of the credentials key is pending.
bool send_pending(const CloudWindows& windows);
// Drops the key waiting for the network question, its bytes wiped first.
void forget_network_send_key(CloudWindows& windows);

// One frame of every cloud window. `logger` is the idle logger of this
// frame (none while a job holds it); `logger_serial` names it in the
// question asked before a send over a network link.
void show_cloud_windows(CloudWindows& windows, const gui::GuiContextHandle& context,
                        haldora_model::accounts::AccountStore& accounts, std::string_view starting_key,
                        const app::LinkHandle& logger, std::string_view logger_serial = {});

// The look the three windows share, sized from the stored form.
editors::winforms::ModalWindow cloud_window_look(std::string_view title, std::string_view form, bool size_grip);

// The window instances; true when the window closed in this frame. `above`
// draws, inside the window's layer, what stands above it in this frame.
bool s3_settings_window(gui::GuiContext& context, const std::string& folder, const std::function<void()>& above = {});
bool cloud_settings_window(const gui::GuiContextHandle& context, CloudWindows& windows,
                           haldora_model::accounts::AccountStore& accounts, const std::function<void()>& above = {});

// Where the Cloud Settings window's editor keeps its state, once drawn.
std::optional<std::uint64_t> cloud_settings_editor_key(gui::GuiContext& context);

// Writes `text` byte for byte as the folder's RootPath.txt, making the
// folder first; the system's error text on failure.
std::optional<std::string> save_root_path(const std::string& folder, std::string_view text);

// Two lower-case hexadecimal digits per byte, no separator.
std::string hex_text(std::span<const std::uint8_t> bytes);

// Forgets the content states the cloud windows keep under ids derived from
// `window_id`: the S3 form, the Cloud Settings editor and the credential
// key panel. The S3 form's and the panel's keys and passwords wipe
// themselves as they go, and so do the toolkit editor's copies of them.
void forget_window_state(gui::GuiContext& context, std::uint64_t window_id);

// The id of the content area of the window with `window_id`, as the
// window's content sees it, and the ids of the states kept under it.
std::uint64_t content_state_id(std::uint64_t window_id);

}  // namespace haldora::cloud_windows
