// The IMU Mapping pane in the pane registry: an input form's request brings
// it forward, and hiding it ends the session.

#include "app/app.hpp"
#include "dock/show.hpp"
#include "editors/input_forms.hpp"
#include "haldora/i18n.hpp"
#include "panes/families.hpp"

namespace haldora::imu_mapping {

using namespace app::registration;

namespace {

void body(PaneViewer& viewer, const PaneKind& pane) {
  app::body_or_title(viewer.context.bodies.imu_mapping, viewer, pane, app::imu_mapping_input(viewer.context));
}

void close(PaneViewer& viewer, const PaneKind&) {
  app::ImuMappingView& session = viewer.context.imu_mapping;
  if (session.running) {
    session.running = false;
    session.report = i18n::tr("Closed; the logger is free again.");
  }
}

void take_request(app::App& owner, gui::GuiContext& context) {
  if (!editors::take_imu_mapping_request(context)) return;
  // The session starts over: a run in progress is ended before the pane
  // comes forward.
  app::ImuMappingView& session = owner.parts.imu_mapping;
  if (session.running) {
    session.running = false;
    session.job_tag = app::kNoJob;
  }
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
  imu.frame_logic = take_request;
  return {imu};
}

}  // namespace haldora::imu_mapping
