// The LTE Check pane in the pane registry; hiding it stops a running check.

#include <chrono>

#include "app/app.hpp"
#include "dock/registry.hpp"
#include "lte_check/pane.hpp"
#include "panes/families.hpp"
#include "pro_health/pane.hpp"
#include "pro_health/session.hpp"

namespace haldora::lte_check {

using namespace app::registration;

namespace {

void body(PaneViewer& viewer, const PaneKind& pane) {
  app::App* app = viewer.context.app;
  if (!viewer.context.bodies.lte_check && app != nullptr) {
    // The dispatcher asked for a stop (the pane was hidden): the check stops.
    if (std::exchange(viewer.context.lte_check.stop_requested, false)) stop_lte_check(app->lte_check, *app);
    show_pane(app->lte_check, viewer.gui, *app, viewer.context.stream_holds_logger,
              app::lte_check_sentence(viewer.context));
    return;
  }
  app::body_or_title(viewer.context.bodies.lte_check, viewer, pane, app::lte_check_sentence(viewer.context));
}

void close(PaneViewer& viewer, const PaneKind&) {
  app::LteCheckView& check = viewer.context.lte_check;
  if (check.running) check.stop_requested = true;
  if (app::App* app = viewer.context.app; app != nullptr && (app->lte_check.session || app->lte_check.wait)) {
    stop_lte_check(app->lte_check, *app);
    check.stop_requested = false;
  }
}

// The session, its log and the Zoz health view's channels run every frame,
// shown or not.
void poll_frame(app::App& app) { lte_check::poll(app.lte_check, app.context.get(), app); }

// The tool's message box is modal: it is drawn with the modal windows.
void lte_windows(app::App& app, gui::GuiContext& context) { show_message_box(app.lte_check, context); }

// The spool of a check the program did not end properly can be saved.
void start(app::App& app, const app::AppPaths&) {
  find_recoverable_log(app.lte_check, app.lte_check.spool_folder());
}

// A running SSH session to a Zoz is told to stop; its detached thread must
// be done with libssh before the process tears libssh and OpenSSL down.
// A running LTE session is told to stop, so that its reader closes bus 2
// (the ZOD's 4G goes off) while the exit watchdog still waits.
void stop_at_exit(app::App& app) {
  if (app.lte_check.session) app.lte_check.session->stop->store(true);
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
  lte.poll = poll_frame;
  return {lte};
}

FamilyHooks family_hooks() { return {.start = start, .modal_windows = lte_windows, .exit = stop_at_exit}; }

}  // namespace haldora::lte_check
