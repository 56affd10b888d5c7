// The frame in the real window, under an X server of the test's own (Xvfb,
// which picks its free display itself), drawn by Mesa's software
// rasteriser: scripted input, pictures read back from the framebuffer into
// PNGs in the screens folder, tolerant checks.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <array>
#include <cfloat>
#include <chrono>
#include <thread>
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
#include "dock/pane_frame.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/shell/tool_strip.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/window.hpp"
#include "haldora_model/accounts/store.hpp"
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

// The share of the area's pixels that are light (every channel at least
// 0xD8) and that are dark (every channel at most 0x50).
double share_light(const Image& image, Rect area) {
  int light = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = image.at(x, y);
      ++all;
      if (p[0] >= 0xD8 && p[1] >= 0xD8 && p[2] >= 0xD8) ++light;
    }
  return all == 0 ? 0.0 : static_cast<double>(light) / all;
}
double share_dark(const Image& image, Rect area) {
  int dark = 0, all = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) {
      const auto p = image.at(x, y);
      ++all;
      if (p[0] <= 0x50 && p[1] <= 0x50 && p[2] <= 0x50) ++dark;
    }
  return all == 0 ? 0.0 : static_cast<double>(dark) / all;
}

// The rows from the first to the last that hold a pixel differing from
// `back` by more than `threshold` in some channel, within the columns
// [left, right) and the rows of `band`; 0 when none does.
int ink_height(const Image& image, int left, int right, Rect band, std::array<std::uint8_t, 3> back,
               int threshold) {
  int top = -1, bottom = -1;
  for (int y = band.y; y < band.y + band.height; ++y)
    for (int x = left; x < right; ++x) {
      const auto p = image.at(x, y);
      bool ink = false;
      for (int c = 0; c < 3; ++c) ink = ink || std::abs(p[c] - back[c]) > threshold;
      if (!ink) continue;
      if (top < 0) top = y;
      bottom = y;
    }
  return top < 0 ? 0 : bottom - top + 1;
}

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

  // Frames until `done` holds (a worker thread's result), at most ~5 s.
  template <class Done>
  Image frames_until(Done done) {
    Image shot = frame({});
    for (int i = 0; i < 250 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shot = frame({});
    }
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

// Plain toolkit widgets in a pane and a popup take the program's light
// style: the Web Portal's sentence is dark on the white pane, the pane-mode
// popup is light with its tick showing, the Save Layout name box is white.
TEST_F(Screens, PlainWidgetsAndPopupsAreLight) {
  using haldora::dock::PaneKind;
  using haldora::dock::PaneTag;
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::WebPortal));
  frame({});
  const Image portal = settle();
  keep(portal, "12_web_portal_light.png");
  const PaneKind web{PaneTag::WebPortal, 0};
  ASSERT_TRUE(app_->dock.pane_rects.contains(web));
  const ImRect pane = app_->dock.pane_rects.at(web);
  // The sentence's line under the caption.
  const Rect sentence{static_cast<int>(pane.Min.x) + 4, static_cast<int>(pane.Min.y) + 1 + 23 + 2,
                      static_cast<int>(pane.GetWidth()) - 8, static_cast<int>(ImGui::GetFontSize()) + 4};
  EXPECT_GT(share_dark(portal, sentence), 0.02);
  EXPECT_GT(share_light(portal, sentence), 0.6);

  // The ▼ of the Tools pane's caption opens the pane-mode menu.
  const PaneKind tools{PaneTag::Tools, 0};
  const ImRect caption = app_->dock.pane_rects.at(tools);
  const Image menu = click({caption.Max.x - 10.0f - 36.0f, caption.Min.y + haldora::dock::kCaptionHeight / 2.0f});
  keep(menu, "13_pane_mode_menu_light.png");
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  const Rect inside{static_cast<int>(popup->Pos.x) + 2, static_cast<int>(popup->Pos.y) + 2,
                    static_cast<int>(popup->Size.x) - 4, static_cast<int>(popup->Size.y) - 4};
  EXPECT_GT(share_light(menu, inside), 0.7);
  // The texts and the tick of the checked entry, in the tick's column.
  EXPECT_GT(share_dark(menu, inside), 0.01);
  const Rect tick_column{inside.x + 18, inside.y, 16, inside.height};
  EXPECT_GT(share_dark(menu, tick_column), 0.003);
  frame({std::nullopt, {}, {ImGuiKey_Escape}});
  settle();

  // Save Layout: its empty name box is white.
  app_->commands.push_back({haldora::app::FrameCommandKind::SaveLayout, haldora::dock::kNoPane, std::nullopt});
  frame({});
  const Image save = settle();
  keep(save, "14_save_layout_light.png");
  const auto at = haldora::common::stored_dialog_position(*app_->context, ImHashStr("haldora-save-layout"));
  ASSERT_TRUE(at);
  const ImVec2 box{at->x + 1.0f + 12.0f + 200.0f, at->y + 31.0f + 42.0f + 8.0f};
  EXPECT_TRUE(patch_is(save, box, 0xFFFFFF));
}

