#pragma once
// The look of the vector map, built in as data: the background, the colour
// of every filled layer and class, and every kind of line's width by zoom,
// colour, cap and dash. Widths are written for 256-pixel tiles; the
// renderer draws twice as wide on its 512-pixel images unless a row says
// otherwise. Layer, attribute and class names are the OpenMapTiles schema's.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vector_map/reader.hpp"

namespace haldora::vector_map::style {

// Not premultiplied, each channel 0 to 1.
struct Colour {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

constexpr Colour hex_colour(std::uint32_t rgb, float alpha = 1.0f) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}

inline constexpr std::uint32_t kBackground = 0xF8F4F0;

struct WidthStop {
  float zoom = 0.0f;
  float width = 0.0f;
};
using WidthStops = std::span<const WidthStop>;

// Nothing below the first stop; linear between the first pair of
// neighbours whose upper zoom reaches z; the last width beyond the last.
std::optional<float> width_at(WidthStops stops, float z);

// (on, off) in image pixels, starting afresh on every part of a path.
struct Dash {
  float on = 0.0f;
  float off = 0.0f;
};

enum class Cap : std::uint8_t { Butt, Round };

struct RoadStyle {
  std::uint8_t rank = 0;
  float casing_zoom = 0.0f;
  WidthStops widths;
  std::uint32_t fill = 0;    // 0xRRGGBB, opaque
  std::uint32_t casing = 0;  // 0xRRGGBB, opaque
};

// The road class of a "transportation" line, or nothing for other classes.
std::optional<RoadStyle> road_style(std::string_view road_class);

// The casing reaches this far beyond each side of the fill at zoom z (in
// 256-pixel units); nothing below zoom 9.
std::optional<float> casing_margin(float z);

inline constexpr float kTunnelFillAlpha = 0.55f;
inline constexpr Dash kTunnelCasingDash{4.0f, 3.0f};
// Stands in for a white fill drawn without its casing, so that white roads
// stay visible on the pale background.
inline constexpr std::uint32_t kUncasedWhiteFill = 0xD9D2C8;

// A single line: width 2 × w unless a stroke says otherwise.
struct LineStyle {
  WidthStops widths;
  Colour colour;
  Cap cap = Cap::Butt;
  std::optional<Dash> dash;
};

LineStyle waterway_style(std::optional<std::string_view> waterway_class);
LineStyle aeroway_line_style(std::optional<std::string_view> aeroway_class);

inline constexpr Colour kBuildingFill = hex_colour(0xE0D8CE);
inline constexpr Colour kBuildingOutline = hex_colour(0xCFC4B8);
inline constexpr float kBuildingsFrom = 14.0f;
inline constexpr float kBuildingOutlineFrom = 15.0f;

// One stroke of a railway, path or ferry: width_factor × w + width_add
// pixels, drawn from zoom `from`.
struct LineStroke {
  float from = 0.0f;
  float width_factor = 2.0f;
  float width_add = 0.0f;
  Colour colour;
  Cap cap = Cap::Butt;
  std::optional<Dash> dash;
};

struct OtherLineStyle {
  float from = 0.0f;
  WidthStops widths;
  std::span<const LineStroke> strokes;  // in drawing order
  bool culled = true;                   // ferries cross whole tiles: never culled
};

// Railways, paths and ferries; nothing for any other class.
std::optional<OtherLineStyle> other_line_style(std::string_view line_class);

struct BoundaryStyle {
  WidthStops widths;
  Colour colour;
  Dash dash;
};
BoundaryStyle country_boundary_style();
BoundaryStyle state_boundary_style();
inline constexpr float kStateBoundariesFrom = 3.0f;

// The text of the first "class" tag whose indexes are in range; nothing
// when that value is a number or a boolean, or no tag passes.
std::optional<std::string_view> feature_class(const reader::TileLayer& layer, const reader::TileFeature& feature);

// The polygon colours by layer; nothing: the polygon is not drawn.
using LayerColour = std::optional<Colour> (*)(const reader::TileLayer&, const reader::TileFeature&);
std::optional<Colour> landcover_colour(const reader::TileLayer& layer, const reader::TileFeature& feature);
std::optional<Colour> landuse_colour(const reader::TileLayer& layer, const reader::TileFeature& feature);
std::optional<Colour> park_colour(const reader::TileLayer& layer, const reader::TileFeature& feature);
std::optional<Colour> water_colour(const reader::TileLayer& layer, const reader::TileFeature& feature);
std::optional<Colour> aeroway_colour(const reader::TileLayer& layer, const reader::TileFeature& feature);

}  // namespace haldora::vector_map::style
