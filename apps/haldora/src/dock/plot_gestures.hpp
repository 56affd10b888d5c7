#pragma once
// What the pointer did on a live chart's plot this frame: the chart pane
// owns the record and clears the double-click flag once it has acted on it.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

namespace haldora::dock {

struct PlotGestures {
  ImRect plot_rect;
  float drag_x_total = 0.0f;
  std::uint8_t double_clicked = 0;  // only ever set here
};

// The plot's interaction this frame as the toolkit reported it.
struct PlotResponse {
  bool dragged = false;
  ImVec2 drag_delta{0.0f, 0.0f};  // this frame's pointer movement, in screen points
  bool clicked = false;
  float layer_scale = 1.0f;  // the plot layer's scale; movement is divided by it
};

// The response of an item the caller has just submitted (ButtonBehavior on
// the plot's rectangle, for instance): dragged while held and moved, clicked
// on release.
PlotResponse plot_response(bool held, bool released_inside, float layer_scale = 1.0f);

void track_plot_gestures(PlotGestures& record, const PlotResponse& response, const ImRect& plot_rect);

}  // namespace haldora::dock
