/*
 * Checks how the text values of an SVG document become numbers, paints and paths. Tables pair an
 * input with its value or its exact error text, so the wording of the errors is part of what is
 * tested. Path results are flattened by describe() into a short string, which lets one table cover
 * drawn paths, empty results and failures alike. Arcs are checked twice, once against hand-worked
 * geometry and once by a Python script that receives the computed centres and angles. The closing
 * test exercises the path builder and the ready-made shapes directly.
 */
#include "haldora/svg_icon/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "python_reference.hpp"

namespace {

using namespace haldora::svg_icon;

struct NumberCase {
  std::string text;
  std::optional<float> value;  // nothing: the error "number " + text
};

TEST(SvgNumber, LengthsAndTheirFailures) {
  const float inf = std::numeric_limits<float>::infinity();
  // White space is trimmed at the ends, including the Unicode kinds, and then any run of px
  // suffixes is dropped. "12px " therefore works, while "12 px" leaves a space inside and fails.
  // Values beyond the range of float are no errors: they become infinity or zero.
  const std::vector<NumberCase> cases = {
      {"12px", 12.0f},        {"12pxpx", 12.0f},     {"12 px", std::nullopt}, {"1e2", 100.0f},
      {".5", 0.5f},           {"5.", 5.0f},          {"-3.25", -3.25f},       {"+7", 7.0f},
      {" 16\u00A0", 16.0f},   {"\u30004\u2029", 4.0f}, {"1E-3", 0.001f},      {"2e+1", 20.0f},
      {"inf", inf},           {"-Infinity", -inf},   {"+INF", inf},           {"1e50", inf},
      {"-1e50", -inf},        {"1e-50", 0.0f},       {"0.1", 0.1f},           {"100%", std::nullopt},
      {"1em", std::nullopt},  {"3pt", std::nullopt}, {"2mm", std::nullopt},   {"", std::nullopt},
      {"px", std::nullopt},   {".", std::nullopt},   {"1e", std::nullopt},    {"1e+", std::nullopt},
      {"0x10", std::nullopt}, {"--1", std::nullopt}, {"nan(1)", std::nullopt}, {"infin", std::nullopt},
      {"1 2", std::nullopt},  {"12px ", 12.0f},      {"12 pxpx", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parse_number(c.text);
    // The error is compared only in the failing branch, and each message reads the side of the
    // result that exists when its check fails.
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.value) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text << " gave " << *r;
      EXPECT_EQ(r.error(), "number " + c.text);
    }
  }
  // NaN compares unequal to itself, so these two cannot go into the table with its EXPECT_EQ.
  EXPECT_TRUE(std::isnan(parse_number("NaN").value()));
  EXPECT_TRUE(std::isnan(parse_number("-nan").value()));
  // The nearest float, not a double rounded twice.
  EXPECT_EQ(parse_number("16777217").value(), 16777216.0f);
  EXPECT_EQ(parse_number("3.4028235e38").value(), std::numeric_limits<float>::max());
}

