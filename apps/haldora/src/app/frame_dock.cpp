#include "app/frame_dock.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "dock/area.hpp"
#include "dock/show.hpp"
#include "dock/registry.hpp"

namespace haldora::app {

DockInputs viewport_scale(std::optional<float> monitor_points, float pixels_per_point, float projects_width_setting,
                          std::uint8_t projects_pinned) {
  DockInputs inputs;
  if (monitor_points) inputs.monitor_width = *monitor_points * pixels_per_point;
  inputs.projects_width_setting = projects_width_setting;
  inputs.projects_pinned = projects_pinned;
  return inputs;
}

void refresh_dock_inputs(App& app) {
  const float scale = ImGui::GetCurrentContext() != nullptr ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  const DockInputs inputs = viewport_scale(app.monitor_points, scale > 0.0f ? scale : 1.0f,
                                           app.settings.project_window_width, app.settings.project_pinned);
  app.dock.monitor_width = inputs.monitor_width;
  app.dock.projects_width_setting = inputs.projects_width_setting;
  app.dock.projects_pinned = inputs.projects_pinned;
}

void run_pane_frame_logic(App& app, gui::GuiContext& context) {
  for (const PaneDescription& description : pane_registry())
    if (description.frame_logic) description.frame_logic(app, context);
}

void poll_pane_jobs(App& app) {
  for (const PaneDescription& description : pane_registry())
    if (description.poll) description.poll(app);
}

void draw_dock(App& app, gui::GuiContext& context) {
  if (!app.dock_started) {
    refresh_dock_inputs(app);
    dock::reset_to_default(app.dock);
    app.dock_started = true;
  }
  PaneContext panes = pane_context(app.parts, app.idle_link, &app);
  PaneViewer viewer{panes, context};
  dock::show_dock_area(app.dock, viewer);
}

}  // namespace haldora::app

namespace haldora::app {

void apply_pin_change(App& app) {
  const std::uint8_t change = app.dock.projects_pin_change;
  if (change != dock::kPinUnpinned && change != dock::kPinPinned) return;
  app.settings.project_pinned = change;
  save_settings_of(app);
  app.dock.projects_pin_change = dock::kPinNone;
}

}  // namespace haldora::app
