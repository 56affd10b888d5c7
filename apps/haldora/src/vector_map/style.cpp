/*
 * Turns class names and zooms into looks taken from constant tables: a colour, a set of strokes or
 * a width, or no value where nothing matches. The styles carry spans over static arrays, so they
 * can be returned by value and stay valid for the whole run, and width_at turns such a span into a
 * width for one zoom. The polygon functions share one signature and read the class tag through
 * feature_class. No function here changes any state, so render threads can call them without a
 * lock.
 */
#include "vector_map/style.hpp"

#include <initializer_list>

namespace haldora::vector_map::style {
namespace {

using reader::TileFeature;
using reader::TileLayer;

// Stops must rise in zoom, because width_at takes the first pair whose upper zoom reaches z. The
// first stop is also the lowest zoom that yields a width at all: 5 for motorways, 13 for service
// roads.
constexpr WidthStop kMotorway[] = {{5, 0.5f}, {8, 1}, {10, 1.5f}, {12, 2.6f}, {14, 5}, {16, 10}, {18, 20}, {19, 28}};
constexpr WidthStop kTrunk[] = {{5, 0.4f}, {8, 0.9f}, {10, 1.3f}, {12, 2.3f}, {14, 4.5f}, {16, 9}, {18, 18}, {19, 26}};
constexpr WidthStop kPrimary[] = {{7, 0.4f}, {9, 0.8f}, {10, 1.1f}, {12, 2.1f}, {14, 4}, {16, 8}, {18, 16}, {19, 24}};
constexpr WidthStop kSecondary[] = {{9, 0.5f}, {10, 0.7f}, {12, 1.7f}, {14, 3.5f}, {16, 7}, {18, 14}, {19, 21}};
constexpr WidthStop kTertiary[] = {{10, 0.5f}, {12, 1.3f}, {14, 3}, {16, 6}, {18, 12}, {19, 18}};
constexpr WidthStop kMinor[] = {{12, 0.6f}, {13, 1}, {14, 2.2f}, {16, 5}, {18, 10}, {19, 15}};
constexpr WidthStop kService[] = {{13, 0.5f}, {14, 1}, {16, 2.5f}, {18, 5}, {19, 8}};

// One row per class name; classes that share a look share a style.
struct RoadClass {
  std::string_view name;
  RoadStyle style;
};
// The widths start at zoom 12 but the casing zoom is 13, so in between a minor road has a width
// while still below its casing zoom.
constexpr RoadStyle kMinorStyle{3, 13, kMinor, 0xFFFFFF, 0xCDC6BE};
constexpr RoadStyle kServiceStyle{2, 14, kService, 0xFFFFFF, 0xD2CCC4};
constexpr RoadClass kRoadClasses[] = {
    {"motorway", {8, 9, kMotorway, 0xFFC77A, 0xDC9A52}},
    {"trunk", {7, 9, kTrunk, 0xFFDC9A, 0xDCA562}},
    {"primary", {6, 10, kPrimary, 0xFFECA8, 0xD8B26E}},
    {"secondary", {5, 11, kSecondary, 0xFFF6C6, 0xCFB582}},
    {"tertiary", {4, 12, kTertiary, 0xFFFFFF, 0xC9C3BB}},
    {"minor", kMinorStyle},
    {"busway", kMinorStyle},
    {"service", kServiceStyle},
    {"raceway", kServiceStyle},
    {"track", kServiceStyle},
};

// At zoom 11.5 the margin is 0.3 + 2.5 × 0.3 / 5 = 0.45.
constexpr WidthStop kCasingMargin[] = {{9, 0.3f}, {14, 0.6f}, {18, 1.1f}};

constexpr WidthStop kRiver[] = {{8, 0.6f}, {12, 1.5f}, {14, 2.5f}, {16, 5}, {19, 14}};
constexpr WidthStop kCanal[] = {{10, 0.6f}, {14, 2}, {16, 4}, {19, 10}};
constexpr WidthStop kStream[] = {{12, 0.4f}, {14, 0.8f}, {16, 1.5f}, {19, 3}};
constexpr WidthStop kRunway[] = {{10, 1}, {14, 8}, {16, 24}, {19, 160}};
constexpr WidthStop kTaxiway[] = {{12, 0.6f}, {14, 2}, {16, 6}, {19, 40}};

// Shared by water polygons and waterway lines, so a river meets a lake in the same colour.
constexpr Colour kWater = hex_colour(0xAAD3DF);
constexpr Colour kAerowayLine = hex_colour(0xD6D3DD);

constexpr WidthStop kRail[] = {{8, 0.5f}, {12, 0.8f}, {14, 1.3f}, {18, 2.6f}};
constexpr WidthStop kPath[] = {{14, 0.7f}, {16, 1}, {18, 1.5f}, {19, 2}};
constexpr WidthStop kFerry[] = {{10, 0.6f}, {16, 1.2f}};

// The second stroke lies on the first. At zoom 14 the width is 1.3, giving a solid 2.6-pixel line
// with light dashes 1.17 pixels wide on it, so the darker colour shows on both sides and in the
// gaps.
constexpr LineStroke kRailStrokes[] = {
    {8, 2.0f, 0.0f, hex_colour(0xA8A4A0), Cap::Butt, std::nullopt},
    {13, 0.9f, 0.0f, hex_colour(0xF4F2EE), Cap::Butt, Dash{6, 6}},
};
// The translucent white stroke comes first and is 2 pixels wider, which leaves a rim of 1 pixel on
// each side of the dashed line: 4 pixels under 2 at zoom 16.
constexpr LineStroke kPathStrokes[] = {
    {14, 2.0f, 2.0f, hex_colour(0xFFFFFF, 0.7f), Cap::Round, std::nullopt},
    {14, 2.0f, 0.0f, hex_colour(0xB59F8C), Cap::Butt, Dash{4, 2.4f}},
};
constexpr LineStroke kFerryStrokes[] = {
    {10, 2.0f, 0.0f, hex_colour(0x6F9FCF), Cap::Butt, Dash{6, 4}},
};

constexpr WidthStop kCountry[] = {{0, 0.6f}, {6, 1}, {10, 1.6f}, {14, 2.2f}};
constexpr WidthStop kState[] = {{3, 0.4f}, {8, 0.8f}, {14, 1.2f}};

bool one_of(std::string_view text, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == text) return true;
  return false;
}

}  // namespace

