#include "haldora/editors/designer/stored_buttons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "testkit/gui/form_harness.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
namespace ds = haldora::editors::designer;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;
using wf::rgb;

TEST(StripCollapse, DistanceToTheFirstItemPlusItsWidthAgainstTheRoom) {
  struct Case {
    bool grip;
    float width;
    float area_right;
    bool collapsed;
  };
  // Strip from 10 to 210: room 200 (+0.5).
  const std::vector<Case> cases = {
      {false, 197.0f, 1000.0f, false}, {false, 197.5f, 1000.0f, false}, {false, 197.6f, 1000.0f, true},
      {true, 192.5f, 1000.0f, false},  {true, 192.6f, 1000.0f, true},   {false, 100.0f, 110.0f, true},
      {false, 97.5f, 110.0f, false},   {false, 197.5f, NAN, false},      {false, 198.0f, NAN, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ds::strip_collapsed(c.grip, c.width, 10.0f, 210.0f, c.area_right), c.collapsed);
  }
}

TEST(StoredButtonStyle, MapsTheStoredProperties) {
  ds::StoredButton b;
  b.type = "Button";
  b.back_colour = rgb(0x102030);
  b.image = "pic";
  b.fore_colour = rgb(0x112233);
  // A standard button ignores its back colour.
  auto style = ds::stored_button_style(b, "Go");
  EXPECT_FALSE(style.flat_colours);
  EXPECT_FALSE(style.back_colour);
  EXPECT_TRUE(style.image_beside_text);
  EXPECT_EQ(style.fore_colour, rgb(0x112233));

  // Flat by its style: its own fill, white border when none is stored.
  b.flat_style = "System.Windows.Forms.FlatStyle.Flat";
  style = ds::stored_button_style(b, "Go");
  ASSERT_TRUE(style.flat_colours);
  EXPECT_EQ(style.flat_colours->first, rgb(0x102030));
  EXPECT_EQ(style.flat_colours->second, rgb(0xFFFFFF));
  b.back_colour.reset();
  b.border_colour = rgb(0x445566);
  style = ds::stored_button_style(b, "Go");
  EXPECT_EQ(style.flat_colours->first, rgb(0xFFFFFF));
  EXPECT_EQ(style.flat_colours->second, rgb(0x445566));

  // Flat by its strip; the Office 2016 theme greys the text.
  b.flat_style = "";
  b.parent_type = "ToolStripEx";
  b.parent_theme = "Office2016Black";
  style = ds::stored_button_style(b, "Go");
  EXPECT_TRUE(style.flat_colours);
  EXPECT_EQ(style.fore_colour, rgb(0x3A3A3A));

  // Collapsed or image-only: the image centred; text-only: no image.
  b.collapsed = true;
  EXPECT_FALSE(ds::stored_button_style(b, "").image_beside_text);
  b.collapsed = false;
  b.display_style = "System.Windows.Forms.ToolStripItemDisplayStyle.Image";
  EXPECT_FALSE(ds::stored_button_style(b, "").image_beside_text);
  EXPECT_EQ(ds::image_button_text(b.display_style, "Open"), "");
  b.display_style = "System.Windows.Forms.ToolStripItemDisplayStyle.Text";
  EXPECT_FALSE(ds::stored_button_style(b, "Go").image);
  EXPECT_EQ(ds::image_button_text(b.display_style, "Open"), "Open");
}

