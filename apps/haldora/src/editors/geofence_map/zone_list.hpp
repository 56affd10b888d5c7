#pragma once
// The left column of the geofence map window: the zone tools, the logger
// check and position, one box of texts per zone and the "Go to" search.
// It edits the zones borrowed from the project for the frame and the
// window's state; the tile map takes its view changes in the same frame.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editors/geofence_map/state.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::geofence_map::zone_list {

// What one frame of the column drew: its controls by key ("draw", "fit",
// "check", "show-logger", "zone-here", "delete-N", "show-N", "latitude-N",
// "longitude-N", "radius-N", "search", "go"; N the zone index) with whether
// each was enabled, and its text lines in order.
struct ZoneListDrawn {
  struct Control {
    std::string key;
    ImRect rect;
    bool enabled = true;
  };
  std::vector<Control> controls;
  std::vector<std::string> lines;
  const Control* find(std::string_view key) const;
};

// Draws the column from the area's cursor down, across the area's width;
// `changed` is raised when a zone is added, edited or deleted. The cursor
// ends below the column.
void draw_zone_list(gui::DrawArea& area, GeofenceMapState& state, std::vector<GeofenceZone>& zones, bool& changed,
                    ZoneListDrawn* drawn = nullptr);

// The column in `rect` as a vertical scroll area.
void draw_zone_list_column(gui::DrawArea& area, const ImRect& rect, GeofenceMapState& state,
                           std::vector<GeofenceZone>& zones, bool& changed, ZoneListDrawn* drawn = nullptr);

// The line under the logger's position: the numbers of the zones holding
// it, or that none does; nothing without zones.
std::optional<std::string> membership_line(const std::vector<GeofenceZone>& zones, map::LatLon position);

// The "Go to" text as a point: split at commas, semicolons and white space,
// exactly two pieces that read as a latitude and a longitude.
std::optional<map::LatLon> parse_search(std::string_view text);

}  // namespace haldora::editors::geofence_map::zone_list
