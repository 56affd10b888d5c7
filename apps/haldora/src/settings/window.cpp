/*
 * Forwards two commands to the app and layout parts and keeps no state of its own.
 */
#include "settings/window.hpp"

#include "app/app.hpp"
#include "layout/menu.hpp"

namespace haldora::settings {

void open_settings(app::App& app) { app::open_settings_view(app); }

void clear_settings_edits(std::optional<layout::SaveLayoutDialog>& dialog) { layout::open_save_layout(dialog); }

}  // namespace haldora::settings