TEST(StoredButtonStyle, AFormsOwnButtonIsFlatWhiteWithItsPictureBeside) {
  const haldora::gui::FontId font{11.0f, "haldora-segoe-ui"};
  auto style = ds::form_button_style("Import", font, rgb(0x3A3A3A), "pic/import", true);
  ASSERT_TRUE(style.flat_colours);
  EXPECT_EQ(style.flat_colours->first, rgb(0xFFFFFF));
  EXPECT_EQ(style.flat_colours->second, rgb(0xFFFFFF));
  EXPECT_TRUE(style.pressed);
  EXPECT_TRUE(style.image_beside_text);
  EXPECT_EQ(style.image.value(), "pic/import");
  EXPECT_EQ(style.font.value(), font);
  style = ds::form_button_style("OK", font, rgb(0), std::nullopt, false);
  EXPECT_FALSE(style.image);
  EXPECT_FALSE(style.pressed);
  // Pressed and white: the held fill whatever the pointer does.
  EXPECT_EQ(wf::button_colours(ds::form_button_style("OK", font, rgb(0), std::nullopt, true), true, true, false).first,
            rgb(0xE0E0E0));
}

struct StoredButtons : ui_test::FormTest {
  // A strip from 10 to 300 whose last two items pass its right edge.
  std::vector<ds::StoredButton> items;
  std::vector<haldora::gui::Response> responses;
  StoredButtons() {
    const float lefts[] = {13.0f, 103.0f, 203.0f, 293.0f};
    const char* names[] = {"btnOne", "btnTwo", "btnThree", "btnFour"};
    for (int i = 0; i < 4; ++i) {
      ds::StoredButton b;
      b.form_name = "FormTest";
      b.control_name = names[i];
      b.type = "ToolStripButton";
      b.parent = "toolStrip1";
      b.parent_type = "ToolStrip";
      b.font = wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
      b.rect = {{lefts[i], 12.0f}, {lefts[i] + (i == 2 ? 84.0f : 37.0f), 33.0f}};
      b.strip_rect = {{10.0f, 10.0f}, {300.0f, 35.0f}};
      items.push_back(b);
    }
    for (auto& b : items) {
      for (const auto& other : items) b.strip_item_rights.push_back(other.rect.Max.x);
    }
  }
  std::function<void(DrawArea&)> draw = [this](DrawArea& area) {
    responses.clear();
    for (const auto& b : items) responses.push_back(ds::stored_button_control(area, b, b.control_name));
  };
  bool open() { return ds::overflow_open(ui.context(), "FormTest", "toolStrip1"); }
};

TEST_F(StoredButtons, ItemsPastTheStripGoToTheOverflowList) {
  frame(draw);
  const ImDrawData& closed = frame(draw);
  // The first two stay; the third ends at 287 > 300 − 16, so it and the
  // fourth are gone.
  EXPECT_GT(responses[0].rect.GetWidth(), 0.0f);
  EXPECT_GT(responses[1].rect.GetWidth(), 0.0f);
  EXPECT_EQ(responses[2].rect.GetWidth(), 0.0f);
  EXPECT_EQ(responses[3].rect.GetWidth(), 0.0f);
  EXPECT_EQ(vertices_of(closed, rgb(0xB4DEDB)).count, 0);

  // Hovering "»" (284…300 × 11…34) fills it.
  ui.headless().move_mouse({292.0f, 20.0f});
  const ImDrawData& hovered = frame(draw);
  const auto fill = vertices_of(hovered, rgb(0xB4DEDB));
  ASSERT_GT(fill.count, 0);
  EXPECT_EQ(fill.min.x, 284.0f);
  EXPECT_EQ(fill.max.x, 300.0f);
  EXPECT_EQ(fill.min.y, 11.0f);
  EXPECT_EQ(fill.max.y, 34.0f);

  ui.click({292.0f, 20.0f}, draw);
  ASSERT_TRUE(open());
  frame(draw);
  // Rows 190 × 26 below the strip, right-aligned with it.
  EXPECT_EQ(responses[2].rect.Min.x, 111.0f);
  EXPECT_EQ(responses[2].rect.Max.x, 299.0f);
  EXPECT_EQ(responses[2].rect.Min.y, 36.0f);
  EXPECT_EQ(responses[3].rect.Min.y, 36.0f + 26.0f);
  EXPECT_EQ(responses[3].rect.GetHeight(), 24.0f);

  // A listed button's click reaches the caller and closes the list.
  bool clicked = false;
  ui.click({200.0f, 75.0f}, [&](DrawArea& area) {
    draw(area);
    clicked |= responses[3].clicked;
  });
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(open());

  // A click outside closes it; "»" again closes it too.
  ui.click({292.0f, 20.0f}, draw);
  ASSERT_TRUE(open());
  frame(draw);
  ui.click({500.0f, 400.0f}, draw);
  EXPECT_FALSE(open());
  ui.click({292.0f, 20.0f}, draw);
  ASSERT_TRUE(open());
  ui.click({292.0f, 20.0f}, draw);
  EXPECT_FALSE(open());
}

