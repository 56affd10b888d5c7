// Painting over what is there: a translucent paint, or the edge of a shape,
// mixes with every pixel as source-over of a premultiplied source, each
// channel rounded to the nearest value.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "haldora/svg_icon/raster.hpp"

namespace {

using namespace haldora::svg_icon;

// (x * k) / 255 to the nearest whole number.
unsigned times_over_255(unsigned x, unsigned k) { return (x * k + 127) / 255; }

// A 256 x 256 map in which every channel takes each of its 256 values: red
// runs along the row, green down the column, blue and alpha the two mixed.
raster::Pixmap every_value() {
  auto map = raster::Pixmap::create(256, 256);
  for (unsigned y = 0; y < 256; ++y)
    for (unsigned x = 0; x < 256; ++x) {
      std::uint8_t* p = map->data.data() + (static_cast<std::size_t>(y) * 256 + x) * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = static_cast<std::uint8_t>(x + 3 * y);
    }
  return std::move(*map);
}

Path square(float side) {
  PathBuilder b;
  b.move_to(0, 0);
  b.line_to(side, 0);
  b.line_to(side, side);
  b.line_to(0, side);
  b.close();
  return *b.finish();
}

TEST(RasterBlend, TranslucentPaintMixesEveryChannelValueRounded) {
  // Alphas at both ends and round the middle, and colours with low, high
  // and mixed channels.
  const raster::Paint paints[] = {
      {255, 255, 255, 1, true},   {0, 0, 0, 254, true},     {200, 17, 99, 127, true},
      {3, 250, 128, 128, true},   {255, 0, 255, 230, true}, {91, 164, 37, 64, true},
  };
  for (const raster::Paint& paint : paints) {
    SCOPED_TRACE("alpha " + std::to_string(paint.a) + " colour " + std::to_string(paint.r) + "," +
                 std::to_string(paint.g) + "," + std::to_string(paint.b));
    const raster::Pixmap before = every_value();
    raster::Pixmap map = before;
    raster::fill_path(map, square(256.0f), paint, FillRule::NonZero, {});
    const unsigned colour[4] = {paint.r, paint.g, paint.b, 255};
    int wrong = 0;
    for (std::size_t i = 0; i < map.data.size() && wrong < 5; ++i) {
      const unsigned c = static_cast<unsigned>(i % 4);
      const unsigned expected = times_over_255(colour[c], paint.a) + times_over_255(before.data[i], 255u - paint.a);
      if (map.data[i] != expected) {
        ++wrong;
        ADD_FAILURE() << "pixel " << i / 4 << " channel " << c << " was " << int{before.data[i]} << ": got "
                      << int{map.data[i]} << ", expected " << expected;
      }
    }
  }
}

TEST(RasterBlend, AnEdgeMixesByItsCoverage) {
  // A square whose right edge ends half way into column 10: the columns
  // before it take the paint, column 10 half of it, the rest stays.
  raster::Pixmap map = every_value();
  const raster::Pixmap before = map;
  raster::fill_path(map, square(10.5f), {40, 80, 160, 255, true}, FillRule::NonZero, {});
  for (unsigned y = 0; y < 10; ++y) {
    const std::uint8_t* row = map.data.data() + static_cast<std::size_t>(y) * 256 * 4;
    const std::uint8_t* was = before.data.data() + static_cast<std::size_t>(y) * 256 * 4;
    EXPECT_EQ(row[9 * 4 + 0], 40);
    EXPECT_EQ(row[9 * 4 + 2], 160);
    EXPECT_EQ(row[9 * 4 + 3], 255);
    // Half covered: about half the paint over half of what was there.
    for (unsigned c = 0; c < 4; ++c) {
      const int paint[4] = {40, 80, 160, 255};
      const int mixed = (paint[c] + was[10 * 4 + c]) / 2;
      EXPECT_NEAR(row[10 * 4 + c], mixed, 2) << "row " << y << " channel " << c;
    }
    EXPECT_EQ(row[11 * 4 + 0], was[11 * 4 + 0]);
    EXPECT_EQ(row[11 * 4 + 3], was[11 * 4 + 3]);
  }
}

TEST(RasterBlend, EachPaintMixesAsItselfAfterOneThatDiffersInOneField) {
  // Shapes painted one after another, each paint differing from the one
  // before in one field only (its anti-aliasing, alpha, red, green, blue),
  // then two of them again:
  // each mixes with its own colour and alpha, both where it covers whole
  // pixels (column 9) and where it covers half of them (column 10, half
  // its alpha, or all of it without anti-aliasing).
  const raster::Paint paints[] = {
      {40, 80, 160, 200, true}, {40, 80, 160, 200, false}, {40, 80, 160, 100, false}, {40, 80, 160, 100, true},
      {41, 80, 160, 100, true}, {41, 81, 160, 100, true},  {41, 81, 161, 100, true},  {41, 81, 161, 255, true},
      // And again: one of the last few, and the first after many others.
      {41, 81, 160, 100, true}, {40, 80, 160, 200, true},
  };
  for (const raster::Paint& paint : paints) {
    SCOPED_TRACE("alpha " + std::to_string(paint.a) + " colour " + std::to_string(paint.r) + "," +
                 std::to_string(paint.g) + "," + std::to_string(paint.b) + (paint.anti_alias ? "" : " aliased"));
    const raster::Pixmap before = every_value();
    raster::Pixmap map = before;
    raster::fill_path(map, square(10.5f), paint, FillRule::NonZero, {});
    const unsigned colour[4] = {paint.r, paint.g, paint.b, 255};
    const unsigned coverage[2] = {255, paint.anti_alias ? 128u : 255u};
    for (unsigned y = 0; y < 10; ++y)
      for (unsigned column = 9; column <= 10; ++column) {
        const unsigned alpha = times_over_255(paint.a, coverage[column - 9]);
        const std::size_t at = (static_cast<std::size_t>(y) * 256 + column) * 4;
        for (unsigned c = 0; c < 4; ++c) {
          const unsigned expected = times_over_255(colour[c], alpha) + times_over_255(before.data[at + c], 255 - alpha);
          ASSERT_EQ(map.data[at + c], expected) << "row " << y << " column " << column << " channel " << c;
        }
      }
  }
}

}  // namespace
