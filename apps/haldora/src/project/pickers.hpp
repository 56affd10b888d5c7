#pragma once
// The project window's native file pickers that the questions start.

#include <cstdint>
#include <optional>

#include "haldora/gui/context.hpp"
#include "project/request.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project::pickers {

// The Save As file dialog for a format (0 project file, 1 configuration
// XML) on a job of its own that holds the project; its path comes back as
// a save-as FilePicked. While a file dialog, a busy job or a job holding
// the project runs, nothing starts and the follow-up is dropped.
void pick_save_as_file(app::App& app, std::optional<ProjectRequest> follow_up, const gui::GuiContextHandle& context,
                       std::uint8_t choice);

}  // namespace haldora::project::pickers
