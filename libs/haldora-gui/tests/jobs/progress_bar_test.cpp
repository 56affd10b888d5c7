/*
 * Checks the bar's width first as plain arithmetic, then draws the progress line in a headless
 * ImGui context and judges it by item rectangles, the cancel flag and vertex counts. The drawn
 * tests hand the harness a function that builds the window, and it must bear being called for
 * several frames.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "haldora/common/progress.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using haldora::common::JobProgress;
using haldora::common::progress_bar_width;

TEST(ProgressBarWidth, NeverUnderEightyAndLeavesEightyForCancel) {
  struct Case {
    float available;
    bool cancellable;
    float largest;
    float width;
  };
  // With Cancel, 80 is set aside first: 300 leaves 220, which is under the largest 260, and 150
  // leaves 70, which is raised to 80. Without Cancel, 300 is only cut to 260.
  const Case cases[] = {
      {600, true, 260, 260},  {600, false, 240, 240}, {300, true, 260, 220}, {300, false, 260, 260},
      {150, true, 260, 80},   {20, true, 260, 80},    {20, false, 240, 80},  {-50, false, 240, 80},
      {600, false, 40, 80},  // a largest width under 80 still gives 80
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_bar_width(c.available, c.cancellable, c.largest), c.width)
        << c.available << " " << c.cancellable << " " << c.largest;
  }
}

struct Line {
  ImVec2 button_min{};
  ImVec2 button_max{};
  bool pressed = false;
  bool button_disabled = false;
};

// One window of `width` with the progress line as its only content.
Line draw_line(JobProgress& progress, float width, bool cancellable) {
  Line line;
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({width, 120});
  ImGui::Begin("export", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  line.pressed = haldora::common::progress_bar_with_cancel(progress, cancellable, 260);
  // ImGui reports the rectangle of the last item submitted, so these two calls must come right
  // after the progress line, before anything else is drawn.
  line.button_min = ImGui::GetItemRectMin();
  line.button_max = ImGui::GetItemRectMax();
  ImGui::End();
  return line;
}

TEST(ProgressLine, CancelSetsTheFlagOnceAndIsDisabledAfterwards) {
  testkit::gui::HeadlessContext gui;
  JobProgress progress;
  progress.text = "Writing";
  progress.percent = 40;
  Line line;
  auto draw = [&] {
    const Line now = draw_line(progress, 500, true);
    line.button_min = now.button_min;
    line.button_max = now.button_max;
    // A press shows in just one of the frames drawn for a click. Keeping it once seen stops a
    // later frame from wiping it, so the test resets it by hand before the second click.
    line.pressed = line.pressed || now.pressed;
  };
  gui.frame(draw);
  gui.frame(draw);
  // Cancel sits right of a 260-point bar and is at least 75 by 23.
  EXPECT_GE(line.button_max.x - line.button_min.x, 75.0f);
  EXPECT_GE(line.button_max.y - line.button_min.y, 23.0f);
  EXPECT_GE(line.button_min.x, ImGui::GetStyle().WindowPadding.x + 260.0f);
  // The click needs a position, which is known only from frames already drawn.
  const ImVec2 centre{(line.button_min.x + line.button_max.x) / 2, (line.button_min.y + line.button_max.y) / 2};
  gui.click(centre, draw);
  EXPECT_TRUE(line.pressed);
  EXPECT_TRUE(progress.cancel.is_set());
  line.pressed = false;
  gui.click(centre, draw);
  EXPECT_FALSE(line.pressed);  // disabled: a second press does nothing
  EXPECT_TRUE(progress.cancel.is_set());
}

TEST(ProgressLine, NarrowAreaKeepsAnEightyPointBar) {
  testkit::gui::HeadlessContext gui;
  JobProgress progress;
  Line line;
  // After the 80 for Cancel, a window 60 wide has less than nothing left for the bar.
  auto draw = [&] { line = draw_line(progress, 60, true); };
  gui.frame(draw);
  gui.frame(draw);
  // The bar does not shrink under 80: Cancel starts past it.
  EXPECT_GE(line.button_min.x, ImGui::GetStyle().WindowPadding.x + 80.0f);
}

TEST(ProgressLine, TextAndDoneShareAreDrawn) {
  testkit::gui::HeadlessContext gui;
  JobProgress progress;
  progress.percent = 0;
  auto draw = [&] { draw_line(progress, 500, false); };
  gui.frame(draw);
  // Each count is compared with a frame that differs in one thing only, first the percent and then
  // the text, so the extra vertices can come from nothing else.
  const int empty = testkit::gui::vertex_count(gui.frame(draw));
  progress.percent = 50;
  const int half = testkit::gui::vertex_count(gui.frame(draw));
  progress.text = "Reading sectors";
  const int texted = testkit::gui::vertex_count(gui.frame(draw));
  EXPECT_GT(half, empty);    // the done part
  EXPECT_GT(texted, half);   // the glyphs
}

}  // namespace
