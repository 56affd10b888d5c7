#include <gtest/gtest.h>
#include <imgui.h>

#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using testkit::gui::HeadlessContext;

// A window with one button; records where the button was drawn.
struct Panel {
  int clicks = 0;
  ImVec2 button_min, button_max;

  void draw() {
    ImGui::SetNextWindowPos({20, 20});
    ImGui::SetNextWindowSize({300, 200});
    ImGui::Begin("Panel");
    if (ImGui::Button(haldora::i18n::tr("Cancel"))) ++clicks;
    button_min = ImGui::GetItemRectMin();
    button_max = ImGui::GetItemRectMax();
    ImGui::End();
  }
  ImVec2 centre() const { return {(button_min.x + button_max.x) / 2, (button_min.y + button_max.y) / 2}; }
};

TEST(Headless, AClickOnTheButtonIsReportedOnce) {
  HeadlessContext ui;
  Panel panel;
  const auto draw = [&] { panel.draw(); };
  ui.frame(draw);  // the new window is hidden in its first frame
  ImDrawData& data = ui.frame(draw);
  EXPECT_GT(testkit::gui::vertex_count(data), 0);
  ASSERT_GT(panel.button_max.x, panel.button_min.x);

  // A press and release away from the button is no click.
  ui.click({600, 500}, draw);
  EXPECT_EQ(panel.clicks, 0);

  ui.click(panel.centre(), draw);
  EXPECT_EQ(panel.clicks, 1);
  ui.frame(draw);
  EXPECT_EQ(panel.clicks, 1) << "the click is reported in one frame only";

  // Pressing on the button and releasing outside it cancels the click.
  ui.move_mouse(panel.centre());
  ui.press_mouse();
  ui.frame(draw);
  ui.move_mouse({600, 500});
  ui.frame(draw);
  ui.release_mouse();
  ui.frame(draw);
  EXPECT_EQ(panel.clicks, 1);
}

TEST(Headless, TextTypedIntoAFieldIsTakenOnEnter) {
  HeadlessContext ui;
  char text[32] = "";
  bool entered = false;
  ImVec2 field_centre;
  const auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::Begin("Form");
    entered = ImGui::InputText("##name", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue) || entered;
    field_centre = {ImGui::GetItemRectMin().x + 8, ImGui::GetItemRectMin().y + 8};
    ImGui::End();
  };
  ui.frame(draw);
  ui.frame(draw);
  ui.click(field_centre, draw);  // gives the field the keyboard
  ui.type("Grüße");
  ui.frame(draw);
  EXPECT_STREQ(text, "Grüße");
  EXPECT_FALSE(entered);
  ui.press_key(ImGuiKey_Enter);
  ui.frame(draw);
  ui.release_key(ImGuiKey_Enter);
  ui.frame(draw);
  EXPECT_TRUE(entered);
}

TEST(Fonts, TheProgramFontsHoldTheCatalogsChineseGlyphs) {
  HeadlessContext ui;
  ImFontAtlas& atlas = *ui.io().Fonts;
  const auto loaded = haldora::gui::load_fonts(atlas, 16.0f);
  ASSERT_TRUE(loaded.latin);
  ASSERT_TRUE(loaded.cjk);
  ImFont* font = atlas.Fonts[0];
  for (ImWchar c : {ImWchar(u'A'), ImWchar(u'\u00e9'), ImWchar(u'取'), ImWchar(u'消'), ImWchar(u'固'),
                    ImWchar(u'删')}) {
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << int(c);
  }
}

// The bold family is its own face at the main size, with the Chinese
// glyphs merged in like the main font; without its file there is none.
TEST(Fonts, BoldFaceHasTheMainSizeAndTheChineseGlyphs) {
  HeadlessContext ui;
  ImFontAtlas& atlas = *ui.io().Fonts;
  haldora::gui::load_fonts(atlas, 16.0f);
  ImFont* bold = haldora::gui::registered_bold_font(atlas);
  ASSERT_NE(bold, nullptr);
  EXPECT_NE(bold, atlas.Fonts[0]);
  EXPECT_FLOAT_EQ(bold->FontSize, 16.0f);
  EXPECT_NE(bold->FindGlyphNoFallback(u'B'), nullptr);
  EXPECT_NE(bold->FindGlyphNoFallback(u'删'), nullptr);
  // Bold strokes are wider: the same text takes more room.
  const ImFont* regular = atlas.Fonts[0];
  EXPECT_GT(bold->CalcTextSizeA(16.0f, 1000.0f, 0.0f, "Mmmmmm").x,
            regular->CalcTextSizeA(16.0f, 1000.0f, 0.0f, "Mmmmmm").x);

  haldora::gui::FontFiles no_bold;
  no_bold.bold = "/nonexistent/bold.ttf";
  haldora::gui::load_fonts(atlas, 16.0f, no_bold);
  EXPECT_EQ(haldora::gui::registered_bold_font(atlas), nullptr);
}

TEST(Fonts, MissingFontFilesFallBackToTheBuiltInFont) {
  HeadlessContext ui;
  ImFontAtlas& atlas = *ui.io().Fonts;
  const auto loaded = haldora::gui::load_fonts(atlas, 16.0f, {"/nonexistent/a.ttf", "/nonexistent/b.ttc", 2});
  EXPECT_FALSE(loaded.latin);
  EXPECT_FALSE(loaded.cjk);
  ASSERT_EQ(atlas.Fonts.Size, 1);
  EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback(u'A'), nullptr);
  EXPECT_TRUE(atlas.IsBuilt());
}

}  // namespace
