#pragma once
// The geofence map window's state: kept by the GNSS editor in the GUI
// context memory between frames, never saved with the project.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "map/view_state.hpp"

namespace haldora::editors::geofence_map {

enum class ZoneHandle : std::uint8_t { Move = 0, Edge = 1, None = 2 };

// The zone drag in progress on the map; handle None: no drag.
struct ZoneDrag {
  std::size_t zone = 0;
  ZoneHandle handle = ZoneHandle::None;
  friend bool operator==(const ZoneDrag&, const ZoneDrag&) = default;
};

// One zone's edit texts: latitude, longitude, radius.
using ZoneTexts = std::tuple<std::string, std::string, std::string>;

struct GeofenceMapState {
  map::MapViewState view;                  // zoom 15, follow and fit-track pending on
  std::optional<std::size_t> selected;     // the highlighted zone
  std::vector<ZoneTexts> zone_texts;
  std::string search_text;                 // the "Go to" box
  ZoneDrag drag;
  ImVec2 window_size{980.0f, 600.0f};
  bool open = false;
  bool drawing = false;
  bool fit_request = true;                 // fit the view to the zones next frame
  bool search_error = false;
};

}  // namespace haldora::editors::geofence_map