// The main tool strip's captions end inside their own buttons: nothing of a
// caption reaches the few pixels before the next button, in English and in
// Chinese.
TEST_F(Screens, ToolStripCaptionsFitTheirButtons) {
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    const bool english = language == haldora::i18n::UiLanguage::English;
    keep(shot, english ? "15_tool_strip_english.png" : "16_tool_strip_chinese.png");
    const haldora::i18n::LanguageGuard guard(language);
    const auto groups = haldora::app::main_tool_strip_groups();
    float x = 0.0f;
    std::vector<float> edges;
    for (std::size_t group = 0; group < groups.size(); ++group) {
      x += group == 0 ? 7.0f : (group == 2 ? 18.0f : 9.0f);
      for (const auto& button : groups[group]) {
        x += haldora::shell::tool_strip_button_width(button.caption);
        edges.push_back(x);
      }
    }
    ASSERT_LT(x, static_cast<float>(shot.width)) << "one row";
    const int top = static_cast<int>(app_->menu_bar_items[0].Max.y);
    for (float edge : edges) {
      const Rect band{static_cast<int>(edge) - 3, top + 10, 4, 18};
      EXPECT_LT(share_near(shot, band, rgb(0x191970), 70), 0.01) << "edge " << edge << (english ? " en" : " zh");
    }
  }
}

// Import DBC's dialog, cancelled: the frame's poller takes the result and
// the button is enabled again (a dark caption, not the disabled grey).
TEST_F(Screens, ImportDbcCancelledIsEnabledAgain) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::file_picker::set_dialog_backend(dialogs);
  struct Restore {
    ~Restore() { haldora::file_picker::set_dialog_backend(nullptr); }
  } restore;
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind databases{PaneTag::Databases, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Databases));
  frame({});
  const Image shown = settle();
  const ImRect pane = app_->dock.pane_rects.at(databases);
  // The button's caption right of its 24-point icon, in the strip under the
  // caption bar.
  const float strip_top = pane.Min.y + 1.0f + 23.0f + 3.0f;
  const Rect import_caption{static_cast<int>(pane.Min.x) + 1 + 3 + 3 + 30, static_cast<int>(strip_top) + 6, 60, 18};
  EXPECT_GT(share_near(shown, import_caption, {0, 0, 0}, 60), 0.02);
  click({pane.Min.x + 1.0f + 3.0f + 3.0f + 12.0f, strip_top + 15.0f});
  ASSERT_TRUE(dialogs->wait_shown(1)) << "the click opened no dialog";
  EXPECT_FALSE(app_->library.state.file_dialog.empty());
  dialogs->answer(std::nullopt);
  frames_until([&] { return app_->library.state.file_dialog.empty(); });
  const Image after = settle();
  keep(after, "17_import_dbc_enabled_again.png");
  EXPECT_TRUE(app_->library.state.file_dialog.empty());
  EXPECT_GT(share_near(after, import_caption, {0, 0, 0}, 60), 0.02);
}

// A chosen menu entry closes its menu; Escape closes an open menu.
TEST_F(Screens, MenuEntriesAndEscapeCloseTheMenu) {
  settle();
  const Image open = click(centre(app_->menu_bar_items[2]));
  ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Active);
  const ImVec2 spot{popup->Pos.x + popup->Size.x - 8.0f, popup->Pos.y + popup->Size.y - 4.0f};
  EXPECT_TRUE(patch_is(open, spot, 0xF2F2F2));
  // The last entry, Reset Layout.
  const Image chosen =
      click({popup->Pos.x + 40.0f, popup->Pos.y + popup->Size.y - ImGui::GetStyle().WindowPadding.y - 12.0f});
  keep(chosen, "18_menu_closed_after_entry.png");
  EXPECT_FALSE(popup->Active);
  EXPECT_FALSE(patch_is(chosen, spot, 0xF2F2F2));

  click(centre(app_->menu_bar_items[1]));
  popup = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Active);
  frame({std::nullopt, {}, {ImGuiKey_Escape}});
  const Image escaped = settle();
  keep(escaped, "19_menu_closed_by_escape.png");
  EXPECT_FALSE(popup->Active);
}

// The busy veil covers a floating pane too and takes its input.
TEST_F(Screens, BusyVeilCoversFloatingPanes) {
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind live{PaneTag::Live, 0};
  // An earlier busy spell: the veil's layer exists before the pane floats
  // up in front of the frame.
  {
    auto earlier = haldora::file_picker::begin_job(app_->context, "Import");
    ASSERT_TRUE(earlier);
    settle();
    earlier->release();
  }
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
  frame({});
  const Image before = settle();
  const ImRect window = app_->dock.floating_rects.at(live);
  auto guard = haldora::file_picker::begin_job(app_->context, "Import");
  ASSERT_TRUE(guard);
  const ImVec2 over{window.Min.x + 40.0f, window.Min.y + 60.0f};
  frame({over, {false, false, false}, {}});
  const Image busy = settle();
  keep(busy, "20_veil_over_floating_pane.png");
  const Rect inner{static_cast<int>(window.Min.x) + 4, static_cast<int>(window.Min.y) + 4,
                   static_cast<int>(window.GetWidth()) - 8, 60};
  EXPECT_GT(share_dimmed(busy, before, inner, 0.65, 6), 0.99);
  const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
  ASSERT_NE(hovered, nullptr);
  EXPECT_STREQ(hovered->Name, "##busy");
  guard->release();
}

