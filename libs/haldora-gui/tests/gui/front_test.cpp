// A window kept in front of the others every frame leaves the lists it
// opened in front of itself: they show and take the pointer.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

#include "haldora/gui/front.hpp"
#include "testkit/gui/headless.hpp"

namespace {

TEST(RaiseBelowPopups, AListOpenedByTheRaisedWindowStaysInFrontAndTakesClicks) {
  testkit::gui::HeadlessContext headless;
  bool open_list = false;
  bool row_clicked = false;
  ImGuiWindow* editor = nullptr;
  const auto draw = [&] {
    // A pane under the editor, drawn first, as the dock draws its panes.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({400, 400});
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::SetNextWindowPos({50, 50});
    ImGui::SetNextWindowSize({300, 300});
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
    editor = ImGui::GetCurrentWindow();
    haldora::gui::raise_below_popups(editor);
    if (std::exchange(open_list, false)) ImGui::OpenPopup("list");
    // The list lies over the middle of the editor.
    ImGui::SetNextWindowPos({100, 100});
    ImGui::SetNextWindowSize({100, 100});
    if (ImGui::BeginPopup("list")) {
      row_clicked = ImGui::Button("row", {90, 90}) || row_clicked;
      ImGui::EndPopup();
    }
    ImGui::End();
  };
  headless.frame(draw);
  headless.frame(draw);
  open_list = true;
  headless.frame(draw);
  for (int i = 0; i < 3; ++i) headless.frame(draw);
  ImGuiContext& g = *GImGui;
  ASSERT_FALSE(g.OpenPopupStack.empty()) << "the list closed by itself";
  ImGuiWindow* list = g.OpenPopupStack.back().Window;
  ASSERT_NE(list, nullptr);
  // Front-most of all root windows, the editor right behind it.
  ASSERT_GE(g.Windows.Size, 2);
  EXPECT_EQ(g.Windows.back(), list);
  EXPECT_EQ(g.Windows[g.Windows.Size - 2], editor);
  headless.click({150, 150}, draw);
  EXPECT_TRUE(row_clicked) << "the click on the row reached the editor instead";
}

}  // namespace
