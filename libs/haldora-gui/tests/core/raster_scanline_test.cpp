// The scanline rasteriser under the icons and the map: exact coverage of
// shapes whose area is known, both fill rules, the clip, odd and broken
// outlines, and FreeType's own rasteriser as an oracle on many outlines.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "haldora/svg_icon/raster.hpp"
#include "scanline.hpp"

namespace {

namespace sl = haldora::svg_icon::raster::scanline;

// An outline drawn in pixels (y up), stored as FreeType lays one out.
class Shape {
 public:
  Shape& move(double x, double y) {
    end();
    return add(x, y, FT_CURVE_TAG_ON);
  }
  Shape& line(double x, double y) { return add(x, y, FT_CURVE_TAG_ON); }
  Shape& conic(double cx, double cy, double x, double y) {
    add(cx, cy, FT_CURVE_TAG_CONIC);
    return add(x, y, FT_CURVE_TAG_ON);
  }
  Shape& cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    add(c1x, c1y, FT_CURVE_TAG_CUBIC);
    add(c2x, c2y, FT_CURVE_TAG_CUBIC);
    return add(x, y, FT_CURVE_TAG_ON);
  }
  // A point with any tag, for outlines the builders above cannot make.
  Shape& add(double x, double y, char tag) {
    points_.push_back({std::lround(x * 64.0), std::lround(y * 64.0)});
    tags_.push_back(tag);
    return *this;
  }
  Shape& rect(double x0, double y0, double x1, double y1, bool clockwise = false) {
    move(x0, y0);
    if (clockwise) {
      line(x0, y1).line(x1, y1).line(x1, y0);
    } else {
      line(x1, y0).line(x1, y1).line(x0, y1);
    }
    return *this;
  }
  Shape& even_odd(bool on = true) {
    even_odd_ = on;
    return *this;
  }
  // Ends the open contour; the outline stays valid while the shape lives
  // and is not added to.
  FT_Outline& outline() {
    end();
    outline_.n_points = static_cast<short>(points_.size());
    outline_.n_contours = static_cast<short>(contours_.size());
    outline_.points = points_.data();
    outline_.tags = tags_.data();
    outline_.contours = contours_.data();
    outline_.flags = even_odd_ ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    return outline_;
  }
 private:
  void end() {
    if (points_.size() > static_cast<std::size_t>(contours_.empty() ? 0 : contours_.back() + 1))
      contours_.push_back(static_cast<short>(points_.size() - 1));
  }
  std::vector<FT_Vector> points_;
  std::vector<char> tags_;
  std::vector<short> contours_;
  bool even_odd_ = false;
  FT_Outline outline_{};
};

// What the rasteriser handed on, as a grid of coverage (rows bottom up),
// and what was wrong with the spans themselves.
struct Grid {
  int width = 0;
  int height = 0;
  std::vector<int> coverage;
  std::vector<int> rows;  // how many times each row came
  int spans = 0;
  std::vector<std::string> problems;

  int at(int x, int y) const { return coverage[static_cast<std::size_t>(y * width + x)]; }
  long total() const {
    long sum = 0;
    for (int c : coverage) sum += c;
    return sum;
  }
  // The covered area in pixels, a full pixel counting 256/256.
  double area() const {
    double sum = 0.0;
    for (int c : coverage) sum += c == 255 ? 256 : c;
    return sum / 256.0;
  }
  int edge_pixels() const {
    return static_cast<int>(std::count_if(coverage.begin(), coverage.end(), [](int c) { return c > 0 && c < 255; }));
  }
};

