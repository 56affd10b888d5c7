/*
 * Draws one frame of the cloud windows and their two notice boxes. show_cloud_windows first
 * collects the result of the key-send job, then queues one closure per open window and one per
 * notice, and hands them to run_stacked from bottom to top. What is open, bound or waiting to be
 * reported lives in CloudWindows, while typed form content lives in the GUI memory under an id
 * made by content_state_id. Closing a window forgets that content, so anything still needed from
 * it has to be read first.
 */
#include "cloud_windows/windows.hpp"

#include <imgui_internal.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "cloud_windows/open_state.hpp"

#include "cloud_windows/s3_form.hpp"
#include "cloud_windows/send_credentials.hpp"
#include "editors/cloud/look/accounts/editor.hpp"
#include "editors/cloud/look/transfer.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/modal_stack.hpp"
#include "haldora/gui/secret_input.hpp"
#include "haldora/i18n.hpp"
#include "platform/atomic_file.hpp"
#include "platform/key_store.hpp"

namespace haldora::cloud_windows {

namespace wf = editors::winforms;
namespace accounts = editors::cloud::look::accounts;

namespace {

// Where the Cloud Settings window's editor keeps its state, recorded under
// the window's content id while it is drawn.
struct EditorStateKey {
  std::uint64_t key = 0;
};

}  // namespace

// The title is translated on each call and the client size comes from the stored form, so only
// these and the size grip differ between windows; the colours and the modal behaviour are fixed
// here.
wf::ModalWindow cloud_window_look(std::string_view title, std::string_view form, bool size_grip) {
  wf::ModalWindow look;
  look.title = i18n::tr(title);
  const auto [w, h] = common::stored_form_size(form);
  look.content_size = {w, h};
  look.title_bar_colour = IM_COL32(0x1D, 0xA0, 0x99, 0xFF);
  look.title_bar_height = 29.0f;
  look.title_text_colour = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  look.close_glyph_colour = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  look.border_colour = IM_COL32(0x73, 0x73, 0x73, 0xFF);
  look.back_colour = IM_COL32(0xFF, 0xFF, 0xFF, 0xFF);
  look.modal = true;
  look.close_box = true;
  look.size_grip = size_grip;
  return look;
}

namespace {

// What every window does on closing: its content forgotten and its place,
// so the next opening starts centred and fresh.
void common_closing(gui::GuiContext& context, std::uint64_t id) {
  forget_window_state(context, id);
  wf::forget_window_position(context, id);
}

// Moves a finished send into credentials_notice. The result has three layers: no answer yet, a job
// that failed to deliver one, and a delivered SendResult, where an empty value means success.
void poll_send(CloudWindows& windows, gui::GuiContext& context) {
  auto& cell = windows.send_job.cell();
  {
    // The lock covers only this look at the slot and ends with the block, before the job is polled
    // below. An idle slot leaves early, so no repaint timer runs while nothing is being sent.
    std::lock_guard lock(cell.mutex);
    if (!cell.job) return;
  }
  auto got = file_picker::poll_job_text(windows.send_job, nullptr);
  if (!got) {
    // The worker runs on: come back within 100 ms though nothing moves.
    context.request_repaint_after(std::chrono::milliseconds(100));
    return;
  }
  // Both kinds of failure share one first line, with the reason on the next. The parts stay
  // i18n::Text, so the heading is not fixed to the language in use when the send ended.
  const auto failed = [](i18n::Text reason) {
    return i18n::Text::join({i18n::Text::tr("Failed to send AES key."), std::move(reason)}, "\n");
  };
  if (!*got) {
    windows.credentials_notice = failed(std::move(got->error()));
  } else if (got->value()) {
    windows.credentials_notice = failed(std::move(*got->value()));
  } else {
    windows.credentials_notice = i18n::Text::tr("AES key sent successfully.");
  }
}

using wf::Above;
using wf::ModalLayer;

// True when the box was answered this frame.
bool show_notice_text(gui::GuiContext& context, std::uint64_t id, std::string_view title, wf::MessageIcon icon,
                      std::string text, const Above& above) {
  wf::MessageBoxSpec spec;
  spec.title = i18n::tr(title);
  spec.text = std::move(text);
  spec.icon = icon;
  spec.buttons = wf::MessageButtons::Ok;
  // Until a button is pressed the box reports kNoMessageResult and the caller keeps its notice.
  // Once answered, the position is dropped so that the next notice under this id starts centred
  // again.
  if (wf::modal_message_box(context, id, spec, above) == wf::kNoMessageResult) return false;
  wf::forget_window_position(context, id);
  return true;
}

// Shows the box while `notice` holds a value and empties it when the box is answered, which is
// what stops it from being drawn in the next frame.
template <class Notice>
void show_notice(gui::GuiContext& context, std::uint64_t id, std::string_view title, wf::MessageIcon icon,
                 std::optional<Notice>& notice, const Above& above) {
  // With no notice there is no box to draw inside, but the layers above still have to be drawn, so
  // `above` is called directly.
  if (!notice) {
    if (above) above();
    return;
  }
  std::string text;
  // A Text is turned into a string in each frame it is shown, so a standing notice follows a
  // language switch.
  if constexpr (std::is_same_v<Notice, i18n::Text>) {
    text = notice->str();
  } else {
    text = *notice;
  }
  if (show_notice_text(context, id, title, icon, std::move(text), above)) notice.reset();
}

}  // namespace

// These ids are hashes of fixed strings, so they stay the same from frame to frame. Stored
// positions and content states hang on them, and two windows sharing a string would share both.
std::uint64_t s3_window_id() { return ImHashStr("haldora-cloud-windows-s3"); }
std::uint64_t cloud_settings_window_id() { return ImHashStr("haldora-cloud-windows-cloud-settings"); }
std::uint64_t send_credentials_window_id() { return ImHashStr("haldora-cloud-windows-send-credentials"); }
std::uint64_t cloud_notice_id() { return ImHashStr("haldora-cloud-windows-cloud-notice"); }
std::uint64_t credentials_notice_id() { return ImHashStr("haldora-cloud-windows-credentials-notice"); }
std::uint64_t network_question_id() { return ImHashStr("haldora-cloud-windows-network-question"); }
std::uint64_t send_close_request_id() { return ImHashStr("haldora-cloud-windows-send-close"); }

std::uint64_t content_state_id(std::uint64_t window_id) {
  // The 64-bit id is folded to the 32 bits an ImGuiID seed can hold by XOR of its halves. An id of
  // 0x0000000100000005 gives the seed 4, while an id that fits in 32 bits is its own seed. The
  // second argument 0 tells ImHashStr to read up to the terminating zero.
  return ImHashStr("cloud-window-content", 0, static_cast<ImGuiID>(window_id ^ (window_id >> 32)));
}

void open_send_credentials(CloudWindows& windows) {
  windows.send_credentials_open = true;
  // Dropping the old binding lets the window take whichever logger is present when it is next
  // drawn; a stale one would make the driver close the window as soon as a different logger
  // appears.
  windows.send_logger.reset();
}

void open_s3_settings(CloudWindows& windows, std::string folder) { windows.s3_folder = std::move(folder); }

bool send_pending(const CloudWindows& windows) { return !windows.send_job.empty(); }

bool any_window_open(const CloudWindows& windows) {
  return windows.s3_folder.has_value() || windows.cloud_settings_open || windows.send_credentials_open;
}

void forget_network_send_key(CloudWindows& windows) {
  // Resetting the optional only ends the value and does not clear its memory, so the bytes are
  // overwritten while they can still be reached.
  if (windows.network_send_key) platform::key_store::wipe(windows.network_send_key->data(), windows.network_send_key->size());
  windows.network_send_key.reset();
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // The high half of the byte comes first: 0x3f gives index 3 and then 15, which is "3f", and
    // 0x0a keeps its leading zero as "0a".
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0f];
  }
  return text;
}

