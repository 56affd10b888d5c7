// The title-bar buttons of docked panes: their squares, their cut and
// their hover.

#include <gtest/gtest.h>
#include <imgui.h>

#include "dock/caption_button.hpp"
#include "testkit/gui/form_harness.hpp"

namespace dock_caption_test {

using haldora::dock::captioned_panel;
using haldora::dock::CaptionButtonResponse;
using haldora::gui::DrawArea;

// Draws dock caption buttons through captioned_panel in headless ImGui frames and checks the
// responses and the painted vertices. The slot index passed in sets how far left of the bar's
// right edge a square stands, and the window's clip then trims the returned rect. Responses are
// captured by reference inside the frame callback and checked once the frame has run.
TEST(CaptionButtons, SquaresStandAtFixedDistancesFromTheRightEdge) {
  testkit::gui::FormHarness ui;
  const ImRect bar({100, 50}, {400, 73});
  std::array<CaptionButtonResponse, 3> hits{};
  ui.frame([&](DrawArea&) {
    for (int i = 0; i < 3; ++i)
      hits[static_cast<std::size_t>(i)] = captioned_panel(bar, "pane-a", false, *ImGui::GetWindowDrawList(), i,
                                                          i == 0 ? "close" : i == 1 ? "pin" : "menu");
  });
  for (int i = 0; i < 3; ++i) {
    const ImRect& r = hits[static_cast<std::size_t>(i)].rect;
    EXPECT_EQ(r.GetWidth(), 16.0f);
    EXPECT_EQ(r.GetHeight(), 16.0f);
    // Slot 0 is centred at 390 and spans 382 to 398; slot 2 is centred at 354 and spans 346 to
    // 362.
    EXPECT_EQ(r.GetCenter().x, 400.0f - 10.0f - 18.0f * static_cast<float>(i));
    EXPECT_EQ(r.GetCenter().y, 61.5f);
  }
  // On a bar under a narrow clip the square is cut where it stands.
  ui.frame([&](DrawArea&) {
    // Passing true intersects this rect with the current clip. The edge at 385 leaves 3 pixels of
    // slot 0 and misses slot 2 entirely.
    ImGui::PushClipRect({100, 50}, {385, 73}, true);
    hits[0] = captioned_panel(bar, "pane-a", false, *ImGui::GetWindowDrawList(), 0, "close");
    hits[2] = captioned_panel(bar, "pane-a", false, *ImGui::GetWindowDrawList(), 2, "menu");
    ImGui::PopClipRect();
  });
  EXPECT_EQ(hits[0].rect.Min.x, 382.0f);
  EXPECT_EQ(hits[0].rect.Max.x, 385.0f);
  EXPECT_EQ(hits[2].rect.GetWidth(), 16.0f);
}

TEST(CaptionButtons, TheHoverFillsOnlyThePaneUnderThePointerInItsBarsColour) {
  testkit::gui::FormHarness ui;
  const ImRect a({0, 0}, {300, 23}), b({0, 100}, {300, 123});
  // Both bars put their close square at the same x; the pointer is on a's.
  const ImVec2 over_a{290, 11};
  ui.headless().move_mouse(over_a);
  for (const bool active : {false, true}) {
    CaptionButtonResponse ha, hb;
    auto draw = [&](DrawArea&) {
      ImDrawList& painter = *ImGui::GetWindowDrawList();
      ha = captioned_panel(a, "pane-a", active, painter, 0, "close");
      hb = captioned_panel(b, "pane-b", active, painter, 0, "close");
    };
    ui.frame(draw);
    // ImGui picks the hovered window at the start of a frame from windows it already knows, so the
    // first pass sets up the window and the second supplies the results.
    const ImDrawData& data = ui.frame(draw);
    EXPECT_TRUE(ha.hovered);
    EXPECT_FALSE(hb.hovered);
    // Both buttons share the slot and the caption "close", so the pane name has to keep their ids
    // apart.
    EXPECT_NE(ha.id, hb.id);
    const ImU32 fill = active ? haldora::dock::kActiveCaptionHover : haldora::dock::kCaptionHover;
    const auto painted = testkit::gui::vertices_of(data, fill);
    // Stops here when nothing was painted, since the bounds below need at least one vertex.
    ASSERT_GT(painted.count, 0);
    EXPECT_EQ(painted.min.y, 3.5f);
    // A fill on the second bar as well would push this maximum to 119.5.
    EXPECT_EQ(painted.max.y, 19.5f);
  }
  EXPECT_EQ(haldora::dock::kActiveCaptionHover, IM_COL32(70, 70, 70, 70));
}

}  // namespace dock_caption_test
