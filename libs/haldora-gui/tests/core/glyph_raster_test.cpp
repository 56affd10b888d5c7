/*
 * Checks the glyph atlas builder with real font files: rasterise turns a request into a layout of
 * places and coverage, and paint copies that layout into an alpha and a colour texture. The tests
 * verify the packing geometry, the painted texels, the effect of the ink table and of monochrome
 * rendering, and the requests that yield no layout. The helpers load fonts from fixed system
 * paths, so the tests need the DejaVu fonts installed there.
 */
#include "haldora/gui/glyph_raster.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace raster = haldora::gui::glyph_raster;

// A file that cannot be opened gives an empty vector and no error, so a missing font shows up
// later as a request without a layout.
std::vector<std::uint8_t> file_bytes(const char* file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& latin() {
  // The static local reads the file at the first call and keeps the bytes for the rest of the
  // process.
  static const std::vector<std::uint8_t> bytes = file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  return bytes;
}
const std::vector<std::uint8_t>& mono() {
  static const std::vector<std::uint8_t> bytes = file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  return bytes;
}

// The font argument is the index of the font that this source feeds, so two sources with the same
// number merge into one font. Ranges include both ends.
raster::Source source(const std::vector<std::uint8_t>& bytes, int pixels, int font,
                      std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges) {
  raster::Source s;
  s.bytes = bytes;
  s.pixel_height = pixels;
  s.font = font;
  s.ranges = std::move(ranges);
  return s;
}

// The result points into the given glyph list and is null when the source did not supply the code
// point.
const raster::Glyph* find(const raster::SourceGlyphs& glyphs, std::uint32_t codepoint) {
  for (const raster::Glyph& g : glyphs.glyphs) {
    if (g.codepoint == codepoint) return &g;
  }
  return nullptr;
}

// Two fonts, the second merged from two faces, and two reserved
// rectangles: every glyph and rectangle lies inside the texture and no two
// overlap (padding included), and the painted texture holds each glyph's
// coverage where its place says, on zero elsewhere.
TEST(GlyphRaster, GlyphsArePackedApartAndPaintedAtTheirPlaces) {
  raster::Request request;
  request.font_count = 2;
  request.sources.push_back(source(latin(), 13, 0, {{0x20, 0x7E}}));
  request.sources.push_back(source(mono(), 20, 1, {{0x30, 0x39}}));
  request.sources.push_back(source(latin(), 20, 1, {{0x20, 0x7E}}));
  request.reserved = {{109, 27}, {65, 64}};
  const auto layout = raster::rasterise(request);
  ASSERT_TRUE(layout.has_value());
  ASSERT_EQ(layout->sources.size(), 3u);
  EXPECT_EQ(layout->width, 512);
  // A power of two shares no bit with the number below it: 256 & 255 is 0, while 384 & 383 is 256.
  EXPECT_EQ(layout->height & (layout->height - 1), 0) << layout->height;

  // The merged font's digits come from the first face that has them.
  EXPECT_EQ(layout->sources[1].glyphs.size(), 10u);
  // Sources of one font are served in order, so the later face leaves out the digits 0x30 to 0x39
  // that the earlier one already gave.
  EXPECT_EQ(find(layout->sources[2], u'5'), nullptr);
  EXPECT_NE(find(layout->sources[2], u'A'), nullptr);
  // 0x20 to 0x7E with both ends is 95 code points, the space among them.
  EXPECT_EQ(layout->sources[0].glyphs.size(), 95u);
  EXPECT_GT(layout->sources[1].ascender, layout->sources[0].ascender);
  EXPECT_LT(layout->sources[0].descender, 0.0f);

  // The upper edges are exclusive, so boxes that share an edge do not overlap.
  struct Box {
    int x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  for (std::size_t r = 0; r < request.reserved.size(); ++r) {
    const auto [x, y] = layout->reserved_at[r];
    boxes.push_back({x, y, x + request.reserved[r].first, y + request.reserved[r].second});
  }
  for (const raster::SourceGlyphs& s : layout->sources) {
    for (const raster::Glyph& g : s.glyphs) {
      // Padding is added on the left and top only. Since the neighbour's box is widened the same
      // way, this still demands the full gap between two glyphs, and it also keeps glyphs that far
      // from the left and top edges.
      boxes.push_back({g.x - request.padding, g.y - request.padding, g.x + g.width, g.y + g.height});
    }
  }
  for (std::size_t a = 0; a < boxes.size(); ++a) {
    ASSERT_GE(boxes[a].x0, 0);
    ASSERT_GE(boxes[a].y0, 0);
    ASSERT_LE(boxes[a].x1, layout->width);
    ASSERT_LE(boxes[a].y1, layout->height);
    for (std::size_t b = a + 1; b < boxes.size(); ++b) {
      // Two boxes are apart when one ends before the other begins on at least one axis.
      const bool apart = boxes[a].x1 <= boxes[b].x0 || boxes[b].x1 <= boxes[a].x0 || boxes[a].y1 <= boxes[b].y0 ||
                         boxes[b].y1 <= boxes[a].y0;
      ASSERT_TRUE(apart) << a << " and " << b;
    }
  }

  const std::size_t texels = static_cast<std::size_t>(layout->width) * static_cast<std::size_t>(layout->height);
  // The buffer starts filled with a non-zero value, so the later check for zero proves that paint
  // also writes the texels between the glyphs.
  std::vector<std::uint8_t> alpha(texels, 0xAA);
  std::vector<std::uint32_t> rgba(texels, 0);
  raster::paint(*layout, alpha.data(), rgba.data());
  std::vector<bool> glyph_texel(texels, false);
  std::size_t inked = 0;
  for (const raster::SourceGlyphs& s : layout->sources) {
    for (const raster::Glyph& g : s.glyphs) {
      for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
          const std::size_t at = static_cast<std::size_t>(g.y + y) * static_cast<std::size_t>(layout->width) +
                                 static_cast<std::size_t>(g.x + x);
          // The coverage of a glyph is stored row by row without gaps, starting at its own offset,
          // while the texture rows are as wide as the whole atlas.
          const std::uint8_t want = layout->coverage[g.coverage + static_cast<std::size_t>(y * g.width + x)];
          ASSERT_EQ(alpha[at], want);
          inked += want != 0;
          glyph_texel[at] = true;
        }
      }
    }
  }
  // Without a minimum of inked texels, blank glyphs would pass the comparison above.
  EXPECT_GT(inked, 1000u);
  for (std::size_t i = 0; i < texels; ++i) {
    if (!glyph_texel[i]) {
      ASSERT_EQ(alpha[i], 0) << i;
    }
    // The colour texture is white throughout and carries the coverage in its top byte: alpha 0x80
    // gives 0x80FFFFFF.
    ASSERT_EQ(rgba[i], (std::uint32_t{alpha[i]} << 24) | 0x00FFFFFFu) << i;
  }
}

