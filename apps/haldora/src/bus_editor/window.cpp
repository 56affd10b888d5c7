#include "bus_editor/window.hpp"

#include <imgui_internal.h>

#include "app/app.hpp"
#include "haldora_model/project.hpp"

namespace haldora::bus_editor {

void open_editor_window(app::App& app, const BusEditorSelection& selection, ImVec2 position) {
  BusEditorFields& editor = app.bus_editor;
  ++editor.counter;
  editor.state = {};
  editor.pending = selection;
  editor.position = position;
}

bool editor_shown(const app::App& app) {
  const BusEditorSelection& pending = app.bus_editor.pending;
  return pending.level != kNoWindow && pending == app.scheme.window.selection;
}

void take_pending_selection(app::App& app) {
  BusEditorFields& editor = app.bus_editor;
  BusEditorSelection& open = app.scheme.window.selection;
  const bool was_shown = editor_shown(app);
  editor.pending = BusEditorSelection{kNoWindow, 0, 0, 0};
  if (was_shown) {
    if (open.level == kBusSelection || open.level == kModuleSelection || open.level == kOtherItem)
      open = BusEditorSelection{};
    editor.state = {};
  }
  app.scheme.window.popup_rect.reset();
}

void project_changed(app::App& app) {
  app.project_window.project_modified = true;
  haldora_model::project::prune_orphan_triggers(app.project_window.project);
}

void forget_xcp_panel_state(app::App& app, gui::DrawArea& area) {
  if (app.bus_editor.pages.forget_xcp_panel) app.bus_editor.pages.forget_xcp_panel(area.context());
}

std::uint64_t account_editor_page_key() { return ImHashStr("haldora.cloud-settings.page-request"); }

}  // namespace haldora::bus_editor