std::optional<std::uint64_t> cloud_settings_editor_key(gui::GuiContext& context) {
  // The entry is written by cloud_settings_window while drawing and taken out by
  // forget_window_state, so there is no key before the first frame or after closing.
  const auto editor = context.memory().read<EditorStateKey>(content_state_id(cloud_settings_window_id()));
  if (!editor) return std::nullopt;
  return editor->key;
}

void forget_window_state(gui::GuiContext& context, std::uint64_t window_id) {
  const std::uint64_t id = content_state_id(window_id);
  auto& memory = context.memory();
  bool held_secrets = memory.remove<S3FormState>(id);
  // The removal stands on the left of || so that it always runs; the other way round, a removed S3
  // form would short-circuit it and leave the panel state in memory.
  held_secrets = memory.remove<CredentialKeyPanelState>(id) || held_secrets;
  // The editor's states are stored under its own key, not under the window's id. Taking the record
  // yields that key and removes the record, and without it the two states below could not be
  // found.
  if (const auto editor = memory.take<EditorStateKey>(id)) {
    memory.remove<accounts::CloudSettingsState>(editor->key);
    memory.remove<editors::cloud::look::transfer::AccountTransferState>(accounts::transfer_state_key(editor->key));
    held_secrets = true;
  }
  // Their keys, secret keys and passwords were typed or shown in the
  // toolkit's editor, which keeps copies of its own.
  if (held_secrets) gui::wipe_text_input_state();
}

