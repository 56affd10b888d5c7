#include "key_manager/window.hpp"

#include <imgui_internal.h>

#include <utility>

#include "editors/storage/look/key_list_form.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"

namespace haldora::key_manager {

namespace rk = haldora_services::rsa_keys;

EncryptionManager& made(EncryptionPlace& place) {
  if (!place.manager) place.manager = new_manager(shared_key_store());
  return *place.manager;
}

bool show_encryption_form(const gui::GuiContextHandle& context, gui::DrawArea& area, EncryptionManager& manager,
                          std::uint64_t id) {
  poll_key_job(manager, area.context());
  EncryptionManagerView view = area.memory().read<EncryptionManagerView>(id).value_or(EncryptionManagerView{});
  if (manager.pending) {
    PendingReport pending = std::move(*manager.pending);
    manager.pending.reset();
    view.message = std::move(pending.message);
    switch (pending.selection.kind) {
      case SelectionChange::Kind::Select:
        view.selected = std::move(pending.selection.label);
        break;
      case SelectionChange::Kind::Clear:
        view.selected.reset();
        break;
      case SelectionChange::Kind::Keep:
        break;
    }
  }
  const bool busy = !manager.job.empty();
  editors::storage::look::rsa_keys::KeyListContext form{manager, view, busy, id, context};
  editors::storage::look::rsa_keys::key_list_form(form, area);
  area.memory().insert(id, std::move(view));
  return std::exchange(manager.changed, false);
}

void encryption_section(EncryptionPlace& place, const gui::GuiContextHandle& context, gui::DrawArea& area,
                        std::uint64_t id) {
  // The form look, as the manager's own window has it: the toolkit's font
  // and colours for what the kit lays out, the area's style for the rest.
  const editors::winforms::FormStyle look(area.context());
  editors::winforms::apply_form_style(area);
  if (show_encryption_form(context, area, made(place), id)) rk::forget_cached_logger_keys();
}

std::uint64_t encryption_manager_request_id() { return ImHashStr("haldora-encryption-manager-request"); }

void request_encryption_manager(gui::GuiContext& context) {
  context.memory().insert(encryption_manager_request_id(), true);
}

void encryption_frame_step(EncryptionWindow& window, gui::GuiContext& context) {
  if (context.memory().take<bool>(encryption_manager_request_id()).value_or(false)) {
    made(window.place);
    window.open = true;
  }
  if (window.place.manager) {
    // A report that arrives while the window is closed waits in `pending`
    // for the next showing; a change still reaches the other readers now.
    poll_key_job(*window.place.manager, context);
    if (!window.open && std::exchange(window.place.manager->changed, false)) rk::forget_cached_logger_keys();
  }
}

ImVec2 encryption_form_size() {
  const auto [w, h] = common::stored_form_size("FormEncryption");
  return {w, h};
}

std::uint64_t encryption_window_id() { return ImHashStr("haldora-encryption-manager"); }

}  // namespace haldora::key_manager