void collect(void* user, int y, std::span<const sl::Span> spans) {
  Grid& g = *static_cast<Grid*>(user);
  if (y < 0 || y >= g.height) {
    g.problems.push_back("row " + std::to_string(y) + " outside the clip");
    return;
  }
  if (++g.rows[static_cast<std::size_t>(y)] > 1) g.problems.push_back("row " + std::to_string(y) + " twice");
  if (spans.empty()) g.problems.push_back("row " + std::to_string(y) + " without spans");
  int end = 0;
  for (const sl::Span& s : spans) {
    ++g.spans;
    if (s.x < end || s.length <= 0 || s.x + s.length > g.width)
      g.problems.push_back("row " + std::to_string(y) + ": span " + std::to_string(s.x) + "+" +
                           std::to_string(s.length) + " out of order or outside the clip");
    if (s.coverage == 0) g.problems.push_back("row " + std::to_string(y) + ": a span of no coverage");
    for (int x = std::max(0, s.x); x < std::min(g.width, s.x + s.length); ++x)
      g.coverage[static_cast<std::size_t>(y * g.width + x)] = s.coverage;
    end = s.x + s.length;
  }
}

Grid rasterise(FT_Outline& outline, int width, int height, bool* accepted = nullptr) {
  Grid g;
  g.width = width;
  g.height = height;
  g.coverage.assign(static_cast<std::size_t>(width * height), 0);
  g.rows.assign(static_cast<std::size_t>(height), 0);
  const bool ok = sl::render(outline, width, height, collect, &g);
  if (accepted != nullptr) *accepted = ok;
  return g;
}

#define EXPECT_CLEAN(grid)                                              \
  for (const std::string& p : (grid).problems) ADD_FAILURE() << p;     \
  (void)0

// FreeType's own coverage of the same outline in the same clip; `error`,
// when given, takes FreeType's answer instead of checking it is none.
Grid freetype(FT_Outline& outline, int width, int height, int* error = nullptr) {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  Grid g;
  g.width = width;
  g.height = height;
  g.coverage.assign(static_cast<std::size_t>(width * height), 0);
  FT_Raster_Params params{};
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = [](int y, int count, const FT_Span* spans, void* user) {
    Grid& t = *static_cast<Grid*>(user);
    for (int i = 0; i < count; ++i)
      for (int x = spans[i].x; x < spans[i].x + spans[i].len; ++x)
        t.coverage[static_cast<std::size_t>(y * t.width + x)] = spans[i].coverage;
  };
  params.user = &g;
  params.clip_box = {0, 0, width, height};
  const int e = FT_Outline_Render(lib, &outline, &params);
  if (error != nullptr) {
    *error = e;
  } else {
    EXPECT_EQ(e, 0);
  }
  return g;
}

// The exact coverage of a pixel by an axis-aligned rectangle: the area of
// their overlap in 1/256 pixel steps, rounded down, a whole pixel 255.
int rect_coverage(double x0, double y0, double x1, double y1, int px, int py) {
  const auto sub = [](double v) { return std::lround(v * 256.0); };
  const long ox = std::max(0L, std::min(sub(x1), sub(px + 1.0)) - std::max(sub(x0), sub(px)));
  const long oy = std::max(0L, std::min(sub(y1), sub(py + 1.0)) - std::max(sub(y0), sub(py)));
  return static_cast<int>(std::min(255L, ox * oy / 256));
}

struct Rect {
  const char* name;
  double x0, y0, x1, y1;
};

TEST(RasterScanline, RectanglesHaveTheExactCoverageOfTheirArea) {
  // Corners on 1/64 steps, as the outlines carry them.
  const Rect rects[] = {
      {"whole pixels", 2, 3, 10, 7},
      {"fractional edges", 2.25, 3.5, 9.75, 7.125},
      {"inside one pixel", 4.25, 4.25, 4.75, 4.5},
      {"one row, many columns", 1.515625, 5.125, 18.34375, 5.796875},
      {"one column, many rows", 7.984375, 0.25, 8.015625, 11.5},
      {"the whole map", 0, 0, 20, 12},
  };
  for (const Rect& r : rects) {
    for (int variant = 0; variant < 4; ++variant) {
      const bool clockwise = variant & 1;
      const bool even_odd = variant & 2;
      SCOPED_TRACE(std::string(r.name) + (clockwise ? ", clockwise" : ", anticlockwise") +
                   (even_odd ? ", even-odd" : ", nonzero"));
      Shape s;
      s.rect(r.x0, r.y0, r.x1, r.y1, clockwise).even_odd(even_odd);
      const Grid g = rasterise(s.outline(), 20, 12);
      EXPECT_CLEAN(g);
      int wrong = 0;
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
          const int expected = rect_coverage(r.x0, r.y0, r.x1, r.y1, x, y);
          if (g.at(x, y) != expected && ++wrong < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << g.at(x, y) << ", expected " << expected;
        }
    }
  }
}

