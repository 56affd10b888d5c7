#pragma once
// Rendering a parsed icon into a straight-alpha RGBA image of a requested
// size: the output size from the nominal width and height, the view-box
// mapping, supersampling of pixel-grid icons that ask for crisp edges, and
// a fixed darkening of saturated mid-light teal tones.

#include <cstdint>
#include <optional>
#include <vector>

#include "haldora/svg_icon/document.hpp"
#include "haldora/svg_icon/raster.hpp"

namespace haldora::svg_icon {

// width × height pixels, R, G, B, A with straight alpha, rows top to
// bottom, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The icon with its longer side `size` pixels long (1 to 1024), or nothing
// when a pixel map cannot be created.
std::optional<RgbaImage> render(const SvgIcon& icon, float size);

// Every shape drawn into a width × height pixel map (a side of 0 counts as
// 1), or nothing when the rasteriser refuses the size.
std::optional<raster::Pixmap> draw_shapes(const SvgIcon& icon, std::uint32_t width, std::uint32_t height);

// Strokes one shape when its stroke is a colour and its width is positive.
void stroke_shape(const SvgShape& shape, raster::Pixmap& pixmap, const raster::Transform& transform,
                  bool crisp_edges);

// The passes after drawing, on their own for the tests: premultiplied to
// straight alpha, the teal correction, and the k × k box filter.
std::vector<std::uint8_t> to_straight_alpha(const std::vector<std::uint8_t>& premultiplied);
void correct_teal(std::vector<std::uint8_t>& straight);
raster::Pixmap box_filter(const raster::Pixmap& big, std::uint32_t k, std::uint32_t width, std::uint32_t height);

}  // namespace haldora::svg_icon