TEST(SvgNumberList, SeparatorsAndErrors) {
  // Commas and white space separate equally, and a run of them counts as one, so "1,,2" holds two
  // numbers. Each item follows the rules of parse_number(), px suffix included. A minus sign does
  // not start a new item here, unlike in path data, and "1-2" is reported whole.
  EXPECT_EQ(number_list("0,0,24,24").value(), number_list("0 0 24 24").value());
  EXPECT_EQ(number_list(" 1,,2 \t\n3\u00A04 ").value(), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(number_list("").value(), std::vector<float>{});
  EXPECT_EQ(number_list("1 2px 3").value(), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(number_list("0 1-2 3").error(), "number 1-2");
  EXPECT_EQ(number_list("0 5% 3").error(), "number 5%");
}

TEST(SvgPaint, KeywordsAndHexForms) {
  struct Case {
    std::string text;
    std::optional<SvgPaint> paint;  // nothing: the error "colour " + trimmed text
    std::string trimmed;
  };
  // Keywords are case-sensitive, hex digits are not. Three digits are doubled one by one, F0A to
  // FF00AA; lengths such as 5 and 8 are refused. "#+12" is accepted as 0x012, whose digits 0, 1
  // and 2 double to 0x001122. The trimmed column is read only for failures, so successful rows
  // leave it blank.
  const std::vector<Case> cases = {
      {"#F0A", SvgPaint::rgb(0xFF00AA), ""},
      {"#ff00aa", SvgPaint::rgb(0xFF00AA), ""},
      {"#ff00a", std::nullopt, "#ff00a"},
      {"#ff00aa00", std::nullopt, "#ff00aa00"},
      {"Red", std::nullopt, "Red"},
      {" none ", SvgPaint::none(), ""},
      {"transparent", SvgPaint::none(), ""},
      {"black", SvgPaint::rgb(0x000000), ""},
      {"white", SvgPaint::rgb(0xFFFFFF), ""},
      {"red", SvgPaint::rgb(0xFF0000), ""},
      {"green", SvgPaint::rgb(0x008000), ""},
      {"blue", SvgPaint::rgb(0x0000FF), ""},
      {"gray", SvgPaint::rgb(0x808080), ""},
      {"grey", SvgPaint::rgb(0x808080), ""},
      {"\t#123456\n", SvgPaint::rgb(0x123456), ""},
      {"#+12", SvgPaint::rgb(0x001122), ""},
      {"#+-1", std::nullopt, "#+-1"},
      {"#-12", std::nullopt, "#-12"},
      {"#12g", std::nullopt, "#12g"},
      {"#", std::nullopt, "#"},
      {"  ", std::nullopt, ""},
      {"currentColor", std::nullopt, "currentColor"},
      {" url(#a) ", std::nullopt, "url(#a)"},
      {"orange", std::nullopt, "orange"},
      {"rgb(1,2,3)", std::nullopt, "rgb(1,2,3)"},
  };
  for (const auto& c : cases) {
    const auto r = parse_paint(c.text);
    if (c.paint) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.paint) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), "colour " + c.trimmed);
    }
  }
}

// A compact text form of a path: M x y, L x y, Q .., C .., Z.
std::string describe(const Path& p) {
  std::ostringstream out;
  for (const PathElement& e : p.elements()) {
    // The number of points a verb uses: the end point, preceded by one control point for a
    // quadratic curve or two for a cubic. Close has none.
    const int n = e.verb == Verb::Move || e.verb == Verb::Line ? 1 : e.verb == Verb::Quad ? 2 : e.verb == Verb::Cubic ? 3 : 0;
    // Indexing the letters by the verb's value relies on the enumerators being numbered Move,
    // Line, Quad, Cubic, Close from 0; reordering them would mislabel the output.
    out << "MLQCZ"[static_cast<int>(e.verb)];
    for (int i = 0; i < n; ++i) out << ' ' << e.pts[static_cast<std::size_t>(i)].x << ' ' << e.pts[static_cast<std::size_t>(i)].y;
    out << ';';
  }
  return out.str();
}

struct PathCase {
  std::string data;
  std::string expected;  // the described path, "-" for no path, or "!" + error text
};

