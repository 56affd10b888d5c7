/*
 * Checks the SVG icon renderer from parsed text down to RGBA bytes. Many of the tests parse a
 * small document with icon_of(), call render() at a chosen size and compare the pixels with areas
 * and colours worked out by hand, or with the same pipeline rebuilt step by step in
 * expected_from(). Single steps of that pipeline, such as the box filter and the colour
 * conversions, are also fed hand-made pixels directly. The final test writes its pictures to disk
 * and lets a Python script judge them, so it depends on being able to run Python.
 */
#include "haldora/svg_icon/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace haldora::svg_icon;

// A parse failure is recorded but does not end the test: the caller goes on with a default
// SvgIcon, so further failures in that test may merely follow from this one. The message, and with
// it r.error(), is evaluated only when the check fails.
SvgIcon icon_of(const std::string& text) {
  auto r = parse(text);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or(SvgIcon{});
}

// A 24 × 24 pixel-grid icon: shapes whose edges fall between pixels at most
// sizes, so that anti-aliasing shows.
const std::string kGrid = R"(<svg viewBox="0 0 24 24" shape-rendering="crispEdges">)"
                          R"(<rect x="3.3" y="2.6" width="10.2" height="15.7" fill="#404040"/>)"
                          R"(<circle cx="15" cy="14" r="6.3" fill="gray" fill-opacity="0.7"/></svg>)";

// Draws k times too large, averages k × k blocks down to w × h, then converts and corrects the
// colours. The order matters: averaging has to see premultiplied values, or the colour of nearly
// transparent pixels would weigh as much as that of opaque ones. EXPECT_TRUE stands here because
// the ASSERT macros cannot be used in a function that returns a value; the empty result then fails
// the caller's comparison.
std::vector<std::uint8_t> expected_from(const SvgIcon& icon, std::uint32_t k, std::uint32_t w, std::uint32_t h) {
  const auto big = draw_shapes(icon, k * w, k * h);
  EXPECT_TRUE(big);
  if (!big) return {};
  auto px = to_straight_alpha(k == 1 ? big->data : box_filter(*big, k, w, h).data);
  correct_teal(px);
  return px;
}

// Alpha is the last of the four bytes of a pixel, hence the start at 3 and the step of 4. The
// number of distinct levels tells hard edges (few) from anti-aliased ones (many).
std::set<std::uint8_t> alphas(const std::vector<std::uint8_t>& px) {
  std::set<std::uint8_t> out;
  for (std::size_t i = 3; i < px.size(); i += 4) out.insert(px[i]);
  return out;
}

TEST(SvgRender, CrispEdgesDrawingScale) {
  const SvgIcon icon = icon_of(kGrid);
  struct Case {
    float size;
    std::uint32_t k;  // the factor the icon must be drawn at
  };
  // The view box is 24 units wide. At 36 pixels a unit is 1.5 pixels, and drawing at 2 × 36 = 72
  // makes it 3. In the same way 20 needs 6 and 30 needs 4, both giving 120 = 5 × 24. For 17 the
  // expected factor is 4 although 68 is no multiple of 24, so edges still fall between pixels
  // there.
  for (const Case c : {Case{48, 1}, Case{24, 1}, Case{36, 2}, Case{17, 4}, Case{20, 6}, Case{30, 4}}) {
    SCOPED_TRACE(c.size);
    const auto img = render(icon, c.size);
    ASSERT_TRUE(img);
    const auto side = static_cast<std::uint32_t>(c.size);
    ASSERT_EQ(img->width, side);
    ASSERT_EQ(img->height, side);
    EXPECT_EQ(img->pixels, expected_from(icon, c.k, side, side));
    if (c.k == 1) {
      // Drawn directly without anti-aliasing: no partly covered pixel apart
      // from the translucent circle's own alpha.
      EXPECT_EQ(alphas(img->pixels), (std::set<std::uint8_t>{0, 179, 255}));
    }
  }
  // With a factor k, edges average to intermediate alphas.
  EXPECT_GT(alphas(render(icon, 17)->pixels).size(), 3u);
}