TEST(RasterScanline, AFullyCoveredRunIsOneSpan) {
  // A long interior is handed on whole (the blender fills such runs fast),
  // with one span for each partly covered edge pixel beside it.
  Shape whole;
  whole.rect(3, 2, 1003, 6);
  const Grid g = rasterise(whole.outline(), 1010, 8);
  EXPECT_CLEAN(g);
  EXPECT_EQ(g.spans, 4);  // one per row
  EXPECT_EQ(g.at(3, 2), 255);
  EXPECT_EQ(g.at(1002, 5), 255);
  EXPECT_EQ(g.at(1003, 5), 0);

  Shape fractional;
  fractional.rect(3.5, 2, 1003.25, 6);
  const Grid f = rasterise(fractional.outline(), 1010, 8);
  EXPECT_CLEAN(f);
  EXPECT_EQ(f.spans, 4 * 3);
  EXPECT_EQ(f.at(3, 4), 128);
  EXPECT_EQ(f.at(1003, 4), 64);
}

// The area inside a closed curve made of Bézier pieces, by Green's theorem
// integrated finely enough to be exact for their low degree.
struct Bezier {
  std::vector<std::array<double, 2>> p;  // 3 (conic) or 4 (cubic) points
};
double area_of(const std::vector<Bezier>& pieces) {
  double twice = 0.0;
  for (const Bezier& b : pieces) {
    const int n = static_cast<int>(b.p.size()) - 1;
    auto at = [&](double t) {
      std::array<double, 2> q{};
      const double u = 1 - t;
      for (int k = 0; k <= n; ++k) {
        const double w = (n == 2 ? (k == 1 ? 2 : 1) : (k == 1 || k == 2 ? 3 : 1)) * std::pow(u, n - k) * std::pow(t, k);
        q[0] += w * b.p[static_cast<std::size_t>(k)][0];
        q[1] += w * b.p[static_cast<std::size_t>(k)][1];
      }
      return q;
    };
    constexpr int kSteps = 4000;
    for (int i = 0; i < kSteps; ++i) {
      const auto a = at(static_cast<double>(i) / kSteps);
      const auto c = at(static_cast<double>(i + 1) / kSteps);
      twice += a[0] * c[1] - c[0] * a[1];
    }
  }
  return std::fabs(twice) / 2.0;
}

struct Round {
  const char* name;
  bool cubic;
  int arcs;
};

