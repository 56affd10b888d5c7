// The Tools and Configuration panes in the pane registry.

#include "app/app.hpp"
#include "panes/families.hpp"
#include "scheme/panes.hpp"

namespace haldora::scheme {

using namespace app::registration;

namespace {

// Without an app only the title is drawn; with an app that has no context yet, nothing is.
void tools_body(PaneViewer& viewer, const PaneKind& pane) {
  app::App* owner = viewer.context.app;
  if (owner == nullptr) return app::title_only(viewer, pane);
  if (!owner->context) return;
  // Both values are read before the pane draws, as ImGui items move the cursor. A cursor at (100,
  // 50) with 300 by 400 left gives a pane from (100, 50) to (400, 450).
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  tools_pane(*owner->context, ImRect(at, {at.x + size.x, at.y + size.y}), owner->scheme.tools_hooks);
}

// The window state goes in by reference from the app, so what the pane changes there is still set
// in the next frame.
void configuration_body(PaneViewer& viewer, const PaneKind& pane) {
  app::App* owner = viewer.context.app;
  if (owner == nullptr) return app::title_only(viewer, pane);
  if (owner->context) configuration_pane(*owner->context, owner->scheme.window, owner->scheme.hooks);
}

}  // namespace

// The descriptions hold no pane state: each body looks up its app through the viewer on every
// call.
std::vector<PaneDescription> pane_descriptions() {
  PaneDescription tools;
  tools.tag = PaneTag::Tools;
  tools.id = "Tools";
  tools.title = "Tools";
  tools.place = app::PanePlace::ToolColumn;
  tools.default_show = app::DefaultShow::Docked;
  tools.body = tools_body;

  PaneDescription configuration;
  configuration.tag = PaneTag::Configuration;
  configuration.id = "Configuration";
  configuration.title = "Configuration";
  configuration.icon = "FenwyrApps.FormMain/btnProject.Image";
  configuration.menu_caption = "Configuration";
  configuration.menu_order = 2;
  configuration.strip_group = 0;
  configuration.strip_hover = "Show configuration panel";
  configuration.shown_with = PaneTag::Tools;
  configuration.place = app::PanePlace::ConfigurationColumn;
  configuration.default_show = app::DefaultShow::Docked;
  configuration.body = configuration_body;
  return {tools, configuration};
}

}  // namespace haldora::scheme