TEST(SvgRender, WithoutCrispEdgesOneAntiAliasedPass) {
  // With crisp edges this icon would be drawn at factor 2 for size 36, so a match with the k = 1
  // drawing shows that the flag alone switches the enlargement off.
  SvgIcon icon = icon_of(kGrid);
  icon.crisp_edges = false;
  const auto img = render(icon, 36);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels, expected_from(icon, 1, 36, 36));
  EXPECT_GT(alphas(img->pixels).size(), 10u);
}

TEST(SvgRender, OutputSize) {
  struct Case {
    std::string root;
    float size;
    std::uint32_t w, h;
  };
  // The longer side takes the requested size, the other follows the aspect ratio, and both stay
  // within 1 to 1024. Width and height decide the ratio when present: 16 × 16 over a 32 × 16 view
  // box gives a square. At 1000 to 1, size 100 would leave 0.1 pixel of height, which is raised to
  // 1.
  const std::vector<Case> cases = {
      {R"(viewBox="0 0 24 24" shape-rendering="crispEdges")", 2000, 1024, 1024},
      {R"(viewBox="0 0 24 24" shape-rendering="crispEdges")", 0.3f, 1, 1},
      {R"(viewBox="0 0 32 16")", 20, 20, 10},
      {R"(width="32" height="16")", 20, 20, 10},
      {R"(width="16" height="16" viewBox="0 0 32 16")", 20, 20, 20},
      {R"(viewBox="0 0 30 20")", 25, 25, 17},  // 16.67 rounds up
      {R"(viewBox="0 0 40 10")", 10, 10, 3},   // 2.5 rounds away from zero
      {R"(viewBox="0 0 1000 1")", 100, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " at " + std::to_string(c.size));
    const auto img = render(icon_of("<svg " + c.root + "><rect width=\"4\" height=\"4\"/></svg>"), c.size);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
    EXPECT_EQ(img->pixels.size(), std::size_t{c.w} * c.h * 4);
  }
}

TEST(SvgRender, SqueezedViewBox) {
  // The view box is twice as wide as the picture: a circle becomes an oval
  // half as wide as it is high, and so does its stroke.
  const auto img = render(icon_of(R"(<svg width="16" height="16" viewBox="0 0 32 16">)"
                                  R"(<circle cx="16" cy="8" r="8"/></svg>)"),
                          16);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 16u);
  // The start values lie beyond the opposite edges, so the first pixel found replaces them and an
  // empty picture fails the checks below.
  int left = 16, right = -1, top = 16, bottom = -1;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Only pixels more than about half covered count, so that faint edge pixels do not widen the
      // measured box.
      if (img->pixels[static_cast<std::size_t>(y * 16 + x) * 4 + 3] > 128) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // Horizontally a unit is half a pixel: centre 8, radius 4, so the oval spans 4 to 12 and fills
  // columns 4 to 11. Vertically a unit is one pixel, which gives rows 0 to 15.
  EXPECT_EQ(left, 4);
  EXPECT_EQ(right, 11);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 15);
}

TEST(SvgRender, StraightAlphaAndTealCorrection) {
  struct Case {
    std::array<std::uint8_t, 4> in, out;
  };
  // Bright teal is darkened to nine tenths: 255 becomes 229.5, rounded to 230, and 160 becomes
  // 144. The darker teal of 128, greys, other hues and fully transparent pixels have to come
  // through unchanged.
  const std::vector<Case> teal = {
      {{0, 255, 255, 255}, {0, 230, 230, 255}}, {{0, 160, 160, 255}, {0, 144, 144, 255}},
      {{0, 128, 128, 255}, {0, 128, 128, 255}}, {{128, 128, 128, 255}, {128, 128, 128, 255}},
      {{200, 200, 200, 40}, {200, 200, 200, 40}}, {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 160, 160, 0}, {0, 160, 160, 0}},       {{255, 0, 0, 255}, {255, 0, 0, 255}},
      {{0, 160, 255, 255}, {0, 160, 255, 255}},  // hue 202: blue, not teal
  };
  for (const Case& c : teal) {
    std::vector<std::uint8_t> px(c.in.begin(), c.in.end());
    correct_teal(px);
    // The cast makes the log show a number; a bare std::uint8_t would be printed as a character.
    EXPECT_EQ(px, std::vector<std::uint8_t>(c.out.begin(), c.out.end())) << int(c.in[1]);
  }
  // Each colour is multiplied by 255 / alpha and rounded: 50 at alpha 100 gives 127.5, so 128.
  // Alpha 0 has no quotient, and the whole pixel becomes zero.
  EXPECT_EQ(to_straight_alpha({128, 0, 0, 128, 10, 20, 30, 255, 9, 9, 9, 0, 100, 50, 0, 100}),
            (std::vector<std::uint8_t>{255, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0, 255, 128, 0, 100}));
}

