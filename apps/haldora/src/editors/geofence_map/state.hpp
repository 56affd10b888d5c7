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

#include "device/geofence_status.hpp"
#include "haldora_model/buses.hpp"
#include "map/view_state.hpp"

namespace haldora::editors::geofence_map {

using GeofenceZone = haldora_model::buses::Geofence;

inline constexpr std::size_t kMaxZones = 4;

// Zone colours by (number - 1) modulo 4; the list and the map share them.
inline constexpr std::uint32_t kZoneColours[4] = {0x1BA1E2, 0xA05000, 0x339933, 0xD80073};
inline constexpr std::uint32_t zone_colour(std::size_t index) { return kZoneColours[index % 4]; }

// The latest live GNSS fix and whether a logger is connected: the frame
// publishes it into the GUI memory every frame.
struct LoggerPosition {
  std::optional<map::LatLon> position;
  bool connected = false;
  friend bool operator==(const LoggerPosition&, const LoggerPosition&) = default;
};
inline constexpr std::uint64_t kLoggerPositionId = 0x6c6f'6767'6572'706fULL;

// The logger check's status as the device manager publishes it: `busy`
// while it runs, `colour` the verdict (0 failed, 1 passed, 2 none).
using GeofenceCheckStatus = device::GeofenceStatus;

enum class ZoneHandle : std::uint8_t { Move = 0, Edge = 1, None = 2 };

// The zone drag in progress on the map; handle None: no drag.
struct ZoneDrag {
  std::size_t zone = 0;
  ZoneHandle handle = ZoneHandle::None;
  friend bool operator==(const ZoneDrag&, const ZoneDrag&) = default;
};

// One zone's edit texts: latitude, longitude, radius.
using ZoneTexts = std::tuple<std::string, std::string, std::string>;

// What the map widget's zone layer reads and writes for one frame.
struct GeofenceOverlay {
  std::optional<map::LatLon> logger_position;
  std::vector<GeofenceZone>& zones;
  bool& drawing;
  ZoneDrag& drag;
  std::optional<std::size_t>& selected;
  bool changed = false;  // a zone was created, moved or resized
};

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
