// The launcher's window under an X server of the test's own: the panel, its
// caption bar and labels at their places, then, with no helper beside the
// copied program, the message that says why nothing was installed.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "linux/form.hpp"
#include "testkit/gui/screenshot.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testkit::gui;
using namespace driver_setup;

Rect rect_of(ImVec2 at, ImVec2 size) {
  return {static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(size.x), static_cast<int>(size.y)};
}

TEST(DriverSetupWindow, PanelLabelsAndTheMissingHelper) {
  auto xvfb = XvfbServer::start(1024, 768);
  ASSERT_TRUE(xvfb) << xvfb.error();
  // The program alone in a folder of its own: its helper is not beside it.
  testkit::TempDir dir;
  const fs::path program = dir / "driver-setup";
  fs::copy_file(DRIVER_SETUP_BINARY, program);
  const char* asan = std::getenv("ASAN_OPTIONS");
  auto run = RunningProgram::start({program.string()},
                                   {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                                    "LIBGL_ALWAYS_SOFTWARE=1"});
  ASSERT_TRUE(run) << run.error();
  auto x = XClient::connect();
  ASSERT_TRUE(x) << x.error();
  const unsigned long window = x->wait_for_window(form::kCaption, 20000);
  ASSERT_NE(window, 0u);

  const std::array<std::uint8_t, 3> caption{0x65, 0x65, 0x84};
  const auto capture_until = [&](auto&& ready) {
    Image shot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      auto picture = x->capture(window);
      if (picture) {
        shot = std::move(*picture);
        if (ready(shot)) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return shot;
  };
  // Drawn: the caption bar's colour beside its text.
  const Image first = capture_until([&](const Image& s) { return share_near(s, {120, 2, 80, 12}, caption, 4) > 0.95; });
  const fs::path screens = HALDORA_SCREENS_DIR;
  fs::create_directories(screens);
  ASSERT_TRUE(write_png(first, screens / "driver_setup.png"));
  EXPECT_EQ(first.width, form::kWidth);
  EXPECT_GE(first.height, form::kHeight);
  EXPECT_GT(share_near(first, {120, 2, 80, 12}, caption, 4), 0.95);
  EXPECT_GT(share_near(first, {4, 3, 40, 10}, {255, 255, 255}, 60), 0.05) << "the caption's white text";
  // Black ink of the product label within its box, centred; of the progress
  // label from its left edge on.
  const Rect title = rect_of(form::kTitleAt, form::kTitleSize);
  EXPECT_GT(share_near(first, title, {0, 0, 0}, 90), 0.03);
  EXPECT_EQ(share_near(first, {title.x, title.y, 40, title.height}, {0, 0, 0}, 90), 0.0) << "centred, not left";
  EXPECT_EQ(share_near(first, {title.x + title.width - 40, title.y, 40, title.height}, {0, 0, 0}, 90), 0.0);
  const Rect progress = rect_of(form::kProgressAt, form::kProgressSize);
  EXPECT_GT(share_near(first, {progress.x, progress.y, 20, progress.height}, {0, 0, 0}, 90), 0.05);
  EXPECT_EQ(share_near(first, {0, progress.y, progress.x - 1, progress.height}, {0, 0, 0}, 90), 0.0);
  // The face shades from #E1E2EC under the caption to nearly white at the
  // bottom.
  EXPECT_GT(share_near(first, {190, 18, 10, 4}, {0xE1, 0xE2, 0xEC}, 6), 0.9);
  EXPECT_GT(share_near(first, {190, 92, 10, 4}, {0xFC, 0xFC, 0xFD}, 6), 0.9);

  // Whether this machine lacks pkexec or udevadm or only the helper, the
  // window grows a message instead of closing as if all went well.
  const Image message = capture_until([&](const Image& s) { return s.height > form::kHeight + 20; });
  ASSERT_TRUE(write_png(message, screens / "driver_setup_message.png"));
  ASSERT_GT(message.height, form::kHeight + 20);
  EXPECT_GT(share_near(message, {8, form::kHeight + 8, form::kWidth - 16, 10}, {0, 0, 0}, 90), 0.02);
  EXPECT_TRUE(run->running());

  ASSERT_TRUE(x->request_close(window));
  EXPECT_EQ(run->wait_for_exit(20000), 0);
}

}  // namespace
