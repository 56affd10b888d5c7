/*
 * Drives check boxes, radio buttons and the OK button in a headless form and checks colours,
 * placement and stored values. Appearance is read from the vertices of a pass, found by colour,
 * while behaviour is read from the bound variable and the returned change flags. Input is fed
 * between passes, so a press and its release are seen in separate passes, as they would be on
 * screen. Some tests call the painter with a response of their own, which fixes the state without
 * real input.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
namespace bw = haldora::bus_editor::widgets;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

using Choices = ui_test::FormTest;

// A row exactly 17 high, the height at which the 13 × 13 box still sits at the top.
const ImRect kBox{{100.0f, 100.0f}, {260.0f, 117.0f}};
// Inside the box itself, which covers x 100 to 113, and not on the caption.
const ImVec2 kOnBox{105.0f, 108.0f};
const ImVec2 kAway{600.0f, 500.0f};

// Shows the order of precedence: disabled, then pressed, then hovered, then normal. The value
// starts out true, so the tick is drawn as well and has to stay within the box along with the
// border.
TEST_F(Choices, CheckBoxColoursFollowTheStateOrder) {
  struct Case {
    const char* state;
    bool disabled;
    ImVec2 mouse;
    bool down;
    ImU32 fill;
    ImU32 border;
  };
  const Case cases[] = {
      {"normal", false, kAway, false, wf::rgb(0xFFFFFF), wf::kMarkNormal},
      {"hovered", false, kOnBox, false, wf::rgb(0xFFFFFF), wf::kMarkHovered},
      // Held down on it, the pointer also hovers: pressed wins.
      {"pressed", false, kOnBox, true, wf::kMarkPressedFill, wf::kMarkPressedBorder},
      // Disabled wins over everything.
      {"disabled, held", true, kOnBox, true, wf::rgb(0xFFFFFF), wf::kMarkDisabled},
  };
  for (const auto& c : cases) {
    bool value = true;
    ui.headless().move_mouse(c.mouse);
    ui.headless().release_mouse();
    // This pass lets the box see the pointer before the button goes down; a press only counts as
    // held once the box is hovered.
    frame([&](DrawArea& area) { wf::form_check_box(area, kBox, value, "Caption"); }, c.disabled);
    if (c.down) ui.headless().press_mouse();
    auto& data = frame([&](DrawArea& area) { wf::form_check_box(area, kBox, value, "Caption"); }, c.disabled);
    const auto border = vertices_of(data, c.border);
    const auto fill = vertices_of(data, c.fill);
    ASSERT_GT(border.count, 0) << c.state;
    ASSERT_GT(fill.count, 0) << c.state;
    // The box is 13 × 13 at the left edge, its top centred for the 17-high row.
    EXPECT_GE(border.min.x, 100.0f) << c.state;
    EXPECT_LE(border.max.x, 113.0f) << c.state;
    EXPECT_EQ(fill.min.x, 100.0f) << c.state;
    EXPECT_EQ(fill.max.x, 113.0f) << c.state;
    // The other states' mark colours must be absent altogether, so a tick left in a different
    // colour from its border would fail here.
    for (ImU32 other : {wf::kMarkNormal, wf::kMarkHovered, wf::kMarkPressedBorder, wf::kMarkDisabled}) {
      if (other != c.border) {
        EXPECT_EQ(vertices_of(data, other).count, 0) << c.state;
      }
    }
    // The caption: black, grey in a disabled area.
    EXPECT_GT(vertices_of(data, c.disabled ? wf::kDisabledText : wf::rgb(0x000000)).count, 0) << c.state;
    EXPECT_TRUE(value) << c.state;  // nothing released yet
    // The release may flip `value`, which no longer matters as it was checked above. The empty
    // pass with the pointer away then clears hover and press for the next case.
    ui.headless().release_mouse();
    frame([&](DrawArea& area) { wf::form_check_box(area, kBox, value, "Caption"); }, c.disabled);
    ui.headless().move_mouse(kAway);
    frame([&](DrawArea&) {});
  }
}

TEST_F(Choices, PressAndReleaseOverTwoPassesFlipTheFlagOnce) {
  bool value = false;
  int changes = 0;
  // Adds up the change reports of the passes, so a second report for the same click would be
  // counted.
  auto draw = [&](DrawArea& area) { changes += wf::form_check_box(area, kBox, value, "Log").changed ? 1 : 0; };
  ui.headless().move_mouse(kOnBox);
  frame(draw);
  ui.headless().press_mouse();
  frame(draw);
  EXPECT_FALSE(value);  // not on the press
  ui.headless().release_mouse();
  frame(draw);
  EXPECT_TRUE(value);
  // Two idle passes after the click: the flag must not flip back and no further change may be
  // reported.
  frame(draw);
  frame(draw);
  EXPECT_TRUE(value);
  EXPECT_EQ(changes, 1);

  // Released away from the box: no click.
  ui.headless().press_mouse();
  frame(draw);
  ui.headless().move_mouse(kAway);
  frame(draw);
  ui.headless().release_mouse();
  frame(draw);
  EXPECT_TRUE(value);
  EXPECT_EQ(changes, 1);
}

TEST_F(Choices, DisabledCheckBoxesCannotBeToggled) {
  bool value = false;
  ui.click(kOnBox, [&](DrawArea& area) { EXPECT_FALSE(wf::form_check_box(area, kBox, value, "Log").clicked); }, true);
  EXPECT_FALSE(value);
}

// Calls the painter directly with an empty response, so hover and press play no part. The value is
// false, so there is no tick and black vertices can only come from the caption.
TEST_F(Choices, CheckBoxPlacement) {
  struct Case {
    ImRect rect;
    const char* caption;
    ImVec2 top_left;
  };
  // A height of 24 exceeds 17 by 7, so the top is 100 + 3.5, rounded to 104. From 100.5 with a
  // height of 19.5 it is 100.5 + 1.25 = 101.75, rounded to 102. Without a caption the box is
  // centred both ways: (41 − 13) / 2 = 14 across and (33 − 13) / 2 = 10 down.
  const Case cases[] = {
      // Row height 11 is under 13: the box starts at the top.
      {{{100.0f, 100.0f}, {260.0f, 113.0f}}, "Caption", {100.0f, 100.0f}},
      {{{100.0f, 100.0f}, {260.0f, 117.0f}}, "Caption", {100.0f, 100.0f}},
      // Taller than 17: moved down by half the excess, rounded.
      {{{100.0f, 100.0f}, {260.0f, 124.0f}}, "Caption", {100.0f, 104.0f}},
      {{{100.0f, 100.5f}, {260.0f, 120.0f}}, "Caption", {100.0f, 102.0f}},
      // Without a caption: centred.
      {{{100.0f, 100.0f}, {141.0f, 133.0f}}, "", {114.0f, 110.0f}},
  };
  for (const auto& c : cases) {
    bool value = false;
    ui.headless().move_mouse(kAway);
    auto& data = frame([&](DrawArea& area) {
      bw::paint_check_box(area, c.rect, value, c.caption, haldora::gui::Response{});
    });
    const auto fill = vertices_of(data, wf::rgb(0xFFFFFF));
    EXPECT_EQ(fill.min.x, c.top_left.x) << c.caption << c.rect.Max.y;
    EXPECT_EQ(fill.min.y, c.top_left.y) << c.caption << c.rect.Max.y;
    EXPECT_EQ(fill.max.x - fill.min.x, 13.0f);
    EXPECT_EQ(fill.max.y - fill.min.y, 13.0f);
    EXPECT_EQ(vertices_of(data, wf::rgb(0x000000)).count > 0, c.caption[0] != '\0');
  }
}

TEST_F(Choices, CheckedBoxesDrawTheTickInTheBorderColour) {
  ui.headless().move_mouse(kAway);
  // Indexed by the checked flag: element 0 holds the count without the tick, element 1 with it.
  int count[2] = {};
  for (bool checked : {false, true}) {
    auto& data = frame([&](DrawArea& area) { bw::paint_check_box(area, kBox, checked, "", haldora::gui::Response{}); });
    count[checked] = vertices_of(data, wf::kMarkNormal).count;
  }
  // The tick: two strokes (a quad each) in the border colour.
  EXPECT_EQ(count[1] - count[0], 8);
  // With no caption the box is centred in kBox, around x = 180, so this point is on it.
  ui.headless().move_mouse({180.0f, 108.0f});
  frame([&](DrawArea& area) { bw::paint_check_box(area, kBox, true, "", haldora::gui::Response{}); });
  haldora::gui::Response hovered;
  hovered.hovered = true;
  auto& data = frame([&](DrawArea& area) { bw::paint_check_box(area, kBox, true, "", hovered); });
  // The same number of vertices in the hovered colour means that border and tick changed colour
  // together.
  EXPECT_EQ(vertices_of(data, wf::kMarkHovered).count, count[1]);
}

enum class Speed : std::uint8_t { Slow = 1, Fast = 2, Faster = 3 };

// Two buttons share one bound byte, and each counts as checked while that byte equals its own
// value. The change flags are latched over the passes, so a report in any of them is kept.
TEST_F(Choices, RadioButtonsStoreTheirValueOnlyWhenUnchecked) {
  std::uint8_t bound = 1;
  const ImRect first{{100.0f, 100.0f}, {200.0f, 117.0f}};
  const ImRect second{{100.0f, 120.0f}, {200.0f, 137.0f}};
  bool changed_first = false;
  bool changed_second = false;
  auto draw = [&](DrawArea& area) {
    changed_first |= wf::radio_button_u8(area, first, bound, 1, "One");
    changed_second |= wf::radio_button_u8(area, second, bound, 2, "Two");
  };
  // A click on the checked one changes nothing.
  ui.click({105.0f, 108.0f}, draw);
  EXPECT_EQ(bound, 1);
  EXPECT_FALSE(changed_first);
  // A click on the other stores its value.
  ui.click({105.0f, 128.0f}, draw);
  EXPECT_EQ(bound, 2);
  EXPECT_TRUE(changed_second);
  EXPECT_FALSE(changed_first);

  // Enumerations of one byte go through the same operation.
  Speed speed = Speed::Slow;
  auto draw_speed = [&](DrawArea& area) {
    wf::radio_button_choice_c(area, first, speed, Speed::Fast, "Fast");
    wf::radio_button_choice_b(area, second, speed, Speed::Faster, "Faster");
  };
  ui.click({105.0f, 108.0f}, draw_speed);
  EXPECT_EQ(speed, Speed::Fast);
}

// The pointer gets a pass of its own before the one that is measured, so the hovered colour has
// time to appear.
TEST_F(Choices, RadioMarksByState) {
  const ImRect rect{{100.0f, 100.0f}, {200.0f, 117.0f}};
  struct Case {
    bool disabled;
    ImVec2 mouse;
    bool checked;
    ImU32 mark;
  };
  const Case cases[] = {
      {false, kAway, false, wf::kMarkNormal},
      {false, {105.0f, 108.0f}, true, wf::kMarkHovered},
      {true, {105.0f, 108.0f}, true, wf::kMarkDisabled},
  };
  for (const auto& c : cases) {
    ui.headless().move_mouse(c.mouse);
    frame([&](DrawArea& area) { wf::radio_button(area, rect, c.checked, "Radio"); }, c.disabled);
    auto& data = frame([&](DrawArea& area) { wf::radio_button(area, rect, c.checked, "Radio"); }, c.disabled);
    const auto mark = vertices_of(data, c.mark);
    ASSERT_GT(mark.count, 0);
    // The ring is centred at (left + 6.5, middle).
    EXPECT_NEAR((mark.min.x + mark.max.x) / 2.0f, 106.5f, 0.01f);
    EXPECT_NEAR((mark.min.y + mark.max.y) / 2.0f, 108.5f, 0.01f);
  }
}

TEST_F(Choices, OkButtonRaisesTheSharedFlagUnlessDisabled) {
  const ImRect rect{{300.0f, 300.0f}, {375.0f, 323.0f}};
  // The disabled round must come first. The flag stays up once raised, so after an enabled round
  // the check during the next press would find it already set.
  for (bool disabled : {true, false}) {
    auto draw = [&](DrawArea& area) { bw::ok_button(area, rect); };
    ui.headless().move_mouse({310.0f, 310.0f});
    frame(draw, disabled);
    ui.headless().press_mouse();
    frame(draw, disabled);
    EXPECT_FALSE(wf::shared_form_flag(ui.context()));
    ui.headless().release_mouse();
    frame(draw, disabled);
    EXPECT_EQ(wf::shared_form_flag(ui.context()), !disabled);
  }
  // Taking the flag returns it and lowers it in one step, so a second reader finds it down.
  EXPECT_TRUE(bw::take_shared_form_flag(ui.context()));
  EXPECT_FALSE(wf::shared_form_flag(ui.context()));
}

}  // namespace
