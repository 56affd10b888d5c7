#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "haldora/gui/window.hpp"
#include "testkit/gui/screen_frames.hpp"
#include "testkit/gui/screenshot.hpp"

namespace {

using namespace testkit::gui;

// A real frame: an OpenGL 3.3 window on Xvfb drawn by llvmpipe, read back
// and saved as a PNG, then checked by the share of pixels near the colours
// drawn.
TEST(Screenshot, AnLlvmpipeFrameShowsTheColoursDrawn) {
  auto xvfb = XvfbServer::start(640, 480);
  ASSERT_TRUE(xvfb) << xvfb.error();

  auto window = screen_frames::open_window(320, 240);
  ASSERT_TRUE(window) << window.error();
  const auto& adapter = (*window)->adapter();
  EXPECT_EQ(adapter.backend, haldora::graphics::Backend::Gl);
  EXPECT_EQ(adapter.type, haldora::graphics::AdapterType::Cpu) << adapter.name;
  EXPECT_NE(adapter.name.find("llvmpipe"), std::string::npos) << adapter.name;

  const std::array<float, 4> background{0.0f, 0.25f, 0.5f, 1.0f};  // (0, 64, 128)
  const Image shot = screen_frames::frames(**window, 3, background, [&] {
    ImGui::SetNextWindowPos({40, 30});
    ImGui::SetNextWindowSize({160, 100});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(230, 40, 20, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("red", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
  });
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 240);

  const auto png = artifact_dir(HALDORA_ARTIFACT_DIR) / "llvmpipe_frame.png";
  ASSERT_TRUE(write_png(shot, png));
  auto saved = read_png(png);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->width, 320);

  // Inside the toolkit window (away from its rounded corners), outside it,
  // and across the edge.
  EXPECT_GT(share_near(*saved, {50, 40, 140, 80}, {230, 40, 20}, 6), 0.98);
  EXPECT_GT(share_near(*saved, {220, 150, 90, 80}, {0, 64, 128}, 6), 0.98);
  EXPECT_GT(share_near(*saved, {0, 0, 320, 25}, {0, 64, 128}, 6), 0.98);
  const auto edge = mean_colour(*saved, {120, 30, 160, 100});  // half red, half background
  EXPECT_NEAR(edge[0], (230 + 0) / 2.0, 12);
  EXPECT_NEAR(edge[2], (20 + 128) / 2.0, 12);
}

}  // namespace
