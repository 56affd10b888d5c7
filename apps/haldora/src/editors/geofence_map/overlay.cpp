/*
 * Lets the pointer edit geofence zones on the map and paints them with the logger's position. The
 * pointer handlers turn screen points into coordinates through the map projection, find the zone
 * with hit_test and write through the references in GeofenceOverlay, so the caller's zones,
 * selection and drag change directly. A drag runs from overlay_drag_start, which records zone and
 * handle, through repeated overlay_drag_move calls; these handlers never reset it, so the caller
 * has to. begin_overlay_frame belongs before the handlers, since adding a zone does not check the
 * maximum itself.
 */
#include "editors/geofence_map/overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "editors/geofence_map/zones.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::geofence_map {

namespace {

// Splits 0xRRGGBB into its channels: 0x1BA1E2 gives red 27, green 161 and blue 226.
ImU32 rgb(std::uint32_t hex, int alpha = 255) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

float distance(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

map::LatLon centre_of(const GeofenceZone& zone) { return {zone.latitude, zone.longitude}; }

// A pointer position as a zone centre: longitudes east of 180° (a map
// panned round the world) come back into [-180, 180).
map::LatLon zone_point(const map::draw::MapProjection& view, ImVec2 at) {
  map::LatLon p = view.to_lat_lon(at);
  // fmod keeps the sign of its first operand, so a negative remainder needs one more turn. 190
  // gives 370, then 10, then -170; -190 gives -10, then 350, then 170.
  double lon = std::fmod(p.longitude + 180.0, 360.0);
  if (lon < 0.0) lon += 360.0;
  p.longitude = lon - 180.0;
  return p;
}

// Callers come here only in draw mode, and one new zone ends that mode. The zone is appended
// before the selection is set, so size() - 1 is its index.
void add_zone(GeofenceOverlay& overlay, map::LatLon at, double radius) {
  overlay.zones.push_back({at.latitude, at.longitude, radius});
  overlay.selected = overlay.zones.size() - 1;
  overlay.drawing = false;
  overlay.changed = true;
}

// A zone with a NaN or infinite value has no place on the screen. Hit testing and painting skip it
// but keep its index, so the numbers and colours of the others do not shift.
bool usable(const GeofenceZone& zone) {
  return std::isfinite(zone.latitude) && std::isfinite(zone.longitude) && std::isfinite(zone.radius);
}

}  // namespace

std::array<map::LatLon, kRimPoints> rim_points(const GeofenceZone& zone) {
  std::array<map::LatLon, kRimPoints> rim;
  for (std::size_t i = 0; i < kRimPoints; ++i) {
    // 96 steps of 3.75° make the full 360°. Index 24 lies at 90°, the same place as the edge
    // handle.
    rim[i] = destination(centre_of(zone), zone.radius, 3.75 * static_cast<double>(i));
  }
  return rim;
}

map::LatLon edge_point(const GeofenceZone& zone) { return destination(centre_of(zone), zone.radius, 90.0); }

ZoneDrag hit_test(const std::vector<GeofenceZone>& zones, const map::draw::MapProjection& view, ImVec2 at) {
  // Runs backwards because painting goes forwards and the last zone ends up on top. An empty list
  // ends the loop before the index is used.
  for (std::size_t i = zones.size(); i-- > 0;) {
    const GeofenceZone& zone = zones[i];
    if (!usable(zone)) continue;
    const ImVec2 e = view.to_screen(edge_point(zone));
    // The edge handle is tested before the centre, so where the two overlap on a small circle the
    // pointer takes the one that can enlarge it.
    if (distance(at, e) <= 8.0f) return {i, ZoneHandle::Edge};
    const ImVec2 c = view.to_screen(centre_of(zone));
    if (distance(at, c) <= 9.0f) return {i, ZoneHandle::Move};
    const float m = distance(c, e);
    // The rim counts as a circle with the on-screen distance from centre to edge handle as its
    // radius. With m = 40, a pointer 43 points from the centre is 3 off and hits; at 12 points or
    // less only the two handles respond.
    if (m > 12.0f && std::abs(distance(at, c) - m) <= 5.0f) return {i, ZoneHandle::Edge};
  }
  return {};
}

void begin_overlay_frame(GeofenceOverlay& overlay) {
  if (overlay.zones.size() >= kMaxZones) overlay.drawing = false;
}

bool press_pans(const GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 at) {
  return !overlay.drawing && hit_test(overlay.zones, view, at).handle == ZoneHandle::None;
}

void overlay_drag_start(GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 origin) {
  if (overlay.drawing) {
    // The centre is where the button went down, not where the pointer is once the drag is
    // recognised. The 1 m radius is a start value that the following moves replace.
    add_zone(overlay, zone_point(view, origin), 1.0);
    overlay.drag = {overlay.zones.size() - 1, ZoneHandle::Edge};
    return;
  }
  const ZoneDrag hit = hit_test(overlay.zones, view, origin);
  if (hit.handle == ZoneHandle::None) return;
  overlay.drag = hit;
  overlay.selected = hit.zone;
}

void overlay_drag_move(GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 at) {
  // The index is checked again on each move, because the list may have become shorter since the
  // drag began.
  if (overlay.drag.handle == ZoneHandle::None || overlay.drag.zone >= overlay.zones.size()) return;
  GeofenceZone& zone = overlay.zones[overlay.drag.zone];
  const map::LatLon pointer = zone_point(view, at);
  if (overlay.drag.handle == ZoneHandle::Edge) {
    const double metres = zone_distance(centre_of(zone), pointer);
    // std::clamp would let NaN through, and NaN differs from any radius, so it would be stored and
    // reported as a change.
    if (!std::isfinite(metres)) return;
    // Whole metres only: 123.6 becomes 124, and 0.3 rounds to 0 and is raised to 1. Moves that
    // round to the same metre do not set changed.
    const double radius = std::clamp(std::round(metres), 1.0, 65535.0);
    if (radius != zone.radius) {
      zone.radius = radius;
      overlay.changed = true;
    }
  } else if (pointer.latitude != zone.latitude || pointer.longitude != zone.longitude) {
    // The centre goes exactly to the pointer. The offset at which the handle was grabbed is not
    // kept, so it can jump by up to 9 points.
    zone.latitude = pointer.latitude;
    zone.longitude = pointer.longitude;
    overlay.changed = true;
  }
}

void overlay_click(GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 at) {
  if (overlay.drawing) {
    add_zone(overlay, zone_point(view, at), 100.0);
    return;
  }
  const ZoneDrag hit = hit_test(overlay.zones, view, at);
  if (hit.handle != ZoneHandle::None) {
    overlay.selected = hit.zone;
    return;
  }
  const map::LatLon point = zone_point(view, at);
  const std::vector<std::size_t> inside = zones_containing(overlay.zones, point.latitude, point.longitude);
  // Off the handles, the smallest zone around the point wins, so a 100 m zone inside a 500 m one
  // can still be picked. Equal radii keep the earlier entry, and a click outside the zones clears
  // the selection.
  std::optional<std::size_t> smallest;
  for (const std::size_t number : inside) {
    // zones_containing returns zone numbers that start at 1.
    const std::size_t i = number - 1;
    if (!smallest || overlay.zones[i].radius < overlay.zones[*smallest].radius) smallest = i;
  }
  overlay.selected = smallest;
}

OverlayCursor overlay_cursor(const GeofenceOverlay& overlay, const map::draw::MapProjection& view, ImVec2 at) {
  if (overlay.drawing) return OverlayCursor::Crosshair;
  // A running drag decides before the hover test, so the cursor stays the same when the pointer
  // gets ahead of the handle.
  const ZoneHandle handle =
      overlay.drag.handle != ZoneHandle::None ? overlay.drag.handle : hit_test(overlay.zones, view, at).handle;
  switch (handle) {
    case ZoneHandle::Edge: return OverlayCursor::ResizeEdge;
    case ZoneHandle::Move: return OverlayCursor::Move;
    case ZoneHandle::None: break;
  }
  return OverlayCursor::Default;
}

void map_text_box(ImDrawList& painter, ImVec2 at, const char* text) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, text);
  const ImVec2 a{at.x - 3.0f, at.y - 1.0f};
  const ImVec2 b{at.x + size.x + 3.0f, at.y + size.y + 1.0f};
  painter.AddRectFilled(a, b, IM_COL32_WHITE);
  painter.AddRect(a, b, rgb(0xC0C0C0), 0.0f, 0, 1.0f);
  painter.AddText(font, 11.0f, at, IM_COL32_BLACK, text);
}

