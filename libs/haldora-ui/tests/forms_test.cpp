/*
 * Runs the form helpers and the modal choice dialog in a headless ImGui context and checks the
 * vertices they emit, the values they return and the state they leave behind. Layout, placement
 * and colour arithmetic are called directly with plain numbers. The drawing tests share a fixture
 * whose GuiContext carries state from frame to frame, such as the form back colour, the edit flag
 * and the stored dialog position. Interaction tests draw a frame first, then move the mouse or
 * press a key, then draw again, because ImGui works out hover from windows laid out in the frame
 * before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using haldora::editors::winforms::rgb;
using namespace haldora::common;

// A headless context with the program's fonts (the form fonts included), a
// recording texture manager and the icon loader.
struct FormsFixture : ::testing::Test {
  // Has to stay declared before `context`, which is built from it; members are destroyed in
  // reverse, so the ImGui context also outlives the GuiContext that refers to it.
  testkit::gui::HeadlessContext headless;
  std::shared_ptr<testkit::gui::FakeTextureManager> textures = std::make_shared<testkit::gui::FakeTextureManager>();
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};

  FormsFixture() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels is what builds the atlas, so this must follow load_fonts. The pixels
    // themselves are not used.
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context.set_texture_manager(textures);
    haldora::icons::register_icon_loader(context);
  }

  // Two frames of a plain window at (0, 0), 400 × 300, holding `draw`.
  ImDrawData& draw_in_window(const std::function<void()>& draw) {
    // `draw` runs twice, so a variable it assigns ends up with the second frame's value, when the
    // window is already known to ImGui and hover can land on it. Draw data holds only until the
    // next frame begins, so the tests read one result before they draw again.
    auto body = [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({400, 300});
      ImGui::Begin("forms", nullptr, ImGuiWindowFlags_NoDecoration);
      draw();
      ImGui::End();
    };
    headless.frame(body);
    return headless.frame(body);
  }
};

// Compares the whole packed colour, alpha included, so the transparent fringe vertices of
// anti-aliased shapes do not count. A filled rectangle or a glyph adds 4, which is what the exact
// counts in the tests below rest on.
int vertices_of_colour(const ImDrawData& data, ImU32 colour) {
  int n = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) n += v.col == colour ? 1 : 0;
  }
  return n;
}

// Bounds of the vertices drawn with one texture, and the clip of its command.
struct Drawn {
  // The bounds start inside out so that the first vertex replaces them. They mean nothing while
  // `found` is false, hence the ASSERT_TRUE on it before they are read.
  ImVec2 min{1e9f, 1e9f};
  ImVec2 max{-1e9f, -1e9f};
  ImVec4 clip;
  bool found = false;
};
Drawn drawn_with(const ImDrawData& data, void* texture) {
  Drawn out;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    for (const auto& cmd : list.CmdBuffer) {
      if (cmd.TextureId != texture) continue;
      out.found = true;
      // If several commands use the texture, the bounds cover them all but the clip is that of the
      // last one.
      out.clip = cmd.ClipRect;
      for (unsigned e = 0; e < cmd.ElemCount; ++e) {
        // Vertices are reached through the command's index range, since one vertex buffer is
        // shared by commands with different textures.
        const auto& v = list.VtxBuffer[list.IdxBuffer[static_cast<int>(cmd.IdxOffset + e)]];
        out.min = {std::min(out.min.x, v.pos.x), std::min(out.min.y, v.pos.y)};
        out.max = {std::max(out.max.x, v.pos.x), std::max(out.max.y, v.pos.y)};
      }
    }
  }
  return out;
}

// Each element is read on its own: a missing or non-numeric one gives 0 without spoiling the
// other, so [120] gives (120, 0) and [-4, "tall"] gives (-4, 0). Negative numbers pass through
// unclamped.
TEST(StoredFormSize, ReadsTheSizeArray) {
  const std::string forms = R"({
    "FormA": {"size": [300, 200.5]},
    "FormB": {"text": "no size"},
    "FormC": {"size": [120]},
    "FormD": {"size": [-4, "tall"]},
    "FormE": {"size": {"w": 1}}
  })";
  struct Case {
    const char* form;
    float width;
    float height;
  };
  const Case cases[] = {{"FormA", 300, 200.5f}, {"FormB", 0, 0}, {"FormC", 120, 0},
                        {"FormD", -4, 0},       {"FormE", 0, 0}, {"Nowhere", 0, 0}};
  for (const auto& c : cases) {
    const auto [w, h] = stored_form_size_in(forms, c.form);
    EXPECT_EQ(w, c.width) << c.form;
    EXPECT_EQ(h, c.height) << c.form;
  }
  // Malformed JSON ends in the same zero pair as an unknown form, with no exception reaching the
  // caller.
  EXPECT_EQ(stored_form_size_in("{not json", "FormA"), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(stored_form_size("FormA"), std::make_pair(0.0f, 0.0f));
}

TEST(PictureBox, PngsKeepTheirSizeOtherBytesFillTheBox) {
  const ImRect box{{10, 20}, {110, 120}};
  const auto png16 = *haldora::icons::embedded_resource("Haldora-rs/bookmark");
  const auto logo = *haldora::icons::embedded_resource("FenwyrApps.Properties.Resources/logo");
  const std::uint8_t not_png[30] = {'G', 'I', 'F'};
  // In a PNG the signature, the first chunk's length and type, and the width and height take 24
  // bytes. With 23 the height is cut short, so no size can be read and the box is filled instead.
  const std::uint8_t short_png[23] = {0x89, 'P', 'N', 'G'};
  struct Case {
    std::span<const std::uint8_t> bytes;
    ImVec2 max;
  };
  // The box starts at (10, 20). The 16 × 16 icon therefore ends at (26, 36), and the 330 × 105
  // logo at (340, 125), well past the box's right edge of 110: picture_rect does not shrink or
  // clip, which is left to the painting.
  const Case cases[] = {{png16, {26, 36}}, {logo, {340, 125}}, {not_png, {110, 120}}, {short_png, {110, 120}}, {{}, {110, 120}}};
  for (const auto& c : cases) {
    const ImRect r = picture_rect(c.bytes, box);
    EXPECT_EQ(r.Min.x, 10);
    EXPECT_EQ(r.Min.y, 20);
    EXPECT_EQ(r.Max.x, c.max.x);
    EXPECT_EQ(r.Max.y, c.max.y);
  }
}

using FormHelpers = FormsFixture;

TEST_F(FormHelpers, APictureBoxPaintsAtTheTopLeftAndCutsAtTheBox) {
  auto& data = draw_in_window([&] {
    form_picture_box(context, {{10, 10}, {110, 110}}, "Haldora-rs/bookmark");
    form_picture_box(context, {{150, 10}, {250, 110}}, "FenwyrApps.Properties.Resources/logo");
  });
  const auto uploads = textures->uploads();
  // Two frames of two pictures give two uploads and not four, so a texture is kept between frames.
  // Uploads are listed in drawing order, which lets index 0 stand for the icon and 1 for the logo.
  ASSERT_EQ(uploads.size(), 2u);
  const auto small = drawn_with(data, textures->draw_id(uploads[0].id));
  ASSERT_TRUE(small.found);
  EXPECT_EQ(small.min.x, 10);
  EXPECT_EQ(small.max.x, 26);
  EXPECT_EQ(small.max.y, 26);
  const auto large = drawn_with(data, textures->draw_id(uploads[1].id));
  ASSERT_TRUE(large.found);
  EXPECT_EQ(large.max.x, 150 + 330);  // drawn at its natural size ...
  EXPECT_LE(large.clip.z, 250);       // ... and cut at the box
  EXPECT_LE(large.clip.w, 110);
}

TEST_F(FormHelpers, GroupBoxCutsAGapOnlyBehindACaption) {
  // A colour nothing else in this window uses, so its vertices can only come from the patch
  // painted over the frame line behind the caption.
  const ImU32 back = rgb(0x123456);
  haldora::editors::winforms::set_form_back_colour(context, back);
  auto& empty = draw_in_window([&] { form_group_box(context, {{10, 10}, {200, 100}}, ""); });
  EXPECT_EQ(vertices_of_colour(empty, back), 0);
  EXPECT_GT(vertices_of_colour(empty, rgb(0xDCDCDC)), 0);
  auto& captioned = draw_in_window([&] { form_group_box(context, {{10, 10}, {200, 100}}, "Bus"); });
  // Exactly one filled rectangle, 4 vertices, makes the gap.
  EXPECT_EQ(vertices_of_colour(captioned, back), 4);
  EXPECT_GT(vertices_of_colour(captioned, rgb(0x000000)), 0);
}

TEST_F(FormHelpers, DisabledAreasPaintLabelsAndCaptionsGrey) {
  const ImU32 blue = rgb(0x0000FF);
  auto& data = draw_in_window([&] {
    ImGui::BeginDisabled();
    paint_label_at(context, 10, 10, "Label", ImGui::GetFont(), blue);
    form_group_box(context, {{10, 40}, {200, 100}}, "Group");
    ImGui::EndDisabled();
  });
  EXPECT_EQ(vertices_of_colour(data, blue), 0);
  EXPECT_EQ(vertices_of_colour(data, rgb(0x000000)), 0);
  // "Label" and "Group" have 5 letters each, 10 glyphs or 40 vertices together. One text alone
  // would give 20, so passing 32 proves that both turned grey.
  EXPECT_GT(vertices_of_colour(data, rgb(0x838383)), 8 * 4);
  auto& enabled = draw_in_window([&] { paint_label_at(context, 10, 10, "Label", ImGui::GetFont(), blue); });
  EXPECT_GT(vertices_of_colour(enabled, blue), 0);
}

TEST_F(FormHelpers, LabelHoverCoversTheTextAndItsMargins) {
  ImFont* font = nullptr;
  float text_width = 0.0f;
  draw_in_window([&] {
    font = ImGui::GetFont();
    text_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "Label").x;
  });
  // Despite the function's name, p is the margin on one side of the text. A font 13 high gives
  // round(2.17) + 1 = 3, and the hover area is the text width plus 2p.
  const float p = haldora::editors::triggers::row_height(font);
  EXPECT_EQ(p, std::round(font->FontSize / 6.0f) + 1.0f);
  // The probes lie just inside the left edge, just inside the right edge and just beyond it.
  for (const auto& [x, inside] : {std::pair{10.5f, true}, {10.0f + text_width + 2 * p - 0.5f, true},
                                  {10.0f + text_width + 2 * p + 1.0f, false}}) {
    headless.move_mouse({x, 15});
    bool hovered = false;
    draw_in_window([&] { hovered = paint_label_at(context, 10, 10, "Label", font, rgb(0)); });
    EXPECT_EQ(hovered, inside) << x;
  }
}

TEST_F(FormHelpers, TheEtchedSeparatorIsAtLeastTwentyHigh) {
  ImVec2 size;
  draw_in_window([&] {
    // In a window 300 high only 5 units remain here, so the minimum of 20 decides the height. From
    // y = 100 further down, the separator stretches over the space that is left instead.
    ImGui::SetCursorPosY(295);  // nothing left below
    etched_separator();
    size = ImGui::GetItemRectSize();
  });
  EXPECT_EQ(size.x, 6);
  EXPECT_EQ(size.y, 20);
  draw_in_window([&] {
    ImGui::SetCursorPosY(100);
    etched_separator();
    size = ImGui::GetItemRectSize();
  });
  EXPECT_GT(size.y, 150);
}

TEST_F(FormHelpers, NoticeStripShowsDismissOnlyWithMessagesAndAHeaderOnlyWithAReport) {
  std::vector<std::string> messages;
  bool expanded = false;
  std::optional<ImportReport> report;
  // Holds on to the test's own variables: later changes to `messages` and `report` show up in the
  // strip, and the strip writes `expanded` back when the header is clicked.
  const NoticeState state{messages, expanded, report};
  float used = -1;
  bool dismissed = false;
  auto strip = [&] {
    // The strip's height is measured as the distance it moves the cursor, so a strip that draws
    // nothing must also leave no spacing behind.
    const float top = ImGui::GetCursorPosY();
    dismissed = notice_strip(context, state);
    used = ImGui::GetCursorPosY() - top;
  };
  draw_in_window(strip);
  EXPECT_EQ(used, 0) << "nothing to show";

  report = ImportReport{"/data/bus/powertrain.dbc", {"signal A overlaps", "unit missing"}, 2};
  // The header shows the file name without its directories, followed by the number of warnings.
  EXPECT_EQ(report_header(*report), "powertrain.dbc: 2 warnings");
  draw_in_window(strip);
  const float header_only = used;
  EXPECT_GT(header_only, 0);
  // The window is spelled out here, at the same place and size as in draw_in_window, because click
  // drives the frames itself and draw_in_window would start its own.
  headless.click({20, 8}, [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({400, 300});
    ImGui::Begin("forms", nullptr, ImGuiWindowFlags_NoDecoration);
    strip();
    ImGui::End();
  });
  EXPECT_TRUE(expanded) << "a click on the header opens the warnings";
  EXPECT_FALSE(dismissed);
  draw_in_window(strip);
  EXPECT_GE(used, header_only + 64);

  report.reset();
  expanded = false;
  messages = {"Loaded 3 databases"};
  draw_in_window(strip);
  EXPECT_GT(used, 0);
  headless.move_mouse({400, 400});
  bool clicked = false;
  // Steps down the strip 4 units at a time until a click is answered, so the test does not depend
  // on the button's exact height. `dismissed` is rewritten on each frame and must be read straight
  // after the click.
  for (float y = 10; y < used + 10 && !clicked; y += 4) {
    headless.click({20, y}, [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({400, 300});
      ImGui::Begin("forms", nullptr, ImGuiWindowFlags_NoDecoration);
      strip();
      ImGui::End();
    });
    clicked = dismissed;
  }
  EXPECT_TRUE(clicked) << "the Dismiss button answers a click";
}

// The flag is a plain mark and not a counter: raising it twice still yields a single take, and
// taking it clears it.
TEST_F(FormHelpers, TheEditFlagIsRaisedAndTakenOnce) {
  EXPECT_FALSE(take_context_flag(context));
  context_flag(context);
  context_flag(context);
  EXPECT_TRUE(take_context_flag(context));
  EXPECT_FALSE(take_context_flag(context));
}

// The lookup is case-sensitive, so "Bold" is not found while "bold" is.
TEST_F(FormHelpers, OnlyAFamilyNamedBoldCounts) {
  EXPECT_FALSE(bold_family(context));
  ImFont* some = headless.io().Fonts->Fonts[0];
  define_font_family(context, "Bold", some);
  EXPECT_FALSE(bold_family(context));
  define_font_family(context, "bold", some);
  ASSERT_TRUE(bold_family(context));
  EXPECT_EQ(*bold_family(context), some);
}

TEST_F(FormHelpers, FormFontsComeInTheirPointSizes) {
  namespace wf = haldora::editors::winforms;
  using wf::FormFontFamily;
  draw_in_window([] {});
  // Sizes are asked for in points and become units at 96 to 72: 8.25 gives 11, 9 gives 12 and 12
  // gives 16.
  ImFont* f825 = wf::imgui_font(context, wf::form_font(context, FormFontFamily::MsSansSerif, 8.25f));
  ImFont* f9 = wf::imgui_font(context, wf::form_font(context, FormFontFamily::SegoeUi, 9.0f));
  ImFont* f12 = wf::imgui_font(context, wf::form_font(context, FormFontFamily::MsSansSerif, 12.0f));
  EXPECT_FLOAT_EQ(f825->FontSize, 11.0f);
  EXPECT_FLOAT_EQ(f9->FontSize, 12.0f);
  EXPECT_FLOAT_EQ(f12->FontSize, 16.0f);
  EXPECT_NE(f825, headless.io().Fonts->Fonts[0]) << "the default font stays the program's own";

  // The raw path keeps only the size: every family draws from the same
  // faces there, and a size between the registered ones takes the nearest
  // (the font id holds units, the registered fonts are named in points).
  struct Case {
    FormFontFamily family;
    float points;
    ImFont* expected;
  };
  // The nearest size wins in either direction. 10 points is 1 from 9 and 2 from 12, so it takes
  // f9; 10.75 is 1.75 from 9 and 1.25 from 12, so it takes f12. Sizes outside the range take the
  // closest end.
  const Case cases[] = {
      {FormFontFamily::MsSansSerifBold, 8.25f, f825}, {FormFontFamily::Verdana, 9.0f, f9},
      {FormFontFamily::SegoeUiBold, 12.0f, f12},      {FormFontFamily::MsSansSerif, 8.5f, f825},
      {FormFontFamily::MsSansSerif, 10.0f, f9},       {FormFontFamily::SegoeUi, 10.75f, f12},
      {FormFontFamily::MsSansSerif, 12.5f, f12},      {FormFontFamily::MsSansSerif, 6.0f, f825},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    EXPECT_EQ(wf::imgui_font(context, wf::form_font(context, c.family, c.points)), c.expected);
  }
  EXPECT_EQ(wf::imgui_font(context, haldora::gui::FontId{11.0f, {}}), f825);
  EXPECT_EQ(wf::imgui_font(context, haldora::gui::FontId{12.0f, {}}), f9);
}

TEST(FormFontsUnregistered, RawPathTakesTheCurrentFont) {
  // No form fonts in this atlas: the raw path draws in the current font.
  testkit::gui::HeadlessContext headless;
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  namespace wf = haldora::editors::winforms;
  ImFont* got = nullptr;
  ImFont* current = nullptr;
  // Both fonts are fetched inside a frame, since ImGui sets the current font when a frame begins.
  headless.frame([&] {
    current = ImGui::GetFont();
    got = wf::imgui_font(context, wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f));
  });
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(got, current);
}

// --- the choice dialog -------------------------------------------------------

TEST(ChoiceDialogLayout, ButtonsAndContentSize) {
  const float labels[] = {20.0f, 60.0f, 96.0f};
  const auto three = layout_choice({200.0f, 40.0f}, labels);
  // A button is its label plus 24, but at least 88: 20 and 60 both end at 88, while 96 gives 120.
  // With two gaps of 10 the total is 88 + 88 + 120 + 20 = 316.
  EXPECT_THAT(three.button_widths, ::testing::ElementsAre(88.0f, 88.0f, 120.0f));
  EXPECT_EQ(three.total_button_width, 316.0f);
  // The wider of the message plus 90 and the button row plus 24 wins, here 340 over 290.
  EXPECT_EQ(three.content_width, std::max(200.0f + 90.0f, 316.0f + 24.0f));
  EXPECT_EQ(three.content_height, 141.0f);
  // The first button starts at W − 12 − total = W − 328.
  EXPECT_EQ(three.content_width - 12.0f - three.total_button_width, three.content_width - 328.0f);

  const auto empty = layout_choice({0.0f, 0.0f}, {});
  // A message 40 high gave 141 and one of no height gives 133, only 8 less, so the message area
  // has a minimum height.
  EXPECT_EQ(empty.content_height, 133.0f);
  EXPECT_EQ(empty.content_width, 90.0f);
  EXPECT_EQ(empty.total_button_width, 0.0f);
}

TEST(ChoiceDialogLayout, PlacementCentresAndClamps) {
  EXPECT_EQ(centred_position({0, 0}, {800, 600}, {301, 200}).x, 250.0f);  // 249.5 rounds away from zero
  EXPECT_EQ(centred_position({0, 0}, {800, 600}, {301, 200}).y, 200.0f);
  // Centring would give 10 + (800 − 2000) / 2 = −590. A window larger than its area is pinned to
  // the area's top-left corner, which keeps the title bar reachable.
  const ImVec2 big = centred_position({10, 20}, {800, 600}, {2000, 1000});
  EXPECT_EQ(big.x, 10.0f);
  EXPECT_EQ(big.y, 20.0f);
  struct Case {
    ImVec2 in, out;
  };
  // Clamping ignores the window's size and keeps its corner at least 60 from the right and 20 from
  // the bottom, hence 740 and 580. Enough of the title bar stays visible to drag the window back.
  const Case cases[] = {{{5000, 5000}, {740, 580}}, {{-300, -40}, {0, 0}}, {{300, 200}, {300, 200}}};
  for (const auto& c : cases) {
    const ImVec2 got = clamp_position(c.in, {0, 0}, {800, 600});
    EXPECT_EQ(got.x, c.out.x);
    EXPECT_EQ(got.y, c.out.y);
  }
  // An area of 40 × 10 is smaller than that margin, so the upper limit falls below the lower one
  // (40 − 60 = −20). The lower limit has to win.
  const ImVec2 tiny = clamp_position({30, 30}, {0, 0}, {40, 10});
  EXPECT_EQ(tiny.x, 0.0f);
  EXPECT_EQ(tiny.y, 0.0f);
}

TEST(ChoiceDialogLayout, AnswersAndCancels) {
  const std::vector<ChoiceButton> with_cancel{{0, "Logger"}, {1, "Logger and cloud"}, {6, "Cancel"}};
  const std::vector<ChoiceButton> answers_only{{0, "Yes"}, {1, "No"}};
  EXPECT_EQ(decide_choice(true, std::nullopt, with_cancel), 6);
  EXPECT_EQ(decide_choice(false, std::nullopt, with_cancel), kNoAnswer);
  EXPECT_EQ(decide_choice(true, std::nullopt, answers_only), kNoAnswer);
  EXPECT_EQ(decide_choice(true, 1, with_cancel), 1) << "a click wins over Escape in the same frame";
  // 0 is a real answer, so a click is recognised by the optional holding a value and not by that
  // value being non-zero.
  EXPECT_EQ(decide_choice(false, 0, answers_only), 0);
}

TEST(ChoiceDialogLayout, HoveredCrossLightensTheTitleBar) {
  EXPECT_EQ(lighten(rgb(0xFFFFFF), 0.2f), rgb(0xFFFFFF));
  // Each channel moves a fifth of the way to 255: 128 + 127 × 0.2 = 153.4, which becomes 0x99.
  EXPECT_EQ(lighten(rgb(0x808080), 0.2f), rgb(0x999999));
  // Alpha is not blended but set to 255, even when the input is fully transparent.
  EXPECT_EQ(lighten(IM_COL32(0, 10, 250, 0), 0.2f), IM_COL32(51, 59, 251, 255));
  EXPECT_EQ(close_glyph_top(101, 131), 115.0f);  // 114.5 rounds away from zero
}

struct ChoiceFixture : FormsFixture {
  static constexpr std::uint64_t kId = 0x5157;
  ChoiceDialog dialog{"Write configuration", "Write to the logger only, or also to the cloud copy?",
                      {{0, "Logger"}, {1, "Logger and cloud"}, {6, "Cancel"}}, 2};
  // The result of the latest frame only. Another frame after an answer opens the dialog afresh and
  // overwrites this with kNoAnswer, so tests check it at once.
  std::uint8_t answer = kNoAnswer;
  std::function<void()> ui = [this] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({800, 600});
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
    answer = modal_choice_dialog(context, kId, dialog);
    ImGui::End();
  };
  ChoiceLayout layout() {
    ChoiceLayout out;
    // Only measures, in a frame of its own, and does not open the dialog. The font must be the one
    // the dialog uses, or the widths and the click positions worked out from them would not match.
    headless.frame([&] {
      out = measure_choice(context, dialog,
                           haldora::editors::winforms::imgui_font(
                               context, haldora::editors::winforms::form_font(
                                            context, haldora::editors::winforms::FormFontFamily::SegoeUi, 9.0f)));
    });
    return out;
  }
  // Screen position of a content point of the window at `at`.
  static ImVec2 content(ImVec2 at, float x, float y) { return {at.x + 1.0f + x, at.y + 31.0f + y}; }
};

using ChoiceDialogTest = ChoiceFixture;

TEST_F(ChoiceDialogTest, OpensCentredAndAnswersAClickedButton) {
  const auto l = layout();
  headless.frame(ui);
  EXPECT_EQ(answer, kNoAnswer);
  const auto at = stored_dialog_position(context, kId);
  ASSERT_TRUE(at);
  // The window adds a border of 1 on every side and a title bar of 30 to the content, so 2 in
  // width and 32 in height; `content` uses the same numbers for its offsets.
  const ImVec2 size{l.content_width + 2.0f, l.content_height + 32.0f};
  EXPECT_EQ(at->x, std::round(400.0f - size.x / 2.0f));
  EXPECT_EQ(at->y, std::round(300.0f - size.y / 2.0f));

  // The second button: x from W − 12 − total + first width + 10.
  const float x = l.content_width - 12.0f - l.total_button_width + l.button_widths[0] + 10.0f + 5.0f;
  headless.frame(ui);
  // 30 above the bottom of the content lies within the button row, and the final 5 in x steps
  // inside the button's left edge.
  headless.click(content(*at, x, l.content_height - 30.0f), ui);
  EXPECT_EQ(answer, 1);
  EXPECT_FALSE(stored_dialog_position(context, kId)) << "an answer forgets the position";
}

TEST_F(ChoiceDialogTest, DraggingTheTitleBarMovesAndClamps) {
  headless.frame(ui);
  const ImVec2 start = *stored_dialog_position(context, kId);
  const ImVec2 grab{start.x + 60.0f, start.y + 10.0f};
  headless.move_mouse(grab);
  // A frame with the mouse already over the title bar comes before the press, so that the press
  // lands on a hovered item and starts the drag.
  headless.frame(ui);
  headless.press_mouse();
  headless.frame(ui);
  headless.move_mouse({grab.x + 5000.0f, grab.y + 5000.0f});
  headless.frame(ui);
  headless.release_mouse();
  headless.frame(ui);
  auto at = *stored_dialog_position(context, kId);
  // The same limits as in the clamp test above: 800 − 60 and 600 − 20. The second drag can then
  // take hold at (760, 590), inside the strip still visible.
  EXPECT_EQ(at.x, 740.0f);
  EXPECT_EQ(at.y, 580.0f);

  // And back past the top-left corner.
  headless.move_mouse({at.x + 20.0f, at.y + 10.0f});
  headless.frame(ui);
  headless.press_mouse();
  headless.frame(ui);
  headless.move_mouse({-3000.0f, -3000.0f});
  headless.frame(ui);
  headless.release_mouse();
  headless.frame(ui);
  at = *stored_dialog_position(context, kId);
  EXPECT_EQ(at.x, 0.0f);
  EXPECT_EQ(at.y, 0.0f);
  EXPECT_EQ(answer, kNoAnswer);
}

TEST_F(ChoiceDialogTest, EscapeAndTheCrossAnswerTheCancelButton) {
  const auto l = layout();
  headless.frame(ui);
  headless.press_key(ImGuiKey_Escape);
  headless.frame(ui);
  // Released without drawing another frame, so `answer` still holds the frame that saw the key,
  // and the dialog opened next starts with Escape up.
  headless.release_key(ImGuiKey_Escape);
  EXPECT_EQ(answer, 6);
  EXPECT_FALSE(stored_dialog_position(context, kId));

  // Opened again: centred again, and the cross answers the same.
  headless.frame(ui);
  const ImVec2 at = *stored_dialog_position(context, kId);
  const float w = l.content_width + 2.0f;
  headless.frame(ui);
  // Aims into the cross: 19.5 left of the right edge, and 4 below the glyph's top, which is the
  // middle of the title bar less 1.5, rounded.
  headless.click({at.x + w - 19.5f, std::round(at.y + 1.0f + 15.0f - 1.5f) + 4.0f}, ui);
  EXPECT_EQ(answer, 6);
}

TEST_F(ChoiceDialogTest, WithoutACancelButtonEscapeDoesNothing) {
  dialog.buttons = {{0, "Yes"}, {1, "No"}};
  headless.frame(ui);
  headless.press_key(ImGuiKey_Escape);
  headless.frame(ui);
  headless.release_key(ImGuiKey_Escape);
  EXPECT_EQ(answer, kNoAnswer);
  headless.frame(ui);
  EXPECT_EQ(answer, kNoAnswer);
  // The stored position shows that the dialog is still open, since an answer would have removed
  // it.
  EXPECT_TRUE(stored_dialog_position(context, kId));
}

TEST_F(ChoiceDialogTest, AClickAndEscapeInOneFrameAnswerTheClick) {
  const auto l = layout();
  headless.frame(ui);
  const ImVec2 at = *stored_dialog_position(context, kId);
  const float x = l.content_width - 12.0f - l.total_button_width + 5.0f;  // the first button
  headless.move_mouse(content(at, x, l.content_height - 30.0f));
  headless.frame(ui);
  headless.press_mouse();
  headless.frame(ui);
  // A button answers when the mouse is released, so the release and the key press must reach the
  // same frame for the two to compete.
  headless.release_mouse();
  headless.press_key(ImGuiKey_Escape);
  headless.frame(ui);
  headless.release_key(ImGuiKey_Escape);
  EXPECT_EQ(answer, 0);
}

TEST_F(ChoiceDialogTest, AnEmptyMessageGivesTheSmallestContent) {
  dialog.message.clear();
  dialog.buttons = {{0, "OK"}};
  const auto l = layout();
  EXPECT_EQ(l.content_height, 133.0f);
  // Only a lower bound: a single button already needs 88 + 24 = 112.
  EXPECT_GE(l.content_width, 90.0f);
}

TEST_F(ChoiceDialogTest, TheModalLayerBlocksThePaneBeneath) {
  bool pane_clicked = false;
  auto with_pane = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({800, 600});
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos({5, 5});
    // Collected over all frames, because a click takes several and the button would report it in
    // just one of them. The click at (20, 15) falls inside this button, which spans (5, 5) to (65,
    // 35).
    pane_clicked |= ImGui::Button("beneath", {60, 30});
    answer = modal_choice_dialog(context, kId, dialog);
    ImGui::End();
  };
  headless.frame(with_pane);
  headless.frame(with_pane);
  headless.click({20, 15}, with_pane);
  EXPECT_FALSE(pane_clicked);
  EXPECT_EQ(answer, kNoAnswer);
}

TEST_F(ChoiceDialogTest, EscapeIsTakenOutOfTheInputUnlessModified) {
  bool seen_after = false;
  auto then_look = [&] {
    ui();
    // Looks at the input after the dialog has run in the same frame, as code drawn later would.
    // Key repeat is off, so only a fresh press counts.
    seen_after = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  };
  dialog.buttons = {{0, "Yes"}, {1, "No"}};
  headless.frame(then_look);
  headless.press_key(ImGuiKey_Escape);
  headless.frame(then_look);
  headless.release_key(ImGuiKey_Escape);
  EXPECT_FALSE(seen_after) << "a plain Escape is consumed by the top dialog";
  EXPECT_EQ(answer, kNoAnswer);

  dialog.buttons = {{0, "Yes"}, {7, "Cancel"}};
  // A frame with the key up separates the two presses; without it the second would not count as
  // new.
  headless.frame(then_look);
  headless.io().KeyCtrl = true;
  headless.press_key(ImGuiKey_Escape);
  headless.frame(then_look);
  headless.release_key(ImGuiKey_Escape);
  headless.io().KeyCtrl = false;
  EXPECT_TRUE(seen_after) << "with a modifier the press stays in the input";
  EXPECT_EQ(answer, 7) << "and still cancels";
}

TEST_F(FormHelpers, SizeGripAndBorderedBox) {
  ModalWindowStyle style;
  style.size_grip = true;
  // The window of 200 × 100 less its borders and title bar, 2 and 32.
  style.content_size = {198, 68};
  ImVec2 at{20, 20};
  bool closed = false;
  bool drawn = false;
  auto& data = draw_in_window([&] {
    draw_form_window(context, 3, at, {200, 100}, style, closed, [] {});
    bordered_child_ui(context, {{10, 150}, {200, 250}}, [&] {
      drawn = true;
      ImGui::TextUnformatted("inside");
    });
  });
  // The grip is made of six filled squares with 4 vertices each.
  EXPECT_EQ(vertices_of_colour(data, rgb(0xBFBFBF)), 6 * 4);
  EXPECT_GT(vertices_of_colour(data, rgb(0xA9A9A9)), 0);
  EXPECT_TRUE(drawn);
  EXPECT_FALSE(closed);
  // Drawing the form window also stores its back colour in the context, where controls such as the
  // group box pick it up for the gap behind their caption.
  EXPECT_EQ(haldora::editors::winforms::form_back_colour(context), style.back_colour);
}

TEST_F(FormHelpers, MessageGlyphsInTheirColours) {
  struct Case {
    std::uint8_t kind;
    ImU32 colour;
  };
  // An unknown kind such as 9 falls back to the colour of kind 1, whereas kind 0, checked after
  // the loop, draws nothing in that colour.
  const Case cases[] = {{1, rgb(0x0067C0)}, {2, rgb(0xFCE100)}, {3, rgb(0xE81123)}, {9, rgb(0x0067C0)}};
  for (const auto& c : cases) {
    auto& data = draw_in_window([&] {
      haldora::editors::winforms::paint_glyph(*ImGui::GetWindowDrawList(), {{10, 10}, {42, 42}}, c.kind);
    });
    EXPECT_GT(vertices_of_colour(data, c.colour), 0) << int(c.kind);
  }
  auto& none = draw_in_window([&] { haldora::editors::winforms::paint_glyph(*ImGui::GetWindowDrawList(), {{10, 10}, {42, 42}}, 0); });
  EXPECT_EQ(vertices_of_colour(none, rgb(0x0067C0)), 0);
}

}  // namespace
