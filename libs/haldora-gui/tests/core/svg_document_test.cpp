/*
 * Runs the SVG icon parser over one table of small documents, each row pairing a text with either
 * the exact error it must give or a check on the icon it yields. Two tests walk that table: one
 * parses each row in memory, the other writes the accepted, well-formed rows to disk and has a
 * Python script render them, so a new row normally takes part in both. Two more tests call the
 * tokeniser and the attribute helpers directly, for details that a whole document would hide.
 */
#include "haldora/svg_icon/document.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace haldora::svg_icon;

// The root argument replaces the default attributes instead of adding to them, so a row that
// passes its own must restate a view box if it wants one. That is how the row with only a width
// ends up without a full size.
std::string svg(const std::string& body, const std::string& root = R"(viewBox="0 0 24 24")") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + body + "</svg>";
}

struct DocumentCase {
  std::string name;
  std::string text;
  // Compared as the whole message, not as a substring, so rewording a parser error means editing
  // the rows that expect it.
  std::string error;                             // empty: accepted
  // Called only when the error is empty and parsing succeeded; rejected rows leave it unset.
  std::function<void(const SvgIcon&)> check{};   // for accepted documents
  // Setting this to false keeps an accepted row out of the rendering test, while the parsing test
  // still runs it.
  bool well_formed = true;                       // false: not XML, so no other renderer reads it
};

// EXPECT_EQ records a wrong count but does not stop the check, so an empty icon still needs
// something to return. The default shape is static because the result is a reference; otherwise
// the reference points into the icon and is valid only as long as that is.
const SvgShape& only_shape(const SvgIcon& icon) {
  static const SvgShape none{};
  EXPECT_EQ(icon.shapes.size(), 1u);
  return icon.shapes.empty() ? none : icon.shapes.front();
}

