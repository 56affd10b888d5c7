// The Datalogs pane (the log viewer) in the pane registry, and its poll,
// which applies the tabs' job results every frame, shown or not, and opens
// the logs queued by drops and the file browser.

#include "app/app.hpp"
#include "dock/show.hpp"
#include "panes/families.hpp"
#include "project/jobs.hpp"
#include "zvd_view/window.hpp"

namespace haldora::zvd_view {

using namespace app::registration;

namespace {

void body(PaneViewer& viewer, const PaneKind& pane) {
  app::paint_white();
  app::App* owner = viewer.context.app;
  if (viewer.context.bodies.datalogs) {
    viewer.context.bodies.datalogs();
  } else if (owner != nullptr && owner->context) {
    gui::DrawArea area = gui::DrawArea::current(viewer.gui);
    show_viewer(owner->zvd_viewer, area, owner->library.state.entries, viewer_form(area.rect()), owner->context);
  } else {
    app::title_only(viewer, pane);
  }
}

void poll(app::App& owner) {
  if (poll_viewer(owner.zvd_viewer, owner.dropped.log_views, owner.context))
    dock::show_tab(owner.dock, PaneKind{PaneTag::Datalogs, 0});
  if (auto request = std::exchange(owner.zvd_viewer.import_request, std::nullopt)) {
    project::schema_missing_notice(owner, *request);
    dock::show_tab(owner.dock, PaneKind{PaneTag::Configuration, 0});
  }
}

// The file browser starts on the bookmarks read at start-up.
void start(app::App& owner, const app::AppPaths&) {
  owner.file_browser.bookmarks = owner.bookmarks;
  owner.file_browser.bookmarks_file = owner.bookmarks_file;
}

void frame_step(app::App& owner) {
  // Folders are read off the GUI thread once a window can be woken for
  // their listings (before the first frame draws the browser).
  if (!owner.file_browser.reader && owner.context)
    owner.file_browser.reader = make_folder_reader(owner.context->repainter());
  poll_bookmark_job(owner.file_browser);
  poll_folder_reads(owner.file_browser);
}

}  // namespace

FamilyHooks family_hooks() {
  FamilyHooks hooks;
  hooks.start = start;
  hooks.frame_step = frame_step;
  return hooks;
}

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription datalogs;
  datalogs.tag = PaneTag::Datalogs;
  datalogs.id = "Datalogs";
  datalogs.title = "Datalogs";
  datalogs.floating_size_follows_area = true;
  datalogs.body_margin = 1.0f;
  datalogs.body = body;
  datalogs.poll = poll;
  return {datalogs};
}

}  // namespace haldora::zvd_view