TEST(SvgRender, BoxFilterRoundsOnPremultipliedValues) {
  raster::Pixmap big = *raster::Pixmap::create(4, 2);
  // One 2 × 2 block of 0, 1, 1, 1 rounds to 1 ((3 + 2) / 4); the other of
  // 255, 0, 0, 0 to 64.
  big.data[3] = 0;
  // Indices are pixel number times 4, plus 3 for alpha. In a picture 4 wide, pixels 0, 1, 4 and 5
  // form the left block and 2, 3, 6 and 7 the right one. Pixels 3, 6 and 7 are not written, so the
  // test relies on create() returning zeroed data.
  big.data[7] = 1;
  big.data[4 * 4 + 3] = 1;
  big.data[5 * 4 + 3] = 1;
  big.data[2 * 4 + 3] = 255;
  const raster::Pixmap small = box_filter(big, 2, 2, 1);
  ASSERT_EQ(small.data.size(), 8u);
  EXPECT_EQ(small.data[3], 1);
  EXPECT_EQ(small.data[7], 64);
}

std::size_t opaque(const std::vector<std::uint8_t>& px) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < px.size(); i += 4) n += px[i] == 255;
  return n;
}

// The drawn area in pixels, where a partly covered pixel counts by its alpha. It equals the
// geometric area only for shapes painted in opaque colours.
double coverage(const std::vector<std::uint8_t>& px) {
  double sum = 0;
  for (std::size_t i = 3; i < px.size(); i += 4) sum += px[i] / 255.0;
  return sum;
}

TEST(SvgRender, CoverageMatchesTheArea) {
  const auto square = render(icon_of(R"(<svg viewBox="0 0 24 24"><rect x="6" y="6" width="12" height="12"/></svg>)"), 24);
  ASSERT_TRUE(square);
  EXPECT_EQ(opaque(square->pixels), 144u);
  // Exact equality is sound here: the edges lie on pixel borders, so the sum is 144 times exactly
  // 1.0.
  EXPECT_EQ(coverage(square->pixels), 144.0);

  const auto circle = render(icon_of(R"(<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="9.5"/></svg>)"), 96);
  ASSERT_TRUE(circle);
  // 96 pixels for 24 units is a scale of 4, so radius 9.5 becomes 38.
  const double circle_area = std::numbers::pi * 38.0 * 38.0;
  EXPECT_NEAR(coverage(circle->pixels), circle_area, circle_area * 0.01);

  // A closed square outline 2 wide around a 16 × 16 square: the ring from 15
  // to 17 on each side, with mitred corners.
  const auto ring = render(icon_of(R"(<svg viewBox="0 0 24 24"><rect x="4" y="4" width="16" height="16" )"
                                   R"(fill="none" stroke="black" stroke-width="2"/></svg>)"),
                           48);
  ASSERT_TRUE(ring);
  // At scale 2 the stroke's outer side is 16 + 2 = 18 units or 36 pixels, its inner side 14 units
  // or 28 pixels.
  const double ring_area = (36.0 * 36.0 - 28.0 * 28.0);
  EXPECT_NEAR(coverage(ring->pixels), ring_area, ring_area * 0.01);

  // An open line with round caps: a 2 × 16 body and two half discs.
  const auto line = render(icon_of(R"(<svg viewBox="0 0 24 24"><line x1="4" y1="12" x2="20" y2="12" )"
                                   R"(stroke="black" stroke-width="4" stroke-linecap="round"/></svg>)"),
                           48);
  ASSERT_TRUE(line);
  // At scale 2 the body is 32 × 8 pixels, and the two caps together make one disc of radius 4.
  const double line_area = 32.0 * 8.0 + std::numbers::pi * 16.0;
  EXPECT_NEAR(coverage(line->pixels), line_area, line_area * 0.01);
}

