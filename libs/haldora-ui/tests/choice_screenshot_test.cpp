/*
 * Renders the form-look windows through real OpenGL on a virtual X display and checks the pixels
 * that are read back. The display is started first, then the window is opened on it, and only then
 * is the GUI context built around the current ImGui context. Two scenes share that setup: a grey
 * window with its close cross hovered, and a choice dialog with the pointer away. Each scene is
 * drawn for four frames, saved as a PNG and then sampled in small rectangles whose positions
 * follow from the window's place and size.
 */
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/gl_textures.hpp"
#include "haldora/gui/window.hpp"
#include "testkit/gui/screen_frames.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/screenshot.hpp"

namespace {

using namespace testkit::gui;
using namespace haldora::common;

constexpr std::array<std::uint8_t, 3> kGrey{0x80, 0x80, 0x80};

// Frames of `draw` on a light background; the last one is read back.
Image frames(haldora::gui::Window& window, int count, const std::function<void()>& draw) {
  // The clear colour 0.94 comes to about 240 in eight bits, a light grey.
  return screen_frames::frames(window, count, {0.94f, 0.94f, 0.94f, 1.0f}, draw);
}

// The form-look choice dialog at scale 1, read back from llvmpipe: the close
// glyph cell by cell, the border, title bar and button strip colours, and a
// hovered cross on a grey title bar.
TEST(ChoiceScreenshot, TheFormLookInItsColours) {
  auto xvfb = XvfbServer::start(640, 480);
  ASSERT_TRUE(xvfb) << xvfb.error();
  auto window = screen_frames::open_window(640, 480);
  ASSERT_TRUE(window) << window.error();
  haldora::gui::GuiContext context(ImGui::GetCurrentContext(), std::make_shared<FakeRepainter>());
  context.set_texture_manager(std::make_shared<haldora::gui::GlTextureManager>());

  // A grey title bar with the pointer on its cross.
  ModalWindowStyle grey;
  grey.title = "Grey";
  grey.title_bar_colour = haldora::editors::winforms::rgb(0x808080);
  // The frame adds 2 to the width, one pixel of border on each side, and 32 to the height, two
  // borders and a 30-point title bar. That makes the 200 × 100 of grey_size.
  grey.content_size = {198, 68};
  ImVec2 grey_at{20, 20};
  const ImVec2 grey_size{200, 100};
  // The seven glyph columns start 23 points before the right edge, so their middle is 19.5 before
  // it: 20 + 200 − 19.5 = 200.5.
  const float cross_x = grey_at.x + grey_size.x - 19.5f;
  const float glyph_top = close_glyph_top(grey_at.y + 1.0f, grey_at.y + 31.0f);
  glfwSetCursorPos((*window)->native(), cross_x, glyph_top + 4.0f);
  bool closed = false;
  const Image hovered = frames(**window, 4, [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({640, 480});
    // The host window is transparent, so the clear colour stays visible around the form window.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_form_window(context, 7, grey_at, grey_size, grey, closed, [] {});
    ImGui::End();
    ImGui::PopStyleColor();
  });
  // The picture is written before the colour checks, so it is there to look at when one of them
  // fails.
  ASSERT_TRUE(write_png(hovered, artifact_dir(HALDORA_ARTIFACT_DIR) / "form_window_hovered_cross.png"));
  // A corner of the 20-point square, clear of the glyph.
  EXPECT_GT(share_near(hovered, {static_cast<int>(cross_x) - 8, static_cast<int>(glyph_top) - 4, 3, 3}, {0x99, 0x99, 0x99}, 2),
            0.99);
  EXPECT_GT(share_near(hovered, {40, 25, 20, 4}, kGrey, 2), 0.99) << "the rest of the bar keeps its colour";

  // The choice dialog, pointer away.
  glfwSetCursorPos((*window)->native(), 5, 470);
  ChoiceDialog dialog{"Write", "Write now?", {{0, "Yes"}, {1, "No"}, {6, "Cancel"}}, 2};
  std::uint8_t answer = kNoAnswer;
  ChoiceLayout layout;
  const Image shot = frames(**window, 4, [&] {
    layout = measure_choice(context, dialog,
                            haldora::editors::winforms::imgui_font(
                                context, haldora::editors::winforms::form_font(
                                             context, haldora::editors::winforms::FormFontFamily::SegoeUi, 9.0f)));
    answer = modal_choice_dialog(context, 11, dialog);
  });
  ASSERT_TRUE(write_png(shot, artifact_dir(HALDORA_ARTIFACT_DIR) / "choice_dialog.png"));
  EXPECT_EQ(answer, kNoAnswer);
  // The dialog chooses its own place. The id must match the one given to modal_choice_dialog, or
  // no position is found.
  const auto at = stored_dialog_position(context, 11);
  ASSERT_TRUE(at);
  // The pixel arithmetic below casts to int, so it counts on a whole width; 308 gives w = 310.
  ASSERT_EQ(layout.content_width, 308.0f) << "three 88-point buttons set a whole width";
  const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
  const int w = static_cast<int>(layout.content_width) + 2;
  const int h = static_cast<int>(layout.content_height) + 32;

  const int top = static_cast<int>(close_glyph_top(at->y + 1.0f, at->y + 31.0f));
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 7; ++c) {
      const bool set = kCloseGlyph[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#';
      // A cell is a single pixel, so its share is either 0 or 1 and the 0.99 limit asks for a
      // match. Unset cells must show the white title bar, which also catches stray or blurred
      // glyph pixels.
      const Rect cell{x + w - 23 + c, top + r, 1, 1};
      if (set) {
        EXPECT_GT(share_near(shot, cell, {0, 0, 0}, 2), 0.99) << r << "," << c;
      } else {
        EXPECT_GT(share_near(shot, cell, {255, 255, 255}, 2), 0.99) << r << "," << c;
      }
    }
  }
  EXPECT_GT(share_near(shot, {x, y + 40, 1, 40}, kGrey, 2), 0.99) << "left border";
  EXPECT_GT(share_near(shot, {x + w - 1, y + 40, 1, 40}, kGrey, 2), 0.99) << "right border";
  EXPECT_GT(share_near(shot, {x + 40, y + h - 1, 40, 1}, kGrey, 2), 0.99) << "bottom border";
  EXPECT_GT(share_near(shot, {x + w - 50, y + 4, 12, 6}, {255, 255, 255}, 2), 0.99) << "title bar";
  // y + h − 1 is the bottom border row, so the sample starts 48 rows above it and covers eight
  // rows of the strip.
  EXPECT_GT(share_near(shot, {x + 40, y + h - 1 - 48, 40, 8}, {0xF0, 0xF0, 0xF0}, 2), 0.99) << "button strip";
  // The warning triangle is yellow.
  EXPECT_GT(share_near(shot, {x + 1 + 30, y + 31 + 50, 4, 3}, {0xFC, 0xE1, 0x00}, 2), 0.9);
}

}  // namespace