// For kMotorway at zoom 13 the pair is (12, 2.6) and (14, 5), so the width is 2.6 + 1 × 2.4 / 2 =
// 3.8.
std::optional<float> width_at(WidthStops stops, float z) {
  // Written as a negated >= so that a NaN zoom also yields nothing instead of falling through to
  // the last width.
  if (stops.empty() || !(z >= stops.front().zoom)) return std::nullopt;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const WidthStop& a = stops[i];
    const WidthStop& b = stops[i + 1];
    if (b.zoom >= z) {
      // Two stops at the same zoom would make the division below divide by zero.
      if (b.zoom == a.zoom) return b.width;
      return a.width + (z - a.zoom) * (b.width - a.width) / (b.zoom - a.zoom);
    }
  }
  // Reached when z lies beyond the last stop, or when the table has a single stop.
  return stops.back().width;
}

std::optional<RoadStyle> road_style(std::string_view road_class) {
  for (const RoadClass& row : kRoadClasses)
    if (row.name == road_class) return row.style;
  return std::nullopt;
}

std::optional<float> casing_margin(float z) { return width_at(kCasingMargin, z); }

// An empty optional equals no string, so a waterway without a class gets the stream style, as does
// an unknown class.
LineStyle waterway_style(std::optional<std::string_view> waterway_class) {
  if (waterway_class == "river") return {kRiver, kWater, Cap::Round, std::nullopt};
  if (waterway_class == "canal") return {kCanal, kWater, Cap::Round, std::nullopt};
  return {kStream, kWater, Cap::Round, std::nullopt};
}

// As with waterways, a missing or unknown class falls through to the last style, here the taxiway.
LineStyle aeroway_line_style(std::optional<std::string_view> aeroway_class) {
  if (aeroway_class == "runway") return {kRunway, kAerowayLine, Cap::Butt, std::nullopt};
  return {kTaxiway, kAerowayLine, Cap::Butt, std::nullopt};
}

