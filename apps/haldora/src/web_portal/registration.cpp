// The Web Portal pane in the pane registry, and the portal's lifetime step
// in the frame.

#include "app/app.hpp"
#include "haldora/i18n.hpp"
#include "panes/families.hpp"
#include "web_portal/portal.hpp"

namespace haldora::web_portal {

using namespace app::registration;
using app::WebPortalState;
using i18n::tr;

namespace {

std::string title(const PaneViewer& viewer, const PaneKind&) {
  const WebPortalState& portal = viewer.context.web_portal;
  if (!portal.open()) return tr("Web Portal");
  return std::string(tr(std::string_view("Web Portal"))) + " - " + portal.target;
}

void body(PaneViewer& viewer, const PaneKind&) { show_portal_pane(viewer.context.web_portal, viewer.gui); }

// The pane leaving the dock ends the portal.
void close(PaneViewer& viewer, const PaneKind&) { close_portal(viewer.context.web_portal); }

// Showing the pane opens the portal when there is a logger to open it for;
// without one the pane's body says what is missing, and no box pops up
// merely for looking at the pane.
void open_on_show(app::App& owner) {
  if (connected_address(owner)) owner.parts.web_portal.open_requested = true;
}

}  // namespace

std::vector<PaneDescription> pane_descriptions() {
  PaneDescription portal;
  portal.tag = PaneTag::WebPortal;
  portal.id = "WebPortal";
  portal.title = "Web Portal";
  portal.title_of = title;
  portal.menu_caption = "Web Portal";
  portal.menu_order = 13;
  portal.floating_size = {950.0f, 650.0f};
  portal.body_margin = 1.0f;
  portal.body = body;
  portal.close = close;
  portal.on_show = open_on_show;
  return {portal};
}

app::FamilyHooks family_hooks() { return {.frame_step = update_portal, .exit = exit_portal}; }

}  // namespace haldora::web_portal
