#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <memory>

#include "haldora/editors/winforms.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/gl_textures.hpp"
#include "haldora/gui/window.hpp"
#include "haldora/scope/look/grid.hpp"
#include "testkit/gui/screen_frames.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/screenshot.hpp"

namespace {

using namespace testkit::gui;
using namespace haldora::scope::look::grid;

// A grid of a selected, a highlighted, a check-box and a colour-bar row, drawn
// by llvmpipe and read back: the row and cell colours and the header line.
TEST(GridScreenshot, RowsAndHeaderInTheirColours) {
  auto xvfb = XvfbServer::start(640, 480);
  ASSERT_TRUE(xvfb) << xvfb.error();
  auto window = screen_frames::open_window(640, 480);
  ASSERT_TRUE(window) << window.error();
  haldora::gui::GuiContext context(ImGui::GetCurrentContext(), std::make_shared<FakeRepainter>());
  context.set_texture_manager(std::make_shared<haldora::gui::GlTextureManager>());
  glfwSetCursorPos((*window)->native(), 630, 470);  // below the last row

  const std::array<GridColumn, 4> columns{{{"Name", 120, false},
                                           {"On", 60, false},
                                           {"Colour", 80, false},
                                           {"Note", 100, true}}};
  GridLook look;
  look.vertical_lines = haldora::editors::winforms::rgb(0xE3E3E3);
  look.horizontal_lines = haldora::editors::winforms::rgb(0xE3E3E3);
  const RowSource rows = [](std::uint64_t i) {
    GridRow row;
    row.selected = i == 0;
    row.highlighted = i == 1;
    row.cells = {{CellKind::Text, false, {}, "row"},
                 {i == 2 ? CellKind::CheckBox : CellKind::Text, true, {}, ""},
                 {i == 3 ? CellKind::ColourBar : CellKind::Text, false, {0xC0, 0x30, 0x40, 255}, ""},
                 {CellKind::Text, false, {}, ""}};
    return row;
  };

  const Image shot = screen_frames::frames(**window, 4, {1, 1, 1, 1}, [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({640, 480});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32_WHITE);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    draw_grid(context, 3, look, columns, columns.size(), 4, false, rows);
    ImGui::End();
  });
  ASSERT_TRUE(write_png(shot, artifact_dir(HALDORA_ARTIFACT_DIR) / "grid_rows.png"));

  // Header 0..22, then rows of 22 points: selected, highlighted, check box, colour bar.
  EXPECT_GT(share_near(shot, {300, 2, 100, 16}, {0xFF, 0xFF, 0xFF}, 2), 0.99) << "header fill";
  EXPECT_GT(share_near(shot, {300, 21, 100, 1}, {0xAB, 0xAB, 0xAB}, 3), 0.95) << "header line";
  EXPECT_GT(share_near(shot, {300, 25, 100, 14}, {0x1D, 0xA0, 0x99}, 2), 0.99) << "selected fill";
  EXPECT_GT(share_near(shot, {300, 47, 100, 14}, {0xB4, 0xDE, 0xDB}, 2), 0.99) << "highlighted fill";
  EXPECT_GT(share_near(shot, {300, 44, 100, 1}, {0x1D, 0xA0, 0x99}, 3), 0.95) << "highlight frame, top";
  EXPECT_GT(share_near(shot, {300, 65, 100, 1}, {0x1D, 0xA0, 0x99}, 3), 0.95) << "highlight frame, bottom";
  // The 13-point box centred in the cell 120..180 and the row 66..88: its
  // left side at x = 143, white inside.
  EXPECT_GT(share_near(shot, {143, 73, 1, 8}, {0x33, 0x33, 0x33}, 3), 0.95) << "check box";
  EXPECT_GT(share_near(shot, {146, 72, 3, 3}, {0xFF, 0xFF, 0xFF}, 3), 0.95) << "check box fill";
  // The colour bar across the whole cell 180..260, from 2 above to 1 below
  // the row's centre line 99.
  EXPECT_GT(share_near(shot, {181, 97, 78, 3}, {0xC0, 0x30, 0x40}, 2), 0.99) << "colour bar";
  EXPECT_GT(share_near(shot, {181, 92, 78, 3}, {0xFF, 0xFF, 0xFF}, 2), 0.99) << "above the bar";
}

}  // namespace
