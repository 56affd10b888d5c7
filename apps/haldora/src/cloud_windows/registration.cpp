// The cloud settings windows in the families' table: drawn after the dock
// every frame; a pending send of the credentials key holds the logger for
// the device part.

#include "app/app.hpp"
#include "cloud_windows/windows.hpp"
#include "fenwyr_core/unicode.hpp"
#include "panes/families.hpp"
#include "project/account_store.hpp"
#include "project/jobs.hpp"

namespace haldora::cloud_windows {

using namespace app::registration;

namespace {

void frame_step(app::App& app) { app.device.device_op_blocked = send_pending(app.cloud_windows); }

void windows(app::App& app, gui::GuiContext&) {
  const auto& logger = app.device.connected_logger;
  const std::string serial = logger ? std::string(fenwyr_core::unicode::trim(logger->serial)) : std::string();
  show_cloud_windows(app.cloud_windows, app.context, project::account_store(app), app.send_key_text,
                     app::idle_logger_link(app), serial);
}

}  // namespace

FamilyHooks family_hooks() { return {.frame_step = frame_step, .windows = windows}; }

}  // namespace haldora::cloud_windows
