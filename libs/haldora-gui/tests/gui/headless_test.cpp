#include <gtest/gtest.h>

#include <cmath>

#include <imgui_freetype.h>

#include <new>
#include <optional>
#include <span>
#include <tuple>

#include "haldora/gui/font_metrics.hpp"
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

// Every face of the program, form fonts included, is built with these
// ranges: symbols of texts that are never translated must be in them too.
TEST(Fonts, TheProgramRangesHoldTheSymbolsOfUntranslatedTexts) {
  const auto holds = [](ImWchar c) {
    for (const unsigned short* r = haldora::gui::program_glyph_ranges(); r[0] != 0; r += 2)
      if (c >= r[0] && c <= r[1]) return true;
    return false;
  };
  for (ImWchar c : {ImWchar(u'\u25CF'), ImWchar(u'\u2014'), ImWchar(u'\u2026'), ImWchar(u'\u2022'), ImWchar(u'\u25BC'),
                    ImWchar(u'A'), ImWchar(u'取')}) {
    EXPECT_TRUE(holds(c)) << "U+" << std::hex << int(c);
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

// Punctuation beyond Latin-1 comes from the Latin face, glyph for glyph
// as DejaVu Sans alone draws it ("…" on the baseline, not centred as in the
// CJK face); the Chinese glyphs are merged at the larger whole-pixel size
// that matches the Latin face's look, on the Latin face's baseline.
// Fonts are registered under their atlas's address. An atlas made later in
// the same storage, never filled by load_fonts, must not hand out the first
// one's freed fonts.
TEST(Fonts, AnAtlasInTheStorageOfAFreedOneHasNoRegisteredFonts) {
  alignas(ImFontAtlas) unsigned char storage[sizeof(ImFontAtlas)];
  auto* first = new (storage) ImFontAtlas();
  haldora::gui::load_fonts(*first, 16.0f);
  ASSERT_NE(haldora::gui::registered_form_font(*first, 9.0f), nullptr);
  ASSERT_NE(haldora::gui::registered_monospace_font(*first), nullptr);
  first->~ImFontAtlas();
  auto* second = new (storage) ImFontAtlas();
  second->AddFontDefault();
  EXPECT_EQ(haldora::gui::registered_form_font(*second, 9.0f), nullptr);
  EXPECT_EQ(haldora::gui::registered_form_font(*second, 8.25f), nullptr);
  EXPECT_EQ(haldora::gui::registered_bold_font(*second), nullptr);
  EXPECT_EQ(haldora::gui::registered_monospace_font(*second), nullptr);
  second->~ImFontAtlas();
}

TEST(Fonts, PunctuationFromTheLatinFaceChineseAtAMatchingSize) {
  for (const float size : {16.0f, 11.0f}) {
    HeadlessContext ui;
    ImFontAtlas& atlas = *ui.io().Fonts;
    ASSERT_TRUE(haldora::gui::load_fonts(atlas, size).cjk);
    const ImFont* merged = atlas.Fonts[0];
    HeadlessContext alone_ui;
    ImFontAtlas& alone = *alone_ui.io().Fonts;
    alone.Clear();
    alone.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImFontConfig config;
    static const ImWchar kPunctuation[] = {0x2000, 0x206F, 0x25A0, 0x25FF, 0};
    alone.AddFontFromFileTTF(haldora::gui::FontFiles{}.latin.c_str(), size, &config, kPunctuation);
    ASSERT_TRUE(alone.Build());
    const ImFont* dejavu = alone.Fonts[0];
    for (ImWchar c : {ImWchar(0x2026), ImWchar(0x2014), ImWchar(0x201C), ImWchar(0x201D), ImWchar(0x2022),
                      ImWchar(0x25BC)}) {
      const ImFontGlyph* got = merged->FindGlyphNoFallback(c);
      const ImFontGlyph* want = dejavu->FindGlyphNoFallback(c);
      ASSERT_NE(got, nullptr) << size << " U+" << std::hex << int(c);
      ASSERT_NE(want, nullptr) << size << " U+" << std::hex << int(c);
      EXPECT_FLOAT_EQ(got->AdvanceX, want->AdvanceX) << size << " U+" << std::hex << int(c);
      EXPECT_FLOAT_EQ(got->Y1 - got->Y0, want->Y1 - want->Y0) << size << " U+" << std::hex << int(c);
    }
    // "…" sits on the baseline: its dots end where a full stop's does.
    const ImFontGlyph* dots = merged->FindGlyphNoFallback(0x2026);
    const ImFontGlyph* stop = merged->FindGlyphNoFallback(u'.');
    EXPECT_NEAR(dots->Y1, stop->Y1, 1.0f) << size;

    // The Chinese face at its larger whole-pixel size: a full-width
    // ideograph advances by one em of the Latin face (its em dash), and
    // stands taller than a capital.
    const ImFontGlyph* han = merged->FindGlyphNoFallback(u'数');
    const ImFontGlyph* capital = merged->FindGlyphNoFallback(u'H');
    ASSERT_NE(han, nullptr);
    EXPECT_NEAR(han->AdvanceX, merged->FindGlyphNoFallback(0x2014)->AdvanceX, 1.0f) << size;
    EXPECT_GE(han->Y1 - han->Y0, (capital->Y1 - capital->Y0) * 1.1f) << size;
    // One baseline: the ideograph's bottom is near the capital's.
    EXPECT_NEAR(han->Y1, capital->Y1, 0.2f * size) << size;
  }
}

// The spans the toolkit's builder sizes faces by, and the merged size that
// gives a fallback the main face's em on whole pixels.
TEST(Fonts, MergedSizesMatchTheMainFacesEm) {
  const haldora::gui::FontFiles files;
  const auto dejavu = haldora::gui::face_span_in_ems(files.latin, 0);
  const auto noto = haldora::gui::face_span_in_ems(files.cjk, files.cjk_face);
  ASSERT_TRUE(dejavu && noto);
  EXPECT_NEAR(*dejavu, 1.164f, 0.01f);
  EXPECT_NEAR(*noto, 1.448f, 0.01f);
  EXPECT_FALSE(haldora::gui::face_span_in_ems("/nonexistent/font.ttf", 0));
  EXPECT_FALSE(haldora::gui::face_span_in_ems(std::span<const std::uint8_t>{}, 0));
  const std::tuple<float, std::optional<float>, std::optional<float>, float> rows[] = {
      {16.0f, 1.164f, 1.448f, 20.0f}, {11.0f, 1.164f, 1.448f, 14.0f}, {12.0f, 1.2f, 1.2f, 12.0f},
      {16.0f, std::nullopt, 1.448f, 16.0f}, {13.0f, 1.164f, std::nullopt, 13.0f},
  };
  for (const auto& [size, main, fallback, merged] : rows)
    EXPECT_EQ(haldora::gui::merged_pixel_size(size, main, fallback), merged) << size;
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
