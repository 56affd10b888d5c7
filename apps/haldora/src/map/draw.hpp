#pragma once
// The one tile map control of the program: a pannable, zoomable
// Web-Mercator map over the shared tile cache, with a track, its start and
// current position, the scale bar and the service's credit line. GUI thread
// only; it never waits for a tile.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/textures.hpp"
#include "haldora/map/tiles.hpp"
#include "map/settings.hpp"
#include "map/view_state.hpp"

namespace haldora::editors::geofence_map {
struct GeofenceOverlay;
}

namespace haldora::map {

struct TileLoaded {
  gui::TextureHandle texture;
};
struct TileRequested {};
struct TileFailed {
  std::chrono::steady_clock::time_point when;
};
using TileEntry = std::variant<TileLoaded, TileRequested, TileFailed>;

// The process's tiles: the queue ends of the worker pool and the texture
// cache every map shares. Locked for the whole of one map's frame.
struct MapTileState {
  explicit MapTileState(TilePool pool)
      : requests(std::move(pool.requests)), results(std::move(pool.results)),
        generation(map_settings_generation().load()) {}
  fenwyr_core::channel::Sender<TileId> requests;
  fenwyr_core::channel::Receiver<TileResult> results;
  std::map<TileId, TileEntry> textures;
  std::map<TileId, std::uint64_t> last_used;
  std::uint64_t tick = 0;
  std::size_t in_flight = 0;
  std::optional<std::string> last_error;
  std::uint64_t generation;
  // The texture manager the loaded tiles' textures belong to.
  const void* texture_owner = nullptr;
  std::mutex mutex;
};

inline constexpr std::size_t kMaxInFlight = 48;
inline constexpr std::size_t kTextureHighWater = 1024;
inline constexpr std::size_t kTextureLowWater = 768;
inline constexpr auto kTileRetry = std::chrono::seconds(30);

// The process's record, made with its two workers on first use.
MapTileState& process_tile_state();
// What the process's workers fetch tiles with from the next tile on; empty:
// the map service. Tests point it at a loopback server or a painter of
// their own, as nothing in a test may reach a network.
void set_process_tile_fetcher(TileFetcher fetcher);
// A record over a pool of the caller's (tests, and a second fetcher).
std::unique_ptr<MapTileState> make_tile_state(TilePool pool);

namespace draw {

// What one frame tells the widget beyond the area: the clock, and the tile
// record and settings it works with (the process's by default).
struct MapFrameSources {
  MapTileState* tiles = nullptr;
  std::optional<MapSettings> settings;
  std::optional<std::chrono::steady_clock::time_point> now;
};

void show_tile_map(MapViewState& view, gui::DrawArea& area, const std::vector<TrackPoint>& track,
                   std::optional<LatLon> marker, const std::string& message,
                   editors::geofence_map::GeofenceOverlay* overlay = nullptr, const MapFrameSources& sources = {});

// The frame's drawing and input, with the tile record locked.
void draw_tile_map(MapViewState& view, gui::DrawArea& area, const ImRect& rect, MapTileState& tiles,
                   const MapSettings& settings, std::chrono::steady_clock::time_point now,
                   const std::vector<TrackPoint>& track, std::optional<LatLon> marker, const std::string& message,
                   editors::geofence_map::GeofenceOverlay* overlay);

// Centre and zoom (17 down to 2 in quarter steps) that show the points.
void fit_points(MapViewState& view, const std::vector<LatLon>& points, const ImRect& rect);

void map_tool_row(MapViewState& view, gui::DrawArea& area, const std::vector<TrackPoint>& track,
                  std::optional<LatLon> marker, const std::string& message);

// Projection helpers: world pixels at `zoom` (256 × 2^zoom per world width).
struct WorldPoint {
  double x = 0.0;
  double y = 0.0;
};
WorldPoint project(LatLon point, double zoom);
LatLon unproject(double x, double y, double zoom);

// The frame's Web Mercator view: screen points to and from latitude and
// longitude, with the centre at `mid`.
struct MapProjection {
  ImVec2 mid;
  double centre_x = 0.0;  // world pixels at `zoom`
  double centre_y = 0.0;
  double zoom = 0.0;
  ImVec2 to_screen(LatLon point) const {
    const WorldPoint w = project(point, zoom);
    return {static_cast<float>(mid.x + (w.x - centre_x)), static_cast<float>(mid.y + (w.y - centre_y))};
  }
  LatLon to_lat_lon(ImVec2 at) const {
    return unproject(centre_x + (at.x - mid.x), centre_y + (at.y - mid.y), zoom);
  }
};

// The scale bar's length in metres and points for a centre latitude and zoom.
struct ScaleBar {
  double metres = 0.0;
  double points = 0.0;
};
ScaleBar scale_bar(double latitude, double zoom);

// The line at the bottom-right corner, by the first rule that applies.
std::string credit_line(const MapSettings& settings, const MapViewState& view, bool error_and_gaps,
                        std::chrono::steady_clock::time_point now);

// The number of tiles drawn this frame from an ancestor or left empty.
std::size_t last_frame_gaps();

}  // namespace draw
}  // namespace haldora::map
