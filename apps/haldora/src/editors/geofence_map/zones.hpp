#pragma once
// The geofence zones: the entry rules of their texts, the inside test and
// the box that shows them on the sphere of radius 6,371 km, the three boxes
// of the first zone that the GNSS input form embeds, and the "Geofence Map"
// window (the zone list beside the tile map with its zone layer).

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editors/geofence_map/state.hpp"
#include "haldora/gui/draw_area.hpp"
#include "map/draw.hpp"

namespace haldora::editors::geofence_map {

// A latitude (|value| ≤ 90) or longitude (≤ 180): trimmed, a decimal number
// with sign, decimals and exponent; nothing for anything else (NaN and the
// infinities included).
std::optional<double> parse_latitude(std::string_view text);
std::optional<double> parse_longitude(std::string_view text);
// A radius in metres: trimmed, one leading "+" allowed, digits, 0 to 65535.
std::optional<std::uint16_t> parse_radius(std::string_view text);

// The texts the GNSS form's boxes show for its zone: latitude and longitude
// in the shortest decimal that reads back to the same value (the form
// writes back whatever its boxes read, so a shortened text would move a
// zone merely by being shown), the radius in whole metres. The map
// window's zone boxes show 6 decimals (`common::format_decimal_trimmed`).
std::string coordinate_text(double value);
std::string radius_text(double radius);

// The boxes of the first zone at `origin` (the form's top-left), disabled
// unless `enabled`. They check the texts and write the first zone (creating
// it when the list is empty and all three texts are filled in); `created`
// and `changed` are set, never cleared. The first failing check's message.
std::optional<std::string> zone_fields(gui::DrawArea& area, ImVec2 origin, bool enabled, std::string& latitude,
                                       std::string& longitude, std::string& radius, std::vector<GeofenceZone>& zones,
                                       bool& created, bool& changed);

// The numbers (from 1, ascending) of the zones whose circle holds the point;
// the rim counts as inside, a zone with a NaN value holds nothing.
std::vector<std::size_t> zones_containing(const std::vector<GeofenceZone>& zones, double latitude, double longitude);

// The great-circle distance in metres between two points (haversine).
double zone_distance(map::LatLon a, map::LatLon b);
// The point `metres` from `from` along the initial bearing (degrees from
// north), its longitude brought into [-180, 180).
map::LatLon destination(map::LatLon from, double metres, double bearing_degrees);

// The box around the zones with a margin: for each zone the points
// max(radius, 150) x 1.3 metres due north, east, south and west of its centre.
struct ZoneBox {
  double min_latitude = 0.0;
  double min_longitude = 0.0;
  double max_latitude = 0.0;
  double max_longitude = 0.0;
};
std::optional<ZoneBox> zone_bounds(const std::vector<GeofenceZone>& zones);

// The frame's published logger position; no position and not connected
// while nothing was published.
LoggerPosition read_logger_position(gui::GuiContext& context);
void publish_logger_position(gui::GuiContext& context, LoggerPosition position);

// What the map window did this frame.
struct MapWindowResult {
  bool changed = false;  // a zone was added, edited or deleted
  bool ok = false;
  bool close = false;
};

// The window's size: the kept size, at least 640 × 400 and at most the
// usable screen less 20 × 50.
ImVec2 map_window_size(ImVec2 kept, ImVec2 screen);

// Where the view goes when the window opens with no zones, no logger
// position and no centre of its own.
inline constexpr map::LatLon kDefaultCentre{51.4779, -0.0015};

// One frame of the "Geofence Map" window over the zones, while `state.open`.
// `sources` reach the tile map (tests give their own tiles and clock).
MapWindowResult show_geofence_map(gui::GuiContext& context, std::uint64_t id, GeofenceMapState& state,
                                  std::vector<GeofenceZone>& zones, const map::draw::MapFrameSources& sources = {});

}  // namespace haldora::editors::geofence_map
