#include "haldora/gui/hover.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <string_view>

#include "testkit/gui/headless.hpp"

namespace {

using haldora::gui::hover_box_place;

const ImRect kScreen({0.0f, 0.0f}, {800.0f, 600.0f});

struct PlaceCase {
  std::string_view name;
  ImRect item;
  ImVec2 pointer;
  ImVec2 size;
  ImVec2 expected;
};

// A box 160 × 20 over a row of 22-point buttons, a 300-point chart and the
// screen's edges.
TEST(HoverBoxPlace, UnderTheRowOverItAtTheBottomInsideTheScreen) {
  const ImRect button({100.0f, 40.0f}, {160.0f, 62.0f});
  const ImVec2 box{160.0f, 20.0f};
  const std::array<PlaceCase, 7> cases{{
      // Under the pointer's arrow, which ends below the button.
      {"a button of a row", button, {130.0f, 51.0f}, box, {130.0f, 51.0f + 20.0f + 2.0f}},
      // A tile taller than the arrow: under the tile.
      {"a tall tile", ImRect({100.0f, 40.0f}, {160.0f, 90.0f}), {130.0f, 45.0f}, box, {130.0f, 92.0f}},
      {"at the right edge", ImRect({740.0f, 40.0f}, {800.0f, 62.0f}), {790.0f, 51.0f}, box, {640.0f, 73.0f}},
      // The status row at the bottom: over the row.
      {"at the bottom", ImRect({100.0f, 578.0f}, {160.0f, 598.0f}), {130.0f, 588.0f}, box, {130.0f, 556.0f}},
      // A chart is no row of buttons: the box keeps clear of the pointer.
      {"on a chart", ImRect({0.0f, 100.0f}, {800.0f, 400.0f}), {300.0f, 150.0f}, box, {300.0f, 172.0f}},
      {"the last item is elsewhere", button, {400.0f, 300.0f}, box, {400.0f, 322.0f}},
      // Taller than the room on either side: inside the screen all the same.
      {"a box taller than the room", ImRect({100.0f, 280.0f}, {160.0f, 302.0f}), {130.0f, 290.0f},
       {160.0f, 590.0f}, {130.0f, 10.0f}},
  }};
  for (const PlaceCase& c : cases) {
    const ImVec2 at = hover_box_place(c.item, c.pointer, c.size, kScreen);
    EXPECT_FLOAT_EQ(at.x, c.expected.x) << c.name;
    EXPECT_FLOAT_EQ(at.y, c.expected.y) << c.name;
    EXPECT_GE(at.y, kScreen.Min.y) << c.name;
    EXPECT_LE(at.y + c.size.y, kScreen.Max.y) << c.name;
    EXPECT_LE(at.x + c.size.x, kScreen.Max.x) << c.name;
  }
}

// The toolkit's hover window of a real frame: three buttons in a row, the
// pointer on the first; its long hover text covers neither neighbour and
// stays on the screen, also at the screen's right and bottom edges.
TEST(HoverBoxPlace, TheHoverWindowLeavesTheNeighboursInSight) {
  testkit::gui::HeadlessContext headless;
  for (const ImVec2 row : {ImVec2{20.0f, 20.0f}, ImVec2{560.0f, 20.0f}, ImVec2{560.0f, 570.0f}}) {
    std::array<ImRect, 3> buttons{};
    const ImVec2 pointer{row.x + 30.0f, row.y + 11.0f};
    headless.move_mouse(pointer);
    for (int i = 0; i < 4; ++i) {
      headless.frame([&] {
        ImGui::SetNextWindowPos({0.0f, 0.0f});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
        for (std::size_t b = 0; b < buttons.size(); ++b) {
          ImGui::SetCursorScreenPos({row.x + 75.0f * static_cast<float>(b), row.y});
          ImGui::PushID(static_cast<int>(b));
          ImGui::Button("Button", {70.0f, 22.0f});
          ImGui::PopID();
          buttons[b] = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
          if (ImGui::IsItemHovered()) haldora::gui::hover_box("Open a data log of the logger (*.zvd, *.zve)");
        }
        ImGui::End();
      });
    }
    const ImGuiWindow* box = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->Active);
    const ImRect shown(box->Pos, {box->Pos.x + box->Size.x, box->Pos.y + box->Size.y});
    const std::string where = std::to_string(row.x) + ", " + std::to_string(row.y);
    EXPECT_GT(shown.GetWidth(), 150.0f) << where << ": wider than a button";
    EXPECT_FALSE(shown.Overlaps(buttons[1])) << where;
    EXPECT_FALSE(shown.Overlaps(buttons[2])) << where;
    EXPECT_FALSE(shown.Contains(pointer)) << where << ": under the pointer";
    EXPECT_GE(shown.Min.x, 0.0f) << where;
    EXPECT_GE(shown.Min.y, 0.0f) << where;
    EXPECT_LE(shown.Max.x, 800.0f) << where;
    EXPECT_LE(shown.Max.y, 600.0f) << where;
  }
}

}  // namespace
