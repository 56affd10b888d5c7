#pragma once
// The Triggers pane over the project window's project.

#include "haldora/gui/draw_area.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// One frame of the pane in `area`. While the project may not be edited (a
// job holds it, a transfer or a file dialog runs) the pane shows it
// disabled and changes nothing.
void triggers_pane_body(app::App& app, gui::DrawArea& area);

}  // namespace haldora::project