TEST_F(StoredButtons, AHiddenControlIsInert) {
  items[2].visible = false;
  bool clicked = false;
  auto draw_hidden = [&](DrawArea& area) {
    draw(area);
    clicked |= responses[2].clicked;
  };
  for (int i = 0; i < 2; ++i) frame(draw_hidden);
  EXPECT_EQ(responses[2].rect.GetWidth(), 0.0f);
  ui.click({240.0f, 20.0f}, draw_hidden);
  EXPECT_FALSE(clicked);
  // Not counted: the fourth is the first overflowing control and draws "»".
  ui.click({292.0f, 20.0f}, draw_hidden);
  EXPECT_TRUE(open());
  frame(draw_hidden);
  EXPECT_EQ(responses[3].rect.Min.y, 36.0f);
}

TEST_F(StoredButtons, ACollapsedButtonShowsItsCaptionAsATooltipOnly) {
  auto& b = items[0];
  b.collapsed = true;
  b.image = "pic/open";
  b.strip_item_rights.clear();
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    auto draw_one = [&](DrawArea& area) { ds::stored_button_control(area, b, "  Open  "); };
    ui.headless().move_mouse({30.0f, 20.0f});
    frame(draw_one, disabled);
    const ImDrawData& data = frame(draw_one, disabled);
    // The caption is not painted on the button; the tooltip shows it, also
    // over a disabled button.
    int on_button = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      for (const auto& v : data.CmdLists[i]->VtxBuffer) {
        const bool text = v.col == rgb(0x000000) || v.col == wf::kDisabledText;
        if (text && b.rect.Contains(v.pos)) ++on_button;
      }
    }
    EXPECT_EQ(on_button, 0);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);
    ui.headless().move_mouse({500.0f, 500.0f});
    frame(draw_one, disabled);
    EXPECT_FALSE(tooltip->Active);
  }
}

TEST_F(StoredButtons, OverflowRowsOfADisabledFormShowTheirOwnDisabledLookUnfaded) {
  ui.click({292.0f, 20.0f}, draw);
  ASSERT_TRUE(open());
  const ImDrawData& data = frame(draw, true);
  // The row's frame and the button's disabled text, at full opacity.
  const auto outline = vertices_of(data, rgb(0xD2D2D2));
  ASSERT_GT(outline.count, 0);
  EXPECT_NEAR(outline.min.x, 110.0f, 0.03f) << "a 1-pixel outline on the row's outermost pixels";
  EXPECT_NEAR(outline.min.y, 35.0f, 0.03f);
  // Disabled captions inside the rows: faded ones would carry another alpha.
  int grey_in_rows = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) grey_in_rows += v.col == wf::kDisabledText && v.pos.y > 35.0f;
  }
  EXPECT_GT(grey_in_rows, 0);
}

TEST_F(StoredButtons, TheLastNinePointsOfADropDownAreItsArrow) {
  auto& b = items[0];
  b.type = "ToolStripDropDownButton";
  b.strip_item_rights.clear();
  b.rect = {{20.0f, 12.0f}, {80.0f, 33.0f}};
  bool clicked = false;
  auto draw_one = [&](DrawArea& area) { clicked |= ds::stored_button_control(area, b, "More").clicked; };
  frame(draw_one);
  const ImDrawData& data = frame(draw_one);
  // The arrow: its point 6 left of the right edge, 1.5 below the middle.
  bool arrow = false;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) arrow |= v.pos.x == 74.0f && v.pos.y == 24.0f;
  }
  EXPECT_TRUE(arrow);
  ui.click({75.0f, 20.0f}, draw_one);
  EXPECT_FALSE(clicked);
  ui.click({66.0f, 20.0f}, draw_one);
  EXPECT_TRUE(clicked);
}

}  // namespace

