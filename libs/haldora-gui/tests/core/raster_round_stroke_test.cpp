// Round-joined strokes by our own outline against FreeType's stroker: the
// same pixels within the small differences of two anti-aliased edges.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "haldora/svg_icon/raster.hpp"

namespace {

using namespace haldora::svg_icon;

// One subpath as the cases spell it out. It needs at least one point, because path_of reads
// points[0] without looking at the size.
struct Part {
  std::vector<Point> points;
  bool closed = false;
};

// Puts all the parts into a single Path, so that one stroke call sees them together; the overlap
// test depends on this.
Path path_of(const std::vector<Part>& parts) {
  PathBuilder b;
  for (const Part& part : parts) {
    b.move_to(part.points[0].x, part.points[0].y);
    for (std::size_t i = 1; i < part.points.size(); ++i) b.line_to(part.points[i].x, part.points[i].y);
    // Adds the side back to the first point, so a closed part lists its corners without repeating
    // the first: four points make a square.
    if (part.closed) b.close();
  }
  return *b.finish();
}

struct Difference {
  int worst = 0;              // the largest alpha difference of one pixel
  double share = 0.0;         // summed differences over the summed coverage of the reference
  double reference_sum = 0.0;
};

// Reads the alpha bytes only, every fourth from index 3. Both maps must have the same size, since
// the loop runs over the length of `ours` and indexes `reference` alike. Differences adding up to
// 8 over a reference sum of 1600 give a share of 0.005.
Difference compare(const raster::Pixmap& ours, const raster::Pixmap& reference) {
  Difference d;
  double differences = 0.0;
  for (std::size_t i = 3; i < ours.data.size(); i += 4) {
    const int diff = std::abs(static_cast<int>(ours.data[i]) - static_cast<int>(reference.data[i]));
    d.worst = std::max(d.worst, diff);
    differences += diff;
    d.reference_sum += reference.data[i];
  }
  // A blank reference gives a share of 0, which looks like perfect agreement, so the caller has to
  // check reference_sum as well.
  d.share = d.reference_sum > 0 ? differences / d.reference_sum : 0.0;
  return d;
}

// Gives n + 1 points for n chords, both ends included; n must not be 0. With r 30, 0.8 turns and n
// 200, the arc is about 151 long and each chord about 0.75, far below the stroke width of 12 it is
// drawn with.
std::vector<Point> circle_points(float cx, float cy, float r, int n, float turns) {
  std::vector<Point> out;
  for (int k = 0; k <= n; ++k) {
    const float a = turns * 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return out;
}

TEST(RasterRoundStroke, CoversWhatFreeTypesStrokerCovers) {
  struct Case {
    std::string name;
    Path path;
    float width;
    LineCap cap;
    std::vector<float> dashes;
    std::uint8_t alpha = 255;
    raster::Transform transform{};
  };
  // A closed contour of one quadratic and one cubic curve, then a small open one, so that a single
  // path holds both kinds.
  PathBuilder curves;
  curves.move_to(10, 60);
  curves.quad_to(30, 5, 50, 60);
  curves.cubic_to(60, 90, 80, 10, 90, 50);
  curves.close();
  curves.move_to(20, 80);
  curves.quad_to(22, 84, 26, 80);
  const std::vector<Case> cases = {
      {"zigzag, butt ends", path_of({{{{8, 80}, {30, 20}, {50, 70}, {70, 15}, {90, 60}}}}), 6.0f, LineCap::Butt, {}},
      {"zigzag, round ends", path_of({{{{8, 80}, {30, 20}, {50, 70}, {70, 15}, {90, 60}}}}), 6.0f, LineCap::Round, {}},
      {"hairpin", path_of({{{{10, 30}, {80, 30}, {10, 36}}}}), 5.0f, LineCap::Round, {}},
      {"turned right back", path_of({{{{10, 50}, {80, 50}, {30, 50}}}}), 7.0f, LineCap::Butt, {}},
      {"building outline", path_of({{{{20.5f, 20.5f}, {70.5f, 20.5f}, {70.5f, 60.5f}, {20.5f, 60.5f}}, true}}), 1.0f,
       LineCap::Butt, {}},
      {"ring the other way, wide", path_of({{{{20, 20}, {20, 75}, {80, 40}}, true}}), 9.0f, LineCap::Butt, {}},
      {"segments shorter than the width", path_of({{circle_points(50, 50, 30, 200, 0.8f)}}), 12.0f, LineCap::Round, {}},
      {"self-crossing, translucent", path_of({{{{10, 10}, {90, 90}, {90, 10}, {10, 90}}}}), 8.0f, LineCap::Butt, {},
       140},
      {"dashed tunnel casing", path_of({{{{5, 20}, {60, 25}, {95, 80}}}}), 4.0f, LineCap::Butt, {4, 3}},
      {"two parts", path_of({{{{5, 10}, {95, 12}}}, {{{5, 90}, {50, 40}, {95, 90}}}}), 3.0f, LineCap::Round, {}},
      {"glyph halo", *curves.finish(), 4.48f, LineCap::Butt, {}, 230},
      {"mostly off the map", path_of({{{{-900, 30}, {-400, 31}, {40, 30}, {41, 400}, {42, 2000}}}}), 6.0f,
       LineCap::Round, {}},
      {"ring larger than the map", path_of({{{{-300, -300}, {50, -300}, {50, 400}, {-300, 400}}, true}}), 10.0f,
       LineCap::Butt, {}},
      {"shown through a translation", path_of({{{{520, 530}, {560, 600}, {600, 540}}}}), 10.0f, LineCap::Round, {},
       255, {1.0f, 1.0f, -512.0f, -512.0f}},
      {"scaled evenly", path_of({{{{2, 2}, {20, 12}, {40, 3}}}}), 1.5f, LineCap::Round, {}, 255,
       {2.0f, 2.0f, 5.0f, 10.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raster::Stroke stroke;
    stroke.width = c.width;
    stroke.cap = c.cap;
    // The reference needs round joins too, or the corners would differ by shape and not just by
    // rounding.
    stroke.join = LineJoin::Round;
    stroke.dashes = c.dashes;
    const raster::Paint paint{20, 40, 60, c.alpha, true};
    auto ours = raster::Pixmap::create(100, 100);
    auto reference = raster::Pixmap::create(100, 100);
    raster::stroke_round_joined(*ours, c.path, paint, stroke, c.transform);
    raster::stroke_path(*reference, c.path, paint, stroke, c.transform);
    const Difference d = compare(*ours, *reference);
    // Asks for more than 20 fully opaque pixels' worth of alpha. Without it, two blank maps would
    // pass both limits below with differences of 0.
    ASSERT_GT(d.reference_sum, 255.0 * 20) << "the case draws almost nothing";
    // A missing join, cap or piece, or a piece wound the wrong way, leaves
    // whole pixels apart; two exact anti-aliased edges differ by a few
    // levels.
    EXPECT_LE(d.worst, 40);
    // Catches small errors spread along the whole outline, each of which stays under the limit for
    // one pixel.
    EXPECT_LE(d.share, 0.01);
  }
}

TEST(RasterRoundStroke, OverlapsOfOnePathBlendOnce) {
  // Two overlapping rings of one path, wound opposite ways, and a line
  // crossing itself: every covered pixel gets the translucent paint once.
  const Path rings = path_of({{{{10, 10}, {60, 10}, {60, 60}, {10, 60}}, true},
                              {{{30, 30}, {30, 80}, {80, 80}, {80, 30}}, true}});
  const Path crossing = path_of({{{{10, 50}, {90, 50}, {90, 20}, {50, 20}, {50, 90}}}});
  for (const Path* p : {&rings, &crossing}) {
    raster::Stroke stroke;
    stroke.width = 6.0f;
    stroke.join = LineJoin::Round;
    auto image = raster::Pixmap::create(100, 100);
    raster::stroke_round_joined(*image, *p, {0, 0, 0, 128, true}, stroke, {});
    // Alpha 128 laid once on an empty map stays 128; a second layer would make it 128 + 128 * 127
    // / 255, about 192. The highest alpha therefore shows whether any pixel was painted twice.
    int most = 0;
    for (std::size_t i = 3; i < image->data.size(); i += 4) most = std::max<int>(most, image->data[i]);
    EXPECT_EQ(most, 128);
  }
  // Where the rings' bands cross, the stroke shows as well as elsewhere.
  raster::Stroke stroke;
  stroke.width = 6.0f;
  stroke.join = LineJoin::Round;
  auto image = raster::Pixmap::create(100, 100);
  raster::stroke_round_joined(*image, rings, {0, 0, 0, 255, true}, stroke, {});
  // The first ring's right side covers x 57 to 63 and the second's top side y 27 to 33, so this
  // pixel lies wholly inside both. The rings run opposite ways, and if their windings cancelled
  // here the pixel would stay empty.
  EXPECT_EQ(image->data[(30 * 100 + 60) * 4 + 3], 255);  // (60, 30): both rings' sides meet
}

TEST(RasterRoundStroke, NothingForPathsThatNeverMoveOrUnusableWidths) {
  // Three equal points: lines are present, but none has a length or a direction.
  const Path still = path_of({{{{40, 40}, {40, 40}, {40, 40}}}});
  const Path line = path_of({{{{10, 10}, {90, 90}}}});
  const struct {
    const Path* path;
    float width;
  } cases[] = {{&still, 6.0f}, {&line, 0.0f}, {&line, -3.0f}, {&line, std::nanf("")}, {&line, INFINITY}};
  for (const auto& c : cases) {
    raster::Stroke stroke;
    stroke.width = c.width;
    // Round caps make the still path a real test, since a cap at each end could otherwise leave a
    // dot.
    stroke.cap = LineCap::Round;
    stroke.join = LineJoin::Round;
    auto image = raster::Pixmap::create(100, 100);
    raster::stroke_round_joined(*image, *c.path, {0, 0, 0, 255, true}, stroke, {});
    // Compares all four channels of every pixel, so even a faint trace fails.
    EXPECT_EQ(image->data, std::vector<std::uint8_t>(100 * 100 * 4, 0)) << c.width;
  }
}

}  // namespace
