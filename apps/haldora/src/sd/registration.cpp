// The SD card family in the registry: its process-wide follow setting.

#include "app/app.hpp"
#include "panes/families.hpp"
#include "sd/view.hpp"

namespace haldora::sd {

using namespace app::registration;

namespace {

// Following a recording log is a process-wide setting of the SD card views,
// taken from the settings at start and whenever they change.
void follow_setting(app::App& app) { set_follow_recording(app.settings.follow_recording); }
void start(app::App& app, const app::AppPaths&) { follow_setting(app); }

}  // namespace

FamilyHooks family_hooks() { return {.start = start, .settings_changed = follow_setting}; }

}  // namespace haldora::sd
