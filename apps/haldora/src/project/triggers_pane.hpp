#pragma once
// The Triggers pane over the project window's project.

#include <cstdint>

#include "editors/triggers/pane.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// One frame of the pane in `area`. While the project may not be edited (a
// job holds it, a transfer or a file dialog runs) the pane shows it
// disabled and changes nothing.
// The pane over `project` with the family's state (made afresh for another
// project `generation`); not `editable`: shown disabled, nothing changes.
// True when the project changed.
bool draw_triggers_pane(gui::DrawArea& area, editors::triggers::TriggersFamily& family,
                        haldora_model::project::Project& project, std::uint64_t generation, bool editable);
void triggers_pane_body(app::App& app, gui::DrawArea& area);

}  // namespace haldora::project
