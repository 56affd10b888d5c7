/*
 * Checks how a disabled entry's icon is greyed, how the visible part of a picture is found and
 * turned into a shift, and how a menu entry behaves once its icon is painted. The first tests call
 * the pixel and box functions on small pictures made by hand. The texture tests go through a
 * GuiContext whose fake texture manager records uploads, so names, sizes and pixels can be read
 * back. The entry tests run whole frames in a headless ImGui context: each frame stores the
 * entry's response, and its rectangle tells the test where to point or click next.
 */
#include "haldora/icons/greyed.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using namespace haldora::icons;

std::vector<std::uint8_t> pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }

// Black ends at 97 and white at 226, so the greys keep to a light band. The opacity goes into the
// alpha alone: 200 × 2.0 would be 400 and stops at 255, while at opacity 0 the colour still comes
// out as 97.
TEST(Greying, GivesALightGreyAndScalesOnlyTheAlpha) {
  struct Case {
    std::array<std::uint8_t, 4> in;
    float opacity;
    std::array<std::uint8_t, 4> out;
  };
  const Case cases[] = {
      {{255, 255, 255, 255}, 0.7f, {226, 226, 226, 179}},  // 255 × 0.7 is 178.5 in float
      {{0, 0, 0, 255}, 0.7f, {97, 97, 97, 179}},
      {{0, 0, 0, 255}, 1.0f, {97, 97, 97, 255}},
      {{0, 0, 0, 100}, 0.0f, {97, 97, 97, 0}},
      {{255, 0, 0, 10}, 1.0f, {151, 151, 151, 10}},
      {{255, 255, 255, 200}, 2.0f, {226, 226, 226, 255}},  // alpha clamped
  };
  for (const auto& c : cases) {
    auto px = pixel(c.in[0], c.in[1], c.in[2], c.in[3]);
    grey_pixels(px, c.opacity);
    EXPECT_EQ(px, pixel(c.out[0], c.out[1], c.out[2], c.out[3])) << int(c.in[0]) << " at " << c.opacity;
  }
}

// The whole number goes into texture names, as in "a700". A negative opacity gives 0, and 1e10 ×
// 1000 does not fit 32 bits, so it stops at the largest value instead of wrapping.
TEST(Greying, OpacityInThousandths) {
  EXPECT_EQ(opacity_thousandths(0.7f), 700u);
  EXPECT_EQ(opacity_thousandths(1.0f), 1000u);
  EXPECT_EQ(opacity_thousandths(-0.5f), 0u);
  EXPECT_EQ(opacity_thousandths(1e10f), std::numeric_limits<std::uint32_t>::max());
}

// A 96 × 96 picture with opaque pixels in columns 12 to 83 and rows 24 to 71.
std::vector<std::uint8_t> fixture_picture() {
  std::vector<std::uint8_t> rgba(96 * 96 * 4, 0);
  // Alpha is byte 3 of each pixel. The colour bytes stay 0: opaque black counts as visible.
  for (int y = 24; y <= 71; ++y)
    for (int x = 12; x <= 83; ++x) rgba[(y * 96 + x) * 4 + 3] = 255;
  return rgba;
}

TEST(ContentBox, FindsTheVisiblePartAndItsShift) {
  const ContentBox box = content_box_of(fixture_picture(), 96, 96);
  // The edges are shares of the side, right and bottom being exclusive: 12/96 = 0.125, 84/96 =
  // 0.875, 24/96 = 0.25 and 72/96 = 0.75. On a 24-point icon the left gap is 3 points, so the
  // shift is 1 − 3 = −2. The vertical middle is already 0.5, which needs no shift.
  EXPECT_EQ(box, (ContentBox{0.125f, 0.25f, 0.875f, 0.75f}));
  const ImVec2 shift = entry_icon_shift(box, 1.0f);
  EXPECT_EQ(shift.x, -2.0f);
  EXPECT_EQ(shift.y, 0.0f);
}

TEST(ContentBox, ATransparentPictureIsTheWholeBoxShiftedOnePoint) {
  const std::vector<std::uint8_t> clear(32 * 32 * 4, 0);
  const ContentBox box = content_box_of(clear, 32, 32);
  EXPECT_EQ(box, ContentBox{});
  const ImVec2 shift = entry_icon_shift(box, 1.0f);
  EXPECT_EQ(shift.x, 1.0f);
  EXPECT_EQ(shift.y, 0.0f);
  EXPECT_EQ(content_box_of({}, 0, 0), ContentBox{});
}

