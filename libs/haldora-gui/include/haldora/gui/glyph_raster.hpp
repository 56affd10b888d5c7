#pragma once
// An atlas's glyphs rasterised by FreeType into plain buffers of our own,
// and the atlas texture laid out and painted from them, with no call into
// the toolkit: a font build runs this on a worker thread while the toolkit
// (whose one context every allocation of it reads) keeps drawing frames.
// The GUI thread puts the toolkit's atlas together from the result.
//
// Glyph choice, rendering, packing and placement follow the toolkit's
// FreeType builder step for step (the same hinting and render modes, the
// same glyph order, the same rectangle packer), so that an atlas made this
// way holds the very texels and metrics of one the toolkit builds itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace haldora::gui::glyph_raster {

// How a face's glyphs are loaded and rendered.
struct Rendering {
  bool embedded_bitmaps = false;  // use the face's bitmap strikes
  bool no_hinting = false;
  bool no_auto_hint = false;
  bool force_auto_hint = false;
  bool light_hinting = false;
  bool mono_hinting = false;
  bool monochrome = false;  // one bit a texel, no antialiasing
  bool bold = false;        // FreeType's synthetic emboldening
  bool oblique = false;     // FreeType's synthetic slant
};

// One input of the atlas: a face at a size drawing into one atlas font
// (several sources into one font are merged, the first to have a
// character keeps it).
struct Source {
  std::span<const std::uint8_t> bytes;  // read in place; outlive the build
  int face = 0;
  int pixel_height = 0;
  // Inclusive code point pairs, as the toolkit's glyph ranges.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
  int font = 0;  // index of the atlas font
  Rendering rendering;
  // Coverage remapped through this table (more or less ink), if any.
  std::optional<std::array<std::uint8_t, 256>> ink;
};

struct Request {
  std::vector<Source> sources;
  int font_count = 0;
  // Rectangles reserved before the glyphs (the toolkit's own texture data:
  // mouse cursors, white pixel, baked lines), width and height.
  std::vector<std::pair<int, int>> reserved;
  int desired_width = 0;  // 0: chosen from the glyphs' surface
  int padding = 1;        // texels between packed glyphs
  bool power_of_two_height = true;
};

// A rendered glyph and where its bitmap lies in the texture.
struct Glyph {
  std::uint32_t codepoint = 0;
  int width = 0;
  int height = 0;
  int left = 0;  // pen position to the bitmap's left edge
  int top = 0;   // pen position to the bitmap's top edge (down is positive)
  float advance = 0.0f;
  int x = 0;  // texel of the bitmap's top left corner
  int y = 0;
  std::size_t coverage = 0;  // offset of its rows in Layout::coverage
};

struct SourceGlyphs {
  float ascender = 0.0f;
  float descender = 0.0f;
  // Whether the source drew any character at all (the toolkit sets up a
  // font from a source only then).
  bool used = false;
  std::vector<Glyph> glyphs;  // in code point order
};

struct Layout {
  int width = 0;
  int height = 0;
  std::vector<SourceGlyphs> sources;             // one per Request source
  std::vector<std::pair<int, int>> reserved_at;  // x, y of each reserved rectangle
  std::vector<std::uint8_t> coverage;            // the glyphs' rows, width bytes each
};

// Renders and packs every glyph of `request`; nothing when a face cannot be
// read, a glyph renders in colour or the packer runs out of room.
std::optional<Layout> rasterise(const Request& request);

// The texture of `layout`: `alpha` (width x height) gets every glyph's
// coverage on zero, `rgba` the same as white texels of that alpha (the
// toolkit's RGBA32 layout). The reserved rectangles stay clear.
void paint(const Layout& layout, std::uint8_t* alpha, std::uint32_t* rgba);

}  // namespace haldora::gui::glyph_raster