// Chinese and Latin on one caption: the ideographs stand a fifth taller
// than the Latin capitals beside them, as the faces are merged at one em.
TEST_F(Screens, ChineseAndLatinOnOneLine) {
  app_->settings.language = haldora::i18n::UiLanguage::Chinese;
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind databases{PaneTag::Databases, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Databases));
  frame({});
  const Image shot = settle(4);
  keep(shot, "21_chinese_and_latin_caption.png");
  const ImRect pane = app_->dock.pane_rects.at(databases);
  ImFont* font = haldora::editors::winforms::form_font(*app_->context, 0, 10.0f);
  const auto width = [&](const char* text) { return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x; };
  const int left = static_cast<int>(pane.Min.x) + 1 + 5;
  const Rect band{left, static_cast<int>(pane.Min.y) + 2, 400, 21};
  const auto back = shot.at(left - 3, static_cast<int>(pane.Min.y) + 4);
  const std::array<std::uint8_t, 3> caption{back[0], back[1], back[2]};
  const int han = ink_height(shot, left, left + static_cast<int>(width("数据库")), band, caption, 90);
  const int latin = ink_height(shot, left + static_cast<int>(width("数据库 (")) + 1,
                               left + static_cast<int>(width("数据库 (DBC")) - 1, band, caption, 90);
  ASSERT_GT(latin, 4);
  EXPECT_GE(static_cast<double>(han), 1.2 * latin) << han << " vs " << latin;
}

// After the main window shrinks, a floating window's caption with its
// buttons is still inside it.
TEST_F(Screens, FloatingCaptionStaysInsideAfterShrinking) {
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind live{PaneTag::Live, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
  frame({});
  settle();
  glfwSetWindowSize(window_->native(), 900, 640);
  frames_until([&] { return window_->framebuffer_size().first == 900; });
  const Image shot = settle(4);
  keep(shot, "22_floating_after_shrinking.png");
  ASSERT_EQ(shot.width, 900);
  const ImRect window = app_->dock.floating_rects.at(live);
  EXPECT_LE(window.Max.x, app_->dock.available_rect.Max.x + 0.5f);
  EXPECT_GE(window.Min.x, app_->dock.available_rect.Min.x - 0.5f);
  // The close cross's square and the caption left of the buttons are drawn
  // in the caption's colour inside the picture.
  const std::uint32_t colour = app_->dock.focused_pane == live ? 0x1DA099 : 0xEFEFF2;
  ASSERT_LT(window.Max.x - 10.0f, static_cast<float>(shot.width));
  EXPECT_TRUE(patch_is(shot, {window.Max.x - 70.0f, window.Min.y + 12.0f}, colour));
  const Rect cross{static_cast<int>(window.Max.x) - 19, static_cast<int>(window.Min.y) + 4, 16, 16};
  EXPECT_GT(share_near(shot, cross, rgb(colour), 20), 0.5);
}

// The Cloud command over a store of two accounts: the browser's window in
// the middle, on its Accounts page, one account entry per saved account.
TEST_F(Screens, CloudWindowOpensOnTwoAccounts) {
  haldora_model::accounts::AccountStore store;
  store.folder = home_ / "accounts";
  std::filesystem::create_directories(*store.folder);
  for (const char* bucket : {"fleet-a", "fleet-b"}) {
    haldora_model::accounts::CloudAccount account;
    account.s3_type = 1;
    account.endpoint = "http://127.0.0.1:9";
    account.bucket = bucket;
    account.region = "eu-west-3";
    account.access_key = "AKIDEXAMPLE";
    store.cloud_accounts.push_back(account);
  }
  ASSERT_TRUE(haldora_model::accounts::save_store(store));
  app_->accounts_folder = store.folder;
  haldora::app::FrameCommand command;
  command.kind = haldora::app::FrameCommandKind::Cloud;
  app_->commands.push_back(command);
  frame({});
  const Image shot = settle(4);
  keep(shot, "23_cloud_browser.png");
  ASSERT_TRUE(app_->cloud_browser.open);
  EXPECT_FALSE(app_->cloud_browser.pick_logger);
  ASSERT_EQ(app_->cloud_browser.accounts.size(), 2u);
  EXPECT_EQ(app_->cloud_browser.accounts[1].name, "fleet-b");
  EXPECT_EQ(app_->cloud_browser.page.kind, haldora::cloud_browser::BrowserPage::Kind::Servers);
  // The window's white body, about its default size, in the middle.
  const Rect box = white_box(shot);
  EXPECT_NEAR(box.width, 952, 12);
  EXPECT_GT(box.height, 700);
  EXPECT_NEAR(box.x + box.width / 2, shot.width / 2, 40);
}

}  // namespace