// Returns nothing on success. A folder that cannot be made ends the call before a write is tried,
// and the caller shows either error text in the cloud notice.
std::optional<std::string> save_root_path(const std::string& folder, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error.message();
  if (auto written = platform::atomic_file::write_file(std::filesystem::path(folder) / kRootPathFile, text);
      !written) {
    return written.error().message();
  }
  return std::nullopt;
}

// Reports the close but leaves the form state in the GUI memory, because the caller still reads
// the root path from it.
bool s3_settings_window(gui::GuiContext& context, const std::string& folder, const std::function<void()>& above) {
  const std::uint64_t id = s3_window_id();
  return wf::run_modal_window(context, id, cloud_window_look("S3 and AES Settings", kS3Form, true),
                              [&](gui::DrawArea& area) {
                                s3_settings_form(folder, area, content_state_id(id));
                                if (above) above();
                              });
}

bool cloud_settings_window(const gui::GuiContextHandle& context, CloudWindows& windows,
                           haldora_model::accounts::AccountStore& accounts_store, const std::function<void()>& above) {
  const std::uint64_t id = cloud_settings_window_id();
  return wf::run_modal_window(
      *context, id, cloud_window_look("Cloud Settings", accounts::kForm, false), [&](gui::DrawArea& area) {
        // body_state_key depends on the draw area, so it is recorded from inside the content,
        // where that area exists. It is refreshed in each drawn frame.
        area.memory().insert(content_state_id(id), EditorStateKey{accounts::body_state_key(area)});
        editors::cloud::edit_and_save(context, area, accounts_store, accounts::kNoPageRequest, windows.cloud_notice);
        if (above) above();
      });
}