std::vector<DocumentCase> document_cases() {
  // Sets no paint, opacity or stroke of its own, so whatever a row finds on this shape was
  // inherited or is a default.
  const std::string square = R"(<rect width="4" height="4"/>)";
  // Rows containing a url() value use the raw string delimiter x, because the closing parenthesis
  // followed by a quote would end a plain raw string early.
  return {
      {"view box as the only size", svg(square), "",
       [](const SvgIcon& i) {
         EXPECT_EQ(i.width, 24.0f);
         EXPECT_EQ(i.height, 24.0f);
         EXPECT_EQ(i.view_box.width, 24.0f);
         EXPECT_FALSE(i.crisp_edges);
       }},
      {"width and height without view box", svg(square, R"(width="16" height="16")"), "",
       [](const SvgIcon& i) {
         EXPECT_EQ(i.view_box.x, 0.0f);
         EXPECT_EQ(i.view_box.y, 0.0f);
         EXPECT_EQ(i.view_box.width, 16.0f);
         EXPECT_EQ(i.view_box.height, 16.0f);
       }},
      {"width in px, height from the view box", svg(square, R"(width="16px" viewBox="0 0 32 8")"), "",
       [](const SvgIcon& i) {
         // The missing height is the view box's own 8. It is not scaled to the given width, which
         // would make it 4 for a 32 by 8 box shown 16 wide.
         EXPECT_EQ(i.width, 16.0f);
         EXPECT_EQ(i.height, 8.0f);
       }},
      {"width 100%", svg(square, R"(width="100%" viewBox="0 0 24 24")"), "number 100%"},
      {"only a width", svg(square, R"(width="16")"), "no size"},
      {"view box with commas", svg(square, R"(viewBox="0,0,24,24")"), "",
       [](const SvgIcon& i) { EXPECT_EQ(i.view_box.height, 24.0f); }},
      {"view box of three numbers", svg(square, R"(viewBox="0 0 24")"), "viewBox"},
      {"view box of five numbers", svg(square, R"(viewBox="0 0 24 24 1")"), "viewBox"},
      {"view box with a bad number", svg(square, R"(viewBox="0 0 24 2x")"), "number 2x"},
      {"crisp edges", svg(square, R"(viewBox="0 0 24 24" shape-rendering="crispEdges")"), "",
       [](const SvgIcon& i) { EXPECT_TRUE(i.crisp_edges); }},
      {"crisp edges is case-sensitive", svg(square, R"(viewBox="0 0 24 24" shape-rendering="crispedges")"), "",
       [](const SvgIcon& i) { EXPECT_FALSE(i.crisp_edges); }},
      {"currentColor", svg(R"(<path fill="currentColor" d="M0 0H4V4z"/>)"), "colour currentColor"},
      {"url() inside defs", svg(R"x(<defs><rect fill="url(#g)"/></defs>)x"), "colour url(#g)"},
      {"unknown keyword inside defs", svg(R"(<defs><g stroke="orange"/></defs>)"), "colour orange"},
      {"nested group opacity multiplies",
       svg(R"(<g opacity="0.5" fill-opacity="0.8"><g opacity="0.5" fill-opacity="0.5">)" + square + "</g></g>"), "",
       [](const SvgIcon& i) {
         const SvgShape& s = only_shape(i);
         // The inner 0.5 takes the place of 0.8 and the two group opacities give 0.25, so the
         // result is 0.125. Multiplying all four values would give 0.1.
         EXPECT_FLOAT_EQ(s.fill_opacity, 0.5f * 0.25f);  // fill-opacity replaced, opacity accumulated
         EXPECT_FALSE(s.stroke.is_colour());
       }},
      {"style equals the two attributes",
       svg(R"(<rect width="4" height="4" style=" fill : #F0A ;stroke:blue; stroke-width:2;junk;"/>)"), "",
       [](const SvgIcon& i) {
         // Spaces around names and values are trimmed, each digit of the short colour is doubled
         // (F0A becomes FF00AA), and the piece without a colon is skipped without an error.
         const SvgShape& s = only_shape(i);
         EXPECT_EQ(s.fill, SvgPaint::rgb(0xFF00AA));
         EXPECT_EQ(s.stroke, SvgPaint::rgb(0x0000FF));
         EXPECT_EQ(s.stroke_width, 2.0f);
         EXPECT_EQ(s.stroke_opacity, 1.0f);
       }},
      {"a later attribute overrides style", svg(R"(<rect width="4" height="4" style="fill:red" fill="blue"/>)"), "",
       [](const SvgIcon& i) { EXPECT_EQ(only_shape(i).fill, SvgPaint::rgb(0x0000FF)); }},
      {"an earlier attribute is overridden by style",
       svg(R"(<rect width="4" height="4" fill="blue" style="fill:red"/>)"), "",
       [](const SvgIcon& i) { EXPECT_EQ(only_shape(i).fill, SvgPaint::rgb(0xFF0000)); }},
      {"a bad paint inside style", svg(R"(<rect width="4" height="4" style="fill: Red"/>)"), "colour Red"},
      {"hidden containers",
       svg("<defs>" + square + "</defs><clipPath>" + square + "</clipPath><mask><g>" + square +
           "</g></mask><symbol>" + square + "</symbol><title>" + square + "</title><desc>" + square +
           "</desc><metadata>" + square + "</metadata>"),
       "", [](const SvgIcon& i) { EXPECT_TRUE(i.shapes.empty()); }},
      {"a self-closing defs hides nothing", svg("<defs/>" + square), "",
       [](const SvgIcon& i) { EXPECT_EQ(i.shapes.size(), 1u); }},
      {"a container's own attributes are not read", svg(R"x(<defs fill="url(#x)"/>)x" + square), "",
       [](const SvgIcon& i) { EXPECT_EQ(i.shapes.size(), 1u); }},
      {"path without d or with one move", svg(R"(<path/><path d="M3 3"/><path d=""/>)"), "",
       [](const SvgIcon& i) { EXPECT_TRUE(i.shapes.empty()); }},
      {"bad path data", svg(R"(<path d="M0 0 C1 2 3 4 5"/>)"), "path command C needs 6 numbers"},
      {"rx without ry", svg(R"(<rect width="20" height="10" rx="4"/>)"), "",
       [](const SvgIcon& i) {
         const Bounds b = only_shape(i).path.bounds();
         EXPECT_FLOAT_EQ(b.right, 20.0f);
         EXPECT_FLOAT_EQ(b.bottom, 10.0f);
         // Rounded: a move, four lines, four arcs of one cubic each, a close.
         EXPECT_EQ(only_shape(i).path.elements().size(), 10u);
         // Index 2 follows the move and the top line, so it is the top right corner. Its third
         // point is the end of the curve: with ry taken from rx as 4, the arc ends 4 below the top
         // on the right edge.
         EXPECT_EQ(only_shape(i).path.elements()[2].verb, Verb::Cubic);
         // The extra parentheses are needed because the preprocessor would otherwise split the
         // macro argument at the comma inside the braces.
         EXPECT_EQ(only_shape(i).path.elements()[2].pts[2], (Point{20.0f, 4.0f}));
       }},
      {"rx 30 on width 20", svg(R"(<rect width="20" height="60" rx="30"/>)"), "",
       [](const SvgIcon& i) {
         // rx is clamped to 10, so the top line is empty; ry took rx's 30,
         // which half the height allows, so the first arc ends 30 below the top.
         const auto& e = only_shape(i).path.elements();
         // The empty top line is still stored as an element, so the first arc stays at index 2, as
         // in the row with radius 4.
         EXPECT_EQ(e[0].pts[0], (Point{10.0f, 0.0f}));
         EXPECT_EQ(e[1].pts[0], (Point{10.0f, 0.0f}));
         EXPECT_EQ(e[2].pts[2], (Point{20.0f, 30.0f}));
       }},
      {"negative radii give square corners", svg(R"(<rect x="1" y="2" width="3" height="4" rx="-2"/>)"), "",
       [](const SvgIcon& i) {
         // Five elements instead of the ten of a rounded rectangle: the negative radius is not an
         // error and produces no arcs.
         EXPECT_EQ(only_shape(i).path.elements().size(), 5u);
         EXPECT_EQ(only_shape(i).path.bounds().left, 1.0f);
       }},
      {"negative width draws nothing", svg(R"(<rect width="-3" height="4"/><circle r="-1"/>)"), "",
       [](const SvgIcon& i) { EXPECT_TRUE(i.shapes.empty()); }},
      {"rect length error", svg(R"(<rect width="2em" height="4"/>)"), "number 2em"},
      {"seven polygon numbers", svg(R"(<polygon points="0,0 10,0 10,10 7"/>)"), "",
       [](const SvgIcon& i) {
         const auto& e = only_shape(i).path.elements();
         // Seven numbers make three points and the leftover 7 is dropped, giving a move, two lines
         // and a close. A failed ASSERT here leaves only this lambda, which protects the indexing
         // below.
         ASSERT_EQ(e.size(), 4u);
         EXPECT_EQ(e[2].pts[0], (Point{10.0f, 10.0f}));
         EXPECT_EQ(e[3].verb, Verb::Close);
       }},
      {"polyline stays open", svg(R"(<polyline points="0 0 5 5 9 1"/>)"), "",
       [](const SvgIcon& i) { EXPECT_EQ(only_shape(i).path.elements().back().verb, Verb::Line); }},
      {"polygon with a signed pair", svg(R"(<polygon points="0 0 1-2"/>)"), "number 1-2"},
      {"circle, ellipse and line", svg(R"(<circle cx="5" cy="6" r="2"/><ellipse cx="5" cy="6" rx="3" ry="1"/>)"
                                       R"(<line x1="1" y1="2" x2="3" y2="4" stroke="black"/>)"),
       "",
       [](const SvgIcon& i) {
         ASSERT_EQ(i.shapes.size(), 3u);
         // Expected edges are centre minus or plus radius: 5 - 2 = 3 for the circle, then 5 + 3 =
         // 8 and 6 - 1 = 5 for the ellipse.
         EXPECT_EQ(i.shapes[0].path.bounds().left, 3.0f);
         EXPECT_EQ(i.shapes[1].path.bounds().right, 8.0f);
         EXPECT_EQ(i.shapes[1].path.bounds().top, 5.0f);
         // A move and a line, with no closing element.
         EXPECT_EQ(i.shapes[2].path.elements().size(), 2u);
         EXPECT_EQ(i.shapes[2].stroke_opacity, 1.0f);
       }},
      {"a text element with a bad paint", svg(R"(<text fill="orange">Hi</text>)"), "colour orange"},
      {"a text element draws nothing", svg(R"(<text fill="red" x="1">Hi</text><use href="#a"/>)"), "",
       [](const SvgIcon& i) { EXPECT_TRUE(i.shapes.empty()); }},
      {"a stray end tag of g", svg(R"(</g></g><g fill="red"></g></g>)" + square), "",
       [](const SvgIcon& i) { EXPECT_EQ(only_shape(i).fill, SvgPaint::rgb(0x000000)); }, false},
      {"root attributes are inherited",
       svg(square, R"(viewBox="0 0 24 24" fill="none" stroke="#123456" stroke-width="2" opacity="0.5")"), "",
       [](const SvgIcon& i) {
         const SvgShape& s = only_shape(i);
         EXPECT_FALSE(s.fill.is_colour());
         EXPECT_EQ(s.stroke, SvgPaint::rgb(0x123456));
         // The root's opacity reaches the stroke as well as the fill: the default stroke opacity 1
         // times 0.5.
         EXPECT_EQ(s.stroke_opacity, 0.5f);
         EXPECT_EQ(s.stroke_width, 2.0f);
       }},
      {"a nested svg's fill", svg(R"(<svg fill="red" stroke="blue">)" + square + "</svg>" + square), "",
       [](const SvgIcon& i) {
         ASSERT_EQ(i.shapes.size(), 2u);
         // The inner svg's fill and stroke are not passed to its child, which keeps the default
         // black fill and no stroke.
         EXPECT_EQ(i.shapes[0].fill, SvgPaint::rgb(0x000000));
         EXPECT_FALSE(i.shapes[0].stroke.is_colour());
       }},
      {"presentation keywords",
       svg(R"(<g fill-rule=" evenodd" paint-order="stroke fill" stroke-linecap="square" stroke-linejoin="bevel">)" +
           square + R"(</g><rect width="1" height="1" fill-rule="EvenOdd" paint-order="normal" stroke-linecap="x"/>)"),
       "",
       [](const SvgIcon& i) {
         ASSERT_EQ(i.shapes.size(), 2u);
         // The first shape inherits from the group, where the leading space before evenodd does no
         // harm.
         EXPECT_EQ(i.shapes[0].fill_rule, FillRule::EvenOdd);
         EXPECT_TRUE(i.shapes[0].stroke_first);
         EXPECT_EQ(i.shapes[0].line_cap, LineCap::Square);
         EXPECT_EQ(i.shapes[0].line_join, LineJoin::Bevel);
         // Keywords are matched by case, and an unknown one falls back to the default here without
         // an error, unlike an unknown colour, which rejects the document.
         EXPECT_EQ(i.shapes[1].fill_rule, FillRule::NonZero);
         EXPECT_FALSE(i.shapes[1].stroke_first);
         EXPECT_EQ(i.shapes[1].line_cap, LineCap::Butt);
         EXPECT_EQ(i.shapes[1].line_join, LineJoin::Miter);
       }},
      {"comments, declarations and quotes",
       R"(<?xml version="1.0"?><!DOCTYPE svg><!-- <svg width="x"> --><svg width='8' height="8"><!---->)"
       R"(<rect width="2" height='2' data-x='a"b'/></svg>)",
       "",
       [](const SvgIcon& i) {
         // A width of 8 shows that the svg tag inside the comment was not taken for the root.
         EXPECT_EQ(i.width, 8.0f);
         // Finding the rect shows that the empty comment ends at once and does not swallow what
         // follows, and that a double quote may stand inside a single-quoted value.
         EXPECT_EQ(i.shapes.size(), 1u);
       }},
      {"the walk starts before the root", R"(<rect width="1" height="1"/><svg width="8" height="8"></svg>)", "",
       [](const SvgIcon& i) { EXPECT_EQ(i.shapes.size(), 1u); }, false},
      {"unclosed comment", svg("<!-- open"), "unclosed comment"},
      {"unclosed tag", svg("") + "<rect", "unclosed tag"},
      {"attribute without a value", svg(R"(<rect width= />)"), "attribute without a value"},
      {"unquoted attribute", svg(R"(<rect width=4 height="4"/>)"), "unquoted attribute width"},
      {"unclosed attribute", svg(R"(<rect width="4/>)"), "unclosed attribute"},
      {"no svg", R"(<g><rect width="4" height="4"/></g></svg>)", "no <svg>"},
  };
}

TEST(SvgDocument, EdgeCases) {
  for (const DocumentCase& c : document_cases()) {
    // Adds the row's name to any failure reported below, including those raised inside the check.
    SCOPED_TRACE(c.name);
    const auto r = parse(c.text);
    if (c.error.empty()) {
      // An ASSERT at this level ends the whole test, so rows after a wrongly rejected or wrongly
      // accepted one are not run.
      ASSERT_TRUE(r.has_value()) << r.error();
      if (c.check) c.check(*r);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(SvgDocument, TagTokeniser) {
  const auto tags = tokenise_tags("text <a  x = \"1>\" y='2' junk/> <//b/> <c\u00A0z=\"\"> <? q ?> <!x>");
  // The first ">" ends a tag even inside a quoted value.
  ASSERT_FALSE(tags.has_value());
  // Cut at that character, the tag's text ends in x = "1, whose quote has no partner.
  EXPECT_EQ(tags.error(), "unclosed attribute");

  const auto ok = tokenise_tags("text <a  x = \"1\" y='2' junk/> <//b/> <c\u00A0z=\"\"> <? q ?> <!x>");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  // The plain text, the processing instruction and the declaration produce no elements, which
  // leaves a, b and c.
  ASSERT_EQ(ok->size(), 3u);
  const SvgElement& a = (*ok)[0];
  EXPECT_EQ(a.name, "a");
  EXPECT_FALSE(a.is_end);
  EXPECT_TRUE(a.self_closing);
  // The bare word junk is dropped without an error. A name followed by an equals sign and no value
  // is different: the table expects that to be rejected.
  ASSERT_EQ(a.attributes.size(), 2u);
  EXPECT_EQ(a.attributes[0], (std::pair<std::string_view, std::string_view>{"x", "1"}));
  EXPECT_EQ(a.attributes[1], (std::pair<std::string_view, std::string_view>{"y", "2"}));
  EXPECT_EQ((*ok)[1].name, "b");
  // The end and self-closing flags are independent, so this odd tag sets both, and the second
  // leading slash does not become part of the name.
  EXPECT_TRUE((*ok)[1].is_end);
  EXPECT_TRUE((*ok)[1].self_closing);
  EXPECT_EQ((*ok)[2].name, "c");  // a no-break space ends the name
  // An attribute with an empty value is kept, not treated as absent.
  ASSERT_EQ((*ok)[2].attributes.size(), 1u);
  EXPECT_EQ((*ok)[2].attributes[0].second, "");
}

TEST(SvgDocument, AttributeHelpers) {
  const Attributes a = {{"r", "2"}, {"R", "3"}, {"r", "4"}, {"w", "5%"}};
  // With duplicate names the first one wins, so this gives 2 and not 4; the upper-case R is a
  // separate name.
  EXPECT_EQ(attribute(a, "r"), std::optional<std::string_view>("2"));
  EXPECT_EQ(attribute(a, "x"), std::nullopt);
  EXPECT_EQ(number_attribute(a, "R").value(), 3.0f);
  // A missing attribute counts as 0, while one that is present but unreadable is an error, as the
  // next line shows.
  EXPECT_EQ(number_attribute(a, "missing").value(), 0.0f);
  EXPECT_EQ(number_attribute(a, "w").error(), "number 5%");

  SvgStyle s;
  ASSERT_TRUE(apply_attribute(s, "opacity", "0.5"));
  // Opacity multiplies into the style it is applied to, 1 * 0.5 * 0.5 = 0.25, whereas fill and
  // stroke replace the earlier value.
  ASSERT_TRUE(apply_attribute(s, "opacity", "0.5"));
  EXPECT_EQ(s.opacity, 0.25f);
  // A declaration splits at its first colon, so the first one is named style and its value, fill:
  // red, is applied as a style in turn. The other two names are ignored without an error.
  ASSERT_TRUE(apply_attribute(s, "style", "style: fill: red; transform: x; stroke-miterlimit: 9"));
  EXPECT_EQ(s.fill, SvgPaint::rgb(0xFF0000));
  // The unknown name a does not end the scan, so the bad width after it is still reported.
  EXPECT_EQ(apply_attribute(s, "style", "a:b;stroke-width:1in").error(), "number 1in");
  EXPECT_TRUE(apply_attribute(s, "Fill", "nonsense"));  // names are case-sensitive; unknown ones are ignored
  // An empty paint is an error, not a way to say none; the message ends with the space before the
  // missing value.
  EXPECT_EQ(apply_attribute(s, "stroke", "").error(), "colour ");
}

// Every well-formed document the parser accepts is one an independent SVG
// renderer draws too: the subset is real SVG, not a dialect of our own.
TEST(SvgDocument, AcceptedDocumentsRenderElsewhere) {
  testkit::TempDir dir;
  std::vector<std::string> files;
  for (const DocumentCase& c : document_cases()) {
    // Rejected rows have nothing to render, and rows that are not XML would fail in another
    // renderer for reasons unrelated to the subset.
    if (!c.error.empty() || !c.well_formed) continue;
    // The size is read before the push, so files are numbered from case0 without gaps. The numbers
    // count written files, not table rows.
    files.push_back(dir.write("case" + std::to_string(files.size()) + ".svg", c.text).string());
  }
  const auto run =
      testkit::run_python(testkit::source_dir() / "libs/haldora-gui/tests/core/svg_render_check.py", files);
  EXPECT_EQ(run.status, 0) << run.output;
  // The exit status alone would not reveal a script that skipped some inputs, so the count it
  // reports must also equal the number of files passed. Changing the wording of that line in the
  // script breaks this test.
  EXPECT_NE(run.output.find("rendered " + std::to_string(files.size()) + " documents"), std::string::npos)
      << run.output;
}

}  // namespace
