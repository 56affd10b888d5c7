// The cloud browser in the families' table: its window runs every frame,
// open or not; the App takes its pick and the logs it downloaded to open.

#include "app/app.hpp"
#include "cloud_browser/frame.hpp"
#include "cloud_browser/mod.hpp"
#include "panes/families.hpp"

namespace haldora::cloud_browser {

using namespace app::registration;

namespace {

void windows(app::App& app, gui::GuiContext& context) {
  // The download starters join here once the download module provides them.
  logs::pane::PaneInput logs_input;
  logs_input.databases = &app.library.state.entries;
  logs_input.project = &app.project_window.project;
  run_frame(app.cloud_browser, context, app.cloud_publish_request, logs_input);
  if (auto pick = context.memory().take<CloudLoggerPick>(kPickKey)) app.cloud_pick = std::move(*pick);
  // Logs downloaded to be opened join the log viewer's queue.
  for (auto& log : app.cloud_browser.logs_to_open) app.dropped.log_views.push_back(std::move(log));
  app.cloud_browser.logs_to_open.clear();
}

}  // namespace

FamilyHooks family_hooks() { return {.windows = windows}; }

}  // namespace haldora::cloud_browser
