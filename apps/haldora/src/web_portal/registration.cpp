// The Web Portal pane in the pane registry: while the portal is open the
// pane keeps a white area where the browser's view belongs.

#include "app/app.hpp"
#include "haldora/i18n.hpp"
#include "panes/families.hpp"

namespace haldora::web_portal {

using namespace app::registration;
using app::WebPortalState;
using i18n::tr;

namespace {

std::string title(const PaneViewer& viewer, const PaneKind&) {
  const WebPortalState& portal = viewer.context.web_portal;
  if (!portal.open) return tr("Web Portal");
  return std::string(tr(std::string_view("Web Portal"))) + " - " + portal.target;
}

void body(PaneViewer& viewer, const PaneKind&) {
  WebPortalState& portal = viewer.context.web_portal;
  if (portal.open) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    ImRect area(at, ImVec2(at.x + size.x, at.y + size.y));
    area.ClipWithFull(window->ClipRect);
    ImGui::Dummy(size);
    window->DrawList->AddRectFilled(area.Min, area.Max, IM_COL32_WHITE);
    portal.area = area;
    portal.layer = window->RootWindow->ID;
    portal.layer_order = window->RootWindow->BeginOrderWithinContext;
    return;
  }
  if (!portal.address) {
    ImGui::TextUnformatted(tr("Connect a KOLVEN Zoz using TCP/IP to view its web portal."));
  } else {
    // Chosen by the language itself: the catalog has no entry for a text
    // that ends in an address.
    const std::string label = i18n::current_language() == i18n::UiLanguage::Chinese
                                  ? "已连接 KOLVEN Zoz：" + *portal.address
                                  : "Connected KOLVEN Zoz: " + *portal.address;
    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
  }
  ImGui::BeginDisabled(!portal.address);
  if (ImGui::Button(tr("Open connected logger's portal"))) {
    portal.open_request = true;
    viewer.gui.request_repaint();
  }
  ImGui::EndDisabled();
}

void close(PaneViewer& viewer, const PaneKind&) { viewer.context.web_portal.open = false; }

void open_on_show(app::App& owner) { owner.parts.web_portal.open_request = true; }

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

}  // namespace haldora::web_portal