TEST(SvgRender, EvenOddLeavesAHole) {
  // Both squares run in the same direction, so the winding number inside the inner one is 2:
  // filled under nonzero, a hole under evenodd. The text stops inside the fill-rule attribute so
  // that each document can append its own value.
  const std::string rings = R"(<path d="M2 2H22V22H2Z M7 7H17V17H7Z" fill-rule=")";
  const auto even_odd = render(icon_of(R"(<svg viewBox="0 0 24 24">)" + rings + R"(evenodd"/></svg>)"), 24);
  const auto nonzero = render(icon_of(R"(<svg viewBox="0 0 24 24">)" + rings + R"(nonzero"/></svg>)"), 24);
  ASSERT_TRUE(even_odd && nonzero);
  EXPECT_EQ(opaque(even_odd->pixels), 400u - 100u);
  EXPECT_EQ(opaque(nonzero->pixels), 400u);
}

TEST(SvgRender, PaintOrderStrokeFirst) {
  // The tag is left open for the paint-order attribute. The stroke is centred on the edge at x = 6
  // and covers 4 to 8, so the order of painting shows only between 6 and 8.
  const std::string body = R"(<rect x="6" y="6" width="12" height="12" fill="#0000ff" stroke="#ff0000" )"
                           R"(stroke-width="4")";
  const auto normal = render(icon_of(R"(<svg viewBox="0 0 24 24">)" + body + "/></svg>"), 24);
  const auto first = render(icon_of(R"(<svg viewBox="0 0 24 24">)" + body + R"( paint-order="stroke"/></svg>)"), 24);
  ASSERT_TRUE(normal && first);
  auto at = [](const RgbaImage& img, int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y * 24 + x) * 4;
    return std::array<std::uint8_t, 4>{img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
  };
  using P = std::array<std::uint8_t, 4>;
  // Pixel (7, 12) lies in the inner half of the stroke; (5, 12) in the outer.
  EXPECT_EQ(at(*normal, 7, 12), (P{255, 0, 0, 255}));
  EXPECT_EQ(at(*first, 7, 12), (P{0, 0, 255, 255}));
  EXPECT_EQ(at(*first, 5, 12), (P{255, 0, 0, 255}));
  EXPECT_EQ(at(*first, 12, 12), (P{0, 0, 255, 255}));
}

TEST(SvgRender, DrawShapesRefusesOnlyImpossibleSizes) {
  const SvgIcon icon = icon_of(kGrid);
  const auto zero = draw_shapes(icon, 0, 0);
  // A size of zero is raised to one pixel instead of being refused.
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->width, 1u);
  EXPECT_FALSE(draw_shapes(icon, 600'000'000, 1));
  // Coordinates far outside FreeType's range are clamped, not wrapped, and
  // a path FreeType cannot take draws nothing while the rest still renders.
  const auto img = render(icon_of(R"(<svg viewBox="0 0 24 24"><path d="M0 0L3e38 0L3e38 3e38z"/>)"
                                  R"(<rect x="1" y="1" width="2" height="2" stroke="red" stroke-width="1e30"/></svg>)"),
                          24);
  // Only the existence of a picture is checked, not what the extreme shapes leave in it.
  ASSERT_TRUE(img);
  // Strokes of subpaths that never move draw nothing (FreeType's stroker
  // cannot take a closed one), and the shapes after them still draw.
  const auto still = render(icon_of(R"(<svg viewBox="0 0 24 24" stroke="red" stroke-width="2">)"
                                    R"(<rect x="3" y="3" width="0" height="0"/><path d="M1 1L1 1ZM5 5C5 5 5 5 5 5"/>)"
                                    R"(<rect x="6" y="6" width="12" height="12" fill="none" stroke="none"/>)"
                                    R"(<rect x="6" y="6" width="12" height="12" stroke="none"/></svg>)"),
                            24);
  ASSERT_TRUE(still);
  // 12 × 12 from the last rectangle alone; the one before it has neither fill nor stroke.
  EXPECT_EQ(opaque(still->pixels), 144u);
}