void paint_overlay(ImDrawList& painter, const GeofenceOverlay& overlay, const map::draw::MapProjection& view) {
  for (std::size_t i = 0; i < overlay.zones.size(); ++i) {
    const GeofenceZone& zone = overlay.zones[i];
    if (!usable(zone)) continue;
    const bool selected = overlay.selected == i;
    const std::uint32_t colour = zone_colour(i);
    const ImU32 opaque = rgb(colour);
    const ImVec2 c = view.to_screen(centre_of(zone));
    // A zone of radius 0 gets no rim and no edge handle, only its centre dot and label.
    if (zone.radius > 0.0) {
      std::array<ImVec2, kRimPoints> rim;
      const auto points = rim_points(zone);
      float reach = 0.0f;
      for (std::size_t k = 0; k < kRimPoints; ++k) {
        rim[k] = view.to_screen(points[k]);
        // The largest distance from centre to rim in screen points, which shows how big the zone
        // looks at the current zoom.
        reach = std::max(reach, distance(c, rim[k]));
      }
      // The toolkit blends straight alpha: the zone colour at the alpha
      // gives the pale fill.
      const ImU32 fill = rgb(colour, selected ? 50 : 30);
      const float width = selected ? 3.0f : 2.0f;
      // Below 6 points the 96 rim points crowd together, so a plain circle of at least 1 point
      // radius stands in for the polygon.
      if (reach < 6.0f) {
        const float r = std::max(reach, 1.0f);
        painter.AddCircleFilled(c, r, fill, 24);
        painter.AddCircle(c, r, opaque, 24, width);
      } else {
        painter.AddConvexPolyFilled(rim.data(), static_cast<int>(rim.size()), fill);
        painter.AddPolyline(rim.data(), static_cast<int>(rim.size()), opaque, ImDrawFlags_Closed, width);
      }
      const ImVec2 e = view.to_screen(edge_point(zone));
      painter.AddRectFilled({e.x - 4.5f, e.y - 4.5f}, {e.x + 4.5f, e.y + 4.5f}, IM_COL32_WHITE, 1.0f);
      painter.AddRect({e.x - 4.5f, e.y - 4.5f}, {e.x + 4.5f, e.y + 4.5f}, opaque, 1.0f, 0, 2.0f);
    }
    painter.AddCircleFilled(c, 5.5f, opaque, 24);
    painter.AddCircle(c, 5.5f, IM_COL32_WHITE, 24, 2.0f);
    const std::string label = fmt::format("Zone {}  \xC2\xB7  {} m", i + 1, radius_text(zone.radius));
    map_text_box(painter, {c.x + 9.0f, c.y - 20.0f}, label.c_str());
  }
  // Painted after the zones, so the logger's dot and label lie on top of them.
  if (overlay.logger_position) {
    const ImVec2 at = view.to_screen(*overlay.logger_position);
    painter.AddCircleFilled(at, 6.0f, rgb(0xDC3232), 24);
    painter.AddCircle(at, 6.0f, IM_COL32_WHITE, 24, 2.0f);
    map_text_box(painter, {at.x + 10.0f, at.y + 2.0f}, i18n::tr("Logger"));
  }
}

}  // namespace haldora::editors::geofence_map
