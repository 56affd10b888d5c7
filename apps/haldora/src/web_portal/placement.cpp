/*
 * Works out where the web portal sits over its dock pane, in whole pixels, and tells the portal
 * only when that changes. A scene is captured from the dock and ImGui state, turned into either a
 * placement or nothing, then compared with the last placement sent. Nothing means the portal must
 * be hidden; a placement carries the pane's rectangle plus cutouts where other windows lie over
 * it. The pane's rectangle, layer id and order in the portal state must be set before placing,
 * since they are only read here, apart from the order being reset when the pane leaves the dock.
 */
#include "web_portal/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "dock/state.hpp"
#include "web_portal/portal.hpp"

namespace haldora::web_portal {

namespace {

constexpr float kLeastSize = 2.0f;

// NaN is caught first because clamp lets it through and converting it to an integer is undefined.
std::int32_t saturate(double value) {
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(value, kLow, kHigh));
}

// Halves away from zero.
std::int32_t nearest(double value) { return saturate(std::round(value)); }

bool finite(const ImRect& r) {
  return std::isfinite(r.Min.x) && std::isfinite(r.Min.y) && std::isfinite(r.Max.x) && std::isfinite(r.Max.y);
}

}  // namespace

std::optional<app::PortalPlacement> compute_placement(const PortalState& portal, const PortalScene& scene) {
  const ImRect& pane = portal.pane_rect;
  if (scene.tab_dragged || portal.pane_order == 255 || scene.pointer_busy || scene.popup_open || scene.modal_open)
    return std::nullopt;
  // The finite test comes first: a NaN edge would make both size comparisons false and slip past.
  // An inverted rectangle has a negative size and is refused too.
  if (!finite(pane) || pane.Max.x - pane.Min.x < kLeastSize || pane.Max.y - pane.Min.y < kLeastSize)
    return std::nullopt;
  const double s = scene.pixels_per_point;
  app::PortalPlacement placement;
  placement.x = nearest(s * pane.Min.x);
  placement.y = nearest(s * pane.Min.y);
  // Rounded from the size itself, not from rounded edges: at scale 1.5, a pane from 1 to 4 gets x
  // 2 and width 5.
  placement.width = nearest(s * (double(pane.Max.x) - pane.Min.x));
  placement.height = nearest(s * (double(pane.Max.y) - pane.Min.y));
  bool passed = false;
  // Layers run back to front. Those after the pane's own entry cover it; those before it count
  // only with a higher order.
  for (const PortalLayer& layer : scene.layers) {
    if (layer.id == portal.pane_layer_id && layer.order == portal.pane_order) {
      passed = true;
      continue;
    }
    if (!passed && layer.order <= portal.pane_order) continue;
    if (!layer.visible) continue;
    const float min_x = std::max(layer.rect.Min.x, pane.Min.x);
    const float min_y = std::max(layer.rect.Min.y, pane.Min.y);
    const float max_x = std::min(layer.rect.Max.x, pane.Max.x);
    const float max_y = std::min(layer.rect.Max.y, pane.Max.y);
    if (!(max_x > min_x) || !(max_y > min_y)) continue;
    // Outwards to whole pixels: the hole covers every pixel the layer
    // touches; never past the window's own edge, which the float sum of an
    // edge can overshoot by a hair.
    placement.cutouts.push_back({saturate(std::floor(s * (double(min_x) - pane.Min.x))),
                                 saturate(std::floor(s * (double(min_y) - pane.Min.y))),
                                 std::min(placement.width, saturate(std::ceil(s * (double(max_x) - pane.Min.x)))),
                                 std::min(placement.height, saturate(std::ceil(s * (double(max_y) - pane.Min.y))))});
  }
  return placement;
}

void place_portal(PortalState& portal, const PortalScene& scene) {
  if (!scene.pane_in_dock) {
    portal.open_requested = false;
    close_portal(portal);
    portal.pane_order = 255;
    return;
  }
  std::optional<app::PortalPlacement> placement = compute_placement(portal, scene);
  if (!placement) {
    if (portal.open() && portal.last_placement) {
      (void)portal.commands->send(app::PortalCommand::Hide);
      // Forgetting the placement keeps Hide from being sent again, and makes the next placement go
      // out even if it equals the old one.
      portal.last_placement.reset();
    }
    return;
  }
  if (!portal.open()) return;
  if (portal.last_placement == placement) return;
  (void)portal.commands->send(app::PortalCommand::place(*placement));
  portal.last_placement = std::move(placement);
}

PortalScene current_scene(const app::App& app) {
  PortalScene scene;
  scene.pane_in_dock = dock::tab_place(app.dock, dock::PaneKind{dock::PaneTag::WebPortal, 0}) != dock::TabPlace::Hidden;
  scene.tab_dragged = app.dock.drag.running();
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return scene;
  const ImGuiIO& io = g->IO;
  scene.pointer_busy = g->ActiveId != 0 || io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2];
  scene.popup_open = g->OpenPopupStack.Size > 0;
  scene.modal_open = ImGui::GetTopMostPopupModal() != nullptr;
  scene.pixels_per_point = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
  scene.layers.reserve(static_cast<std::size_t>(g->Windows.Size));
  for (ImGuiWindow* window : g->Windows) {
    // Child windows are drawn inside their root, whose rectangle stands for them.
    if (window->RootWindow != window) continue;
    PortalLayer layer;
    layer.id = window->ID;
    layer.order = (window->Flags & ImGuiWindowFlags_Tooltip) != 0 ? 1 : 0;
    layer.visible = window->Active && !window->Hidden;
    layer.rect = window->Rect();
    scene.layers.push_back(layer);
  }
  // Tooltips are painted after every window, whatever their place in the
  // list.
  std::stable_partition(scene.layers.begin(), scene.layers.end(),
                        [](const PortalLayer& layer) { return layer.order == 0; });
  return scene;
}

void place_portal(app::App& app) { place_portal(app.parts.web_portal, current_scene(app)); }

}  // namespace haldora::web_portal