// Alpha against an independent renderer (librsvg), before any colour
// correction: fills, strokes with each cap and join, even-odd holes, arcs
// and a crisp-edged pixel icon.
TEST(SvgRender, AgreesWithAnIndependentRenderer) {
  struct Doc {
    std::string name;
    std::string text;
    float size;
  };
  const std::vector<Doc> docs = {
      {"fills", R"(<svg viewBox="0 0 24 24"><rect x="2" y="3" width="9" height="7" rx="2"/>)"
                R"(<circle cx="16" cy="15" r="6" fill="#336699"/><ellipse cx="7" cy="17" rx="4" ry="2.5"/></svg>)",
       48},
      {"caps", R"(<svg viewBox="0 0 24 24" fill="none" stroke="black" stroke-width="3">)"
               R"(<path d="M4 4H20"/><path d="M4 12H20" stroke-linecap="round"/>)"
               R"(<path d="M4 20H20" stroke-linecap="square"/></svg>)",
       48},
      {"joins", R"(<svg viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2.5">)"
                R"(<polyline points="3,9 7,3 11,9"/><polyline points="13,9 17,3 21,9" stroke-linejoin="round"/>)"
                R"(<polyline points="3,21 7,15 11,21" stroke-linejoin="bevel"/>)"
                R"(<polygon points="14,15 21,15 17,22"/></svg>)",
       64},
      {"evenodd", R"(<svg viewBox="0 0 24 24"><path fill-rule="evenodd" d="M2 2H22V22H2Z M6 6H18V18H6Z )"
                  R"(M12 8a4 4 0 1 0 0.01 0z"/></svg>)",
       32},
      {"arcs", R"(<svg viewBox="0 0 24 24" stroke="black" stroke-width="1.5" fill="gray">)"
               R"(<path d="M3 12a9 5 30 1 1 18 0 a4 4 0 0 1-8 0z"/><path d="M4 20 A3 6 0 0 0 12 22" fill="none"/></svg>)",
       48},
      {"pixel icon", R"(<svg viewBox="0 0 16 16" shape-rendering="crispEdges"><rect x="2" y="2" width="5" height="5"/>)"
                     R"(<rect x="9" y="3" width="5" height="10" fill="#0a0"/><path d="M2 10h5v4H2z"/></svg>)",
       32},
  };
  // Has to outlive the script run below, which reads the files written into it.
  testkit::TempDir dir;
  std::vector<std::string> args;
  for (const Doc& d : docs) {
    const auto icon = parse(d.text);
    ASSERT_TRUE(icon) << d.name << ": " << icon.error();
    const auto img = render(*icon, d.size);
    ASSERT_TRUE(img) << d.name;
    // Each picture adds four arguments, so the quotient is its index: 0, 1, 2 and so on. The
    // script receives them in the order SVG file, raw pixels, width, height.
    const std::string base = std::to_string(args.size() / 4);
    args.push_back(dir.write(base + ".svg", d.text).string());
    args.push_back(dir.write(base + ".rgba", std::string(img->pixels.begin(), img->pixels.end())).string());
    args.push_back(std::to_string(img->width));
    args.push_back(std::to_string(img->height));
  }
  const auto run =
      testkit::run_python(testkit::source_dir() / "libs/haldora-gui/tests/core/svg_alpha_compare.py", args);
  std::cout << run.output;  // the figures of each picture, for the test log
  EXPECT_EQ(run.status, 0) << run.output;
  // Guards against a script that exits with 0 without having looked at every picture.
  EXPECT_NE(run.output.find("compared " + std::to_string(docs.size()) + " pictures"), std::string::npos)
      << run.output;
}

}  // namespace