TEST(SvgPathData, CommandsAndErrors) {
  // S and T mirror the previous control point about the current point: after C with control 3 4
  // and end 5 6, S starts with 2 × 5 - 3 = 7 and 2 × 6 - 4 = 8. After a command of another kind
  // the current point itself is used. Numbers left over after M or m count as L or l, which is why
  // their errors name the line command. The number count is checked before the digits: "L1e" lacks
  // a second number, while "L1e,2" has two and fails on "1e".
  const std::vector<PathCase> cases = {
      {"M10-20L30.5.5z", "M 10 -20;L 30.5 0.5;Z;"},
      {"m 10 10 20 0 0 20 z", "M 10 10;L 30 10;L 30 30;Z;"},
      {"m 10 10 20 0 0 20 z l 5 5", "M 10 10;L 30 10;L 30 30;Z;M 10 10;L 15 15;"},
      {"M0 0 1e-3 2", "M 0 0;L 0.001 2;"},
      {"M1 1 M2 2 L3 3", "M 2 2;L 3 3;"},
      {"M0 0 H5 V6 h-1 v-1", "M 0 0;L 5 0;L 5 6;L 4 6;L 4 5;"},
      {"M0 0 L1 1 z z Z", "M 0 0;L 1 1;Z;"},
      {"M0 0 C1 2 3 4 5 6 S9 10 11 12", "M 0 0;C 1 2 3 4 5 6;C 7 8 9 10 11 12;"},
      {"M0 0 L5 6 S9 10 11 12", "M 0 0;L 5 6;C 5 6 9 10 11 12;"},
      {"M1 1 c1 1 2 2 3 3 s1 1 2 2", "M 1 1;C 2 2 3 3 4 4;C 5 5 5 5 6 6;"},
      {"M0 0 Q1 2 3 4 T7 8", "M 0 0;Q 1 2 3 4;Q 5 6 7 8;"},
      {"M0 0 C1 2 3 4 5 6 T7 8", "M 0 0;C 1 2 3 4 5 6;Q 5 6 7 8;"},
      {"M0 0 q1 1 2 0 t2 0 t2 0", "M 0 0;Q 1 1 2 0;Q 3 -1 4 0;Q 5 1 6 0;"},
      {"L5 5", "M 0 0;L 5 5;"},
      {"", "-"},
      {"M5 5", "-"},
      {"M5 5 z", "M 5 5;Z;"},
      {"M0 0 A5 5 0 0 1 0 0", "-"},
      {"M0 0 A0 5 0 0 1 10 0", "M 0 0;L 10 0;"},
      {"M0 0 a5 5 0 1 0 0.0000001 0", "-"},
      {"C1 2 3 4 5", "!path command C needs 6 numbers"},
      {"m 1 2 3", "!path command l needs 2 numbers"},
      {"M 1 2 3", "!path command L needs 2 numbers"},
      {"M0 0 a1 1 0 0 1 2", "!path command a needs 7 numbers"},
      {"M0 0 L1 Z", "!path command L needs 2 numbers"},
      {"10 20", "!path data starts with a number"},
      {"M0 0 B1 1", "!path command B"},
      {"M0 0 x1 1", "!path command X"},
      {"M0 0 L1 1 z 5 5", "!path command Z"},
      {"M0 0 z5", "!path command Z"},
      {"M0 0 L1e,2", "!path number 1e"},
      {"M0 0 L1e", "!path command L needs 2 numbers"},
      {"M0 0 L+ 1", "!path number +"},
      {"M0 0 L1 .", "!path number ."},
      {"M0 0 L1e5.5 2", "!path number 1e5.5"},
  };
  for (const auto& c : cases) {
    const auto r = parse_path_data(c.data);
    std::string got;
    // The result has two layers, a failure or an optional path. The failure has to be ruled out
    // before the optional is looked at, and the optional before the path.
    if (!r) {
      got = "!" + r.error();
    } else if (!*r) {
      got = "-";
    } else {
      got = describe(**r);
    }
    EXPECT_EQ(got, c.expected) << c.data;
  }
}

TEST(SvgPathData, ArcFlagsWithoutSeparators) {
  // The fourth and fifth numbers of an arc are flags of a single digit, so "1010" splits into 1, 0
  // and 10.
  const auto packed = parse_path_data("M0 0 a5 5 0 1010 10");
  const auto spaced = parse_path_data("M0 0 a5 5 0 1 0 10 10");
  ASSERT_TRUE(packed && *packed);
  ASSERT_TRUE(spaced && *spaced);
  EXPECT_EQ((*packed)->elements(), (*spaced)->elements());
  // The large arc of radius 5 between points 14.1 apart: the radii grow to
  // just fit, so it is a half ellipse ending at (10, 10).
  const PathElement& last = (*packed)->elements().back();
  ASSERT_EQ(last.verb, Verb::Cubic);
  EXPECT_NEAR(last.pts[2].x, 10.0f, 1e-4f);
  EXPECT_NEAR(last.pts[2].y, 10.0f, 1e-4f);
  // The count of flags restarts with each arc: seven more numbers form a second arc.
  const auto twice = tokenise_path("a5 5 0 1010 10 5 5 0 0110 10");
  ASSERT_TRUE(twice.has_value());
  std::vector<float> values;
  for (const auto& t : *twice) {
    // Command tokens are skipped, leaving the numbers in reading order.
    if (t.kind == PathToken::Kind::Number) values.push_back(t.value);
  }
  EXPECT_EQ(values, (std::vector<float>{5, 5, 0, 1, 0, 10, 10, 5, 5, 0, 0, 1, 10, 10}));
  // Outside the flag positions, 10 is one number.
  const auto line = tokenise_path("L1010 10");
  ASSERT_TRUE(line.has_value());
  // The command letter, 1010 and 10.
  EXPECT_EQ(line->size(), 3u);
}

