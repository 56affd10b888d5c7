#pragma once
// The docking area inside the program frame: the inputs of the default
// arrangement taken from the monitor the window is on, the panes' context
// built from the App each frame, the first-frame arrangement, the saved pin
// of the Projects pane, and the pane families' per-frame logic and polls.

#include <cstdint>
#include <optional>

#include "panes/context.hpp"
#include "dock/state.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::app {

struct App;

// The default-arrangement inputs of the dock.
struct DockInputs {
  std::optional<float> monitor_width;  // in pixels
  float projects_width_setting = 250.0f;
  std::uint8_t projects_pinned = 1;
};

// `monitor_points` is the width in points of the monitor under the window's
// centre, as the window shell reported it; the dock wants pixels.
DockInputs viewport_scale(std::optional<float> monitor_points, float pixels_per_point, float projects_width_setting,
                          std::uint8_t projects_pinned);

// Takes the inputs again from the App's monitor and settings into its dock.
void refresh_dock_inputs(App& app);

// The per-frame logic of every registered pane family, after the dock.
void run_pane_frame_logic(App& app, gui::GuiContext& context);

// The frame's once-per-frame poller: every pane family's job and dialog
// results are taken up here, whether the pane is shown, hidden, floating or
// closed.
void poll_pane_jobs(App& app);

// Draws the docking area into what is left of the current window: on the
// first call the default arrangement from the monitor, every call after the
// area the saved pin of Projects when it changed.
void draw_dock(App& app, gui::GuiContext& context);

}  // namespace haldora::app

namespace haldora::app {

// After the docking area: a pin change of the Projects pane (0 or 1) is
// stored as the ProjectPinned setting and saved once, then marked taken.
void apply_pin_change(App& app);

}  // namespace haldora::app
