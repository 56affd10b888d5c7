#pragma once
// What the docking area shows when it has no pane tab at all: the project
// selection is checked against the project, and a project whose logger
// configuration was not loaded says so.

#include <optional>
#include <string>

#include "bus_editor/selection.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// The selection, or the project itself when the interface or the module it
// names is no longer in the project. Other kinds stay as they are.
bus_editor::BusEditorSelection checked_dock_selection(const bus_editor::BusEditorSelection& selection,
                                                      const haldora_model::project::Project& project);

// The notice for a project whose configuration was not loaded (none when
// it was, or when the project has no configuration source, as a new one).
std::optional<std::string> not_loaded_notice(bool configuration_loaded, const haldora_model::project::Project& project,
                                             bool schema_present);

// The hook of the empty docking area, drawn at the area's cursor.
void empty_dock_body(app::App& app, gui::DrawArea& area);

}  // namespace haldora::project
