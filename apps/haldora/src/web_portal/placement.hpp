#pragma once
// Keeps the portal window over the Web Portal pane's body: every frame,
// after the dock and every window of the frame are drawn, it decides
// whether the portal may show at all, turns the pane's rectangle into the
// main window's physical pixels, cuts holes where layers painted above the
// pane cover it, and tells the portal thread only what changed.

#include <cstdint>
#include <optional>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "panes/context.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::web_portal {

using PortalState = app::WebPortalState;

// One area the toolkit paints on a layer of its own, in paint order.
struct PortalLayer {
  ImGuiID id = 0;
  // The layer's order class: 0 for windows, popups and menus, 1 for
  // tooltips, which are painted over all of them.
  std::uint8_t order = 0;
  bool visible = false;
  ImRect rect;
};

// What the frame looks like for the placement.
struct PortalScene {
  bool pane_in_dock = true;
  bool tab_dragged = false;
  // A press or drag on a control, an open popup, an open modal dialog.
  bool pointer_busy = false;
  bool popup_open = false;
  bool modal_open = false;
  float pixels_per_point = 1.0f;
  std::vector<PortalLayer> layers;
};

// The portal's placement in this scene; none when it is to be hidden.
std::optional<app::PortalPlacement> compute_placement(const PortalState& portal, const PortalScene& scene);

// Applies the scene: closes the portal when its pane left the dock, sends
// Hide or Place only when it differs from what was sent last.
void place_portal(PortalState& portal, const PortalScene& scene);

// The scene of the frame being drawn, from the toolkit and the dock.
PortalScene current_scene(const app::App& app);

// Once per frame, after everything is drawn.
void place_portal(app::App& app);

}  // namespace haldora::web_portal
