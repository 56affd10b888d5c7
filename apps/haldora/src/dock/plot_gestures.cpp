#include "dock/plot_gestures.hpp"

namespace haldora::dock {

PlotResponse plot_response(bool held, bool released_inside, float layer_scale) {
  const ImGuiIO& io = ImGui::GetIO();
  PlotResponse response;
  response.dragged = held && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f);
  if (response.dragged) response.drag_delta = io.MouseDelta;
  response.clicked = released_inside;
  response.layer_scale = layer_scale;
  return response;
}

void track_plot_gestures(PlotGestures& record, const PlotResponse& response, const ImRect& plot_rect) {
  record.plot_rect = plot_rect;
  if (response.dragged) {
    const float scale = response.layer_scale > 0.0f ? response.layer_scale : 1.0f;
    record.drag_x_total += response.drag_delta.x / scale;
  }
  if (!response.clicked) return;
  // A click completes on the primary button's release; it is a double click
  // when that release ends the second press of a pair.
  const ImGuiIO& io = ImGui::GetIO();
  if (io.MouseReleased[ImGuiMouseButton_Left] && io.MouseClickedLastCount[ImGuiMouseButton_Left] == 2)
    record.double_clicked = 1;
}

}  // namespace haldora::dock
