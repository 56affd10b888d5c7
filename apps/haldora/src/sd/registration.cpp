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

constexpr std::string_view kFormatJobName = "Formatting the SD card";

// Logs a Show datalog download saved join the log viewer's queue. A running
// format is the frame's current job, so that a close waits for it.
void frame_step(app::App& app) {
  auto& saved = app.device.storage.opened_logs;
  for (auto& log : saved) app.dropped.log_views.push_back(std::move(log));
  saved.clear();
  const bool formatting = format::is_running(app.device.storage.format);
  if (formatting && !app.current_job) {
    app.current_job = app::CurrentJob{std::string(kFormatJobName)};
  } else if (!formatting && app.current_job && app.current_job->name == kFormatJobName) {
    app.current_job.reset();
  }
}

}  // namespace

FamilyHooks family_hooks() { return {.start = start, .frame_step = frame_step, .settings_changed = follow_setting}; }

}  // namespace haldora::sd
