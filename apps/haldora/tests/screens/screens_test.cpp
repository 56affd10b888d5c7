// The frame in the real window, under an X server of the test's own (Xvfb,
// which picks its free display itself), drawn by Mesa's software
// rasteriser: scripted input, pictures read back from the framebuffer into
// PNGs in the screens folder, tolerant checks.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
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

// The white box of a dialog shown in the middle of the window: the bounding
// rectangle of the pure white pixels connected to the white pixel nearest
// the window's centre on its middle row (the panes around it are white too).
Rect white_box(const Image& image) {
  const auto white = [&](int x, int y) {
    const auto p = image.at(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  const int cy = image.height / 2;
  int seed = -1;
  for (int d = 0; d < image.width / 2 && seed < 0; ++d) {
    if (white(image.width / 2 + d, cy)) seed = image.width / 2 + d;
    else if (white(image.width / 2 - d, cy)) seed = image.width / 2 - d;
  }
  if (seed < 0) return {};
  std::vector<char> seen(static_cast<std::size_t>(image.width) * image.height, 0);
  std::vector<std::pair<int, int>> stack{{seed, cy}};
  seen[static_cast<std::size_t>(cy) * image.width + seed] = 1;
  int left = seed, top = cy, right = seed, bottom = cy;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    const std::pair<int, int> next[] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
    for (const auto& [nx, ny] : next) {
      if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
      char& mark = seen[static_cast<std::size_t>(ny) * image.width + nx];
      if (mark != 0 || !white(nx, ny)) continue;
      mark = 1;
      stack.push_back({nx, ny});
    }
  }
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

std::array<std::uint8_t, 3> rgb(std::uint32_t c) {
  return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
}

// The share of the area's pixels that are the same in both pictures, each
// channel within `tolerance`.
double share_same(const Image& a, const Image& b, Rect area, int tolerance) {
  int same = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = a.at(x, y);
      const auto q = b.at(x, y);
      ++all;
      if (std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance && std::abs(p[2] - q[2]) <= tolerance)
        ++same;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

// The share of the area's pixels of `dim` that are `free`'s scaled by
// `factor`, within `tolerance`.
double share_dimmed(const Image& dim, const Image& free, Rect area, double factor, int tolerance) {
  int same = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = dim.at(x, y);
      const auto q = free.at(x, y);
      ++all;
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - q[c] * factor) <= tolerance;
      if (near) ++same;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

// The share of the area where `veiled` is `plain` under one even veil: per
// channel the affine map that fits best (least squares), within `tolerance`.
double share_under_veil(const Image& veiled, const Image& plain, Rect area, int tolerance) {
  std::array<double, 3> gain{}, offset{};
  for (int c = 0; c < 3; ++c) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        const double p = plain.at(x, y)[c], v = veiled.at(x, y)[c];
        n += 1;
        sx += p;
        sy += v;
        sxx += p * p;
        sxy += p * v;
      }
    }
    const double spread = n * sxx - sx * sx;
    gain[c] = spread > 0 ? (n * sxy - sx * sy) / spread : 1.0;
    offset[c] = n > 0 ? (sy - gain[c] * sx) / n : 0.0;
  }
  int same = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      bool near = true;
      for (int c = 0; c < 3; ++c)
        near = near && std::abs(veiled.at(x, y)[c] - (gain[c] * plain.at(x, y)[c] + offset[c])) <= tolerance;
      ++all;
      if (near) ++same;
    }
  }
  return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

// A 5 × 5 patch around the point is the colour.
bool patch_is(const Image& image, ImVec2 at, std::uint32_t colour, int tolerance = 3) {
  const Rect patch{static_cast<int>(at.x) - 2, static_cast<int>(at.y) - 2, 5, 5};
  return share_near(image, patch, rgb(colour), tolerance) > 0.99;
}