TEST(RasterScanline, CurvedAndSlantedShapesCoverTheirAreaSymmetrically) {
  constexpr int kSide = 64;
  constexpr double kC = 32.0;
  constexpr double kR = 27.3;
  const Round rounds[] = {{"circle of 8 conics", false, 8}, {"circle of 4 cubics", true, 4}, {"circle of 12 cubics", true, 12}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    Shape s;
    std::vector<Bezier> pieces;
    const double step = 2 * std::numbers::pi / r.arcs;
    s.move(kC + kR, kC);
    for (int k = 0; k < r.arcs; ++k) {
      const double a0 = k * step;
      const double a1 = (k + 1) * step;
      const std::array<double, 2> from{kC + kR * std::cos(a0), kC + kR * std::sin(a0)};
      const std::array<double, 2> to{kC + kR * std::cos(a1), kC + kR * std::sin(a1)};
      if (r.cubic) {
        const double h = 4.0 / 3.0 * std::tan(step / 4);
        const std::array<double, 2> c1{from[0] - h * kR * std::sin(a0), from[1] + h * kR * std::cos(a0)};
        const std::array<double, 2> c2{to[0] + h * kR * std::sin(a1), to[1] - h * kR * std::cos(a1)};
        s.cubic(c1[0], c1[1], c2[0], c2[1], to[0], to[1]);
        pieces.push_back({{from, c1, c2, to}});
      } else {
        const double d = kR / std::cos(step / 2);
        const std::array<double, 2> c{kC + d * std::cos(a0 + step / 2), kC + d * std::sin(a0 + step / 2)};
        s.conic(c[0], c[1], to[0], to[1]);
        pieces.push_back({{from, c, to}});
      }
    }
    const Grid g = rasterise(s.outline(), kSide, kSide);
    EXPECT_CLEAN(g);
    // Chords lie inside the curve, by at most 1/16 pixel for conics and
    // 1/8 for cubics, their ends rounded to 1/256 pixel; each edge pixel
    // loses less than 1/256 to rounding down.
    const double area = area_of(pieces);
    const double perimeter = 2 * std::numbers::pi * kR;
    const double rounding = perimeter / 256.0 + g.edge_pixels() * 2.0 / 256.0;
    EXPECT_LE(g.area(), area + rounding);
    EXPECT_GE(g.area(), area - perimeter * (r.cubic ? 1.0 / 8 : 1.0 / 16) - rounding);
    // No coarser than that either: the polygon of the curve's on points
    // alone falls short by far more.
    EXPECT_GT(g.area(), r.arcs / 2.0 * kR * kR * std::sin(step) + 0.5 * (area - r.arcs / 2.0 * kR * kR * std::sin(step)));
    EXPECT_EQ(g.at(32, 32), 255);
    EXPECT_EQ(g.at(2, 2), 0);
    int worst = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        worst = std::max({worst, std::abs(g.at(x, y) - g.at(kSide - 1 - x, y)),
                          std::abs(g.at(x, y) - g.at(x, kSide - 1 - y)), std::abs(g.at(x, y) - g.at(y, x))});
      }
    // A conic's halvings follow from its size alone, so the eight arcs are
    // cut alike and mirror images differ by rounding only; a cubic is
    // halved until flat, and a mirrored arc just either side of that can
    // be cut once more or less: its edge pixels then differ by up to the
    // chords' 1/8 pixel, on each side.
    EXPECT_LE(worst, r.cubic ? 2 * 256 / 8 + 2 : 3) << "mirror images differ";
  }

  // A triangle of slanted edges: its area within the rounding of its edge
  // pixels.
  Shape t;
  t.move(3.3, 2.1).line(57.7, 9.4).line(12.2, 61.6);
  const Grid g = rasterise(t.outline(), kSide, kSide);
  EXPECT_CLEAN(g);
  const double area = std::fabs((57.7 - 3.3) * (61.6 - 2.1) - (12.2 - 3.3) * (9.4 - 2.1)) / 2.0;
  EXPECT_NEAR(g.area(), area, g.edge_pixels() * 2.0 / 256.0);
}

