#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "haldora/gui/context.hpp"
#include "haldora/gui/gl_textures.hpp"
#include "haldora/gui/image.hpp"
#include "haldora/gui/window.hpp"
#include "haldora/icons.hpp"
#include "testkit/gui/screen_frames.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/screenshot.hpp"

namespace {

using namespace testkit::gui;

// Icons from the embedded art through the real OpenGL textures: each drawn
// at its natural size and at twice that, in the colours of its drawing.
TEST(IconScreenshot, IconsShowInTheirDrawnColoursAtOneAndTwoTimes) {
  auto xvfb = XvfbServer::start(640, 480);
  ASSERT_TRUE(xvfb) << xvfb.error();
  auto window = screen_frames::open_window(200, 120);
  ASSERT_TRUE(window) << window.error();

  Image shot;
  {
    haldora::gui::GuiContext context(ImGui::GetCurrentContext(), std::make_shared<FakeRepainter>());
    context.set_texture_manager(std::make_shared<haldora::gui::GlTextureManager>());
    const auto loader = haldora::icons::register_icon_loader(context);
    shot = screen_frames::frames(**window, 3, {0.0f, 0.0f, 0.0f, 1.0f}, [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({200, 120});
      ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
      ImGui::Begin("icons", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetCursorScreenPos({10, 10});
      haldora::gui::image(context, "haldora-icon://Haldora-rs/bookmark");  // natural size, 16 points
      ImGui::SetCursorScreenPos({40, 10});
      haldora::gui::image(context, "haldora-icon://Haldora-rs/bookmark", {32, 32});
      ImGui::SetCursorScreenPos({10, 60});
      haldora::gui::image(context, "haldora-icon://Haldora-rs/updates");  // 24 points
      ImGui::SetCursorScreenPos({40, 60});
      haldora::gui::image(context, "haldora-icon://Haldora-rs/updates", {48, 48});
      ImGui::End();
      ImGui::PopStyleVar();
      ImGui::PopStyleColor();
    });
    EXPECT_GT(loader->byte_size(), 0u);
    loader->forget_all();  // the textures go while the OpenGL context lives
  }
  ASSERT_TRUE(write_png(shot, artifact_dir(HALDORA_ARTIFACT_DIR) / "icons_1x_2x.png"));

  const std::array<std::uint8_t, 3> red{208, 55, 44};
  const std::array<std::uint8_t, 3> green{46, 158, 79};
  EXPECT_GT(share_near(shot, {16, 14, 4, 6}, red, 20), 0.9);   // inside the 16-point bookmark
  EXPECT_GT(share_near(shot, {51, 16, 10, 12}, red, 20), 0.9); // inside the 32-point one
  EXPECT_GT(share_near(shot, {16, 74, 4, 4}, green, 20), 0.9);  // the 24-point circle, below its arrow head
  EXPECT_GT(share_near(shot, {52, 88, 8, 8}, green, 20), 0.9);  // the 48-point one
  EXPECT_GT(share_near(shot, {120, 20, 60, 60}, {255, 255, 255}, 4), 0.98);
  // The 2× bookmark covers four times the red of the 1× one.
  const double small = share_near(shot, {10, 10, 16, 16}, red, 40) * 16 * 16;
  const double large = share_near(shot, {40, 10, 32, 32}, red, 40) * 32 * 32;
  EXPECT_NEAR(large / small, 4.0, 0.6);
}

}  // namespace