void show_cloud_windows(CloudWindows& windows, const gui::GuiContextHandle& context,
                        haldora_model::accounts::AccountStore& accounts_store, std::string_view starting_key,
                        const app::LinkHandle& logger, std::string_view logger_serial) {
  if (!context) return;
  gui::GuiContext& gui = *context;
  // 1. The send job.
  poll_send(windows, gui);
  // 2. A page request opens Cloud Settings; the editor takes the request.
  if (gui.memory().read<std::uint8_t>(accounts::kPageRequestId)) windows.cloud_settings_open = true;
  // The load warnings are the notice of the first opening.
  if (windows.cloud_settings_open && !windows.warnings_shown) {
    // The flag is set before the store is asked, so a store without warnings is not asked again at
    // later openings.
    windows.warnings_shown = true;
    if (auto joined = editors::cloud::store_notices_text(accounts_store)) windows.cloud_notice = std::move(joined);
  }
  // Send credentials is tied to one logger: another logger closes it.
  if (windows.send_credentials_open && windows.send_logger && logger && windows.send_logger != logger) {
    // A null logger does not lead here, since the logger is also absent while a job holds it; only
    // a different, present one does. The waiting key is wiped too, so an unanswered network
    // question cannot pass it on to the new logger.
    windows.send_credentials_open = false;
    windows.send_logger.reset();
    forget_network_send_key(windows);
    common_closing(gui, send_credentials_window_id());
    windows.credentials_notice = i18n::Text::tr("Another logger was connected. Nothing was sent.");
  }
  // The open windows and the notices, each stacked above the one before.
  std::vector<ModalLayer> layers;
  // 3. S3 and AES settings.
  if (windows.s3_folder) {
    // The closures capture by reference and run only in run_stacked at the end of this function,
    // while the locals they use are still alive.
    layers.emplace_back([&](const Above& above) {
      if (s3_settings_window(gui, *windows.s3_folder, above)) {
        // The state has to be read before common_closing removes it, and s3_folder is reset last
        // because the save still needs the path.
        if (const auto state = gui.memory().read<S3FormState>(content_state_id(s3_window_id()))) {
          // The system's own words, as it gave them.
          auto failed = save_root_path(*windows.s3_folder, state->root_path);
          windows.cloud_notice.reset();
          if (failed) windows.cloud_notice = i18n::Text::verbatim(std::move(*failed));
        } else {
          windows.cloud_notice.reset();
        }
        common_closing(gui, s3_window_id());
        windows.s3_folder.reset();
      }
    });
  }
  // 4. Cloud Settings.
  if (windows.cloud_settings_open) {
    layers.emplace_back([&](const Above& above) {
      if (cloud_settings_window(context, windows, accounts_store, above)) {
        windows.cloud_settings_open = false;
        common_closing(gui, cloud_settings_window_id());
      }
    });
  }
  // 5. Send credentials.
  if (windows.send_credentials_open) {
    layers.emplace_back([&](const Above& above) {
      // Binds to the first logger seen while the window is open. If no logger is present, the
      // window is drawn unbound and a later frame binds it.
      if (!windows.send_logger && logger) windows.send_logger = logger;
      // The window gets the link only while this frame's logger is the bound one; otherwise it
      // gets null.
      const app::LinkHandle bound = logger && logger == windows.send_logger ? logger : nullptr;
      if (!windows.credential_store.opened) {
        // Marked as opened even if no store comes back, so an unavailable store is not tried again
        // in each frame.
        windows.credential_store.opened = true;
        windows.credential_store.store = haldora_model::credential_store::shared_store();
      }
      if (send_credentials_window(context, windows, windows.credential_store.store, starting_key, bound,
                                  logger_serial, above)) {
        windows.send_credentials_open = false;
        forget_network_send_key(windows);
        common_closing(gui, send_credentials_window_id());
      }
    });
  }
  // 6. The notices; both may be up at once, the credentials notice on top.
  layers.emplace_back([&](const Above& above) {
    show_notice(gui, cloud_notice_id(), "Cloud Settings", wf::MessageIcon::Error, windows.cloud_notice, above);
  });
  // This is the topmost layer, so it has nothing to draw above itself and passes an empty
  // function.
  layers.emplace_back([&](const Above&) {
    show_notice(gui, credentials_notice_id(), "Credentials", wf::MessageIcon::Information,
                windows.credentials_notice, {});
  });
  wf::run_stacked(layers);
}

}  // namespace haldora::cloud_windows