ImVec2 centre(const ImRect& r) { return r.GetCenter(); }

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
    // The licence was accepted in an earlier run; the first-run test starts
    // its own program.
    home_.write("settings.json", R"({"LicenceAccepted":true})");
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

  Image click(ImVec2 at) {
    frame({at, {false, false, false}, {}});
    frame({at, {true, false, false}, {}});
    frame({at, {false, false, false}, {}});
    return settle();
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
  EXPECT_LT(share_near(first_, all, {0, 0, 0}, 8), 0.01);
  // The frame's grey shows between the tool strip and the dock's panes.
  EXPECT_GT(share_near(first_, all, kFrameGrey, 3), 0.05);
}

// The default arrangement in the window: the focused pane's caption, the
// auto-hide strip and the empty document area in their form-look colours,
// at points computed from the dock's own layout.
TEST_F(Screens, DefaultArrangementHasItsColoursWhereTheDockPutThem) {
  const Image shot = settle();
  keep(shot, "06_default_arrangement.png");
  const auto& dock = app_->dock;
  ASSERT_FALSE(haldora::dock::is_no_pane(dock.focused_pane));
  const auto focused = dock.pane_rects.find(dock.focused_pane);
  ASSERT_NE(focused, dock.pane_rects.end());
  // Halfway down the caption, left of its buttons and right of its title.
  const ImRect caption = focused->second;
  EXPECT_TRUE(patch_is(shot, {caption.Max.x - 80.0f, caption.Min.y + 11.0f}, 0x1DA099));
  // The auto-hide strip at the left, below its tabs.
  EXPECT_TRUE(patch_is(shot, {dock.available_rect.Min.x + 8.0f, dock.available_rect.Max.y - 20.0f}, 0xEFEFF2));
  // The empty document area.
  ASSERT_FALSE(dock.layout.document_rect.IsInverted());
  EXPECT_TRUE(patch_is(shot, centre(dock.layout.document_rect), 0xF5F5F5));
}

// A pane that opens floating: its window with the caption colour of its
// focus state.
TEST_F(Screens, FloatingPaneHasItsCaptionColour) {
  app_->commands.push_back(haldora::app::show_pane_command(haldora::dock::PaneTag::Live));
  frame({});
  const Image shot = settle();
  keep(shot, "07_floating_pane.png");
  const haldora::dock::PaneKind live{haldora::dock::PaneTag::Live, 0};
  ASSERT_EQ(app_->dock.places.at(live), haldora::dock::TabPlace::Floating);
  const ImRect window = app_->dock.floating_rects.at(live);
  const std::uint32_t caption = app_->dock.focused_pane == live ? 0x1DA099 : 0xEFEFF2;
  EXPECT_TRUE(patch_is(shot, {window.Min.x + window.GetWidth() / 2.0f, window.Min.y + 12.0f}, caption));
}

// The File menu opened by a click, then Settings… in it: the settings
// window in the form look over the frame.
TEST_F(Screens, SettingsWindowOpensFromTheFileMenu) {
  settle();
  const Image menu = click(centre(app_->menu_bar_items[0]));
  keep(menu, "08_file_menu.png");
  ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->WasActive);
  // The menu's light background under its first entry's right end.
  EXPECT_TRUE(patch_is(menu, {popup->Pos.x + popup->Size.x - 12.0f, popup->Pos.y + popup->Size.y - 6.0f}, 0xF2F2F2));
  const float first_entry = popup->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() / 2.0f;
  const Image settings = click({popup->Pos.x + 30.0f, first_entry});
  keep(settings, "09_settings_window.png");
  ASSERT_TRUE(app_->settings_window);
  const ImVec2 at = app_->settings_window->position;
  // White title bar, grey content, grey border.
  EXPECT_TRUE(patch_is(settings, {at.x + 200.0f, at.y + 15.0f}, 0xFFFFFF));
  EXPECT_TRUE(patch_is(settings, {at.x + 300.0f, at.y + 31.0f + 150.0f}, 0xF0F0F0));
  // The bottom edge: one row of the border grey along the window.
  const Rect edge{static_cast<int>(at.x) + 50, static_cast<int>(at.y) + 32 + 220 - 1, 300, 1};
  EXPECT_GT(share_near(settings, edge, rgb(0x808080), 12), 0.95);
}

