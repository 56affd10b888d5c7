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

namespace {

EncryptionManager& made(EncryptionPlace& place) {
  if (!place.manager) place.manager = new_manager(shared_key_store());
  return *place.manager;
}

}  // namespace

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

editors::winforms::ModalWindow encryption_window_frame() {
  editors::winforms::ModalWindow frame;
  frame.title = i18n::tr("Encryption Manager");
  const auto [w, h] = common::stored_form_size("FormEncryption");
  frame.content_size = {w, h};
  return frame;
}

std::uint64_t encryption_window_id() { return ImHashStr("haldora-encryption-manager"); }

void encryption_window(EncryptionWindow& window, const gui::GuiContextHandle& context) {
  if (!window.open || !context) return;
  EncryptionManager& manager = made(window.place);
  bool changed = false;
  const bool closed = editors::winforms::run_modal_window(*context, encryption_window_id(), encryption_window_frame(),
                                                 [&](gui::DrawArea& area) {
                                                   changed = show_encryption_form(context, area, manager,
                                                                                  encryption_window_id());
                                                 });
  if (changed) rk::forget_cached_logger_keys();
  if (closed) {
    window.open = false;
    editors::winforms::forget_window_position(*context, encryption_window_id());
  }
}

}  // namespace haldora::key_manager
