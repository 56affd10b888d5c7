// The pointer's presence: leaving the window clears the position the
// toolkit hovers with.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>

#include "haldora/gui/pointer.hpp"
#include "testkit/gui/headless.hpp"

namespace {

TEST(MouseLeave, LeavingTheWindowClearsThePointer) {
  testkit::gui::HeadlessContext headless;
  haldora::gui::PointerPresence presence;
  bool hovered = false;
  const auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({200, 200});
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Button("b", {100, 100});
    hovered = ImGui::IsItemHovered();
    ImGui::End();
  };
  headless.frame(draw);
  headless.move_mouse({50, 50});
  presence.apply(headless.io());
  headless.frame(draw);
  EXPECT_TRUE(hovered);
  // The back end reports the last position again; the hook puts it nowhere.
  presence.cursor_entered(false);
  headless.move_mouse({50, 50});
  presence.apply(headless.io());
  EXPECT_EQ(headless.io().MousePos.x, -FLT_MAX);
  EXPECT_EQ(headless.io().MousePos.y, -FLT_MAX);
  headless.frame(draw);
  EXPECT_FALSE(hovered);
  presence.cursor_entered(true);
  headless.move_mouse({50, 50});
  presence.apply(headless.io());
  headless.frame(draw);
  EXPECT_TRUE(hovered);
}

}  // namespace
