#include <gtest/gtest.h>

#include "app/app.hpp"
#include "haldora/file_picker.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace {

// The layer is there exactly while the busy slot is held, and shows the
// holder's label.
TEST(BusyLayer, CoversTheWindowOnlyWhileBusy) {
  testkit::gui::HeadlessContext gui;
  auto context = std::make_shared<haldora::gui::GuiContext>(gui.context(),
                                                            std::make_shared<testkit::gui::FakeRepainter>());
  haldora::app::App app;
  app.context = context;
  auto draw = [&] { haldora::app::frame_ui(app); };
  gui.frame(draw);
  const int idle = testkit::gui::vertex_count(gui.frame(draw));
  auto guard = haldora::file_picker::begin_job(context, "Import");
  ASSERT_TRUE(guard);
  gui.frame(draw);
  const int busy = testkit::gui::vertex_count(gui.frame(draw));
  EXPECT_GT(busy, idle + 4 * 6);  // the layer and the glyphs of "Import"
  auto guard_long = std::move(*guard);
  guard_long.release();
  gui.frame(draw);
  EXPECT_EQ(testkit::gui::vertex_count(gui.frame(draw)), idle);
}

}  // namespace
