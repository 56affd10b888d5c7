// The IMU Mapping pane in the pane registry: its body runs the session, an
// input form's request brings it forward, hiding it frees the logger, and
// every frame the dock learns whether the session holds the logger.

#include "app/app.hpp"
#include "dock/show.hpp"
#include "editors/input_forms.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/step_hooks.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "imu_mapping/pane.hpp"
#include "panes/families.hpp"

namespace haldora::imu_mapping {

using namespace app::registration;

namespace {

// The dock's record of the session: the logger is held while a worker runs.
void publish(const ImuMappingSession& session, app::ImuMappingView& view) {
  view.running = session.worker.has_value();
  view.job_tag = view.running ? 0 : app::kNoJob;
}

void body(PaneViewer& viewer, const PaneKind& pane) {
  app::App* app = viewer.context.app;
  if (viewer.context.bodies.imu_mapping || app == nullptr) {
    app::body_or_title(viewer.context.bodies.imu_mapping, viewer, pane, app::imu_mapping_input(viewer.context));
    return;
  }
  gui::DrawArea area = gui::DrawArea::current(viewer.gui);
  view::pane::show_pane(app->imu_mapping, area, app::imu_mapping_input(viewer.context), app->context);
  publish(app->imu_mapping, viewer.context.imu_mapping);
}

void close(PaneViewer& viewer, const PaneKind&) {
  app::App* app = viewer.context.app;
  app::ImuMappingView& view = viewer.context.imu_mapping;
  const bool ran = app != nullptr ? app->imu_mapping.worker.has_value() : view.running;
  if (app != nullptr) close_pane(app->imu_mapping);
  if (ran) view.report = i18n::tr(kClosedText);
  view.running = false;
  view.job_tag = app::kNoJob;
}

// The settings are read once, on the first frame.
void poll(app::App& app) {
  load_settings_once(app.imu_mapping);
  publish(app.imu_mapping, app.parts.imu_mapping);
}

void take_request(app::App& owner, gui::GuiContext& context) {
  if (!editors::take_imu_mapping_request(context)) return;
  // The session goes back to its start: a project mapping is released, a
  // logger session is closed (the next frame starts it again).
  ImuMappingSession& session = owner.imu_mapping;
  if (session.target == ImuMappingTarget::Project) {
    release_imu_mapping(session);
  } else {
    close_pane(session);
  }
  publish(session, owner.parts.imu_mapping);
  dock::show_tab(owner.dock, dock::PaneKind{PaneTag::ImuMapping, 0});
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription imu;
  imu.tag = PaneTag::ImuMapping;
  imu.id = "ImuMapping";
  imu.title = "IMU Mapping";
  imu.menu_caption = "IMU Mapping";
  imu.menu_order = 12;
  imu.floating_size = {1150.0f, 760.0f};
  imu.body = body;
  imu.close = close;
  imu.poll = poll;
  imu.frame_logic = take_request;
  return {imu};
}

namespace {

// The IMU mapping keeps its settings file and session logs in the data
// folder; its overwrites go through the configuration sync.
void start(app::App& app, const app::AppPaths& paths) {
  app.imu_mapping.data_folder = paths.data_folder;
  // The steps are there from the start, whether the pane was drawn or not.
  install_own_steps(app.imu_mapping.hooks);
  set_cloud_replace(replace_through_cloud_sync);
}

}  // namespace

// The results of the session's file dialog and cloud folder check are taken
// every frame, also while the pane is not drawn.
void frame_step(app::App& app) {
  poll_file_dialog(app.imu_mapping, app.context.get());
  poll_cloud_check(app.imu_mapping);
}

FamilyHooks family_hooks() { return {.start = start, .frame_step = frame_step}; }

}  // namespace haldora::imu_mapping
