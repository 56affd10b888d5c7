// The frame in the real window, under an X server of the test's own (Xvfb,
// which picks its free display itself), drawn by Mesa's software
// rasteriser: scripted input, pictures read back from the framebuffer into
// PNGs in the screens folder, tolerant checks.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/window.hpp"
#include "testkit/gui/scripted_frame.hpp"
#include "testkit/gui/screenshot.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace testkit::gui;

constexpr std::array<std::uint8_t, 3> kFrameGrey{240, 240, 240};

std::filesystem::path screens_dir() {
  const char* dir = std::getenv("HALDORA_SCREENS_DIR");
  std::filesystem::path path = dir != nullptr ? dir : "screens";
  std::filesystem::create_directories(path);
  return path;
}

// The white box of a dialog: the bounding rectangle of the pure white
// pixels.
Rect white_box(const Image& image) {
  int left = image.width, top = image.height, right = -1, bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto p = image.at(x, y);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// One X server for the whole program, started before the first test.
class XServer : public ::testing::Environment {
 public:
  void SetUp() override {
    auto started = XvfbServer::start(1600, 1000);
    ASSERT_TRUE(started) << started.error();
    server_.emplace(std::move(*started));
  }
  void TearDown() override { server_.reset(); }

 private:
  std::optional<XvfbServer> server_;
};
const ::testing::Environment* const kXServer = ::testing::AddGlobalTestEnvironment(new XServer);

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_mesa_driver_loaded();
    const auto started = std::chrono::steady_clock::now();
    haldora::gui::WindowOptions options;
    options.install_fonts = &haldora::app::install_fonts;
    options.vsync = false;
    auto opened = haldora::gui::Window::open(options);
    ASSERT_TRUE(opened) << opened.error();
    window_ = std::move(*opened);
    app_.emplace(haldora::app::new_app({home_ / "settings.json", home_.path()}));
    haldora::app::attach_window(*app_);
    first_ = frame({});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("first frame after %lld ms (%s)\n", static_cast<long long>(took.count()),
                window_->adapter().name.c_str());
  }

  void TearDown() override {
    app_.reset();
    window_.reset();
  }

  // One frame of the program with `input`; its picture before presenting.
  Image frame(const ScriptedInput& input) {
    begin_scripted_frame(input);
    haldora::app::app_frame(*app_, *window_);
    window_->render({0.94f, 0.94f, 0.94f, 1.0f});
    const auto [width, height] = window_->framebuffer_size();
    Image shot = read_framebuffer(width, height);
    window_->present();
    return shot;
  }

  Image settle(int frames = 3) {
    Image shot;
    for (int i = 0; i < frames; ++i) shot = frame({});
    return shot;
  }

  void keep(const Image& image, const std::string& name) {
    ASSERT_TRUE(write_png(image, screens_dir() / name));
  }

  testkit::TempDir home_;
  std::unique_ptr<haldora::gui::Window> window_;
  std::optional<haldora::app::App> app_;
  Image first_;
};

TEST_F(Screens, FirstFrameIsTheFrameColourNotABlankBuffer) {
  keep(first_, "01_first_frame.png");
  EXPECT_EQ(first_.width, 1280);
  EXPECT_EQ(first_.height, 800);
  const Rect all{0, 0, first_.width, first_.height};
  EXPECT_GT(share_near(first_, all, kFrameGrey, 3), 0.99);
  EXPECT_LT(share_near(first_, all, {0, 0, 0}, 8), 0.01);
}

