// The Datalogs pane (the log viewer) in the pane registry.

#include "panes/families.hpp"

namespace haldora::zvd_view {

using namespace app::registration;

namespace {

void body(PaneViewer& viewer, const PaneKind& pane) {
  app::paint_white();
  app::body_or_title(viewer.context.bodies.datalogs, viewer, pane);
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription datalogs;
  datalogs.tag = PaneTag::Datalogs;
  datalogs.id = "Datalogs";
  datalogs.title = "Datalogs";
  datalogs.floating_size_follows_area = true;
  datalogs.body_margin = 1.0f;
  datalogs.body = body;
  return {datalogs};
}

}  // namespace haldora::zvd_view
