#pragma once
// The small 2-D vector rasteriser under the SVG icons: a premultiplied RGBA
// pixel map, filling with the nonzero or even-odd rule and stroking with
// caps and joins, with or without anti-aliasing. Coverage comes from our
// own scanline rasteriser, stroke outlines from FreeType's stroker or, for
// round joins, from our own; compositing is ours.

#include <cstdint>
#include <optional>
#include <vector>

#include "haldora/svg_icon/document.hpp"
#include "haldora/svg_icon/path.hpp"

namespace haldora::svg_icon::raster {

// width × height pixels, R, G, B, A with premultiplied alpha, rows top to
// bottom; created fully transparent.
struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;

  // Nothing for a side of 0, a side above 536,870,911 or more than 2^28
  // pixels (a buffer of 1 GiB).
  static std::optional<Pixmap> create(std::uint32_t width, std::uint32_t height);
};

// User units to pixels: x' = x·sx + tx, y' = y·sy + ty.
struct Transform {
  float sx = 1.0f;
  float sy = 1.0f;
  float tx = 0.0f;
  float ty = 0.0f;
};

// A solid colour with straight 8-bit alpha, blended source-over.
struct Paint {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  bool anti_alias = true;
};

struct Stroke {
  float width = 1.0f;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4.0f;
  // On and off lengths in user units, repeated; empty draws solid, and so
  // does a list with a negative or non-finite length or a sum that is not
  // positive. The pattern starts afresh, `dash_offset` into it, on every
  // subpath.
  std::vector<float> dashes{};
  float dash_offset = 0.0f;
};

// The "on" pieces of every subpath as open subpaths of lines (curves are
// flattened first; a closed subpath's closing side counts too). Nothing
// when the dashes are not usable (see Stroke) or no piece is left.
std::optional<Path> dash_path(const Path& path, const std::vector<float>& dashes, float offset = 0.0f);

// Both draw nothing when the path cannot be rasterised (its outline would
// be too large or is refused); the pixel map stays as it was.
void fill_path(Pixmap& pixmap, const Path& path, const Paint& paint, FillRule rule, const Transform& transform);
void stroke_path(Pixmap& pixmap, const Path& path, const Paint& paint, const Stroke& stroke,
                 const Transform& transform);

// The same stroke for round joins (butt or round caps) by our own outline,
// many times cheaper than FreeType's stroker for maps of many short lines:
// segments, join wedges and caps as pieces of one nonzero fill. Curves are
// flattened to within 0.05 pixels first. Anything else (other joins, square
// caps, a transform that scales x and y differently) goes to stroke_path.
void stroke_round_joined(Pixmap& pixmap, const Path& path, const Paint& paint, const Stroke& stroke,
                         const Transform& transform);

}  // namespace haldora::svg_icon::raster
