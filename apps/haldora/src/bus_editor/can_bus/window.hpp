#pragma once
// The bus editor window: drawn every frame while its request stands for
// what the tree has selected, with the page that fits the selection.

#include <cstdint>

#include "bus_editor/selection.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::bus_editor::can_bus {

// What the window shows for a selection.
enum class EditorPage : std::uint8_t {
  Nothing,       // a module that is not in the project
  Summary,       // the project itself
  CanForm,       // a Can bus
  LinPage,       // a Lin bus
  NoSettings,    // any other bus: "This bus has no settings."
  CanMissing,    // a Can bus that is not in the project
  LinMissing,    // a Lin bus that is not in the project
  LogAll,        // modules 0 and 29
  Errors,        // module 17
  CanFilters,    // module 18 of a Can bus
  J1939,         // module 19 of a Can bus
  LinSchedules,  // module 30 of a Lin bus
  XcpPanel,      // module 15 of a Can or CANFD bus, drawn in place of the window
  ItemSettings,  // any other module, and the other project items
};

EditorPage editor_page(const haldora_model::project::Project& project, const BusEditorSelection& selection);

// Draws the window (or, for an XCP module, the XCP panel) at the stored
// position and applies what happened in it: a change marks the project
// modified, an LDF request opens the picker, Escape or a close request
// closes it. A request for something the tree no longer has selected is
// dropped, and the window with it.
void show_editor_window(app::App& app, gui::DrawArea& area);

// The page for the tree's selection, greyed and deaf to input while the
// project may not be edited. True when the project changed in this frame;
// the LIN schedule page may set `ldf_request`.
bool editor_form(app::App& app, gui::DrawArea& area, bool& ldf_request);

}  // namespace haldora::bus_editor::can_bus
