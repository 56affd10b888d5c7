#pragma once
// Anti-aliased coverage of an outline, one scanline at a time.
//
// The outline is laid out as FreeType lays one out (points in 26.6 fixed
// point with y pointing up, on / conic / cubic tags, the index of each
// contour's last point, the even-odd flag) so that the stroker's output and
// our own outlines come here without a copy. The outline is walked once:
// curves are cut into lines, every line leaves a signed cover and area in
// each pixel cell it crosses, and each row is then swept from left to right
// into runs of equal coverage. Cells are kept per outline in buffers that
// the thread reuses, with no fixed pool, so no outline is ever cut into
// bands and walked again.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <span>

namespace haldora::svg_icon::raster::scanline {

// `length` pixels from `x` on one row, all with the same coverage (1 to
// 255; 255 is a fully covered pixel).
struct Span {
  std::int32_t x = 0;
  std::int32_t length = 0;
  std::uint8_t coverage = 0;
};

// Receives the spans of one row, left to right, none overlapping, each row
// once. `y` counts rows up from the bottom of the clip, as the outline's
// own y does.
using SpanSink = void (*)(void* user, int y, std::span<const Span> spans);

// The coverage of `outline` inside the clip 0 <= x < width, 0 <= y < height
// (in pixels; a side beyond 32767 is cut to it), handed to `sink` row by
// row, bottom row first. Nonzero fill unless the outline's flags ask for
// even-odd. False, with nothing handed on, for an outline that is not well
// formed: a contour end out of order or out of range, or a cubic control
// point that is not one of a pair between on points.
bool render(const FT_Outline& outline, int width, int height, SpanSink sink, void* user);

}  // namespace haldora::svg_icon::raster::scanline
