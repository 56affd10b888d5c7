#include "imu_mapping/widgets.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "haldora/i18n.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/form_harness.hpp"

namespace imu_mapping_widgets_test {

namespace im = haldora::imu_mapping;
using haldora::gui::DrawArea;
using im::MountingFace;
using testkit::gui::FormHarness;
using testkit::gui::vertices_of;

constexpr ImU32 kListBorder = IM_COL32(0x7A, 0x7A, 0x7A, 255);

// Opens the list (by clicking the box) and returns the list's frame.
testkit::gui::ColourVertices open_list(FormHarness& ui, ImVec2 on_box, const std::function<void(DrawArea&)>& draw) {
  ui.click(on_box, draw);
  return vertices_of(ui.frame(draw), kListBorder);
}

TEST(FaceCombo, SixOrSevenFacesAndThePickedCodeIsStored) {
  const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
  struct Case {
    bool offer_not_set;
    MountingFace first;  // the code of the list's first row
  };
  const Case cases[] = {{true, MountingFace::Default}, {false, MountingFace::Front}};
  float heights[2] = {};
  for (int i = 0; i < 2; ++i) {
    FormHarness ui;
    MountingFace selection = MountingFace::Top;
    ImVec2 origin;
    bool changed = false;
    const auto draw = [&](DrawArea& area) {
      origin = area.cursor();
      changed |= im::face_combo(area, "forward", selection, cases[i].offer_not_set);
    };
    ui.frame(draw);
    ui.frame(draw);  // the form fonts are in place from the second pass on
    const ImVec2 on_box{origin.x + 90.0f, origin.y + 10.0f};
    const auto list = open_list(ui, on_box, draw);
    ASSERT_GT(list.count, 0);
    // The 1-pixel outline lies inside the list's edge, on pixel centres.
    heights[i] = std::ceil(list.max.y) - std::floor(list.min.y);
    EXPECT_FALSE(changed);
    // The first row.
    ui.click({origin.x + 60.0f, list.min.y + 5.0f}, draw);
    EXPECT_TRUE(changed);
    EXPECT_EQ(selection, cases[i].first);
  }
  // One row more with the not-set entry: seven rows against six.
  const float row = heights[0] - heights[1];
  ASSERT_GT(row, 5.0f);
  EXPECT_NEAR((heights[1] - 2.0f) / row, 6.0f, 0.01f);
}

TEST(FaceCombo, TakesItsPlaceAndShowsTheSelectedLabel) {
  FormHarness ui;
  MountingFace selection = MountingFace::Right;
  ImVec2 before, after, size;
  ui.frame([&](DrawArea& area) {
    before = area.cursor();
    im::face_combo(area, "up", selection, false);
    after = area.cursor();
    size = ImGui::GetItemRectSize();
  });
  EXPECT_FLOAT_EQ(after.y - before.y, 21.0f);
  EXPECT_FLOAT_EQ(after.x, before.x);
  EXPECT_FLOAT_EQ(size.x, 180.0f);
  EXPECT_FLOAT_EQ(size.y, 21.0f);
  EXPECT_EQ(selection, MountingFace::Right);
}

TEST(ValueBoxRow, LabelThenAWhiteBoxWithTheValueAtItsRight) {
  FormHarness ui;
  ImVec2 origin, after;
  const auto draw = [&](DrawArea& area) {
    origin = area.cursor();
    im::value_box_row(area, "X", "0.981");
    after = area.cursor();
  };
  ui.frame(draw);
  ImDrawData& data = ui.frame(draw);
  const auto white = vertices_of(data, IM_COL32(255, 255, 255, 255));
  const auto border = vertices_of(data, IM_COL32(169, 169, 169, 255));
  const auto value = vertices_of(data, IM_COL32(68, 68, 68, 255));
  ASSERT_GT(white.count, 0);
  ASSERT_GT(border.count, 0);
  ASSERT_GT(value.count, 0);
  EXPECT_NEAR(border.max.x - border.min.x, 56.0f, 1.0f);
  EXPECT_NEAR(border.max.y - border.min.y, 18.0f, 1.0f);
  EXPECT_NEAR(border.min.y, origin.y, 0.5f);
  EXPECT_GT(border.min.x, origin.x + 6.0f + 3.0f) << "after the space, the label and the gap";
  // Right-aligned 5 points from the box's right edge, centred in its height
  // (the border's line covers the box's outermost pixels, so its quad ends
  // on the box's edge).
  EXPECT_LE(value.max.x, border.max.x - 5.0f);
  EXPECT_GT(value.max.x, border.max.x - 5.0f - 2.5f);
  EXPECT_NEAR((value.min.y + value.max.y) / 2, (border.min.y + border.max.y) / 2, 2.0f);
  EXPECT_FLOAT_EQ(after.y - origin.y, 18.0f);
}

TEST(ActionButton, ALargeButtonThatReportsItsClick) {
  FormHarness ui;
  ImVec2 origin, after;
  bool clicked = false;
  const auto draw = [&](DrawArea& area) {
    origin = area.cursor();
    const auto response = im::action_button(area, "Measure");
    clicked |= response.clicked;
    EXPECT_FLOAT_EQ(response.rect.GetWidth(), 150.0f);
    EXPECT_FLOAT_EQ(response.rect.GetHeight(), 30.0f);
    after = area.cursor();
  };
  ui.frame(draw);
  EXPECT_GE(after.y - origin.y, 30.0f) << "the next widget goes below it";
  ui.click({origin.x + 200.0f, origin.y + 15.0f}, draw);
  EXPECT_FALSE(clicked) << "beside it";
  ui.click({origin.x + 140.0f, origin.y + 25.0f}, draw);
  EXPECT_TRUE(clicked);
  // The caption is black.
  EXPECT_GT(vertices_of(ui.frame(draw), IM_COL32(0, 0, 0, 255)).count, 0);
}

// The line height of the drawn text `text`, or 0 when it was not drawn.
float drawn_height(const ImDrawData& data, std::string_view text) {
  for (const testkit::gui::DrawnRun& run : testkit::gui::drawn_runs(data)) {
    if (run.text == text) return run.max.y - run.min.y;
  }
  return 0.0f;
}

// The readings' values and the large buttons' captions are 12 pixels high,
// as their 18- and 30-pixel places are sized for (12 points of the form
// font would draw them 16 pixels high).
TEST(ImuWidgetTexts, TwelvePixelsHigh) {
  const struct {
    const char* text;
    std::function<void(DrawArea&)> draw;
  } cases[] = {
      {"0.981", [](DrawArea& area) { im::value_box_row(area, "X", "0.981"); }},
      {"Measure", [](DrawArea& area) { (void)im::action_button(area, "Measure"); }},
  };
  for (const auto& c : cases) {
    FormHarness ui;
    ui.frame(c.draw);
    // The form fonts are in place from the second pass on.
    EXPECT_NEAR(drawn_height(ui.frame(c.draw), c.text), 12.0f, 0.01f) << c.text;
  }
}

}  // namespace imu_mapping_widgets_test