TEST(ContentBox, StrayPixelsAreIgnored) {
  auto rgba = fixture_picture();
  // Faint pixels anywhere do not count; a lone opaque pixel in a column of its
  // own is below a tenth of the fullest column (48 pixels).
  for (int x = 0; x < 96; ++x) rgba[(2 * 96 + x) * 4 + 3] = 40;
  // Column 2 gets three opaque pixels, under the 4.8 that make a tenth of 48. Rows 90 to 92 hold
  // one each, against 72 in the fullest row, so the bottom edge stays at 0.75 as well.
  rgba[(90 * 96 + 2) * 4 + 3] = 255;
  rgba[(91 * 96 + 2) * 4 + 3] = 255;
  rgba[(92 * 96 + 2) * 4 + 3] = 255;
  EXPECT_EQ(content_box_of(rgba, 96, 96), (ContentBox{0.125f, 0.25f, 0.875f, 0.75f}));
}

TEST(ContentBox, ShiftsLandOnWholePixels) {
  const ContentBox box{0.1f, 0.2f, 0.9f, 0.9f};
  const ImVec2 shift = entry_icon_shift(box, 1.5f);
  // The shift is in points but is rounded in pixels: (1 − 2.4) × 1.5 = −2.1 becomes −2 pixels, or
  // −1.33 points. Vertically the middle is (0.2 + 0.9) / 2 = 0.55, and −0.05 × 24 × 1.5 = −1.8
  // becomes −2 pixels too.
  EXPECT_FLOAT_EQ(shift.x * 1.5f, std::round((1.0f - 0.1f * 24.0f) * 1.5f));
  EXPECT_FLOAT_EQ(shift.y * 1.5f, std::round((0.5f - 0.55f) * 24.0f * 1.5f));
}

TEST(ContentBox, EmbeddedPicturesAreAnalysedOnce) {
  const ContentBox box = entry_content_box("Haldora-rs/bookmark");
  EXPECT_LT(box.left, box.right);
  EXPECT_LT(box.top, box.bottom);
  EXPECT_EQ(entry_content_box("Haldora-rs/bookmark"), box);
  EXPECT_EQ(entry_content_box("Haldora-rs/no such picture"), ContentBox{});
}

// The test keeps its own handle on the texture manager, so it can read the uploads after the
// context has used it.
struct IconTextureTest : ::testing::Test {
  std::shared_ptr<testkit::gui::FakeTextureManager> textures = std::make_shared<testkit::gui::FakeTextureManager>();
  haldora::gui::GuiContext context{nullptr, std::make_shared<testkit::gui::FakeRepainter>()};
  IconTextureTest() { context.set_texture_manager(textures); }
};

TEST_F(IconTextureTest, RendersAtThePixelSizeGreysAndKeepsTheTexture) {
  const IconImage image = icon_texture(context, "Haldora-rs/bookmark", 24.0f, 0.7f, 1.5f);
  ASSERT_TRUE(image.texture);
  EXPECT_EQ(image.size, 24.0f);
  const auto uploads = textures->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // 24 points at 1.5 pixels per point make 36 pixels. Size and opacity are both part of the name,
  // so each pair gets its own texture.
  EXPECT_EQ(uploads[0].info.name, "disabled:Haldora-rs/bookmark@36px a700");
  EXPECT_EQ(uploads[0].info.width, 36u);
  EXPECT_EQ(uploads[0].info.height, 36u);
  bool any_visible = false;
  // Even fully transparent pixels are grey and at least 97, as black maps to 97. No alpha exceeds
  // 179, which is 255 × 0.7 rounded.
  for (std::size_t i = 0; i < uploads[0].rgba.size(); i += 4) {
    EXPECT_EQ(uploads[0].rgba[i], uploads[0].rgba[i + 1]);
    EXPECT_EQ(uploads[0].rgba[i], uploads[0].rgba[i + 2]);
    EXPECT_GE(uploads[0].rgba[i], 97);
    EXPECT_LE(uploads[0].rgba[i + 3], 179);
    any_visible = any_visible || uploads[0].rgba[i + 3] > 0;
  }
  EXPECT_TRUE(any_visible);

  const IconImage again = icon_texture(context, "Haldora-rs/bookmark", 24.0f, 0.7f, 1.5f);
  EXPECT_EQ(again.texture, image.texture);
  EXPECT_EQ(textures->uploads().size(), 1u);
  // Another opacity is another texture.
  icon_texture(context, "Haldora-rs/bookmark", 24.0f, 1.0f, 1.5f);
  ASSERT_EQ(textures->uploads().size(), 2u);
  EXPECT_EQ(textures->uploads()[1].info.name, "disabled:Haldora-rs/bookmark@36px a1000");
}

