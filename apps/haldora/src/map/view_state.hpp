#pragma once
// The view of one tile map, kept by the pane that shows it between frames.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace haldora::map {

struct LatLon {
  double latitude = 0.0;
  double longitude = 0.0;
  friend bool operator==(const LatLon&, const LatLon&) = default;
};

// A point of a track a map shows.
struct TrackPoint {
  double time = 0.0;  // seconds, shown in the hover read-out only
  double latitude = 0.0;
  double longitude = 0.0;
  friend bool operator==(const TrackPoint&, const TrackPoint&) = default;
};

// What the map's frames keep of the track they drew, so that a frame that
// only pans projects nothing (built and read by the map's drawing).
struct TrackCache;

struct MapViewState {
  std::optional<LatLon> centre;  // none until a frame had something to show
  // A one-shot request to show a box; taken by the next frame.
  std::optional<std::pair<LatLon, LatLon>> fit_bounds;
  std::uint8_t zoom_cap = 0;
  std::optional<std::chrono::steady_clock::time_point> zoom_cap_since;
  double zoom = 15.0;  // 2 to 19
  bool follow = true;
  bool fit_track_pending = true;
  bool show_tools = false;
  bool reset_on_data = false;
  std::shared_ptr<TrackCache> track_cache;
};

}  // namespace haldora::map
