#pragma once
// The live GNSS fix the frame publishes into the GUI memory each frame, for
// the geofence window's zone list and map.

#include "editors/geofence_map/state.hpp"

namespace haldora::app {

struct App;

// The latest point of the running live session's track (none without a
// session or before its first fix) and whether a logger is connected.
editors::geofence_map::LoggerPosition current_logger_position(const App& app);

// Stores it into the GUI memory; nothing before the window is open.
void publish_logger_position(App& app);

}  // namespace haldora::app
