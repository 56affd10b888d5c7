#pragma once
// The zone layer of the tile map: hit testing the handles, the pointer's
// effect on the zones (drawing a new one, moving a centre, dragging an
// edge, selecting by a click) and the painting of rims, handles, labels and
// the logger.

#include <imgui.h>

#include <array>
#include <optional>
#include <vector>

#include "editors/geofence_map/state.hpp"
#include "map/draw.hpp"

namespace haldora::editors::geofence_map {

inline constexpr std::size_t kRimPoints = 96;

// The rim at bearings 0°, 3.75°, … 356.25° on the sphere.
std::array<map::LatLon, kRimPoints> rim_points(const GeofenceZone& zone);
// The edge handle's place: the rim point due east of the centre.
map::LatLon edge_point(const GeofenceZone& zone);

// The handle under the screen point `at`, the zone drawn on top first:
// the edge handle within 8 points, the centre within 9, the rim within 5
// of a circle over 12 points across its radius. Handle None: no zone.
ZoneDrag hit_test(const std::vector<GeofenceZone>& zones, const map::draw::MapProjection& view, ImVec2 at);

// The start of each frame: draw mode ends at the zone maximum.
void begin_overlay_frame(GeofenceOverlay& overlay);
// Whether a press at `at` may pan the map: not in draw mode, not on a handle.
bool press_pans(const GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 at);
// A drag passed its threshold after a press at `origin`.
void overlay_drag_start(GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 origin);
// The pointer at `at` while the drag goes on.
void overlay_drag_move(GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 at);
// A press and release without a drag at `at`.
void overlay_click(GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 at);

// The cursor over the map: crosshair in draw mode, else the drag's or the
// hovered handle's (east-west resize for an edge, move for a centre).
enum class OverlayCursor : std::uint8_t { Default, Crosshair, ResizeEdge, Move };
OverlayCursor overlay_cursor(const GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 at);

// The zones and the logger, painted over the track and markers.
void paint_overlay(ImDrawList& painter, const GeofenceOverlay& overlay, const map::draw::MapProjection& view);

// A text on a white box with a pale grey outline, its text's top-left at `at`.
void map_text_box(ImDrawList& painter, ImVec2 at, const char* text);

}  // namespace haldora::editors::geofence_map
