/*
 * Draws the form kit's buttons in a headless GUI and checks them through the vertices that reach
 * the draw data. A case sets the pointer and mouse button, runs a pass to let the hover settle,
 * then runs a second pass whose vertices are picked out by colour and compared with the expected
 * rectangle. Clicks are gathered across several passes, so a repeated report would show up in the
 * count. The picture tests need less: they call the size and placement functions directly on
 * hand-made bytes and rectangles.
 */
#include "haldora/editors/winforms/buttons.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;
using wf::rgb;

// The first 24 bytes of a PNG of that size: the signature, the header
// chunk's length and type, then width and height big-endian.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h}) {
    // The highest byte goes first and the cast keeps the low eight bits of each shift, so 32
    // becomes 0, 0, 0, 32.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return b;
}

struct Buttons : ui_test::FormTest {};

// HeldOver presses the mouse after a pass with the pointer already on the button, so the press
// lands on a hovered button.
enum class Pointer { Away, Over, HeldOver };

struct ColourCase {
  const char* name;
  bool flat;
  // With no value the style's default fill is expected, 0xFDFDFD in the normal state.
  std::optional<ImU32> back;
  // Sets the style's own pressed flag, which gives the held look even with the pointer away.
  bool pressed_flag;
  Pointer pointer;
  bool disabled;
  ImU32 fill;
  ImU32 border;
};

