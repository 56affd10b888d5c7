#pragma once
// The geofence zones as the GNSS input form edits them: the three boxes of
// the first zone, and the "Geofence Map" window with the zone list and its
// OK. The map itself (tiles, drawing zones with the pointer) joins the
// window body; until then the window lists the zones.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editors/geofence_map/state.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::editors::geofence_map {

using GeofenceZone = haldora_model::buses::Geofence;

// A latitude (|value| ≤ 90) or longitude (≤ 180): trimmed, a decimal number
// with sign, decimals and exponent; nothing for anything else (NaN and the
// infinities included).
std::optional<double> parse_latitude(std::string_view text);
std::optional<double> parse_longitude(std::string_view text);
// A radius in metres: trimmed, one leading "+" allowed, digits, 0 to 65535.
std::optional<std::uint16_t> parse_radius(std::string_view text);

// The texts the boxes show for a zone: latitude and longitude in the
// shortest decimal that reads back to the same value, the radius in whole
// metres.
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

// The box around the zones with a margin: for each zone the points
// max(radius, 150) x 1.3 metres due north, east, south and west of its centre.
struct ZoneBox {
  double min_latitude = 0.0;
  double min_longitude = 0.0;
  double max_latitude = 0.0;
  double max_longitude = 0.0;
};
std::optional<ZoneBox> zone_bounds(const std::vector<GeofenceZone>& zones);

// What the map window did this frame.
struct MapWindowResult {
  bool changed = false;  // a zone was added, edited or deleted
  bool ok = false;
  bool close = false;
};

// The window's size: the kept size, at least 640 × 400 and at most the
// display less 20 × 50.
ImVec2 map_window_size(ImVec2 kept, ImVec2 display);

// One frame of the "Geofence Map" window over the zones, while `state.open`.
MapWindowResult show_geofence_map(gui::GuiContext& context, std::uint64_t id, GeofenceMapState& state,
                                  std::vector<GeofenceZone>& zones);

}  // namespace haldora::editors::geofence_map