TEST(RasterScanline, FillRulesOnStarsAndNestedContours) {
  // A five-pointed star drawn in one stroke: its middle is wound twice.
  Shape star;
  for (int k = 0; k < 5; ++k) {
    const double a = std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    const double x = 32 + 30 * std::cos(a);
    const double y = 32 + 30 * std::sin(a);
    if (k == 0) {
      star.move(x, y);
    } else {
      star.line(x, y);
    }
  }
  const Grid nonzero = rasterise(star.outline(), 64, 64);
  const Grid even_odd = rasterise(star.even_odd().outline(), 64, 64);
  EXPECT_CLEAN(nonzero);
  EXPECT_CLEAN(even_odd);
  EXPECT_EQ(nonzero.at(32, 32), 255);
  EXPECT_EQ(even_odd.at(32, 32), 0);
  // A point of the star, wound once.
  EXPECT_EQ(nonzero.at(32, 58), 255);
  EXPECT_EQ(even_odd.at(32, 58), 255);
  EXPECT_EQ(nonzero.at(3, 60), 0);
  // Everything even-odd covers, nonzero covers too, and the middle
  // pentagon is what only nonzero covers.
  for (std::size_t i = 0; i < nonzero.coverage.size(); ++i) EXPECT_GE(nonzero.coverage[i], even_odd.coverage[i]);
  EXPECT_GT(nonzero.total() - even_odd.total(), 255L * 200);

  // Two squares, one inside the other, on whole pixels: winding 2 or 0
  // inside the inner one, 1 in the band between.
  for (const bool opposite : {false, true}) {
    for (const bool eo : {false, true}) {
      SCOPED_TRACE(std::string(opposite ? "opposite" : "same") + " directions, " + (eo ? "even-odd" : "nonzero"));
      Shape s;
      s.rect(4, 4, 28, 28).rect(10, 10, 22, 22, opposite).even_odd(eo);
      const Grid g = rasterise(s.outline(), 32, 32);
      EXPECT_CLEAN(g);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          const bool outer = x >= 4 && x < 28 && y >= 4 && y < 28;
          const bool inner = x >= 10 && x < 22 && y >= 10 && y < 22;
          const int winding = (outer ? 1 : 0) + (inner ? (opposite ? -1 : 1) : 0);
          const bool in = eo ? winding % 2 != 0 : winding != 0;
          EXPECT_EQ(g.at(x, y), in ? 255 : 0) << "pixel " << x << "," << y;
        }
    }
  }
}

TEST(RasterScanline, WhatLiesOutsideTheClipIsCutAway) {
  // Partly outside: on the left and below, the clip's pixels are covered as
  // the rectangle's own.
  const Rect partly{"partly", -50.5, -20.25, 10.75, 12.5};
  Shape s;
  s.rect(partly.x0, partly.y0, partly.x1, partly.y1);
  Grid g = rasterise(s.outline(), 20, 16);
  EXPECT_CLEAN(g);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(g.at(x, y), rect_coverage(partly.x0, partly.y0, partly.x1, partly.y1, x, y)) << x << "," << y;
  // Over the right and top edges.
  Shape right;
  right.rect(12.25, 9.5, 400, 300);
  g = rasterise(right.outline(), 20, 16);
  EXPECT_CLEAN(g);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(g.at(x, y), rect_coverage(12.25, 9.5, 400, 300, x, y)) << x << "," << y;

  // Slanted edges crossing every side, far beyond them: all covered.
  Shape big;
  big.move(-100000, -100000).line(100000, -90000).line(10, 150000);
  g = rasterise(big.outline(), 20, 16);
  EXPECT_CLEAN(g);
  EXPECT_EQ(g.total(), 255L * 20 * 16);

  // A diamond whose slanted edges leave through the left and right sides
  // within rows: what shows is FreeType's too.
  Shape diamond;
  diamond.move(10, -6).line(31, 8).line(10, 22).line(-11, 8);
  g = rasterise(diamond.outline(), 20, 16);
  EXPECT_CLEAN(g);
  const Grid oracle = freetype(diamond.outline(), 20, 16);
  for (std::size_t i = 0; i < g.coverage.size(); ++i) EXPECT_NEAR(g.coverage[i], oracle.coverage[i], 2) << i;

  // Wholly outside on each side, curves included: nothing at all.
  const double outside[][2] = {{-40, 4}, {30, 4}, {8, -30}, {8, 30}};
  for (const auto& at : outside) {
    Shape o;
    o.move(at[0], at[1]).line(at[0] + 9, at[1]).conic(at[0] + 14, at[1] + 5, at[0] + 9, at[1] + 9).line(at[0], at[1] + 9);
    const Grid none = rasterise(o.outline(), 20, 16);
    EXPECT_CLEAN(none);
    EXPECT_EQ(none.spans, 0) << at[0] << "," << at[1];
  }
}

