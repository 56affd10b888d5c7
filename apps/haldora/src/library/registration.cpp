// The Databases pane in the pane registry; its Import DBC dialog is polled
// every frame, shown or not.

#include "app/app.hpp"
#include "library/pane.hpp"
#include "panes/families.hpp"

namespace haldora::library {

using namespace app::registration;

namespace {

void databases_body(PaneViewer& viewer, const PaneKind& pane) {
  app::App* owner = viewer.context.app;
  if (owner == nullptr) return app::title_only(viewer, pane);
  if (!owner->context) return;
  if (!owner->library.hooks.show_tree) owner->library.hooks = default_hooks(owner->context);
  library_pane(owner->context, owner->library.state, owner->library.hooks, LibraryPaneInput{});
}

void poll(app::App& owner) {
  // Dropped database files start their imports whether the pane is shown
  // or not.
  start_dropped_imports(owner.library.state, owner.dropped.library_imports);
  if (owner.context) poll_imports(owner.library.state, *owner.context);
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription databases;
  databases.tag = PaneTag::Databases;
  databases.id = "Databases";
  databases.title = "Databases (DBC, LDF, A2L)";
  databases.menu_caption = "Databases (DBC, LDF, A2L)";
  databases.menu_order = 9;
  databases.floating_size_follows_area = true;
  databases.body = databases_body;
  databases.poll = poll;
  return {databases};
}

}  // namespace haldora::library