// About from the Help menu: the window with the program's name and its two
// links in #0066CC.
TEST_F(Screens, AboutOpensFromTheHelpMenu) {
  settle();
  click(centre(app_->menu_bar_items[3]));
  ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(popup, nullptr);
  const float first_entry = popup->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() / 2.0f;
  const Image about = click({popup->Pos.x + 30.0f, first_entry});
  keep(about, "10_about.png");
  ASSERT_TRUE(app_->about.open);
  const ImVec2 at = app_->about.position;
  const Rect content{static_cast<int>(at.x) + 1, static_cast<int>(at.y) + 31, 420, 330};
  EXPECT_TRUE(patch_is(about, {at.x + 40.0f, at.y + 31.0f + 200.0f}, 0xF0F0F0));
  // The links' line, 257 below the content's top.
  const Rect links{content.x, content.y + 257 - 12, content.width, 24};
  EXPECT_GT(share_near(about, links, rgb(0x0066CC), 40), 0.01);
  EXPECT_GT(share_near(about, content, {0, 0, 0}, 90), 0.002);
}

// A first run shows the licence over the frame, which keeps drawing.
TEST_F(Screens, LicenceShowsOnFirstRun) {
  testkit::TempDir fresh;
  app_.reset();
  app_.emplace(haldora::app::new_app({fresh / "settings.json", fresh.path()}));
  haldora::app::attach_window(*app_);
  const Image shot = settle();
  keep(shot, "11_licence.png");
  ASSERT_TRUE(app_->licence);
  const ImVec2 at = app_->licence->position;
  EXPECT_TRUE(patch_is(shot, {at.x + 280.0f, at.y + 15.0f}, 0xFFFFFF));
  // The text box has dark text on it.
  const Rect text{static_cast<int>(at.x) + 20, static_cast<int>(at.y) + 50, 500, 300};
  EXPECT_GT(share_near(shot, text, {0, 0, 0}, 90), 0.005);
  // The menu bar is drawn beside it.
  EXPECT_GT(app_->menu_bar_items[0].GetWidth(), 0.0f);
}

// A close while a job runs asks first, naming the job; "Close anyway" lets
// the program end without it.
TEST_F(Screens, CloseWhileAJobRunsAsksAndCloseAnywayEnds) {
  app_->current_job = haldora::app::CurrentJob{"Downloading logs"};
  const Image before = settle();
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
  // Above it the frame is as it was under the modal's even veil: nothing
  // else is drawn there.
  const Rect above{0, 0, asked.width, box.y - 4};
  EXPECT_GT(share_under_veil(asked, before, above, 3), 0.99);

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
  const Image before = settle();
  glfwSetWindowShouldClose(window_->native(), GLFW_TRUE);
  settle();
  ASSERT_TRUE(app_->close_prompt);
  frame({std::nullopt, {}, {ImGuiKey_Escape}});
  const Image after = settle();
  keep(after, "03_after_wait.png");
  EXPECT_FALSE(app_->close_prompt);
  EXPECT_FALSE(app_->exit_now);
  EXPECT_GT(share_same(after, before, {0, 0, after.width, after.height}, 2), 0.99);
}

TEST_F(Screens, BusyLayerDimsTheWholeWindowAndNamesTheJob) {
  const Image before = settle();
  auto guard = haldora::file_picker::begin_job(app_->context, "Import");
  ASSERT_TRUE(guard);
  const Image busy = settle();
  keep(busy, "04_busy_layer.png");
  // 35 % black over the frame.
  EXPECT_GT(share_dimmed(busy, before, {0, 0, 200, 200}, 0.65, 6), 0.99);
  EXPECT_GT(share_dimmed(busy, before, {busy.width - 200, busy.height - 200, 200, 200}, 0.65, 6), 0.99);
  // The label: white glyphs in the middle.
  EXPECT_GT(share_near(busy, {busy.width / 2 - 60, busy.height / 2 - 15, 120, 30}, {255, 255, 255}, 40), 0.03);
  guard->release();
  const Image free = settle();
  EXPECT_GT(share_same(free, before, {0, 0, free.width, free.height}, 2), 0.99);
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
