// The cloud browser in the families' table: its window runs every frame,
// open or not; the App takes its pick and the logs it downloaded to open.

#include "app/app.hpp"
#include "cloud_browser/frame.hpp"
#include "cloud_browser/log_download/mod.hpp"
#include "cloud_browser/logs/grid.hpp"
#include "cloud_browser/mod.hpp"
#include "panes/families.hpp"

namespace haldora::cloud_browser {

using namespace app::registration;

namespace {

void windows(app::App& app, gui::GuiContext& context) {
  logs::pane::PaneInput logs_input;
  logs_input.databases = &app.library.state.entries;
  logs_input.project = &app.project_window.project;
  // The pane's download actions start the download module's jobs over the
  // rows the pane lists, which its selection indexes.
  logs_input.starters.start_download = [&context](CloudBrowserState& state, const logs::pane::Databases* databases,
                                                  const logs::pane::Project* project, std::size_t format_index,
                                                  bool merge) {
    const auto rows = logs::grid::listed_rows(state);
    log_download::start_download(state, context, rows, databases, project, format_index, merge);
  };
  logs_input.starters.choose_destination = [&context](CloudBrowserState& state, bool show_datalog,
                                                      std::optional<std::string> extension, bool merge) {
    std::optional<CloudConversion> conversion;
    if (extension) {
      conversion.emplace();
      conversion->extension = std::move(*extension);
    }
    const auto rows = logs::grid::listed_rows(state);
    log_download::choose_destination(state, context, rows, show_datalog, std::move(conversion), merge);
  };
  run_frame(app.cloud_browser, context, app.cloud_publish_request, logs_input);
  if (auto pick = context.memory().take<CloudLoggerPick>(kPickKey)) app.cloud_pick = std::move(*pick);
  // Logs downloaded to be opened join the log viewer's queue.
  for (auto& log : app.cloud_browser.logs_to_open) app.dropped.log_views.push_back(std::move(log));
  app.cloud_browser.logs_to_open.clear();
}

}  // namespace

FamilyHooks family_hooks() { return {.windows = windows}; }

}  // namespace haldora::cloud_browser
