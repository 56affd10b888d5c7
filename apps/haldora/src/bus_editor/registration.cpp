// The bus editor in the family table: each frame it gives the Configuration
// pane the window to draw after the scheme and the close the pane calls
// for a press outside the window.

#include "app/app.hpp"
#include "bus_editor/can_bus/form.hpp"
#include "bus_editor/can_bus/window.hpp"
#include "bus_editor/filters/page.hpp"
#include "bus_editor/j1939/page.hpp"
#include "bus_editor/window.hpp"
#include "bus_editor/xcp_popup.hpp"
#include "panes/families.hpp"

namespace haldora::bus_editor {

using namespace app::registration;

namespace {

// Set every frame: the hooks hold the App's address, which is only settled
// once the program's state has been made.
void connect_hooks(app::App& app) {
  scheme::SchemeHooks& hooks = app.scheme.hooks;
  filters::fill_filter_page(app.bus_editor.pages);
  j1939::fill_j1939_page(app.bus_editor.pages);
  can_bus::fill_can_form(app.bus_editor.pages);
  hooks.show_bus_popup = [&app] {
    if (!app.context) return;
    gui::DrawArea area = gui::DrawArea::current(*app.context);
    can_bus::show_editor_window(app, area);
  };
  hooks.take_pending_selection = [&app] { take_pending_selection(app); };
  EditorPages& pages = app.bus_editor.pages;
  if (!pages.xcp_panel) pages.xcp_panel = show_xcp_popup;
  if (!pages.forget_xcp_panel) pages.forget_xcp_panel = forget_xcp_popup;
  // The project window may open its own item editors here instead.
  if (!hooks.open_item_editor) {
    hooks.open_item_editor = [&app](const BusEditorSelection& selection, ImVec2 at) {
      open_editor_window(app, selection, at);
    };
  }
}

}  // namespace

FamilyHooks family_hooks() { return {.frame_step = connect_hooks}; }

}  // namespace haldora::bus_editor
