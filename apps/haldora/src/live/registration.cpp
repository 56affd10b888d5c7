// The Live Data pane in the pane registry: the frame learns where it was
// drawn, and hiding it stops a running stream.

#include "app/app.hpp"
#include "device/state.hpp"
#include "haldora/i18n.hpp"
#include "live/actions.hpp"
#include "live/bus_databases.hpp"
#include "live/pane.hpp"
#include "live/windows.hpp"
#include "live/worker.hpp"
#include "panes/families.hpp"
#include "project/files.hpp"
#include "project/jobs.hpp"

namespace haldora::live {

using namespace app::registration;

namespace {

void body(PaneViewer& viewer, const PaneKind& pane) {
  app::PaneContext& context = viewer.context;
  context.live.shown = true;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  context.live.rect = ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
  app::paint_white();
  const app::LinkHandle link = app::live_link(context);
  app::App* app = context.app;
  if (!context.bodies.live_pane && app != nullptr) {
    gui::DrawArea area = gui::DrawArea::current(viewer.gui);
    area = area.child(context.live.rect, area.make_id("live-pane"));
    show_live_pane(app->live, area, link, &app->project_window.project, app->context);
    return;
  }
  app::body_or_title(context.bodies.live_pane, viewer, pane, link);
}

// While a run exists the frame repaints: at once while messages wait, every
// 100 ms while the stream is silent, else at the chart rate or the chosen
// refresh rate.
void schedule_repaint(LiveView& view, gui::GuiContext& context) {
  if (!view.run) return;
  if (view.more_pending) {
    context.request_repaint();
    return;
  }
  if (!view.receiving) {
    context.request_repaint_after(std::chrono::milliseconds(100));
    return;
  }
  if (has_data(view) && view.view_mode != LiveViewMode::List) {
    context.request_repaint_after(std::chrono::milliseconds(1000 / 60));
    return;
  }
  context.request_repaint_after(std::chrono::milliseconds(1000 / live_fps(view)));
}

void close(PaneViewer& viewer, const PaneKind&) {
  app::LiveView& live = viewer.context.live;
  if (live.streaming) {
    live.status = "Stopping…";
    live.stop_requested = true;
  }
}

// The project's import option: handed to the database reader unchanged.
std::uint8_t import_option(const app::App& app) { return app.project_window.project.library_flag; }

// The frame's database steps: the copies the window and the changes read,
// a finished load, the waiting change, the save the window asked for.
void bus_database_steps(app::App& app) {
  LiveView& view = app.live;
  view.edit_block = project::edit_block_reason(app);
  const std::optional<kolven_link::model::LoggerModel> model = device::connected_model(app.device);
  view.logger_model = model ? static_cast<std::uint8_t>(*model) : 255;
  if (app.parts.live.shown) {
    view.pane_rect = std::pair{app.parts.live.rect.Min, app.parts.live.rect.Max};
  } else {
    view.pane_rect.reset();
  }
  app.parts.live.shown = false;
  poll_decoder_job(view);
  if (view.decoder_job && app.context) app.context->request_repaint_after(std::chrono::milliseconds(20));
  if (apply_pending_bus_change(view, app.project_window.project)) app.project_window.project_modified = true;
  if (std::exchange(view.save_requested, false)) {
    if (!app.project_window.jobs.empty()) {
      view.database_message =
          DatabaseMessage{i18n::Text::tr("Wait for the project job to finish, then save."), true};
    } else {
      project::run_on_current_file(app, std::nullopt);
    }
  }
}

// Once per frame: the live view's poll steps, with the dock's record of the
// run kept in step (a stop the dock asked for is the pane's stop action).
void poll(app::App& app) {
  LiveView& view = app.live;
  app::LiveView& dock = app.parts.live;
  if (view.run && dock.stop_requested && !view.run->stop_flag->load()) stop_live(view);
  view.project_generation = app.project_window.generation;
  bus_database_steps(app);
  hand_over_selection(view, &app.project_window.project);
  const bool ring_back = poll_frame(view);
  if (app.context && !ring_back) app.context->request_repaint_after(std::chrono::milliseconds(20));
  if (app.context) schedule_repaint(view, *app.context);
  dock.streaming = view.run.has_value();
  dock.job_tag = view.run ? 0 : app::kNoJob;
  dock.stop_requested = view.run && view.run->stop_flag->load();
  dock.status = view.status;
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription live;
  live.tag = PaneTag::Live;
  live.id = "Live";
  live.title = "Live Data";
  live.icon = "FenwyrApps.FormMain/btnLiveData.Image";
  live.menu_caption = "Live";
  live.menu_order = 6;
  live.strip_group = 1;
  live.strip_hover = "Show Live Data";
  live.floating_size = {800.0f, 450.0f};
  live.body_margin = 1.0f;
  live.body = body;
  live.close = close;
  live.poll = poll;
  return {live};
}

namespace {

void stop_at_exit(app::App& app) { drop_live_view(app.live); }

// The refresh rate's file sits in the program's data folder.
void start(app::App& app, const app::AppPaths& paths) {
  if (paths.data_folder) app.live.fps_file = *paths.data_folder / "LiveFps.txt";
}

// The floating databases and IMU 3D windows, over the dock.
void windows(app::App& app, gui::GuiContext& context) {
  DbcWindowContext frame{&app.project_window.project, app.project_window.project_modified, import_option(app),
                         app.context};
  show_databases_window(app.live, frame);
  show_imu_window(app.live, context);
}

bool inside(const std::optional<std::pair<ImVec2, ImVec2>>& rect, ImVec2 p) {
  return rect && p.x >= rect->first.x && p.x < rect->second.x && p.y >= rect->first.y && p.y < rect->second.y;
}

// Database files dropped on the databases window or the live pane: one is
// taken for live decoding before the rest go to the library's queue.
void take_drops(app::App& app) {
  LiveView& view = app.live;
  for (const app::FileDrop& drop : app.drops) {
    const bool on_live = inside(view.dbc_window_rect, drop.pointer) || inside(view.pane_rect, drop.pointer);
    const std::optional<std::filesystem::path> taken =
        take_dropped_database(view, drop.paths, drop.pointer, on_live, import_option(app));
    if (!taken) continue;
    const auto at = std::ranges::find(app.dropped_paths, *taken);
    if (at != app.dropped_paths.end()) app.dropped_paths.erase(at);
  }
}

// After the panes' polls: an export's outcome becomes the pane's status.
void export_outcome(app::App& app) { poll_export(app.live, app.context.get()); }

}  // namespace

// The pane's actions with the frame's link, project and GUI context.
void apply_pane_action(app::App& app, LiveAction action, const app::LinkHandle& link) {
  apply_live_action(app.live, action, LiveActionInputs{link, &app.project_window.project, app.context});
}

FamilyHooks family_hooks() {
  return {.start = start,
          .frame_step = export_outcome, .windows = windows, .exit = stop_at_exit, .take_drops = take_drops};
}

}  // namespace haldora::live
