/*
 * Tests the plot widget by drawing it in a headless window and reading back its response and the
 * vertices and text it drew; the tick marks are tested as a plain function. PlotHost holds the
 * configuration, the content callback and the last response, and each call of its frame method
 * overwrites that response. Mouse input is set between frames and takes effect in the next one.
 * Positions are computed from the frame rectangle of an earlier response, so a test draws before
 * it aims the pointer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "scope/plot.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/form_harness.hpp"

namespace plot_widget_test {

namespace sp = haldora::scope::plot;
using haldora::gui::DrawArea;
using testkit::gui::FormHarness;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Between -0.25 and 1.0 the step 0.1 gives marks from -0.2 to 1.0. Zero is a multiple of all three
// steps and is kept once with the largest, 10; the mark at 1.0 is shared by 0.1 and 1 and keeps
// step 1. That makes 13 marks in ascending order.
TEST(StandardMarks, MultiplesOfThreeStepsWithCoincidingMarksMerged) {
  const auto marks = sp::standard_marks({-0.25, 1.0}, {0.1, 1.0, 10.0});
  std::vector<sp::TickMark> want{{-0.2, 0.1}, {-0.1, 0.1}, {0.0, 10.0}};
  for (int k = 1; k <= 9; ++k) want.push_back({k * 0.1, 0.1});
  want.push_back({1.0, 1.0});
  ASSERT_EQ(marks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Values get a tolerance because multiples of 0.1 are rounded in binary; the step is passed
    // through and must match exactly.
    EXPECT_NEAR(marks[i].value, want[i].value, 1e-12) << i;
    EXPECT_EQ(marks[i].step, want[i].step) << i;
  }
  // A step that is not positive and finite, or that needs more than 10,000
  // marks, adds none; the others still do.
  EXPECT_EQ(sp::standard_marks({0.0, 2.0}, {0.0, kNaN, 1.0}),
            (std::vector<sp::TickMark>{{0.0, 1.0}, {1.0, 1.0}, {2.0, 1.0}}));
  // Step 1e-4 would need 20,001 marks over this range and is dropped. Step 1e-3 gives 2,001, and
  // the marks of step 1 coincide with three of those, so they add none.
  EXPECT_EQ(sp::standard_marks({0.0, 2.0}, {1e-4, 1e-3, 1.0}).size(), 2001u);
  EXPECT_TRUE(sp::standard_marks({0.0, kNaN}, {1.0, 1.0, 1.0}).empty());
  // Both ends are finite, but their difference, 2e308, is too large for a double and becomes
  // infinite.
  EXPECT_TRUE(sp::standard_marks({-1e308, 1e308}, {1.0, 10.0, 100.0}).empty());
}

// A plot at the window's cursor with both axes and a content callback the
// test chooses.
struct PlotHost {
  // The hover callback set up in the constructor captures this, so a host has to stay where it was
  // built; a copy would carry a callback that writes to the original.
  FormHarness harness{{800.0f, 600.0f}};
  sp::PlotConfig config;
  sp::ContentFn content;
  sp::PlotResponse response;
  // Set by the hover callback and never cleared here, so it says that a hover has happened at some
  // time, not that one is happening in the latest frame.
  std::optional<double> hovered_x;

  PlotHost() {
    config.id = 0x51F0;
    config.height = 300.0f;
    config.x.title = "Time";
    config.y.title = "Speed";
    config.y.min_thickness = 80.0f;
    config.hover_label = [this](double x, double) {
      hovered_x = x;
      return std::string("hover");
    };
  }
  ImDrawData& frame() {
    return harness.frame([&](DrawArea& area) { response = sp::show(area, config, content); });
  }
  // Turns fractions of the plot frame into a screen position; (0, 0) is the top left corner, so fy
  // grows downwards, against the y values.
  ImVec2 frame_point(float fx, float fy) const {
    const ImRect& f = response.frame;
    return {f.Min.x + f.GetWidth() * fx, f.Min.y + f.GetHeight() * fy};
  }
  // Press at `from`, one frame at `to`, release.
  void drag(ImVec2 from, ImVec2 to) {
    auto& ui = harness.headless();
    ui.move_mouse(from);
    frame();
    ui.press_mouse();
    frame();
    ui.move_mouse(to);
    frame();
    // Taken before the release, because the release frame replaces the response and may start
    // again from other ranges.
    dragged = response.dragged;
    moved_x = response.x;
    ui.release_mouse();
    frame();
  }
  bool dragged = false;
  sp::Range moved_x;  // the x range the frame of the movement ended with
  // The inverse of the widget's linear x mapping. With a frame from 80 to 480 and a range of 0 to
  // 10, the screen position 180 gives 100 / 400 * 10 = 2.5.
  double x_at(float px) const {
    const ImRect& f = response.frame;
    return response.x.first + (px - f.Min.x) / f.GetWidth() * (response.x.second - response.x.first);
  }
};

TEST(PlotWidget, LaysOutAxesByTheirThickness) {
  PlotHost host;
  host.frame();
  host.frame();
  EXPECT_EQ(host.response.rect.GetHeight(), 300.0f);
  EXPECT_EQ(host.response.frame.Min.x - host.response.rect.Min.x, 80.0f) << "the y axis' minimum thickness";
  EXPECT_LT(host.response.frame.Max.y, host.response.rect.Max.y) << "room for the x axis";
  // Hidden axes must give up their space entirely: the frame then reaches the left and bottom
  // edges of the whole rectangle, even though the minimum thickness of 80 is still configured.
  host.config.x.shown = false;
  host.config.y.shown = false;
  host.frame();
  EXPECT_EQ(host.response.frame.Min.x, host.response.rect.Min.x);
  EXPECT_EQ(host.response.frame.Max.y, host.response.rect.Max.y);
  // The minimum height wins over a smaller height.
  host.config.height = 20.0f;
  host.config.min_height = 50.0f;
  host.frame();
  EXPECT_EQ(host.response.rect.GetHeight(), 50.0f);
}

// A value-axis title longer than its row ends in "…" along the frame
// instead of running past the row, and shows whole while the pointer is
// over its strip; a title that fits is drawn as it is.
TEST(PlotWidget, LongAxisTitleIsShortenedAndShownWholeOnHover) {
  const std::string long_title = "WheelBasedVehicleSpeed_FrontAxle_Filtered [km/h]";
  for (const std::string& title : {long_title, std::string("Speed")}) {
    PlotHost host;
    host.config.height = 120.0f;
    host.config.y.title = title;
    host.content = [](sp::PlotUi& ui) {
      ui.set_x_range({0.0, 4.0});
      ui.set_y_range({0.0, 1.0});
    };
    // Parks the pointer in the far corner, so the first part sees the title without hover.
    host.harness.headless().move_mouse({790.0f, 590.0f});
    host.frame();
    ImDrawData& data = host.frame();
    // The y title is the run that is not upright, since it is drawn turned; this is how it is told
    // apart from the x title and the tick labels.
    std::optional<testkit::gui::DrawnRun> turned;
    for (const auto& run : testkit::gui::drawn_runs(data, testkit::gui::Glyphs::all))
      if (!run.upright) turned = run;
    ASSERT_TRUE(turned) << title;
    const ImRect& frame = host.response.frame;
    EXPECT_GE(turned->ink_min.y, frame.Min.y - 1.0f) << turned->text;
    EXPECT_LE(turned->ink_max.y, frame.Max.y + 1.0f) << turned->text;
    const bool fits = title == "Speed";
    if (fits) {
      EXPECT_EQ(turned->text, title);
    } else {
      EXPECT_TRUE(turned->text.starts_with("Whee")) << turned->text;
      // The test font has no "…" and draws its stand-in, "?".
      EXPECT_TRUE(turned->text.ends_with("\u2026") || turned->text.ends_with("?")) << turned->text;
    }
    // The pointer over the title's strip.
    host.harness.headless().move_mouse({(turned->ink_min.x + turned->ink_max.x) / 2, frame.GetCenter().y});
    host.frame();
    ImDrawData& hovered = host.frame();
    // Only an upright run with the full title counts, so the turned title itself cannot satisfy
    // this. The x title is "Time" and cannot match either.
    bool whole = false;
    for (const auto& run : testkit::gui::drawn_runs(hovered, testkit::gui::Glyphs::all))
      whole |= run.upright && run.text == title;
    // The full text must appear for the shortened title and must not appear for the one that
    // already fits.
    EXPECT_EQ(whole, !fits) << testkit::gui::describe(testkit::gui::drawn_runs(hovered));
  }
}

TEST(PlotWidget, DragMovesXOnlyAndIsRememberedPerId) {
  PlotHost host;
  host.content = [](sp::PlotUi& ui) {
    // The ranges are set in the first frame only. From then on the widget shows what it remembers,
    // so the drag's effect stays visible after the release.
    static bool first = true;
    if (first) {
      ui.set_x_range({0.0, 10.0});
      ui.set_y_range({-1.0, 1.0});
    }
    first = false;
  };
  host.frame();
  host.frame();
  const ImVec2 start = host.frame_point(0.5f, 0.5f);
  // Data units per screen point, to turn the pointer's movement into the expected shift of the
  // range.
  const double per_point = 10.0 / host.response.frame.GetWidth();
  host.harness.headless().move_mouse(start);
  host.frame();
  host.harness.headless().press_mouse();
  host.frame();
  host.harness.headless().move_mouse({start.x + 40.0f, start.y + 30.0f});
  host.frame();
  EXPECT_TRUE(host.response.dragged);
  // The position is relative to the start, so the two moves add up to 100 points to the right, not
  // 140. The content follows the pointer, which moves both ends of the range down by 100 points'
  // worth.
  host.harness.headless().move_mouse({start.x + 100.0f, start.y - 50.0f});
  host.frame();
  host.harness.headless().release_mouse();
  host.frame();
  EXPECT_FALSE(host.response.clicked) << "the release that ends a drag is no click";
  EXPECT_NEAR(host.response.x.first, -100.0 * per_point, 1e-9);
  EXPECT_NEAR(host.response.x.second, 10.0 - 100.0 * per_point, 1e-9);
  EXPECT_EQ(host.response.y, (sp::Range{-1.0, 1.0})) << "no drag along y";

  // The ranges stay with the id: another id starts afresh.
  host.frame();
  EXPECT_NEAR(host.response.x.first, -100.0 * per_point, 1e-9);
  // The content no longer sets ranges at this stage, so the new id shows the widget's own default
  // of 0 to 1.
  host.config.id = 0x51F1;
  host.frame();
  EXPECT_EQ(host.response.x, (sp::Range{0.0, 1.0}));
}

TEST(PlotWidget, ContentRangesOverrideMemoryEachFrame) {
  PlotHost host;
  host.content = [](sp::PlotUi& ui) {
    ui.set_x_range({100.0, 200.0});
    ui.set_y_range({0.0, 5.0});
  };
  host.frame();
  host.frame();
  const ImVec2 start = host.frame_point(0.5f, 0.5f);
  // Dragging left by 50 points brings later values into view, so the lower end rises above 100.
  host.drag(start, {start.x - 50.0f, start.y});
  // The frame of the drag ends on the moved range ...
  EXPECT_TRUE(host.dragged);
  EXPECT_GT(host.moved_x.first, 100.0);
  // ... and the next one starts from what the content sets.
  EXPECT_EQ(host.response.x, (sp::Range{100.0, 200.0}));
}

TEST(PlotWidget, CtrlWheelZoomsXAboutThePointerPlainWheelDoesNot) {
  PlotHost host;
  host.content = [](sp::PlotUi& ui) {
    ui.set_x_range({0.0, 10.0});
    ui.set_y_range({0.0, 1.0});
  };
  host.frame();
  host.frame();
  const ImVec2 at = host.frame_point(0.25f, 0.5f);
  // A quarter of the way through 0 to 10, so about 2.5.
  const double under = host.x_at(at.x);
  host.harness.headless().move_mouse(at);
  host.frame();
  ImGuiIO& io = host.harness.headless().io();
  io.MouseWheel = 1.0f;
  host.frame();
  EXPECT_EQ(host.response.x, (sp::Range{0.0, 10.0})) << "a plain wheel is no zoom";
  // ImGui clears the wheel at the end of each frame, so it has to be set again for the second
  // attempt.
  io.MouseWheel = 1.0f;
  io.KeyCtrl = true;
  host.frame();
  io.KeyCtrl = false;
  const auto [x0, x1] = host.response.x;
  EXPECT_LT(x1 - x0, 10.0) << "zoomed in";
  // The value keeps its fraction of the width: a zoom to 2 to 4, for example, would leave 2.5 at
  // (2.5 - 2) / 2 = 0.25. The content sets 0 to 10 in this frame too, so the zoom is applied on
  // top of that.
  EXPECT_NEAR((under - x0) / (x1 - x0), 0.25, 1e-6) << "the value under the pointer stays put";
  EXPECT_EQ(host.response.y, (sp::Range{0.0, 1.0}));
}

TEST(PlotWidget, DoubleClickIsReportedButResetsNothing) {
  PlotHost host;
  host.content = [](sp::PlotUi& ui) {
    // Setting the range once is what makes the last check meaningful: with a range set in every
    // frame, a reset by the widget would be hidden.
    static bool first = true;
    if (first) ui.set_x_range({5.0, 6.0});
    first = false;
  };
  host.frame();
  host.frame();
  const ImVec2 at = host.frame_point(0.5f, 0.5f);
  bool clicked = false;
  bool double_clicked = false;
  std::optional<ImVec2> where;
  host.harness.headless().move_mouse(at);
  host.frame();
  for (int i = 0; i < 2; ++i) {
    host.harness.headless().press_mouse();
    host.frame();
    host.harness.headless().release_mouse();
    host.frame();
    // A response describes a single frame, so the flags are gathered over both clicks, and the
    // position is kept from a frame that reported one.
    clicked |= host.response.clicked;
    double_clicked |= host.response.double_clicked;
    if (host.response.clicked) where = host.response.interact_pos;
  }
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(double_clicked);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->x, at.x);
  EXPECT_EQ(host.response.x, (sp::Range{5.0, 6.0})) << "no reset of its own";
}

TEST(PlotWidget, HoverTextAsksForTheValueUnderThePointer) {
  PlotHost host;
  host.content = [](sp::PlotUi& ui) {
    ui.set_x_range({0.0, 4.0});
    ui.set_y_range({0.0, 1.0});
  };
  host.harness.headless().move_mouse({790.0f, 590.0f});  // away from the plot
  host.frame();
  host.frame();
  // With the pointer outside the plot, the label callback must not have been called at all.
  EXPECT_FALSE(host.hovered_x);
  const ImVec2 at = host.frame_point(0.75f, 0.5f);
  host.harness.headless().move_mouse(at);
  host.frame();
  ASSERT_TRUE(host.hovered_x);
  // Three quarters of the range 0 to 4 is 3.
  EXPECT_NEAR(*host.hovered_x, 3.0, 1e-6);
  EXPECT_TRUE(host.response.hover_pos);
}

TEST(PlotWidget, ItemsLandWhereTheRangesPutThem) {
  PlotHost host;
  // The NaN point sits in the middle of the line, so the bounds checked below also show that it
  // does not spoil the points around it.
  const std::vector<sp::Point> points{{0.0, 0.0}, {2.0, 1.0}, {kNaN, 0.5}, {3.0, 0.5}, {4.0, 0.0}};
  // Each item has a colour of its own, because the checks find an item's vertices by colour.
  const ImU32 line = IM_COL32(10, 20, 30, 255);
  const ImU32 dots = IM_COL32(40, 50, 60, 255);
  const ImU32 solid = IM_COL32(70, 80, 90, 255);
  const ImU32 dashed = IM_COL32(100, 110, 120, 255);
  host.content = [&](sp::PlotUi& ui) {
    ui.set_x_range({0.0, 4.0});
    ui.set_y_range({0.0, 1.0});
    ui.points(points, dots, 2.0f);
    ui.line(points, "line", line, 1.0f);
    ui.vline({1.0, "solid", solid, 1.0f, std::nullopt});
    ui.vline({3.0, "dashed", dashed, 1.0f, 5.0f});
    // The value 9 lies beyond the range of 0 to 4, so this line must leave no vertices.
    ui.vline({9.0, "outside", IM_COL32(1, 2, 3, 255), 1.0f, std::nullopt});
  };
  host.frame();
  const ImDrawData& data = host.frame();
  const ImRect f = host.response.frame;
  const auto l = testkit::gui::vertices_of(data, line);
  ASSERT_GT(l.count, 0);
  EXPECT_NEAR(l.min.x, f.Min.x, 1.0f);
  EXPECT_NEAR(l.max.x, f.Max.x, 1.0f);
  EXPECT_NEAR(l.min.y, f.Min.y, 1.0f) << "the value 1 at the top";
  EXPECT_NEAR(l.max.y, f.Max.y, 1.0f);
  EXPECT_GT(testkit::gui::vertices_of(data, dots).count, 0);
  const auto s = testkit::gui::vertices_of(data, solid);
  const auto d = testkit::gui::vertices_of(data, dashed);
  // The value 1 in 0 to 4 lands at a quarter of the width, and the value 3 at three quarters.
  EXPECT_NEAR(s.min.x, f.Min.x + f.GetWidth() * 0.25f, 1.0f);
  EXPECT_NEAR(d.min.x, f.Min.x + f.GetWidth() * 0.75f, 1.0f);
  // The dashed line is drawn as many short pieces, so it needs far more vertices than the solid
  // one, which is a single stroke over the same height.
  EXPECT_GT(d.count, s.count * 10) << "a dash every 10 points";
  EXPECT_EQ(testkit::gui::vertices_of(data, IM_COL32(1, 2, 3, 255)).count, 0);
}

}  // namespace plot_widget_test
