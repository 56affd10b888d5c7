// The Live Data pane in the pane registry: the frame learns where it was
// drawn, and hiding it stops a running stream.

#include "app/app.hpp"
#include "haldora/i18n.hpp"
#include "live/actions.hpp"
#include "live/worker.hpp"
#include "panes/families.hpp"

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
  app::body_or_title(context.bodies.live_pane, viewer, pane, link);
}

void close(PaneViewer& viewer, const PaneKind&) {
  app::LiveView& live = viewer.context.live;
  if (live.streaming) {
    live.status = i18n::tr("Stopping…");
    live.stop_requested = true;
  }
}

// Once per frame: the live view's poll steps, with the dock's record of the
// run kept in step (a stop the dock asked for is the pane's stop action).
void poll(app::App& app) {
  LiveView& view = app.live;
  app::LiveView& dock = app.parts.live;
  if (view.run && dock.stop_requested && !view.run->stop_flag->load()) stop_live(view);
  view.project_generation = app.project_window.generation;
  hand_over_selection(view, &app.project_window.project);
  const bool ring_back = poll_frame(view);
  if (app.context && !ring_back) app.context->request_repaint_after(std::chrono::milliseconds(20));
  if (app.context && view.more_pending) app.context->request_repaint();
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

// After the panes' polls: an export's outcome becomes the pane's status.
void export_outcome(app::App& app) { poll_export(app.live, app.context.get()); }

}  // namespace

// The pane's actions with the frame's link, project and GUI context.
void apply_pane_action(app::App& app, LiveAction action, const app::LinkHandle& link) {
  apply_live_action(app.live, action, LiveActionInputs{link, &app.project_window.project, app.context});
}

FamilyHooks family_hooks() { return {.frame_step = export_outcome, .exit = stop_at_exit}; }

}  // namespace haldora::live
