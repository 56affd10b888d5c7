// The LTE Check pane in the pane registry; hiding it stops a running check.

#include <chrono>

#include "app/app.hpp"
#include "panes/families.hpp"
#include "pro_health/pane.hpp"
#include "pro_health/poll.hpp"
#include "pro_health/session.hpp"

namespace haldora::lte_check {

using namespace app::registration;

namespace {

// Until the LTE check draws a view of its own, the pane shows the Zoz
// health view (the LTE check's view for a networked Zoz).
void body(PaneViewer& viewer, const PaneKind& pane) {
  app::App* app = viewer.context.app;
  if (!viewer.context.bodies.lte_check && app != nullptr && app->context) {
    gui::DrawArea area = gui::DrawArea::current(viewer.gui);
    pro_health::pane::show_pro_health(app->pro_health, area, app->context);
    return;
  }
  app::body_or_title(viewer.context.bodies.lte_check, viewer, pane, app::lte_check_sentence(viewer.context));
}

void close(PaneViewer& viewer, const PaneKind&) {
  app::LteCheckView& check = viewer.context.lte_check;
  if (check.running) check.stop_requested = true;
}

// The Zoz health view's channels are read every frame, shown or not.
void poll(app::App& app) {
  if (app.context) pro_health::poll(app.pro_health, *app.context);
}

// A running SSH session to a Zoz is told to stop; its detached thread must
// be done with libssh before the process tears libssh and OpenSSL down.
void stop_at_exit(app::App& app) {
  if (app.pro_health.worker) app.pro_health.worker->stop->store(true);
  (void)pro_health::session::wait_for_workers(std::chrono::seconds(3));
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription lte;
  lte.tag = PaneTag::LteCheck;
  lte.id = "LteCheck";
  lte.title = "LTE Check";
  lte.menu_caption = "LTE Check";
  lte.menu_order = 11;
  lte.floating_size = {1100.0f, 600.0f};
  lte.body = body;
  lte.close = close;
  lte.poll = poll;
  return {lte};
}

FamilyHooks family_hooks() { return {.exit = stop_at_exit}; }

}  // namespace haldora::lte_check