TEST(RasterScanline, EmptyDegenerateAndBrokenOutlinesDrawNothing) {
  {
    FT_Outline empty{};
    bool ok = false;
    const Grid g = rasterise(empty, 16, 16, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(g.spans, 0);
  }
  Shape point;
  point.move(5, 5).line(5, 5).line(5, 5);
  Shape back_and_forth;
  back_and_forth.move(1, 1).line(14, 13).line(1, 1);
  Shape collinear;
  collinear.move(1, 2).line(5, 6).line(9, 10).line(13, 14);
  Shape level;
  level.move(1, 7.5).line(15, 7.5).line(3, 7.5);
  Shape flat_curve;
  flat_curve.move(2, 3).conic(8, 3, 14, 3).cubic(10, 3, 6, 3, 2, 3);
  for (Shape* s : {&point, &back_and_forth, &collinear, &level, &flat_curve}) {
    bool ok = false;
    const Grid g = rasterise(s->outline(), 16, 16, &ok);
    EXPECT_TRUE(ok);
    EXPECT_CLEAN(g);
    EXPECT_EQ(g.spans, 0);
  }
  // Broken, as FreeType has them: a contour end past the points, contour
  // ends going back, a lone cubic control, a contour starting on a cubic
  // control, a cubic pair right after a conic control.
  Shape past;
  past.rect(2, 2, 9, 9);
  FT_Outline& past_end = past.outline();
  past_end.contours[0] = 7;
  Shape backwards;
  backwards.rect(2, 2, 9, 9).rect(3, 3, 5, 5);
  FT_Outline& going_back = backwards.outline();
  std::swap(going_back.contours[0], going_back.contours[1]);
  Shape lone;
  lone.move(2, 2).line(9, 2).add(9, 9, FT_CURVE_TAG_CUBIC).line(2, 9);
  Shape starts;
  starts.add(2, 2, FT_CURVE_TAG_CUBIC).add(9, 2, FT_CURVE_TAG_CUBIC).line(9, 9).line(2, 9);
  Shape after_conic;
  after_conic.move(2, 2).add(9, 2, FT_CURVE_TAG_CONIC).cubic(9, 9, 5, 9, 2, 9);
  for (FT_Outline* o : {&past_end, &going_back, &lone.outline(), &starts.outline(), &after_conic.outline()}) {
    bool ok = true;
    const Grid g = rasterise(*o, 16, 16, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(g.spans, 0);
  }
}

TEST(RasterScanline, TallOutlinesAreDrawnWhole) {
  // Taller than any band a fixed cell pool could hold at once.
  constexpr int kHeight = 2600;
  const Rect r{"tall", 3.25, 0.5, 4.75, 2400.5};
  Shape s;
  s.rect(r.x0, r.y0, r.x1, r.y1);
  Grid g = rasterise(s.outline(), 10, kHeight);
  EXPECT_CLEAN(g);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 10; ++x)
      if (g.at(x, y) != rect_coverage(r.x0, r.y0, r.x1, r.y1, x, y) && ++wrong < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;

  // Slanted: a band 1.5 pixels wide across every row covers 1.5 pixels of
  // each row it crosses whole.
  Shape band;
  band.move(2, 0).line(3.5, 0).line(9.5, 2400).line(8, 2400);
  g = rasterise(band.outline(), 12, kHeight);
  EXPECT_CLEAN(g);
  for (int y = 0; y < 2400; ++y) {
    int row = 0;
    for (int x = 0; x < 12; ++x) row += g.at(x, y) == 255 ? 256 : g.at(x, y);
    if (std::abs(row - 384) > 4 && ++wrong < 5) ADD_FAILURE() << "row " << y << " covers " << row << "/256";
  }
  for (int x = 0; x < 12; ++x) EXPECT_EQ(g.at(x, 2450), 0);
}

// ---- Against FreeType ----

// The differences from FreeType over one kind of outline.
struct Difference {
  const char* kind;
  int limit;  // the most one pixel may differ by
  int worst = 0;
  double sum = 0.0;
  long pixels = 0;
  int outlines = 0;
  int shown = 0;
};

// Compares one outline, and reports the first few that differ by more than
// their kind allows.
void compare(FT_Outline& o, int w, int h, Difference& kind, const std::string& what) {
  bool accepted = false;
  const Grid ours = rasterise(o, w, h, &accepted);
  int error = 0;
  const Grid theirs = freetype(o, w, h, &error);
  EXPECT_EQ(accepted, error == 0) << what << ": FreeType's answer " << error;
  for (const std::string& p : ours.problems) ADD_FAILURE() << what << ": " << p;
  int worst = 0;
  for (std::size_t i = 0; i < ours.coverage.size(); ++i) {
    const int d = std::abs(ours.coverage[i] - theirs.coverage[i]);
    worst = std::max(worst, d);
    kind.sum += d;
  }
  kind.pixels += static_cast<long>(ours.coverage.size());
  kind.worst = std::max(kind.worst, worst);
  ++kind.outlines;
  if (worst > kind.limit && kind.shown++ < 3)
    ADD_FAILURE() << what << ": a pixel differs from FreeType's by " << worst;
}

std::vector<std::uint8_t> file_bytes(const char* file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RasterScanline, AgreesWithFreeTypeOnRandomAndRealOutlines) {
  std::mt19937 rng(20261229);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  constexpr int kW = 72;
  constexpr int kH = 56;
  // Where several edges cross one pixel, the two rasterisers' roundings of
  // their crossings (each within 1/256 pixel) add up: random contours of
  // curves that cross themselves many times may differ by one more.
  Difference polygons{"random polygons", 2};
  Difference curves{"random curved contours", 3};
  Difference strokes{"stroke outlines", 2};
  Difference glyphs{"glyphs", 2};

  // Random polygons, some reaching outside the clip, both fill rules.
  for (int n = 0; n < 150; ++n) {
    Shape s;
    const int contours = pick(1, 3);
    for (int c = 0; c < contours; ++c) {
      const int points = pick(3, 12);
      for (int k = 0; k < points; ++k) {
        const double x = uniform(-15, kW + 15);
        const double y = uniform(-15, kH + 15);
        if (k == 0) {
          s.move(x, y);
        } else {
          s.line(x, y);
        }
      }
    }
    s.even_odd(n % 2 == 1);
    compare(s.outline(), kW, kH, polygons, "polygon " + std::to_string(n));
  }

  // Random curved contours: on points, runs of conic controls (with their
  // implied on points between) and cubic pairs, some starting on a
  // control.
  for (int n = 0; n < 150; ++n) {
    Shape s;
    const int contours = pick(1, 2);
    for (int c = 0; c < contours; ++c) {
      const double cx = uniform(10, kW - 10);
      const double cy = uniform(10, kH - 10);
      const int points = pick(4, 14);
      double angle = 0.0;
      bool first = true;
      bool last_conic = false;
      for (int k = 0; k < points; ++k) {
        angle += uniform(0.2, 1.2);
        const double radius = uniform(4, 30);
        const double x = cx + radius * std::cos(angle);
        const double y = cy + radius * std::sin(angle);
        const int kind = pick(0, 2);
        if (first) {
          s.move(x, y);  // then changed below for some
          first = false;
          last_conic = false;
          continue;
        }
        if (kind == 0) {
          s.add(x, y, FT_CURVE_TAG_ON);
          last_conic = false;
        } else if (kind == 1) {
          s.add(x, y, FT_CURVE_TAG_CONIC);
          last_conic = true;
        } else {
          // A cubic pair follows an on point.
          if (last_conic) s.add(x, y, FT_CURVE_TAG_ON);
          last_conic = false;
          s.add(x, y, FT_CURVE_TAG_CUBIC);
          angle += uniform(0.1, 0.5);
          s.add(cx + radius * std::cos(angle), cy + radius * std::sin(angle), FT_CURVE_TAG_CUBIC);
          angle += uniform(0.1, 0.5);
          s.add(cx + radius * std::cos(angle), cy + radius * std::sin(angle), FT_CURVE_TAG_ON);
        }
      }
    }
    FT_Outline& o = s.outline();
    // Some start on a conic control (and some of those, followed by a
    // cubic pair, are refused by both).
    if (n % 3 == 0) o.tags[0] = FT_CURVE_TAG_CONIC;
    o.flags = n % 2 ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    compare(o, kW, kH, curves, "curves " + std::to_string(n));
  }

  // Stroke outlines from FreeType's stroker, with round and sharp joins.
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Stroker stroker = nullptr;
  ASSERT_EQ(FT_Stroker_New(lib, &stroker), 0);
  for (int n = 0; n < 80; ++n) {
    const FT_Stroker_LineJoin join = n % 3 == 0 ? FT_STROKER_LINEJOIN_ROUND
                                     : n % 3 == 1 ? FT_STROKER_LINEJOIN_MITER_VARIABLE
                                                  : FT_STROKER_LINEJOIN_BEVEL;
    FT_Stroker_Set(stroker, std::lround(uniform(0.5, 6) * 64), n % 2 ? FT_STROKER_LINECAP_ROUND : FT_STROKER_LINECAP_BUTT,
                   join, 4 << 16);
    FT_Vector at{std::lround(uniform(0, kW) * 64), std::lround(uniform(0, kH) * 64)};
    FT_Stroker_BeginSubPath(stroker, &at, 1);
    const int points = pick(2, 10);
    for (int k = 0; k < points; ++k) {
      FT_Vector to{std::lround(uniform(-5, kW + 5) * 64), std::lround(uniform(-5, kH + 5) * 64)};
      if (k % 3 == 2) {
        FT_Vector c{std::lround(uniform(0, kW) * 64), std::lround(uniform(0, kH) * 64)};
        FT_Stroker_ConicTo(stroker, &c, &to);
      } else {
        FT_Stroker_LineTo(stroker, &to);
      }
    }
    FT_Stroker_EndSubPath(stroker);
    FT_UInt n_points = 0;
    FT_UInt n_contours = 0;
    ASSERT_EQ(FT_Stroker_GetCounts(stroker, &n_points, &n_contours), 0);
    FT_Outline o{};
    ASSERT_EQ(FT_Outline_New(lib, n_points, static_cast<FT_Int>(n_contours), &o), 0);
    o.n_points = 0;
    o.n_contours = 0;
    FT_Stroker_Export(stroker, &o);
    compare(o, kW, kH, strokes, "stroke " + std::to_string(n));
    FT_Outline_Done(lib, &o);
  }
  FT_Stroker_Done(stroker);

  // Glyphs of a real font at several sizes, unhinted, as the map's labels
  // take them.
  const std::vector<std::uint8_t> font = file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  const char32_t* text = U"Agé&@Qß8%gRŽ";
  for (const int size : {9, 14, 23, 40}) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)), 0);
    for (const char32_t* c = text; *c != 0; ++c) {
      ASSERT_EQ(FT_Load_Char(face, *c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      FT_Outline& o = face->glyph->outline;
      FT_Outline_Translate(&o, 5 * 64 + 17, 12 * 64 + 5);
      compare(o, kW, kH, glyphs, "glyph U+" + std::to_string(static_cast<unsigned>(*c)) + " at " + std::to_string(size));
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  for (const Difference* d : {&polygons, &curves, &strokes, &glyphs}) {
    const double mean = d->sum / static_cast<double>(std::max(1L, d->pixels));
    std::cout << d->kind << ": " << d->outlines << " outlines, largest difference from FreeType " << d->worst
              << ", mean " << mean << " per pixel\n";
    EXPECT_GE(d->outlines, 40) << d->kind;
    EXPECT_LT(mean, 0.05) << d->kind;
  }
}

}  // namespace