// The cases fix the order of precedence: disabled beats pressed, pressed beats hovered, and
// hovered beats the back colour. Flat buttons darken their fill instead and leave the border
// alone.
TEST_F(Buttons, FillAndBorderFollowTheState) {
  const std::pair<ImU32, ImU32> white{rgb(0xFFFFFF), rgb(0xFFFFFF)};
  const std::vector<ColourCase> cases = {
      {"normal", false, std::nullopt, false, Pointer::Away, false, rgb(0xFDFDFD), rgb(0xD0D0D0)},
      {"back colour shows when normal", false, rgb(0x123456), false, Pointer::Away, false, rgb(0x123456),
       rgb(0xD0D0D0)},
      {"hovered", false, rgb(0x123456), false, Pointer::Over, false, rgb(0xE5F1FB), rgb(0x0078D7)},
      {"held beats hovered", false, rgb(0x123456), false, Pointer::HeldOver, false, rgb(0xCCE4F7), rgb(0x005499)},
      {"pressed flag, pointer away", false, std::nullopt, true, Pointer::Away, false, rgb(0xCCE4F7), rgb(0x005499)},
      {"disabled beats held", false, std::nullopt, true, Pointer::Over, true, rgb(0xF9F9F9), rgb(0xE9E9E9)},
      {"flat hovered", true, std::nullopt, false, Pointer::Over, false, rgb(0xF0F0F0), rgb(0xFFFFFF)},
      {"flat held", true, std::nullopt, false, Pointer::HeldOver, false, rgb(0xE0E0E0), rgb(0xFFFFFF)},
      {"flat pressed flag", true, std::nullopt, true, Pointer::Away, false, rgb(0xE0E0E0), rgb(0xFFFFFF)},
      {"flat disabled keeps its colours", true, std::nullopt, true, Pointer::Over, true, rgb(0xFFFFFF),
       rgb(0xFFFFFF)},
  };
  const ImRect rect{{40.0f, 40.0f}, {128.0f, 66.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wf::ButtonStyle style;
    style.text = "Go";
    style.back_colour = c.back;
    style.pressed = c.pressed_flag;
    if (c.flat) style.flat_colours = white;
    auto draw = [&](DrawArea& area) { wf::button(area, style, rect); };
    // Both points are fixed against rect: (60, 50) lies inside 40..128 × 40..66 and (400, 400) is
    // well outside.
    ui.headless().move_mouse(c.pointer == Pointer::Away ? ImVec2{400.0f, 400.0f} : ImVec2{60.0f, 50.0f});
    frame(draw, c.disabled);
    if (c.pointer == Pointer::HeldOver) ui.headless().press_mouse();
    // The vertices have to be read before the next pass, because Dear ImGui reuses its draw data
    // from frame to frame.
    const ImDrawData& data = frame(draw, c.disabled);
    const auto fill = vertices_of(data, c.fill);
    ASSERT_GT(fill.count, 0);
    EXPECT_EQ(fill.min.x, rect.Min.x);
    EXPECT_EQ(fill.max.y, rect.Max.y);
    EXPECT_GT(vertices_of(data, c.border).count, 0);
    const auto text = vertices_of(data, c.disabled ? wf::kDisabledText : rgb(0x000000));
    EXPECT_GT(text.count, 0);
    // Letting go and drawing once more ends the press here, so the next case doesn't start with
    // the mouse button down.
    if (c.pointer == Pointer::HeldOver) {
      ui.headless().release_mouse();
      frame(draw, c.disabled);
    }
  }
}

TEST_F(Buttons, FlatDarkeningRoundsHalvesAwayFromZero) {
  // 255 × 0.94 = 239.7, which rounds to 240 (0xF0); with 0.12 it is 224.4, which rounds to 224
  // (0xE0). These are the flat hovered and held fills expected above.
  EXPECT_EQ(wf::darken(rgb(0xFFFFFF), 0.06f), rgb(0xF0F0F0));
  EXPECT_EQ(wf::darken(rgb(0xFFFFFF), 0.12f), rgb(0xE0E0E0));
  // 100 − 6 = 94, 50 − 3 = 47, 25 − 1.5 = 23.5 → 24.
  EXPECT_EQ(wf::darken(IM_COL32(100, 50, 25, 7), 0.06f), IM_COL32(94, 47, 24, 255));
}

TEST_F(Buttons, AClickIsReportedOnceAndNeverWhenDisabled) {
  wf::ButtonStyle style;
  style.text = "Go";
  const ImRect rect{{40.0f, 40.0f}, {128.0f, 66.0f}};
  for (bool disabled : {false, true}) {
    int clicks = 0;
    ui.click({60.0f, 50.0f}, [&](DrawArea& area) { clicks += wf::button(area, style, rect).clicked; }, disabled);
    // One more pass after the click: a button that went on reporting the same click would bring
    // the count to 2.
    frame([&](DrawArea& area) { clicks += wf::button(area, style, rect).clicked; }, disabled);
    EXPECT_EQ(clicks, disabled ? 0 : 1);
  }
}

TEST(ButtonPictures, PngHeaderSizeOrNothing) {
  EXPECT_EQ(wf::png_size(png_header(32, 16)).value().x, 32.0f);
  EXPECT_EQ(wf::png_size(png_header(32, 16)).value().y, 16.0f);
  auto short_bytes = png_header(32, 32);
  // 23 bytes remain, so the last byte of the height is gone and no size may be returned.
  short_bytes.pop_back();
  EXPECT_FALSE(wf::png_size(short_bytes));
  auto not_png = png_header(32, 32);
  not_png[1] = 'Q';
  EXPECT_FALSE(wf::png_size(not_png));
}

TEST(ButtonPictures, ImagePlacesBesideAndOver) {
  const ImRect rect{{0.0f, 0.0f}, {106.0f, 44.0f}};  // text box 3..103 × 2..42
  wf::ButtonStyle beside;
  beside.image_beside_text = true;
  struct Case {
    const char* name;
    std::uint8_t align;
    std::optional<ImVec2> png;
    float tw;
    ImRect image;
  };
  // The first case traced: image 32, gap 4 and text 20 make a block of 56. The box is 100 wide, so
  // 22 is left on either side and the image starts at 3 + 22 = 25. Vertically (40 − 32) / 2 = 4
  // puts it at 6.
  const std::vector<Case> cases = {
      // A 32 × 32 PNG keeps its size, centred vertically on the text box.
      {"png centred block", 1, ImVec2{32, 32}, 20.0f, {{25.0f, 6.0f}, {57.0f, 38.0f}}},
      // Not a PNG: 16 × 16 beside the text.
      {"not png, start", 0, std::nullopt, 20.0f, {{3.0f, 14.0f}, {19.0f, 30.0f}}},
      // No text: the block is the image alone, no 4-point gap.
      {"empty text, end", 2, std::nullopt, 0.0f, {{87.0f, 14.0f}, {103.0f, 30.0f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    beside.horizontal_alignment = c.align;
    const auto place = wf::place_button_image(beside, rect, c.png, c.tw);
    EXPECT_EQ(place.image.Min.x, c.image.Min.x);
    EXPECT_EQ(place.image.Min.y, c.image.Min.y);
    EXPECT_EQ(place.image.Max.x, c.image.Max.x);
    EXPECT_EQ(place.image.Max.y, c.image.Max.y);
    // This also holds without text: the last case gives a text start of 107, past its end at 103,
    // so the text rectangle may come back with a negative width.
    EXPECT_EQ(place.text.Min.x, c.image.Max.x + 4.0f);
    EXPECT_EQ(place.text.Max.x, 103.0f);
  }
  // With the default style the image lies over the button. Without a PNG size it fills the whole
  // rectangle; with one it keeps its size and is centred, (106 − 16) / 2 = 45 across and (44 − 16)
  // / 2 = 14 down.
  wf::ButtonStyle over;
  const auto stretched = wf::place_button_image(over, rect, std::nullopt, 0.0f);
  EXPECT_EQ(stretched.image.Min.x, 0.0f);
  EXPECT_EQ(stretched.image.Max.x, 106.0f);
  EXPECT_EQ(stretched.image.Max.y, 44.0f);
  const auto centred = wf::place_button_image(over, rect, ImVec2{16, 16}, 0.0f);
  EXPECT_EQ(centred.image.Min.x, 45.0f);
  EXPECT_EQ(centred.image.Min.y, 14.0f);
}

TEST_F(Buttons, PictureBytesComeFromTheContextsTable) {
  auto table = std::make_shared<wf::PictureTable>();
  (*table)["pic/wide"] = png_header(32, 16);
  wf::use_pictures(ui.context(), table);
  EXPECT_EQ(wf::picture_size(ui.context(), "pic/wide").value().x, 32.0f);
  EXPECT_FALSE(wf::picture_size(ui.context(), "pic/missing"));
}

TEST_F(Buttons, FlatButtonIsAFixedListRowWithTheTextAt32) {
  bool clicked = false;
  ImVec2 at;
  // Returns the drawing function for one enabled state. The inner lambda copies `enabled`, since
  // that parameter is gone by the time the pass runs.
  auto draw = [&](bool enabled) {
    return [&, enabled](DrawArea& area) {
      area.set_cursor({10.0f, 20.0f});
      at = area.cursor();
      clicked |= wf::flat_button(area, "Layouts", std::nullopt, enabled);
    };
  };
  ui.headless().move_mouse({100.0f, 30.0f});
  frame(draw(true));
  const ImDrawData& hovered = frame(draw(true));
  const auto fill = vertices_of(hovered, rgb(0xB4DEDB));
  ASSERT_GT(fill.count, 0);
  // The row is 208 × 22 from the cursor at (10, 20), so it must end at (218, 42).
  EXPECT_EQ(fill.min.x, 10.0f);
  EXPECT_EQ(fill.min.y, 20.0f);
  EXPECT_EQ(fill.max.x, 218.0f);
  EXPECT_EQ(fill.max.y, 42.0f);
  const auto text = vertices_of(hovered, rgb(0x000000));
  ASSERT_GT(text.count, 0);
  // The text starts 32 points into the row, 10 + 32 = 42. The range up to 46 leaves room for the
  // blank space in front of the first letter.
  EXPECT_GE(text.min.x, 42.0f);
  EXPECT_LT(text.min.x, 46.0f);

  ui.click({100.0f, 30.0f}, draw(true));
  EXPECT_TRUE(clicked);
  clicked = false;
  ui.click({100.0f, 30.0f}, draw(false));
  EXPECT_FALSE(clicked);
  const ImDrawData& disabled = frame(draw(false));
  EXPECT_EQ(vertices_of(disabled, rgb(0xB4DEDB)).count, 0);
  EXPECT_GT(vertices_of(disabled, wf::kDisabledText).count, 0);
}

}  // namespace