// A close while a job runs asks first, naming the job; "Close anyway" lets
// the program end without it.
TEST_F(Screens, CloseWhileAJobRunsAsksAndCloseAnywayEnds) {
  app_->current_job = haldora::app::CurrentJob{"Downloading logs"};
  glfwSetWindowShouldClose(window_->native(), GLFW_TRUE);  // the window manager's close
  frame({});
  const Image asked = settle();
  keep(asked, "02_close_prompt.png");
  ASSERT_TRUE(app_->close_prompt);
  EXPECT_EQ(*app_->close_prompt, "Downloading logs");
  EXPECT_FALSE(app_->exit_now);
  EXPECT_FALSE(window_->should_close());

  const Rect box = white_box(asked);
  ASSERT_GT(box.width, 300);
  ASSERT_GT(box.height, 100);
  // Centred across the window, with dark text on it.
  EXPECT_NEAR(box.x + box.width / 2, asked.width / 2, 4);
  EXPECT_NEAR(box.y + box.height / 2, asked.height / 2, 60);
  const double text = share_near(asked, box, {0, 0, 0}, 90);
  EXPECT_GT(text, 0.005);
  EXPECT_LT(text, 0.3);
  // Above it the frame is one even colour: nothing else is drawn there.
  const Rect above{0, 0, asked.width, box.y - 4};
  const auto mean = mean_colour(asked, above);
  const std::array<std::uint8_t, 3> even{static_cast<std::uint8_t>(mean[0] + 0.5), static_cast<std::uint8_t>(mean[1] + 0.5),
                                         static_cast<std::uint8_t>(mean[2] + 0.5)};
  EXPECT_GT(share_near(asked, above, even, 2), 0.99);

  // "Close anyway" is the last button, in the strip below the white message
  // area, at its right.
  const ImVec2 button{static_cast<float>(box.x + box.width - 12 - 40), static_cast<float>(box.y + box.height + 24)};
  frame({button, {false, false, false}, {}});
  frame({button, {true, false, false}, {}});
  frame({button, {false, false, false}, {}});
  EXPECT_TRUE(app_->exit_now);
  EXPECT_TRUE(app_->abandon_jobs);
  EXPECT_FALSE(app_->close_prompt);
}

TEST_F(Screens, EscapeWaitsAndTheFrameComesBack) {
  app_->current_job = haldora::app::CurrentJob{"Reflashing"};
  glfwSetWindowShouldClose(window_->native(), GLFW_TRUE);
  settle();
  ASSERT_TRUE(app_->close_prompt);
  frame({std::nullopt, {}, {ImGuiKey_Escape}});
  const Image after = settle();
  keep(after, "03_after_wait.png");
  EXPECT_FALSE(app_->close_prompt);
  EXPECT_FALSE(app_->exit_now);
  EXPECT_GT(share_near(after, {0, 0, after.width, after.height}, kFrameGrey, 3), 0.99);
}

TEST_F(Screens, BusyLayerDimsTheWholeWindowAndNamesTheJob) {
  auto guard = haldora::file_picker::begin_job(app_->context, "Import");
  ASSERT_TRUE(guard);
  const Image busy = settle();
  keep(busy, "04_busy_layer.png");
  // 35 % black over the frame grey.
  const std::array<std::uint8_t, 3> dimmed{156, 156, 156};
  EXPECT_GT(share_near(busy, {0, 0, 200, 200}, dimmed, 6), 0.99);
  EXPECT_GT(share_near(busy, {busy.width - 200, busy.height - 200, 200, 200}, dimmed, 6), 0.99);
  // The label: white glyphs in the middle.
  EXPECT_GT(share_near(busy, {busy.width / 2 - 60, busy.height / 2 - 15, 120, 30}, {255, 255, 255}, 40), 0.03);
  guard->release();
  const Image free = settle();
  EXPECT_GT(share_near(free, {0, 0, free.width, free.height}, kFrameGrey, 3), 0.99);
}

// Chinese settings: the close question is drawn with the CJK glyphs.
TEST_F(Screens, ChineseCloseQuestion) {
  app_->settings.language = haldora::i18n::UiLanguage::Chinese;
  app_->current_job = haldora::app::CurrentJob{};
  glfwSetWindowShouldClose(window_->native(), GLFW_TRUE);
  const Image asked = settle(4);
  keep(asked, "05_close_prompt_chinese.png");
  ASSERT_TRUE(app_->close_prompt);
  EXPECT_EQ(*app_->close_prompt, "文件操作");
  const Rect box = white_box(asked);
  ASSERT_GT(box.width, 200);
  EXPECT_GT(share_near(asked, box, {0, 0, 0}, 90), 0.005);
}

}  // namespace
