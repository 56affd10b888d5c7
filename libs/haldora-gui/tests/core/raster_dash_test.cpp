// Dashed strokes of the rasteriser: every subpath cut into its "on" pieces,
// the pattern starting afresh on each, and patterns it cannot use drawn
// solid.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "haldora/svg_icon/raster.hpp"

namespace {

using namespace haldora::svg_icon;

Path polyline(std::vector<std::vector<Point>> parts, bool closed = false) {
  PathBuilder b;
  for (const auto& part : parts) {
    b.move_to(part[0].x, part[0].y);
    for (std::size_t i = 1; i < part.size(); ++i) b.line_to(part[i].x, part[i].y);
    if (closed) b.close();
  }
  return *b.finish();
}

// The pieces as (start, end) pairs.
std::vector<std::pair<Point, Point>> pieces(const Path& p) {
  std::vector<std::pair<Point, Point>> out;
  for (const PathElement& e : p.elements()) {
    if (e.verb == Verb::Move) out.push_back({e.pts[0], e.pts[0]});
    if (e.verb == Verb::Line) out.back().second = e.pts[0];
  }
  return out;
}

TEST(RasterDash, PiecesRestartOnEverySubpath) {
  struct Case {
    const char* name;
    Path path;
    std::vector<float> dashes;
    std::vector<std::pair<Point, Point>> expected;
  };
  const Case cases[] = {
      {"one line", polyline({{{0, 0}, {20, 0}}}), {4, 3}, {{{0, 0}, {4, 0}}, {{7, 0}, {11, 0}}, {{14, 0}, {18, 0}}}},
      {"two parts, pattern afresh", polyline({{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}}), {4, 3},
       {{{0, 0}, {4, 0}}, {{7, 0}, {10, 0}}, {{0, 5}, {4, 5}}, {{7, 5}, {10, 5}}}},
      // A dash goes round a corner in one piece.
      {"round a corner", polyline({{{0, 0}, {2, 0}, {2, 10}}}), {4, 20}, {{{0, 0}, {2, 2}}}},
      // The closing side of a ring is dashed too.
      {"closed square", polyline({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, true), {8, 4},
       {{{0, 0}, {8, 0}}, {{10, 2}, {10, 10}}, {{6, 10}, {0, 8}}, {{0, 4}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dashed = raster::dash_path(c.path, c.dashes);
    ASSERT_TRUE(dashed);
    const auto got = pieces(*dashed);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first.x, c.expected[i].first.x, 1e-4) << i;
      EXPECT_NEAR(got[i].first.y, c.expected[i].first.y, 1e-4) << i;
      EXPECT_NEAR(got[i].second.x, c.expected[i].second.x, 1e-4) << i;
      EXPECT_NEAR(got[i].second.y, c.expected[i].second.y, 1e-4) << i;
    }
  }
}

int painted(const raster::Pixmap& p) {
  int n = 0;
  for (std::size_t i = 3; i < p.data.size(); i += 4) n += p.data[i] > 127;
  return n;
}

TEST(RasterDash, StrokesDashedAndUnusablePatternsSolid) {
  const Path line = polyline({{{0, 5.5f}, {70, 5.5f}}});
  auto draw = [&](std::vector<float> dashes) {
    auto pm = *raster::Pixmap::create(70, 11);
    raster::Stroke s;
    s.width = 3.0f;
    s.dashes = std::move(dashes);
    raster::stroke_path(pm, line, {0, 0, 0, 255, true}, s, {});
    return pm;
  };
  const int solid = painted(draw({}));
  EXPECT_EQ(solid, 70 * 3);
  // Ten periods of 7: four pixels on, three off.
  EXPECT_EQ(painted(draw({4, 3})), 40 * 3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& unusable : std::vector<std::vector<float>>{{-1, 3}, {0, 0}, {nan, 2}, {std::numeric_limits<float>::infinity(), 1}})
    EXPECT_EQ(painted(draw(unusable)), solid);
  EXPECT_FALSE(raster::dash_path(line, {-1, 3}));
}

// A hostile path with a point very far away is cut short instead of
// stepping through billions of dashes.
TEST(RasterDash, AFarPointEndsTheDashingInBoundedTime) {
  const Path far = polyline({{{0, 0}, {3e9f, 0}}});
  const auto dashed = raster::dash_path(far, {4, 3});
  ASSERT_TRUE(dashed);
  EXPECT_LT(dashed->elements().size(), 1u << 19);
}

}  // namespace