// The ink table remaps every texel of its source; monochrome rendering
// gives only the table's two ends.
TEST(GlyphRaster, InkAndMonochromeChangeTheCoverage) {
  raster::Request plain;
  plain.font_count = 1;
  plain.sources.push_back(source(latin(), 15, 0, {{u'A', u'Z'}}));
  raster::Request inked = plain;
  std::array<std::uint8_t, 256> table{};
  // The table inverts, so 0 becomes 255 and an untouched texel cannot pass for a remapped one,
  // whatever its value.
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
  inked.sources[0].ink = table;
  raster::Request mono_request = plain;
  mono_request.sources[0].rendering.monochrome = true;
  const auto a = raster::rasterise(plain);
  const auto b = raster::rasterise(inked);
  const auto m = raster::rasterise(mono_request);
  ASSERT_TRUE(a && b && m);
  // The comparison by index below needs both coverage buffers to be laid out alike, and equal
  // sizes are its first condition.
  ASSERT_EQ(a->coverage.size(), b->coverage.size());
  bool grey = false;
  for (std::size_t i = 0; i < a->coverage.size(); ++i) {
    ASSERT_EQ(b->coverage[i], 255 - a->coverage[i]) << i;
    grey = grey || (a->coverage[i] != 0 && a->coverage[i] != 255);
  }
  // The plain rendering must contain values between 0 and 255; otherwise the monochrome check
  // would prove nothing.
  EXPECT_TRUE(grey);
  for (std::uint8_t c : m->coverage) ASSERT_TRUE(c == 0 || c == 255) << int{c};
}

// Inputs that cannot make an atlas give none: bytes that are no font, a
// face index the file does not have, a source for a font that does not
// exist, a reserved rectangle wider than the texture.
TEST(GlyphRaster, AnUnbuildableRequestGivesNoLayout) {
  const std::vector<std::uint8_t> junk(1000, 7);
  struct Case {
    const char* name;
    raster::Request request;
  };
  std::vector<Case> cases;
  cases.push_back({"no font", {}});
  cases.back().request.font_count = 1;
  cases.back().request.sources.push_back(source(junk, 13, 0, {{0x20, 0x7E}}));
  cases.push_back({"no such face", {}});
  cases.back().request.font_count = 1;
  cases.back().request.sources.push_back(source(latin(), 13, 0, {{0x20, 0x7E}}));
  cases.back().request.sources.back().face = 5;
  cases.push_back({"no such font", {}});
  cases.back().request.font_count = 1;
  // With one font the only index is 0, so font 1 does not exist.
  cases.back().request.sources.push_back(source(latin(), 13, 1, {{0x20, 0x7E}}));
  cases.push_back({"too wide", {}});
  cases.back().request.font_count = 1;
  cases.back().request.sources.push_back(source(latin(), 13, 0, {{0x20, 0x7E}}));
  // The default width is 512, as the first test shows, so 600 cannot fit.
  cases.back().request.reserved = {{600, 10}};
  for (const Case& c : cases) EXPECT_FALSE(raster::rasterise(c.request).has_value()) << c.name;
  // The last one fits a texture asked to be wide enough.
  cases.back().request.desired_width = 1024;
  EXPECT_TRUE(raster::rasterise(cases.back().request).has_value());
}

}  // namespace