// In each row the starting zoom equals the first stop of its width table (8, 14 and 10), so a line
// drawn from that zoom has a width. Keep the two in step when changing either.
std::optional<OtherLineStyle> other_line_style(std::string_view line_class) {
  if (one_of(line_class, {"rail", "transit"})) return OtherLineStyle{8, kRail, kRailStrokes, true};
  if (one_of(line_class, {"path", "steps", "footway", "cycleway", "bridleway", "pedestrian"}))
    return OtherLineStyle{14, kPath, kPathStrokes, true};
  if (line_class == "ferry") return OtherLineStyle{10, kFerry, kFerryStrokes, false};
  return std::nullopt;
}

BoundaryStyle country_boundary_style() { return {kCountry, hex_colour(0x9A93AD), {8, 4}}; }
BoundaryStyle state_boundary_style() { return {kState, hex_colour(0xBDB6CB), {6, 4}}; }

// The returned view borrows the string inside the tag value, so it must not outlive the tile data.
std::optional<std::string_view> feature_class(const TileLayer& layer, const TileFeature& feature) {
  const reader::TileValue* value = reader::feature_attribute(layer, feature, "class");
  if (value == nullptr) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(value)) return std::string_view(*text);
  return std::nullopt;
}

std::optional<Colour> landcover_colour(const TileLayer& layer, const TileFeature& feature) {
  const auto c = feature_class(layer, feature);
  if (!c) return std::nullopt;
  if (one_of(*c, {"ice", "glacier"})) return hex_colour(0xF1F6FA);
  if (one_of(*c, {"wood", "forest"})) return hex_colour(0xB5D29C, 0.55f);
  if (one_of(*c, {"sand", "beach"})) return hex_colour(0xF3E8C4);
  if (one_of(*c, {"rock", "bare_rock", "scree"})) return hex_colour(0xE2DDD6, 0.8f);
  if (*c == "grass") return hex_colour(0xCDE5B4, 0.6f);
  if (*c == "wetland") return hex_colour(0xD2E4DC, 0.7f);
  if (*c == "farmland") return hex_colour(0xEEF0D5, 0.7f);
  return std::nullopt;
}

std::optional<Colour> landuse_colour(const TileLayer& layer, const TileFeature& feature) {
  const auto c = feature_class(layer, feature);
  if (!c) return std::nullopt;
  if (one_of(*c, {"residential", "suburb", "quarter", "neighbourhood"})) return hex_colour(0xE9E3DC, 0.7f);
  if (one_of(*c, {"commercial", "retail"})) return hex_colour(0xF2DFDF, 0.7f);
  if (one_of(*c, {"industrial", "garages", "railway", "quarry", "dam"})) return hex_colour(0xE6E0E6, 0.8f);
  if (*c == "cemetery") return hex_colour(0xD5E2CC);
  if (*c == "hospital") return hex_colour(0xF4E3E3);
  if (one_of(*c, {"school", "university", "college", "kindergarten", "library"})) return hex_colour(0xF2ECDB);
  if (one_of(*c, {"stadium", "playground", "pitch", "track", "theme_park", "zoo"})) return hex_colour(0xD6ECD6);
  if (*c == "military") return hex_colour(0xF0DCD6, 0.8f);
  return std::nullopt;
}

// Unlike land cover and land use, a missing or unknown class still gets a colour. The listed
// reserves get about half the opacity of an ordinary park.
std::optional<Colour> park_colour(const TileLayer& layer, const TileFeature& feature) {
  const auto c = feature_class(layer, feature);
  if (c && one_of(*c, {"national_park", "nature_reserve", "protected_area"})) return hex_colour(0xC8E0B0, 0.35f);
  return hex_colour(0xC4E2AC, 0.7f);
}

// The arguments are unused but needed, so that the function fits LayerColour.
std::optional<Colour> water_colour(const TileLayer&, const TileFeature&) { return kWater; }

std::optional<Colour> aeroway_colour(const TileLayer&, const TileFeature&) { return hex_colour(0xE4E1EA, 0.8f); }

}  // namespace haldora::vector_map::style
