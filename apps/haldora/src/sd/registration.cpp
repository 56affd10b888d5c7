// The Convert Logs pane in the pane registry.

#include "app/app.hpp"
#include "panes/families.hpp"
#include "sd/view.hpp"

namespace haldora::sd {

using namespace app::registration;

namespace {

void body(PaneViewer& viewer, const PaneKind& pane) {
  ImGui::BeginChild("data_logs", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
  app::body_or_title(viewer.context.bodies.data_logs, viewer, pane);
  ImGui::EndChild();
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription convert;
  convert.tag = PaneTag::DataLogs;
  convert.id = "DataLogs";
  convert.title = "Convert Logs";
  convert.menu_caption = "Convert Logs";
  convert.menu_order = 8;
  convert.floating_size_follows_area = true;
  convert.body_margin = 1.0f;
  convert.body = body;
  return {convert};
}

namespace {

// Following a recording log is a process-wide setting of the SD card views,
// taken from the settings at start and whenever they change.
void follow_setting(app::App& app) { set_follow_recording(app.settings.follow_recording); }
void start(app::App& app, const app::AppPaths&) { follow_setting(app); }

// Logs a Show datalog download saved join the log viewer's queue.
void frame_step(app::App& app) {
  auto& saved = app.device.storage.opened_logs;
  for (auto& log : saved) app.dropped.log_views.push_back(std::move(log));
  saved.clear();
}

}  // namespace

FamilyHooks family_hooks() { return {.start = start, .frame_step = frame_step, .settings_changed = follow_setting}; }

}  // namespace haldora::sd
