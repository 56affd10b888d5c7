/*
 * Draws the form painting helpers into a test frame and checks what they leave behind: vertices,
 * clip rectangles, requested image addresses and laid out text. In the drawing tests a lambda
 * paints into a `DrawArea`, `frame` hands back the toolkit's draw data, and a shape is picked out
 * of it by its colour, so shapes measured apart are given different colours. The layout tests make
 * their checks inside the lambda, where the font is resolved and measured. The line breaking tests
 * sweep a range of widths, and two of them also count how often the toolkit's own wrapping breaks
 * the rule, so that a pass is known to mean something.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms/line_breaks.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/icons.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/text_fit.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

// `corner_radius` depends on more than its argument: while an `InGridCell` guard is alive it
// returns 0. Each input is therefore asked for twice, first outside a cell and then inside one.
TEST(CornerRadius, RoundsClampsAndSquaresInsideGridCells) {
  struct Case {
    float given;
    float drawn;
  };
  // 2.4 goes down to 2 and 2.5 up to 3, which rules out rounding halves to the even number.
  // Results stay within 0 to 255, so -1 gives 0 and both 300 and infinity give 255. NaN fails
  // every comparison and needs an outcome of its own, here 0.
  const Case cases[] = {{2.4f, 2.0f}, {2.5f, 3.0f}, {-1.0f, 0.0f}, {300.0f, 255.0f}, {3.0f, 3.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                        {std::numeric_limits<float>::infinity(), 255.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(wf::corner_radius(c.given), c.drawn) << c.given;
    // Declared after the first expectation on purpose: the state holds from here to the end of the
    // turn, and the next case starts outside a cell again.
    const wf::InGridCell cell;
    EXPECT_EQ(wf::corner_radius(c.given), 0.0f) << c.given;
  }
  EXPECT_FALSE(wf::in_grid_cell());
  {
    const wf::InGridCell outer;
    {
      // A nested guard can also switch the state off. If its destructor cleared the state instead
      // of restoring it, the check after this block would see false.
      const wf::InGridCell inner(false);
      EXPECT_FALSE(wf::in_grid_cell());
    }
    EXPECT_TRUE(wf::in_grid_cell());  // the previous value is back
  }
  EXPECT_FALSE(wf::in_grid_cell());
}

using Painting = ui_test::FormTest;

// The straight part of the top edge begins where the corner's arc ends, so the leftmost red vertex
// at y = 100 reveals the radius really drawn: 100 + 3 = 103 for a given 2.5.
TEST_F(Painting, FilledRectanglesTakeTheDrawnRadius) {
  const ImU32 red = IM_COL32(255, 0, 0, 255);
  const ImRect rect{{100.0f, 100.0f}, {200.0f, 150.0f}};
  struct Case {
    float radius;
    bool in_cell;
    float top_edge_starts;
  };
  // The last case asks for a radius of 5 inside a grid cell and still expects the edge to start at
  // 100, so `fill_rect` has to pass its radius through the same rule as `corner_radius`.
  const Case cases[] = {{2.4f, false, 102.0f}, {2.5f, false, 103.0f}, {-1.0f, false, 100.0f}, {5.0f, true, 100.0f}};
  for (const auto& c : cases) {
    auto& data = frame([&](DrawArea& area) {
      // Built inside the lambda so that the state covers the painting itself; with false it leaves
      // the ordinary rounding in force.
      const wf::InGridCell cell(c.in_cell);
      wf::fill_rect(area, rect, red, c.radius);
    });
    EXPECT_EQ(testkit::gui::leftmost_at(data, red, 100.0f), c.top_edge_starts) << c.radius;
    const auto v = vertices_of(data, red);
    // Rounding may only cut the corners: the outermost vertices still reach the rectangle's own
    // sides.
    EXPECT_EQ(v.min.x, 100.0f);
    EXPECT_EQ(v.max.y, 150.0f);
  }
}

TEST_F(Painting, OutlinesLieInsideTheirRectangles) {
  const ImU32 left_colour = IM_COL32(255, 0, 0, 255);
  const ImU32 right_colour = IM_COL32(0, 0, 255, 255);
  // Two rectangles sharing the edge x = 150.
  auto& data = frame([&](DrawArea& area) {
    wf::stroke_rect(area, {{100.0f, 100.0f}, {150.0f, 140.0f}}, left_colour, 2.0f);
    wf::stroke_rect(area, {{150.0f, 100.0f}, {200.0f, 140.0f}}, right_colour, 0.0f);
  });
  const auto left = vertices_of(data, left_colour);
  const auto right = vertices_of(data, right_colour);
  // Without vertices the bounds below would say nothing, so an outline that was not drawn ends the
  // test here.
  ASSERT_GT(left.count, 0);
  ASSERT_GT(right.count, 0);
  // Within each rectangle, within a pixel of its edges, and apart.
  EXPECT_GE(left.min.x, 100.0f);
  EXPECT_LT(left.min.x, 101.0f);
  EXPECT_LE(left.max.x, 150.0f);
  EXPECT_GT(left.max.x, 149.0f);
  EXPECT_GE(left.min.y, 100.0f);
  EXPECT_LE(left.max.y, 140.0f);
  EXPECT_GE(right.min.x, 150.0f);
  EXPECT_LT(right.min.x, 151.0f);
  EXPECT_LE(right.max.x, 200.0f);
  // Both outlines belong to rectangles meeting at x = 150. Each has to keep its line on its own
  // side, or neighbouring borders would paint over each other.
  EXPECT_LE(left.max.x, right.min.x);
}

// An outline of a rectangle off the pixel grid is drawn as that of the
// nearest whole-pixel rectangle, and its line runs along the centres of
// that rectangle's outermost pixels, never along pixel edges.
TEST_F(Painting, OutlinesSnapToWholePixels) {
  struct Case {
    ImRect given;
    ImRect snapped;
  };
  // Halves go up: 100.5 becomes 101 and 60.5 becomes 61, while 50.49 falls to 50. Each side is
  // rounded by itself, so the size may change: 20.7 to 60.5 is 39.8 wide and becomes 21 to 61,
  // which is 40. The third rectangle is whole already and must stay as it is.
  const Case cases[] = {{{{100.3f, 100.5f}, {150.4f, 139.6f}}, {{100.0f, 101.0f}, {150.0f, 140.0f}}},
                        {{{20.7f, 30.2f}, {60.5f, 50.49f}}, {{21.0f, 30.0f}, {61.0f, 50.0f}}},
                        {{{10.0f, 10.0f}, {40.0f, 30.0f}}, {{10.0f, 10.0f}, {40.0f, 30.0f}}}};
  const ImU32 colour = IM_COL32(12, 34, 56, 255);
  // Returns the positions in drawing order, copied out of the draw data because the toolkit keeps
  // that only until the next frame and two frames are compared below.
  const auto vertices = [&](const ImRect& rect, float radius) {
    std::vector<ImVec2> at;
    auto& data = frame([&](DrawArea& area) { wf::stroke_rect(area, rect, colour, radius); });
    for (int l = 0; l < data.CmdListsCount; ++l)
      for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer)
        if (v.col == colour) at.push_back(v.pos);
    return at;
  };
  for (const Case& c : cases) {
    for (const float radius : {0.0f, 3.0f}) {
      const std::vector<ImVec2> drawn = vertices(c.given, radius);
      const std::vector<ImVec2> whole = vertices(c.snapped, radius);
      ASSERT_FALSE(whole.empty());
      // The loop below reads both lists by the same index, so a difference in length has to stop
      // the test first.
      ASSERT_EQ(drawn.size(), whole.size()) << c.given.Min.x << " radius " << radius;
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_FLOAT_EQ(drawn[i].x, whole[i].x) << c.given.Min.x << " radius " << radius << " vertex " << i;
        EXPECT_FLOAT_EQ(drawn[i].y, whole[i].y) << c.given.Min.x << " radius " << radius << " vertex " << i;
      }
    }
    // The square outline's left edge: its quad is centred on the first
    // pixel column's centre.
    float left = FLT_MAX;
    float right = -FLT_MAX;
    for (const ImVec2& v : vertices(c.snapped, 0.0f)) {
      // Keeps only vertices near the left side: for a rectangle from 100 to 150 those below x =
      // 103, which leaves out the right edge.
      if (v.x < c.snapped.Min.x + 3.0f) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
      }
    }
    // Fails too when no vertex was found, since `left` is then still FLT_MAX and `right` -FLT_MAX.
    ASSERT_LT(left, right);
    // For a left side at 100 the centre must be 100.5. A line along the pixel edge would give
    // 100.0, far outside the tolerance, and would smear over two columns.
    EXPECT_NEAR((left + right) / 2.0f, c.snapped.Min.x + 0.5f, 0.05f) << "the left edge's centre";
  }
}

// Glyph positions are not written down here. `paint_text_at` is compared with `paint_text_aligned`
// on a rectangle moved by the expected inset, so the test holds whatever the font's own bearings
// are.
TEST_F(Painting, TextAtIsInsetByTheRowHeightRule) {
  const ImU32 ink = IM_COL32(0, 0, 0, 255);
  const ImRect rect{{100.0f, 100.0f}, {300.0f, 140.0f}};
  const auto font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const float inset = haldora::editors::triggers::row_height(ui.context(), font);
  // The shifts in the table below are literals built on this value, so a different inset must stop
  // the test before they are compared. In numbers, 11 / 6 is about 1.83, which rounds to 2, and 1
  // more makes 3.
  ASSERT_EQ(inset, 3.0f);  // round(11 / 6) + 1
  struct Case {
    std::uint16_t align;
    ImVec2 shift;
  };
  const Case cases[] = {
      {wf::alignment(wf::kAlignStart, wf::kAlignStart), {3.0f, 1.0f}},
      {wf::alignment(wf::kAlignCentre, wf::kAlignCentre), {0.0f, 0.0f}},
      {wf::alignment(wf::kAlignEnd, wf::kAlignEnd), {-3.0f, 0.0f}},
      {wf::alignment(wf::kAlignEnd, wf::kAlignStart), {-3.0f, 1.0f}},
  };
  // The inset pushes text away from the side it is aligned to: 3 to the right at the start, 3 to
  // the left at the end, nothing when centred. Vertically only text at the top moves, by 1.
  for (const auto& c : cases) {
    auto& at = frame([&](DrawArea& area) { wf::paint_text_at(area, rect, "Form text", font, ink, c.align); });
    // Measured before the next call to `frame`, which replaces the draw data that `at` refers to.
    const auto painted = vertices_of(at, ink);
    ImRect shifted = rect;
    shifted.Translate(c.shift);
    auto& aligned = frame([&](DrawArea& area) { wf::paint_text_aligned(area, shifted, "Form text", font, ink, c.align); });
    const auto expected = vertices_of(aligned, ink);
    ASSERT_GT(expected.count, 0);
    EXPECT_EQ(painted.count, expected.count);
    EXPECT_EQ(painted.min.x, expected.min.x) << c.align;
    EXPECT_EQ(painted.min.y, expected.min.y) << c.align;
  }
  // A disabled area paints grey whatever colour is asked for.
  auto& grey = frame([&](DrawArea& area) { wf::paint_text_at(area, rect, "Form text", font, ink, 0); }, true);
  // The trailing true given to `frame` disables the area. No vertex may keep the requested ink, so
  // the grey has to replace that colour and not merely be drawn over it.
  EXPECT_EQ(vertices_of(grey, ink).count, 0);
  EXPECT_GT(vertices_of(grey, wf::kDisabledText).count, 0);
}

TEST_F(Painting, AlignedTextSitsFlushAndIsClippedToItsRectangle) {
  const ImU32 ink = IM_COL32(0, 0, 0, 255);
  const auto font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImRect rect{{100.0f, 100.0f}, {300.0f, 140.0f}};
  float width = 0.0f;
  auto& data = frame([&](DrawArea& area) {
    // Measured without wrapping, only to show that the text has a width at all before its position
    // is judged.
    width = wf::layout_text(ui.context(), "Flush", font, ink, false, 0.0f).size.x;
    wf::paint_text_aligned(area, rect, "Flush", font, ink, wf::alignment(wf::kAlignEnd, wf::kAlignCentre));
    wf::paint_text_aligned(area, {{100.0f, 200.0f}, {110.0f, 220.0f}}, "Much too wide", font, ink, 0);
  });
  ASSERT_GT(width, 0.0f);
  // Both texts use the same ink, but the rightmost vertex comes from the first one: the second is
  // painted into a box that ends at x = 110, and its few words end far short of 300.
  const auto flush = vertices_of(data, ink);
  EXPECT_LE(flush.max.x, 300.0f);
  EXPECT_GT(flush.max.x, 300.0f - 3.0f);  // only the last glyph's side bearing apart
  // The clipped text's command carries the rectangle as its clip.
  bool clipped = false;
  // The toolkit stores a clip as left, top, right and bottom in x, y, z and w, so z is the right
  // side, 110. One matching command is enough, as other commands in the frame carry clips of their
  // own.
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& cmd : data.CmdLists[i]->CmdBuffer) {
      clipped |= cmd.ClipRect.x == 100.0f && cmd.ClipRect.z == 110.0f && cmd.ClipRect.y == 200.0f;
    }
  }
  EXPECT_TRUE(clipped);
}

TEST_F(Painting, TextBoxFrameShowsTheFocusAccent) {
  const ImRect rect{{100.0f, 100.0f}, {200.0f, 121.0f}};
  // The two fills are expected in both states, while the accent and the plain bottom line exclude
  // each other.
  for (bool focused : {false, true}) {
    auto& data = frame([&](DrawArea& area) { wf::paint_text_box_frame(area, rect, focused); });
    const auto accent = vertices_of(data, wf::rgb(0x0067C0));
    const auto line = vertices_of(data, wf::rgb(0x838383));
    EXPECT_GT(vertices_of(data, wf::rgb(0xECECEC)).count, 0);
    EXPECT_GT(vertices_of(data, wf::rgb(0xE6E6E6)).count, 0);
    if (focused) {
      ASSERT_GT(accent.count, 0);
      // The accent takes the last two rows of a box that ends at y = 121, hence 119 to 121.
      EXPECT_EQ(accent.min.y, 119.0f);
      EXPECT_EQ(accent.max.y, 121.0f);
      EXPECT_EQ(line.count, 0);
    } else {
      EXPECT_EQ(accent.count, 0);
      ASSERT_GT(line.count, 0);
      // The plain line stops 2 short of either side, from 102 to 198 in a box from 100 to 200.
      EXPECT_GE(line.min.x, 102.0f);
      EXPECT_LE(line.max.x, 198.0f);
    }
  }
}

TEST_F(Painting, HintBoxFillsAndWritesFromItsCorner) {
  auto& data = frame([&](DrawArea& area) { wf::paint_hint_box(area, {{50.0f, 50.0f}, {150.0f, 70.0f}}, "Hint"); });
  const auto box = vertices_of(data, wf::rgb(0xAFEEEE));
  EXPECT_EQ(box.min.x, 50.0f);
  EXPECT_EQ(box.max.y, 70.0f);
  const auto text = vertices_of(data, wf::rgb(0x000000));
  ASSERT_GT(text.count, 0);
  // The text keeps at least 3 from the left side and 2 from the top of a box whose corner is at
  // 50, 50.
  EXPECT_GE(text.min.x, 53.0f);
  EXPECT_GE(text.min.y, 52.0f);
}

// Records the addresses the image widgets ask for, and declines them.
class RecordingLoader final : public haldora::gui::TextureLoader {
 public:
  // Addresses in the order they were asked for, never cleared, so a test has to count across all
  // its frames.
  std::vector<std::string> asked;
  std::string_view id() const override { return "recording"; }
  haldora::gui::TextureLoad load(haldora::gui::GuiContext&, std::string_view address,
                                 const haldora::gui::TextureOptions&, const haldora::gui::SizeHint&) override {
    // Stored as a string of its own, because the view is only known to be valid during the call.
    asked.emplace_back(address);
    return haldora::gui::TextureLoad::declined();
  }
  void forget(std::string_view) override {}
  void forget_all() override {}
  void end_pass(std::uint64_t) override {}
  std::size_t byte_size() const override { return 0; }
};

// The disabled frame has to come first: the recorder is not emptied between frames, so the single
// address found afterwards must come from the enabled one. That second frame also proves that the
// loader is really consulted.
TEST_F(Painting, DisabledIconsNeverGoThroughTheIconAddress) {
  auto loader = std::make_shared<RecordingLoader>();
  ui.context().set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
  ui.context().add_texture_loader(loader);
  // Guards the `begin()` below, which must not be dereferenced on an empty index.
  ASSERT_FALSE(haldora::icons::picture_index().empty());
  const std::string name = haldora::icons::picture_index().begin()->first;
  const ImRect rect{{10.0f, 10.0f}, {26.0f, 26.0f}};
  frame([&](DrawArea& area) { wf::paint_icon(area, rect, name); }, true);
  EXPECT_TRUE(loader->asked.empty());
  frame([&](DrawArea& area) { wf::paint_icon(area, rect, name); });
  ASSERT_EQ(loader->asked.size(), 1u);
  EXPECT_EQ(loader->asked[0], "haldora-icon://" + name);
}

}  // namespace

namespace {

TEST_F(Painting, MessageGlyphGeometry) {
  const ImRect square{{10.0f, 10.0f}, {42.0f, 42.0f}};
  // The return type is spelled out because plain deduction would drop the reference and return a
  // copy of the draw data.
  auto glyph = [&](std::uint8_t kind) -> ImDrawData& {
    return frame([&](DrawArea& area) { wf::paint_glyph(area.painter(), square, kind); });
  };
  // Counts the whole frame, so kind 0 must draw nothing and the frame itself must add no vertices
  // either.
  EXPECT_EQ(glyph(0).TotalVtxCount, 0);
  for (std::uint8_t kind : {1, 4}) {
    auto& data = glyph(kind);
    const auto disc = vertices_of(data, wf::rgb(0x0067C0));
    EXPECT_NEAR(disc.min.x, 10.0f, 0.01f);  // radius 16 about the centre
    EXPECT_NEAR(disc.max.y, 42.0f, 0.01f);
    const auto letter = vertices_of(data, IM_COL32_WHITE);
    ASSERT_GT(letter.count, 0);
    // Centred on the disc's centre, about 20.8 high at most.
    EXPECT_NEAR((letter.min.x + letter.max.x) / 2.0f, 26.0f, 2.0f);
    EXPECT_LE(letter.max.y - letter.min.y, 20.8f);
    EXPECT_GT(letter.max.y - letter.min.y, 8.0f);
  }
  auto& warning = glyph(2);
  const auto triangle = vertices_of(warning, wf::rgb(0xFCE100));
  // In a square from 10 to 42 the triangle uses the full width but starts 1 below the top and ends
  // 2 above the bottom.
  EXPECT_EQ(triangle.min.y, 11.0f);
  EXPECT_EQ(triangle.max.y, 40.0f);
  EXPECT_EQ(triangle.min.x, 10.0f);
  EXPECT_EQ(triangle.max.x, 42.0f);
  const auto mark = vertices_of(warning, wf::rgb(0x000000));
  EXPECT_NEAR(mark.min.y, 20.0f, 0.6f);  // the bar from top + 10 (lines land on half pixels)
  // The dot's centre lies 6.5 above the bottom and its radius is 1.8, so the mark ends at 42 - 6.5
  // + 1.8 = 37.3.
  EXPECT_NEAR(mark.max.y, 42.0f - 6.5f + 1.8f, 0.3f);  // to the bottom of the dot (a polygon)
  // The 16-point sign of a message line keeps the bar above the dot.
  auto& small = frame([&](DrawArea& area) { wf::paint_glyph(area.painter(), {{10.0f, 10.0f}, {26.0f, 26.0f}}, 2); });
  const auto small_mark = vertices_of(small, wf::rgb(0x000000));
  EXPECT_NEAR(small_mark.min.y, 15.0f, 0.6f);
  // At half the size the positions halve, 10 to 5 and 6.5 to 3.25, but the dot's radius only falls
  // from 1.8 to 1.4. The mark therefore ends at 26 - 3.25 + 1.4 = 24.15.
  EXPECT_NEAR(small_mark.max.y, 26.0f - 3.25f + 1.4f, 0.3f);
  auto& error = glyph(3);
  EXPECT_NEAR(vertices_of(error, wf::rgb(0xE81123)).min.x, 10.0f, 0.01f);
  const auto cross = vertices_of(error, IM_COL32_WHITE);
  // The arms reach 6.4 from the centre at 26. The stroke's half width of 1.5 lies at 45 degrees
  // and adds about 1.06 sideways, which puts the leftmost point near 18.54.
  EXPECT_NEAR(cross.min.x, 26.0f - 6.4f - 1.5f * std::sqrt(0.5f), 0.6f);
}

}  // namespace

namespace {

TEST_F(Painting, LayoutWrapsOnlyWhenAsked) {
  frame([&](DrawArea&) {
    const auto font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
    const std::string text = "one two three four five six";
    // The width of 40 is passed but must be ignored while wrapping is off: one row of 11, wider
    // than 40.
    const auto line = wf::layout_text(ui.context(), text, font, 0, false, 40.0f);
    const auto wrapped = wf::layout_text(ui.context(), text, font, 0, true, 40.0f);
    // A newline in the text starts a new row even without wrapping, so two rows of 11 make 22.
    const auto two = wf::layout_text(ui.context(), "one\ntwo", font, 0, false, 0.0f);
    EXPECT_EQ(line.size.y, 11.0f);
    EXPECT_GT(line.size.x, 40.0f);
    // More than two rows' height, so the text must have been broken at least twice.
    EXPECT_GT(wrapped.size.y, 2 * 11.0f);
    EXPECT_LE(wrapped.size.x, 40.0f);
    EXPECT_EQ(two.size.y, 22.0f);
    EXPECT_EQ(line.font_size, 11.0f);
    const auto job = wf::layout_job_simple(text, font, 0, 40.0f);
    EXPECT_EQ(job.overflow_character, U'\u2026');
    EXPECT_FALSE(job.break_anywhere);
  });
}

}  // namespace

namespace {

// A one-row request too wide for its width keeps the longest start that
// fits, ends in the overflow character and stays one row; one that fits is
// left whole.
TEST_F(Painting, OneRowEndsInTheOverflowCharacter) {
  frame([&](DrawArea&) {
    const auto font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
    struct Case {
      std::string text;
      float width;
    };
    // Latin and Chinese text that is too long, one text that fits, and a width of 1 in which not
    // even the overflow character has room.
    const Case cases[] = {
        {"(could not be read: not reported before firmware 1.42)", 120.0f},
        {"无法读取：固件 1.42 之前不报告分区", 60.0f},
        {"short", 1000.0f},
        {"anything", 1.0f},
    };
    for (const Case& c : cases) {
      wf::LayoutJob job = wf::layout_job_simple(c.text, font, 0, c.width);
      job.max_rows = 1;
      const wf::LaidText laid = wf::layout_text(ui.context(), job);
      // The same text laid out unlimited serves as the measure: its height is that of one row, and
      // its width decides whether the request had to be shortened.
      const wf::LaidText whole = wf::layout_text(ui.context(), c.text, font, 0, false, 0.0f);
      EXPECT_EQ(laid.size.y, whole.size.y) << c.text;
      if (whole.size.x <= c.width) {
        EXPECT_EQ(laid.text, c.text);
        continue;
      }
      ASSERT_TRUE(laid.text.ends_with("\u2026")) << laid.text;
      // The overflow character takes three bytes in UTF-8, and `substr` counts bytes.
      const std::string kept = laid.text.substr(0, laid.text.size() - 3);
      EXPECT_TRUE(c.text.starts_with(kept)) << laid.text;
      // At a width of 1 the overflow character alone is already too wide, so the width cannot be
      // kept; it must then stand by itself.
      if (c.width > 20.0f) {
        EXPECT_LE(laid.size.x, c.width) << laid.text;
        EXPECT_GT(kept.size(), 0u) << c.text;
      } else {
        EXPECT_EQ(laid.text, "\u2026");
      }
    }
  });
}

// However wide the box, a wrapped Chinese sentence never starts a line with
// a closing mark nor ends one with an opening mark, every line fits, and
// nothing but the blanks at the breaks is lost. The toolkit's own breaks do
// start lines with such marks at some of these widths.
TEST_F(Painting, WrappedTextKeepsMarksWithTheirCharacters) {
  frame([&](DrawArea&) {
    const auto font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
    // `break_lines` and the measuring below must use the same face and size, or a line that fits
    // for one would be too wide for the other.
    const auto resolved = wf::resolve_font(ui.context(), font);
    const std::string text =
        "请分别发送文件和此密码（例如通过电子邮件发送文件，通过电话或短信发送密码）。HALDORA 不会保存此密码；"
        "如果丢失，请重新导出。";
    const auto first_char = [](std::string_view s) { return fenwyr_core::utf8::decode_at(s, 0).code_point; };
    // Steps back over UTF-8 continuation bytes, those of the form 10xxxxxx, to the byte that
    // starts the last character. The text must not be empty, since `size() - 1` would wrap around.
    const auto last_char = [](std::string_view s) {
      std::size_t i = s.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
      return fenwyr_core::utf8::decode_at(s, i).code_point;
    };
    // A break may replace a blank or be put between two characters that had none, so both sides
    // are compared without blanks and newlines.
    const auto without_blanks = [](std::string_view s) {
      std::string out;
      for (const char c : s)
        if (c != ' ' && c != '\n') out += c;
      return out;
    };
    int toolkit_faults = 0;
    for (float width = 30.0f; width <= 420.0f; width += 1.0f) {
      const std::string broken = wf::break_lines(text, width, *resolved.font, resolved.size);
      EXPECT_EQ(without_blanks(broken), without_blanks(text)) << width;
      std::size_t from = 0;
      // The last line has no newline after it, so `end` becomes the size and `from` passes it,
      // which ends the loop. A trailing newline would bring one more turn with an empty line,
      // which the assertion below rejects.
      while (from <= broken.size()) {
        const std::size_t end = std::min(broken.find('\n', from), broken.size());
        const std::string_view line = std::string_view(broken).substr(from, end - from);
        ASSERT_FALSE(line.empty()) << width;
        // Only real breaks are judged: the start of the first line and the end of the last one
        // belong to the text itself.
        if (from > 0) {
          EXPECT_FALSE(wf::no_line_start(first_char(line))) << width << ": " << line;
        }
        if (end < broken.size()) {
          EXPECT_FALSE(wf::no_line_end(last_char(line))) << width << ": " << line;
        }
        const float line_width = resolved.font->CalcTextSizeA(resolved.size, FLT_MAX, 0.0f, line.data(),
                                                               line.data() + line.size()).x;
        EXPECT_LE(line_width, width + 0.01f) << width << ": " << line;
        from = end + 1;
      }
      // Where the toolkit alone would break the lines.
      const char* const end_of_text = text.data() + text.size();
      for (const char* at = text.data(); at < end_of_text;) {
        // The toolkit takes a scale here and not a pixel size, hence the division by the face's
        // own size.
        const char* cut =
            resolved.font->CalcWordWrapPositionA(resolved.size / resolved.font->FontSize, at, end_of_text, width);
        // Without progress the loop would never end.
        if (cut <= at) break;
        while (cut < end_of_text && *cut == ' ') ++cut;
        if (cut < end_of_text && wf::no_line_start(first_char(cut))) ++toolkit_faults;
        at = cut;
      }
    }
    // Keeps the sample honest: if the toolkit broke this sentence well at every width, the checks
    // above would pass without showing anything.
    EXPECT_GT(toolkit_faults, 0) << "the sentence no longer shows the fault it guards against";
    // The form layout lays the lines broken so.
    const wf::LaidText laid = wf::layout_text(ui.context(), text, font, 0, true, 150.0f);
    EXPECT_EQ(laid.text, wf::break_lines(text, 150.0f, *resolved.font, resolved.size));
  });
}

// A file name, a version or a number is never cut at its full stop or
// comma, in a Latin or a Chinese sentence, at any width it fits in; a word
// longer than the line is still broken so that every line fits.
TEST_F(Painting, WrappedTextKeepsFileNamesWhole) {
  frame([&](DrawArea&) {
    const auto font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
    const auto resolved = wf::resolve_font(ui.context(), font);
    const std::vector<std::string> texts = {
        "The download of zhstall.zvd resumed at 1,048,576 bytes and ended; firmware 3.8.0 kept.",
        "已续传下载 zhstall.zvd：从 1,048,576 字节处继续，固件 3.8.0 保持不变。",
    };
    const std::vector<std::string> words = {"zhstall.zvd", "1,048,576", "3.8.0"};
    const auto width_of = [&](std::string_view s) {
      return resolved.font->CalcTextSizeA(resolved.size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
    };
    for (const std::string& text : texts) {
      for (float width = 30.0f; width <= 420.0f; width += 1.0f) {
        const std::string broken = wf::break_lines(text, width, *resolved.font, resolved.size);
        for (const std::string& word : words) {
          // A word wider than the line has to be cut, so it is only looked for at widths that can
          // hold it.
          if (width_of(word) > width) continue;
          // A newline put inside the word would make the search fail.
          EXPECT_NE(broken.find(word), std::string::npos) << width << ": " << broken;
        }
        std::size_t from = 0;
        while (from <= broken.size()) {
          const std::size_t end = std::min(broken.find('\n', from), broken.size());
          const std::string_view line = std::string_view(broken).substr(from, end - from);
          EXPECT_FALSE(line.empty()) << width;
          EXPECT_LE(width_of(line), width + 0.01f) << width << ": " << line;
          from = end + 1;
        }
      }
    }
    // Too narrow for the name: it is broken, and nothing is lost.
    const std::string narrow = wf::break_lines("zhstall.zvd", width_of("zhsta"), *resolved.font, resolved.size);
    EXPECT_NE(narrow.find('\n'), std::string::npos);
    std::string joined = narrow;
    // Taking out the newlines must give the name back exactly, so a forced break may not add a
    // hyphen or drop a character.
    std::erase(joined, '\n');
    EXPECT_EQ(joined, "zhstall.zvd");
  });
}

// The screens' check of drawn lines sees a wrapped Chinese line that starts
// with a closing mark as the toolkit draws it, and none once the text is
// drawn through `wrapped_text`. The marks are only read back with a face
// that has them, so the real Chinese face is used here.
TEST(WrappedText, NoDrawnLineStartsWithAClosingMark) {
  const auto cjk = wf::read_font_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0);
  if (!cjk) GTEST_SKIP() << "no Noto Sans CJK face on this machine";
  auto files = ui_test::dejavu_tables();
  // Only the Chinese face is replaced; the other entries stay as `dejavu_tables` filled them.
  files->cjk_regular = {cjk, 0};
  testkit::gui::FormHarness ui({800.0f, 600.0f});
  wf::use_font_files(ui.context(), files, nullptr);
  const std::string text =
      "请分别发送文件和此密码（例如通过电子邮件发送文件，通过电话或短信发送密码）。HALDORA 不会保存此密码；"
      "如果丢失，请重新导出。";
  const auto draw = [&](float width, bool ours) {
    std::vector<std::string> faults;
    // `faults` is overwritten on each pass, so only the third frame is judged.
    for (int pass = 0; pass < 3; ++pass) {
      ImDrawData& data = ui.frame([&](haldora::gui::DrawArea&) {
        const auto resolved =
            wf::resolve_font(ui.context(), wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f));
        ImGui::PushFont(resolved.font);
        ImGui::SetCursorScreenPos({20.0f, 20.0f});
        if (ours) {
          // Both branches start at the same cursor and get the same room: here the limit is 20
          // plus the width, below it is the cursor's position plus the width.
          wf::wrapped_text(text, 20.0f + width);
        } else {
          ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
          ImGui::TextUnformatted(text.c_str());
          ImGui::PopTextWrapPos();
        }
        ImGui::PopFont();
      });
      faults = testkit::gui::line_start_mark_faults(data, *ImGui::GetCurrentContext());
    }
    return faults;
  };
  int toolkit_faults = 0;
  for (float width = 60.0f; width <= 400.0f; width += 4.0f) {
    if (!draw(width, false).empty()) ++toolkit_faults;
    const std::vector<std::string> faults = draw(width, true);
    // `front()` is reached only when the expectation fails, as the message is not evaluated
    // otherwise, so an empty list is never read.
    EXPECT_TRUE(faults.empty()) << width << ": " << faults.front();
  }
  EXPECT_GT(toolkit_faults, 0) << "the check no longer sees the toolkit's breaks before a closing mark";
}

}  // namespace
