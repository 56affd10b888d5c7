/*
 * Draws one frame of the account editor inside a modal window that writes edits to the account
 * store, then, on the frame that closes it, clears what the editor left behind.
 */
#include "app/cloud_settings_window.hpp"

#include <imgui_internal.h>

#include "cloud_windows/pending_notice.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"

namespace haldora::app {

namespace wf = editors::winforms;
namespace accounts = editors::cloud::look::accounts;

std::uint64_t cloud_settings_window_id() { return ImHashStr("haldora-cloud-settings-window"); }

void cloud_settings_window(const gui::GuiContextHandle& context, haldora_model::accounts::AccountStore& store,
                           CloudSettingsWindow& window) {
  if (!window.open || !context) return;
  wf::ModalWindow frame;
  frame.title = i18n::tr("Cloud Settings");
  const auto [w, h] = common::stored_form_size(accounts::kForm);
  frame.content_size = {w, h};
  const bool closed = wf::run_modal_window(*context, cloud_settings_window_id(), frame, [&](gui::DrawArea& area) {
    // The key comes from the draw area, which exists only inside this callback; it is kept for the
    // clean-up on closing.
    window.editor_key = accounts::body_state_key(area);
    editors::cloud::save_after_edit(context, area, store, window.state, window.kind);
  });
  // Shown before the closing branch, whose state reset would drop a notice raised by the last
  // edit.
  cloud_windows::show_pending_notice(*context, cloud_settings_window_id(), window.state.notice);
  if (!closed) return;
  window.open = false;
  wf::forget_window_position(*context, cloud_settings_window_id());
  if (window.editor_key) context->memory().remove<accounts::CloudSettingsState>(*window.editor_key);
  window.editor_key.reset();
  window.state = {};
}

}  // namespace haldora::app
