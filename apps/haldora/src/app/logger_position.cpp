#include "app/logger_position.hpp"

#include "app/app.hpp"
#include "editors/geofence_map/zones.hpp"

namespace haldora::app {

editors::geofence_map::LoggerPosition current_logger_position(const App& app) {
  editors::geofence_map::LoggerPosition position;
  position.connected = app.device.connected_logger.has_value();
  if (app.live.run && !app.live.track.empty()) {
    position.position = map::LatLon{app.live.track.back().latitude, app.live.track.back().longitude};
  }
  return position;
}

void publish_logger_position(App& app) {
  if (!app.context) return;
  editors::geofence_map::publish_logger_position(*app.context, current_logger_position(app));
}

}  // namespace haldora::app