namespace {

// The entry points over the stored descriptions themselves: the values come
// from the form's own controls, and a narrow area collapses the strip.
struct StoredFormButtons : ::testing::Test {
  testkit::gui::FormHarness ui;
  ds::FormView view(std::string_view form, float width) {
    const auto [w, h] = haldora::common::stored_form_size(form);
    return ds::form(form, ImRect({0.0f, 0.0f}, {width, h}), {w, h});
  }
};

TEST_F(StoredFormButtons, ValuesComeFromTheStoredControl) {
  std::optional<ds::StoredButton> wide, narrow;
  ui.frame([&](DrawArea& area) {
    wide = ds::stored_button(view("FormEventMessage", 2000.0f), area, "btnDelete");
    narrow = ds::stored_button(view("FormEventMessage", 40.0f), area, "btnDelete");
  });
  ASSERT_TRUE(wide && narrow);
  EXPECT_EQ(wide->type, "ToolStripButton");
  EXPECT_EQ(wide->parent, "toolStripEx1");
  EXPECT_EQ(wide->parent_type, "ToolStripEx");
  EXPECT_TRUE(wide->visible);
  EXPECT_FALSE(wide->collapsed);
  EXPECT_TRUE(narrow->collapsed);
  EXPECT_FALSE(wide->strip_item_rights.empty());
  EXPECT_GT(wide->rect.GetWidth(), 0.0f);
}

TEST_F(StoredFormButtons, ImageButtonsCaptionOrImageAlone) {
  // "Delete" shows its caption; a button stored to show its image alone
  // gives no caption.
  EXPECT_EQ(ds::image_button_text("", "Delete"), "Delete");
  std::optional<haldora::gui::Response> shown, image_only;
  ui.frame([&](DrawArea& area) {
    shown = ds::image_button(view("FormEventMessage", 2000.0f), area, "btnDelete");
    image_only = ds::image_button(view("FormExportOptions", 2000.0f), area, "btnCheckAllChannels");
  });
  ASSERT_TRUE(shown && image_only);
  const ds::FormView event = view("FormEventMessage", 2000.0f);
  EXPECT_EQ(shown->rect.Min.x, ds::control_rect(event, "btnDelete").Min.x);
  EXPECT_EQ(ds::control_prop(view("FormExportOptions", 2000.0f), "btnCheckAllChannels", "DisplayStyle"),
            "System.Windows.Forms.ToolStripItemDisplayStyle.Image");
  // A click on the stored button is reported once.
  const ImVec2 at = shown->rect.GetCenter();
  int clicks = 0;
  ui.click(at, [&](DrawArea& area) {
    if (ds::image_button(view("FormEventMessage", 2000.0f), area, "btnDelete").clicked) ++clicks;
  });
  EXPECT_EQ(clicks, 1);
}

// A form's own push button: at its stored rectangle, clicked once per click.
TEST_F(StoredFormButtons, AFormsOwnButtonAtItsStoredPlace) {
  const ImRect rect = ds::control_rect(view("FormEventMessage", 2000.0f), "btnDelete");
  int clicks = 0;
  std::optional<haldora::gui::Response> last;
  ui.click(rect.GetCenter(), [&](DrawArea& area) {
    last = ds::button(view("FormEventMessage", 2000.0f), area, "btnDelete", false);
    if (last->clicked) ++clicks;
  });
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rect.Min.x, rect.Min.x);
  EXPECT_EQ(last->rect.Max.y, rect.Max.y);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
