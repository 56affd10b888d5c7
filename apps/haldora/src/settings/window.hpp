#pragma once
// The main window's commands over the Settings window and the layout save
// window.

#include <optional>

#include "layout/save_window.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::settings {

// Opens the Settings window over the current settings and Map.json, on its
// first section (an open one starts over).
void open_settings(app::App& app);
// Opens the layout save window with an empty name, no error and no
// question.
void clear_settings_edits(std::optional<layout::SaveLayoutDialog>& dialog);

}  // namespace haldora::settings