TEST_F(IconTextureTest, AnUnknownPictureFallsBackToItsAddress) {
  const IconImage image = icon_texture(context, "Haldora-rs/no such picture", 16.0f, 0.7f, 1.0f);
  EXPECT_FALSE(image.texture);
  EXPECT_EQ(image.address, "haldora-icon://Haldora-rs/no such picture");
  EXPECT_EQ(image.size, 16.0f);
  EXPECT_TRUE(textures->uploads().empty());
}

// The headless context is declared first because members are initialised in that order and the
// GuiContext takes its ImGui context from it.
struct EntryTest : ::testing::Test {
  testkit::gui::HeadlessContext headless;
  std::shared_ptr<testkit::gui::FakeTextureManager> textures = std::make_shared<testkit::gui::FakeTextureManager>();
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  EntryTest() { context.set_texture_manager(textures); }

  haldora::common::EntryResponse response;
  int clicks = 0;
  void draw(bool enabled, std::string_view hover = "Save the project") {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::Begin("menu");
    // The order matters: the icon is painted into the rectangle the entry reports, and the hover
    // text then completes the same response, which the tests read after the frame.
    response = haldora::common::menu_entry("Save", enabled);
    paint_entry_icon(context, response.rect, "Haldora-rs/bookmark", enabled);
    response = haldora::common::with_hover_text(context, response, hover);
    if (response.clicked) ++clicks;
    ImGui::End();
  }
};

TEST_F(EntryTest, AnEnabledEntryIsClickedOnce) {
  headless.frame([&] { draw(true); });
  headless.frame([&] { draw(true); });
  // The click position comes from the frame before, so the entry must have been laid out by then.
  headless.click(response.rect.GetCenter(), [&] { draw(true); });
  EXPECT_EQ(clicks, 1);
}

TEST_F(EntryTest, ADisabledEntryIsUnfadedGreyAndNeverClicked) {
  headless.frame([&] { draw(false); });
  headless.frame([&] { draw(false); });
  headless.click(response.rect.GetCenter(), [&] { draw(false); });
  EXPECT_EQ(clicks, 0);
  const ImDrawData& data = headless.frame([&] { draw(false); });
  int grey = 0;
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) grey += v.col == IM_COL32(0x6D, 0x6D, 0x6D, 0xFF);
  EXPECT_GT(grey, 0) << "the caption at full opacity";
  // The icon is the greyed picture at 24 points and opacity 0.7.
  bool greyed = false;
  for (const auto& u : textures->uploads()) greyed = greyed || u.info.name == "disabled:Haldora-rs/bookmark@24px a700";
  EXPECT_TRUE(greyed);
}

TEST_F(EntryTest, HoverTextIsRecordedForTheStatusLine) {
  headless.frame([&] { draw(true); });
  headless.frame([&] { draw(true); });
  headless.move_mouse(response.rect.GetCenter());
  headless.frame([&] { draw(true); });
  EXPECT_EQ(response.hover_text, "Save the project");
  const auto record = context.memory().read<haldora::common::HoverRecord>(haldora::common::kHoverRecordId);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text, "Save the project");
  // The frame count moves on only with the next frame, so the record must come from the one just
  // drawn.
  EXPECT_EQ(record->frame, ImGui::GetFrameCount());
}

TEST_F(EntryTest, AnEmptyHoverTextGivesNoTooltipAndStoresNothing) {
  headless.frame([&] { draw(true, ""); });
  headless.move_mouse(response.rect.GetCenter());
  headless.frame([&] { draw(true, ""); });
  headless.frame([&] { draw(true, ""); });
  // The entry really is hovered, so the missing record is due to the empty text and not to a
  // pointer that missed.
  EXPECT_TRUE(response.hovered);
  EXPECT_TRUE(response.hover_text.empty());
  EXPECT_FALSE(context.memory().read<haldora::common::HoverRecord>(haldora::common::kHoverRecordId));
}

}  // namespace
