#pragma once
// Opening and closing the bus editor window, and what follows a page's
// change of the project.

#include <imgui.h>

#include <cstdint>

#include "bus_editor/selection.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::bus_editor {

// Requests the window for `selection` at `position`: a new opening (the
// counter is raised), the pages' state reset.
void open_editor_window(app::App& app, const BusEditorSelection& selection, ImVec2 position);

// Whether the window is shown: requested for what the tree has selected.
bool editor_shown(const app::App& app);

// Closes the window: no window is requested any more. When it was shown,
// the pages' state is reset and, had it been shown for a bus, a module or
// another item, the tree goes back to the project. The window's rectangle
// is forgotten in every case.
void take_pending_selection(app::App& app);

// A page changed the project: it is marked modified, and channels whose
// source went with the change are dropped.
void project_changed(app::App& app);

// Removes the XCP panel's state from the context memory.
void forget_xcp_panel_state(app::App& app, gui::DrawArea& area);

// The context memory id under which the window leaves the page the cloud
// settings editor opens on (a byte: 0 mobile network, 2 FTP, 3 cloud).
std::uint64_t account_editor_page_key();

}  // namespace haldora::bus_editor
