// The Encryption Manager in the families' table: a request in the GUI
// memory opens its window; its key job is polled every frame.

#include "app/app.hpp"
#include "key_manager/window.hpp"
#include "panes/families.hpp"
#include "updates/windows.hpp"

namespace haldora::key_manager {

using namespace app::registration;

namespace {

void frame_step(app::App& app) {
  if (app.context) encryption_frame_step(app.encryption_manager, *app.context);
}

void modal_windows(app::App& app, gui::GuiContext&) { updates::show_encryption_manager_window(app.context, app.encryption_manager); }

}  // namespace

FamilyHooks family_hooks() { return {.frame_step = frame_step, .modal_windows = modal_windows}; }

}  // namespace haldora::key_manager