TEST(SvgArc, RadiiTooSmallAreScaledToAHalfEllipse) {
  // The end points are 10 apart, so radius 1 cannot reach; both radii grow to 5, which puts the
  // centre midway at (5, 0). The half turn is drawn as two quarter segments.
  const ArcPlan plan = plan_arc(0, 0, 1, 1, 0, false, true, 10, 0);
  ASSERT_EQ(plan.kind, ArcKind::Curve);
  EXPECT_NEAR(plan.geometry.rx, 5.0f, 1e-5f);
  EXPECT_NEAR(plan.geometry.ry, 5.0f, 1e-5f);
  EXPECT_NEAR(plan.geometry.cx, 5.0f, 1e-5f);
  EXPECT_NEAR(plan.geometry.cy, 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(plan.geometry.dtheta), 3.14159265f, 1e-5f);
  EXPECT_EQ(plan.geometry.segments, 2);
  // Drawn: every end point lies on the circle of radius 5 around (5, 0).
  PathBuilder b;
  b.move_to(0, 0);
  arc_to(b, 0, 0, 1, 1, 0, false, true, 10, 0);
  const auto p = b.finish();
  ASSERT_TRUE(p);
  // One move and two cubic curves, so the loop starts at 1 to skip the move.
  ASSERT_EQ(p->elements().size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    const Point e = p->elements()[i].pts[2];
    EXPECT_NEAR(std::hypot(e.x - 5.0f, e.y), 5.0f, 1e-4f);
  }
  // Coinciding end points draw nothing, and a radius of zero or nearly zero gives a straight line.
  // The sign of a radius does not cause this: -1e-7 is a line for its size, whereas the table
  // below expects a curve for -4.
  EXPECT_EQ(plan_arc(3, 4, 5, 5, 0, false, true, 3, 4).kind, ArcKind::Nothing);
  EXPECT_EQ(plan_arc(0, 0, 0, 5, 0, false, true, 3, 4).kind, ArcKind::Line);
  EXPECT_EQ(plan_arc(0, 0, 5, -1e-7f, 0, false, true, 3, 4).kind, ArcKind::Line);
}

// The endpoint-to-centre conversion against an independent reference in
// double precision, written from the SVG implementation notes.
TEST(SvgArc, AgreesWithTheReferenceConversion) {
  struct Arc {
    float x1, y1, rx, ry, rot;
    bool large, sweep;
    float x2, y2;
  };
  // The rows vary the flags, the rotation and the radii, including a negative radius and radii too
  // small for the distance, such as 1 for points 20 apart.
  const std::vector<Arc> arcs = {
      {0, 0, 5, 5, 0, false, true, 10, 0},     {0, 0, 5, 5, 0, true, true, 10, 0},
      {0, 0, 10, 5, 0, false, false, 10, 5},   {0, 0, 10, 5, 0, true, false, 10, 5},
      {0, 0, 10, 5, 30, false, true, 10, 5},   {0, 0, 10, 5, 30, true, true, 10, 5},
      {3, 4, 20, 7, -45, false, true, -6, 8},  {3, 4, 20, 7, 200, true, false, -6, 8},
      {12, 2, 10, 10, 0, false, true, 2, 12},  {12, 2, 10, 10, 0, true, true, 2, 12},
      {1, 1, 100, 50, 10, false, false, 2, 3}, {1, 1, 100, 50, 10, true, false, 2, 3},
      {0, 0, -4, 3, 0, false, true, 6, 2},     {0, 0, 1, 1, 90, true, false, 0, 20},
      {5, 5, 3, 3, 0, false, true, 8, 8},      {-2, 0, 2, 1, 0, true, true, 2, 0},
  };
  std::string lines;
  for (const Arc& a : arcs) {
    const ArcPlan p = plan_arc(a.x1, a.y1, a.rx, a.ry, a.rot, a.large, a.sweep, a.x2, a.y2);
    ASSERT_EQ(p.kind, ArcKind::Curve);
    std::ostringstream l;
    // Nine significant digits are enough to recover any float exactly, so the script judges the
    // computed values and not their rounding in print.
    l.precision(9);
    // One arc per line: the nine inputs in the argument order of plan_arc(), then the five
    // results. Booleans are written as 0 or 1.
    l << a.x1 << ' ' << a.y1 << ' ' << a.rx << ' ' << a.ry << ' ' << a.rot << ' ' << a.large << ' ' << a.sweep << ' '
      << a.x2 << ' ' << a.y2 << ' ' << p.geometry.cx << ' ' << p.geometry.cy << ' ' << p.geometry.theta1 << ' '
      << p.geometry.dtheta << ' ' << p.geometry.segments << '\n';
    lines += l.str();
  }
  const auto run = python_reference::run("arc_reference.py", "arcs.txt", lines);
  EXPECT_EQ(run.status, 0) << run.output;
  // The exit status alone would not show that every line was read, so the reported count has to
  // match as well.
  EXPECT_NE(run.output.find("checked " + std::to_string(arcs.size()) + " arcs"), std::string::npos) << run.output;
}

