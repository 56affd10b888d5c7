#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "testkit/gui/screenshot.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace testkit::gui;

// The program opens its window, draws its frame (the white menu bar over
// the grey frame; on this first run the licence agreement over it), and
// ends with code 0 when the window is closed.
TEST(HaldoraWindow, OpensDrawsEmptyFramesAndClosesCleanly) {
  auto xvfb = XvfbServer::start(1600, 1000);
  ASSERT_TRUE(xvfb) << xvfb.error();
  // Under AddressSanitizer the program's own leak check is left off: GLX
  // unloads Mesa's driver at exit, and what the driver still holds then looks
  // leaked. The window code runs under the leak checker in haldora-gui-tests,
  // whose harness keeps the driver loaded.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The lock, the settings and the data files stay in the test's folder.
  testkit::TempDir home;
  auto program = RunningProgram::start(
      {HALDORA_BINARY}, {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                         "XDG_RUNTIME_DIR=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                         "XDG_DATA_HOME=" + (home / "data").string()});
  ASSERT_TRUE(program) << program.error();
  auto x = XClient::connect();
  ASSERT_TRUE(x) << x.error();

  const unsigned long window = x->wait_for_window("HALDORA", 20000);
  ASSERT_NE(window, 0u) << "no window titled HALDORA appeared";

  // The first frames may still be on their way: wait until one is shown.
  const std::array<std::uint8_t, 3> frame_grey{240, 240, 240};
  const std::array<std::uint8_t, 3> white{255, 255, 255};
  const auto drawn = [&](const Image& shot) {
    return share_near(shot, {0, 0, shot.width, 18}, white, 3) > 0.8 &&
           share_near(shot, {0, 0, shot.width, shot.height}, frame_grey, 3) > 0.05 &&
           share_near(shot, {0, 0, shot.width, shot.height}, {0, 0, 0}, 8) < 0.01;
  };
  Image shot;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto picture = x->capture(window);
    ASSERT_TRUE(picture) << picture.error();
    shot = std::move(*picture);
    if (drawn(shot)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  write_png(shot, artifact_dir(HALDORA_ARTIFACT_DIR) / "haldora_empty_frame.png");
  EXPECT_EQ(shot.width, 1280);
  EXPECT_EQ(shot.height, 800);
  EXPECT_TRUE(drawn(shot));
  EXPECT_TRUE(program->running());

  ASSERT_TRUE(x->request_close(window));
  EXPECT_EQ(program->wait_for_exit(20000), 0);
  // The exit step wrote the settings where the config folder says.
  EXPECT_TRUE(std::filesystem::is_regular_file(home / "config" / "Fenwyr Technology" / "Haldora-rs" / "settings.json"));
}

}  // namespace
