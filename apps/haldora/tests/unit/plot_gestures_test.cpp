/*
 * Drives track_plot_gestures through a headless ImGui context, one simulated frame at a time, and
 * checks what collects in the PlotGestures record. Each frame builds a chart response from the
 * current mouse state and passes it on with a fixed rectangle. The record lives across frames, so
 * the order of moves, presses and frames decides the result.
 */
#include <gtest/gtest.h>

#include "dock/plot_gestures.hpp"
#include "testkit/gui/headless.hpp"

namespace plot_gestures_test {

using haldora::dock::PlotGestures;
using haldora::dock::PlotResponse;
using haldora::dock::track_plot_gestures;

const ImRect kPlot(10, 20, 310, 220);

// One frame in which the chart reports a click whenever a button was
// released over the plot, and a drag while the primary button is held.
void chart_frame(testkit::gui::HeadlessContext& ui, PlotGestures& record, float scale = 1.0f) {
  ui.frame([&] {
    const ImGuiIO& io = ImGui::GetIO();
    // Clicks are reported for both buttons but drags for button 0 only, which leaves it to the
    // tracker to ignore a secondary double click.
    PlotResponse response = haldora::dock::plot_response(io.MouseDown[0], io.MouseReleased[0] || io.MouseReleased[1], scale);
    track_plot_gestures(record, response, kPlot);
  });
}

// Press and release each get their own frame, so that ImGui sees two separate changes of the
// button.
void click(testkit::gui::HeadlessContext& ui, PlotGestures& record, int button) {
  ui.press_mouse(button);
  chart_frame(ui, record);
  ui.release_mouse(button);
  chart_frame(ui, record);
}

TEST(PlotGestures, IdleFramesOnlyStoreTheRectangle) {
  testkit::gui::HeadlessContext ui;
  PlotGestures record;
  // A value other than zero shows that idle frames leave the total alone rather than resetting it.
  record.drag_x_total = 5;
  ui.move_mouse({100, 100});
  chart_frame(ui, record);
  chart_frame(ui, record);
  EXPECT_EQ(record.plot_rect.Min.x, 10);
  EXPECT_EQ(record.plot_rect.Max.y, 220);
  EXPECT_EQ(record.drag_x_total, 5);
  EXPECT_EQ(record.double_clicked, 0);
}

TEST(PlotGestures, DoubleClicksCountOnThePrimaryRelease) {
  struct Row {
    const char* name;
    int button;
    int clicks;
    std::uint8_t expected;
  };
  const Row rows[] = {{"single", 0, 1, 0}, {"double", 0, 2, 1}, {"secondary double", 1, 2, 0}};
  for (const Row& row : rows) {
    testkit::gui::HeadlessContext ui;
    PlotGestures record;
    ui.move_mouse({100, 100});
    chart_frame(ui, record);
    for (int i = 0; i < row.clicks; ++i) click(ui, record, row.button);
    EXPECT_EQ(record.double_clicked, row.expected) << row.name;
    // Never cleared here: later frames keep the flag.
    chart_frame(ui, record);
    EXPECT_EQ(record.double_clicked, row.expected) << row.name;
  }
}

TEST(PlotGestures, DragsAddTheMovementInLayerUnits) {
  testkit::gui::HeadlessContext ui;
  PlotGestures record;
  ui.move_mouse({100, 100});
  // This frame takes in the jump to the start position while no button is held, so the jump does
  // not count as dragging.
  chart_frame(ui, record, 2.0f);
  ui.press_mouse(0);
  chart_frame(ui, record, 2.0f);
  ui.move_mouse({130, 90});
  chart_frame(ui, record, 2.0f);  // 30 points at scale 2
  ui.move_mouse({120, 90});
  chart_frame(ui, record, 2.0f);  // back 10
  // Movement is divided by the scale: 30 / 2 = 15, then -10 / 2 = -5, which leaves 10. The
  // vertical movement adds nothing.
  EXPECT_FLOAT_EQ(record.drag_x_total, 10.0f);
  EXPECT_EQ(record.double_clicked, 0);
}

}  // namespace plot_gestures_test
