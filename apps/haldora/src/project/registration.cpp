// The project window's panes: the side panes (projects, project databases,
// summary, export settings, triggers) and the message panes, whose bodies
// the project window draws through PaneBodies.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/app.hpp"
#include "device/transfer.hpp"
#include "editors/messages/event_pane.hpp"
#include "editors/messages/periodic_pane.hpp"
#include "haldora/i18n.hpp"
#include "panes/families.hpp"
#include "project/apply.hpp"
#include "project/dialogs.hpp"
#include "project/empty_dock.hpp"
#include "project/file_jobs.hpp"
#include "project/from_log.hpp"
#include "project/jobs.hpp"
#include "project/library/side_panes.hpp"
#include "project/password_storage.hpp"
#include "project/run_on_cloud_review.hpp"
#include "project/scheme_hooks.hpp"
#include "project/send.hpp"

namespace haldora::project {

using namespace app::registration;

namespace {

// Side pane modes and project pane codes of the panes the project window
// draws.
using library::kModeDatabases;
using library::kModeExportSettings;
using library::kModeProjects;
using library::kModeSummary;
using library::kModeTriggers;
constexpr std::uint8_t kCodePeriodic = 9;
constexpr std::uint8_t kCodeEventMessages = 10;
constexpr std::uint8_t kCodeSnapshots = 14;

template <std::uint8_t Mode>
void side_pane(PaneViewer& viewer, const PaneKind& pane) {
  // The project databases and the export settings are drawn here unless the
  // frame connected a body of its own.
  app::App* owner = viewer.context.app;
  if (!viewer.context.bodies.side_pane && owner != nullptr && library::draws_mode(Mode)) {
    library::show_pane(*owner, viewer.gui, Mode, viewer.context.idle_link);
    return;
  }
  app::body_or_title(viewer.context.bodies.side_pane, viewer, pane, Mode, viewer.context.idle_link);
}

// Until the project item editor hosts the message panes, the event and
// periodic messages are drawn here over the open project.
template <std::uint8_t Code>
bool message_pane_body(PaneViewer& viewer, const PaneKind& pane) {
  app::App* app = viewer.context.app;
  if (viewer.context.bodies.project_pane || app == nullptr || !app->context) return false;
  gui::DrawArea area = gui::DrawArea::current(viewer.gui);
  auto& window = app->project_window;
  const bool changed = Code == kCodeEventMessages
                           ? editors::messages::event_messages_host(area, app->context, window.project, pane.index)
                           : editors::messages::periodic_messages_host(area, app->context, window.project);
  if (changed) window.project_modified = true;
  return true;
}

template <std::uint8_t Code>
void project_pane(PaneViewer& viewer, const PaneKind& pane) {
  if constexpr (Code == kCodeEventMessages || Code == kCodePeriodic) {
    if (message_pane_body<Code>(viewer, pane)) return;
  }
  // Only the event messages have one pane per bus.
  const std::uint8_t index = Code == kCodeEventMessages ? pane.index : std::uint8_t{0};
  app::body_or_title(viewer.context.bodies.project_pane, viewer, pane, Code, index);
}


// A hidden pane closes its editor.
template <std::uint8_t Code>
void close_editor(PaneViewer& viewer, const PaneKind& pane) {
  const std::uint8_t index = Code == kCodeEventMessages ? pane.index : std::uint8_t{0};
  std::erase(viewer.context.project_window.open_editors, std::pair{Code, index});
}

std::string event_messages_title(const PaneViewer&, const PaneKind& pane) {
  constexpr const char* kTitles[] = {"Event messages CAN 0", "Event messages CAN 1", "Event messages CAN 2",
                                     "Event messages CAN 3"};
  return i18n::tr(kTitles[std::min<unsigned>(pane.index, 3u)]);
}

PaneDescription message_pane(PaneTag tag, std::string_view id, const char* title) {
  PaneDescription pane;
  pane.tag = tag;
  pane.id = id;
  pane.title = title;
  pane.place = app::PanePlace::DocumentTop;
  pane.width_needed = 450.0f;
  pane.body_margin = 1.0f;
  return pane;
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription projects;
  projects.tag = PaneTag::Projects;
  projects.id = "Projects";
  projects.title = "Projects";
  projects.menu_caption = "Project Manager";
  projects.menu_order = 1;
  projects.place = app::PanePlace::LeftEdge;
  projects.default_show = app::DefaultShow::DockedWhenPinned;
  projects.follows_pin = true;
  projects.body = side_pane<kModeProjects>;

  PaneDescription library;
  library.tag = PaneTag::Library;
  library.id = "Library";
  library.title = "Project Databases (DBC, LDF, A2L)";
  library.icon = "FenwyrApps.FormMain/toolStripButton6.Image";
  library.menu_caption = "Project Databases";
  library.menu_order = 3;
  library.strip_group = 0;
  library.strip_hover = "Databases saved in the project";
  library.place = app::PanePlace::ToolColumnLower;
  library.default_show = app::DefaultShow::DockedUnlessSmallScreen;
  library.body = side_pane<kModeDatabases>;

  PaneDescription summary;
  summary.tag = PaneTag::Summary;
  summary.id = "Summary";
  summary.title = "Configuration Summary";
  summary.menu_caption = "Project Summary";
  summary.menu_order = 5;
  summary.floating_size = {400.0f, 450.0f};
  summary.escape_closes_floating = true;
  summary.body = side_pane<kModeSummary>;

  PaneDescription export_settings;
  export_settings.tag = PaneTag::ExportSettings;
  export_settings.id = "ExportSettings";
  export_settings.title = "Log Export Settings";
  export_settings.icon = "FenwyrApps.FormMain/btnExportOptions.Image";
  export_settings.menu_caption = "Export Settings";
  export_settings.menu_order = 10;
  export_settings.strip_group = 2;
  export_settings.strip_hover = "Export Settings";
  export_settings.floating_size = {800.0f, 450.0f};
  export_settings.escape_closes_floating = true;
  export_settings.body = side_pane<kModeExportSettings>;

  PaneDescription triggers = message_pane(PaneTag::Triggers, "Triggers", "Triggers");
  triggers.icon = "FenwyrApps.FormMain/btnTriggers.Image";
  triggers.menu_caption = "Triggers";
  triggers.menu_order = 4;
  triggers.strip_group = 0;
  triggers.strip_hover = "Show triggers form";
  triggers.body = side_pane<kModeTriggers>;
  triggers.close = close_editor<kModeTriggers>;

  PaneDescription periodic = message_pane(PaneTag::Periodic, "Periodic", "Periodic messages");
  periodic.body = project_pane<kCodePeriodic>;
  periodic.close = close_editor<kCodePeriodic>;

  PaneDescription snapshots = message_pane(PaneTag::Snapshots, "Snapshots", "Snapshots");
  snapshots.body = project_pane<kCodeSnapshots>;
  snapshots.close = close_editor<kCodeSnapshots>;

  PaneDescription events = message_pane(PaneTag::EventMessages, "EventMessages", "Event messages CAN 0");
  events.instances = 4;
  events.title_of = event_messages_title;
  events.body = project_pane<kCodeEventMessages>;
  events.close = close_editor<kCodeEventMessages>;

  return {projects, library, summary, export_settings, triggers, periodic, snapshots, events};
}

namespace {

// The program's project window reads projects from logs and applies job
// results through these; tests put their own in. The recent files come
// back from the data folder, those whose file is still there.
void start(app::App& app, const app::AppPaths& paths) {
  app.project_window.recent_files = haldora_model::project_manager::read_recent_files(paths.data_folder);
  set_seed_key_folder(paths.data_folder);
  app.project_window.seams.log_job = jobs::project_from_log_job;
  app.project_window.seams.logger_load_job = device::jobs::logger_load_body;
  app.project_window.seams.apply_job_result = jobs::apply_result;
  connect_send_road(app);
  install_send_bodies(app);
  app.project_window.seams.password_storage_body = password_storage_body;
  app.project_window.seams.run_on_cloud_review_body = run_on_cloud_review_body;
}

// The jobs' results first, then the panes' hooks over the project as it
// now stands.
void frame_step(app::App& app) {
  jobs::frame_step(app);
  // The logger the cloud browser picked for Run on Cloud starts the
  // preparation once; the browser leaves nothing when the pick is cancelled.
  if (app.cloud_pick) {
    cloud_browser::CloudLoggerPick pick = std::move(*app.cloud_pick);
    app.cloud_pick.reset();
    start_run_on_cloud(app, run_on_cloud_target(std::move(pick)));
  }
  connect_scheme_hooks(app);
  if (!app.parts.bodies.empty_area_note) {
    app.parts.bodies.empty_area_note = [&app] {
      if (!app.context) return;
      gui::DrawArea area = gui::DrawArea::current(*app.context);
      area.set_cursor(ImGui::GetCursorScreenPos());
      empty_dock_body(app, area);
    };
  }
}

}  // namespace

FamilyHooks family_hooks() {
  return {.start = start, .frame_step = frame_step, .windows = show_project_dialog};
}

}  // namespace haldora::project