TEST(SvgPathBuilder, InvariantsOfTheList) {
  PathBuilder b;
  b.move_to(1, 1);
  b.move_to(2, 2);  // replaces
  b.line_to(3, 3);
  b.close();
  b.close();        // not repeated
  b.line_to(4, 4);  // new subpath at (2, 2)
  const auto p = b.finish();
  ASSERT_TRUE(p);
  EXPECT_EQ(describe(*p), "M 2 2;L 3 3;Z;M 2 2;L 4 4;");
  EXPECT_EQ(p->bounds().left, 2.0f);
  EXPECT_EQ(p->bounds().bottom, 4.0f);
  // finish() hands the path over and leaves the builder empty, which is why b can be used again
  // below.
  EXPECT_TRUE(b.empty());

  b.move_to(0, 0);
  // A lone move draws nothing, so there is no path; the infinite and NaN coordinates after it are
  // refused the same way.
  EXPECT_FALSE(b.finish());
  b.move_to(0, 0);
  b.line_to(std::numeric_limits<float>::infinity(), 0);
  EXPECT_FALSE(b.finish());
  b.move_to(0, 0);
  b.line_to(std::numeric_limits<float>::quiet_NaN(), 0);
  EXPECT_FALSE(b.finish());

  // Negative sizes and non-finite coordinates yield no shape.
  EXPECT_FALSE(Path::rect(0, 0, -1, 1));
  EXPECT_FALSE(Path::oval(0, 0, 1, -1));
  EXPECT_FALSE(Path::oval(std::numeric_limits<float>::infinity(), 0, 1, 1));
  EXPECT_FALSE(Path::circle(0, 0, -1));
  const auto circle = Path::circle(10, 10, 5);
  ASSERT_TRUE(circle);
  // One move, four quarter curves and one close.
  EXPECT_EQ(circle->elements().size(), 6u);
  EXPECT_EQ(circle->bounds().left, 5.0f);
  EXPECT_EQ(circle->bounds().right, 15.0f);
  // Each quarter arc ends on the circle and passes within 0.03 % of the
  // radius at its middle.
  Point from = circle->elements()[0].pts[0];
  for (const PathElement& e : circle->elements()) {
    if (e.verb != Verb::Cubic) continue;
    EXPECT_NEAR(std::hypot(e.pts[2].x - 10.0f, e.pts[2].y - 10.0f), 5.0f, 1e-5f);
    // The point of a cubic curve at t = 0.5 is (P0 + 3 P1 + 3 P2 + P3) / 8.
    const float mx = (from.x + 3 * e.pts[0].x + 3 * e.pts[1].x + e.pts[2].x) / 8.0f;
    const float my = (from.y + 3 * e.pts[0].y + 3 * e.pts[1].y + e.pts[2].y) / 8.0f;
    EXPECT_NEAR(std::hypot(mx - 10.0f, my - 10.0f), 5.0f, 5.0f * 3e-4f);
    from = e.pts[2];
  }
}

}  // namespace
