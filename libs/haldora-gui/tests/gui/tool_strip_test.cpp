/*
 * Draws the main tool strip into a headless ImGui window and judges it from outside: the cursor
 * gives the row's width, the vertex colours give the end of the caption, and the command list
 * shows what a click did. Each draw overwrites the measured start and width, so a test has to draw
 * before it aims a click or compares positions. Commands only pile up during a test, which lets a
 * later frame reveal a second, unwanted one.
 */
#include "haldora/shell/tool_strip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using haldora::shell::ToolStripEntry;
using Entry = ToolStripEntry<int>;
using Groups = std::array<std::vector<Entry>, 3>;

struct ToolStripTest : ::testing::Test {
  // Declared before the GUI context, which is built from this object's ImGui context; members are
  // initialised in the order of their declaration.
  testkit::gui::HeadlessContext headless{{1200.0f, 400.0f}};
  haldora::gui::LoadedFonts fonts;
  std::shared_ptr<testkit::gui::FakeTextureManager> textures = std::make_shared<testkit::gui::FakeTextureManager>();
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  std::vector<int> commands;
  ImVec2 start{};
  float row_width = 0.0f;

  ToolStripTest() {
    fonts = haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    context.set_texture_manager(textures);
  }

  void draw(const std::vector<std::size_t>& row, const Groups& groups) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1200, 300});
    ImGui::Begin("strip");
    start = ImGui::GetCursorScreenPos();
    haldora::shell::main_tool_strip_row(context, row, groups, commands);
    // After an item ImGui moves the cursor to the next line. SameLine with zero spacing brings it
    // back to the right edge of the last item, so the difference from the start is the row's width
    // without any added gap.
    ImGui::SameLine(0.0f, 0.0f);
    row_width = ImGui::GetCursorScreenPos().x - start.x;
    ImGui::End();
  }
  // Two frames are drawn and the second one's width is returned. The draw data, the start position
  // and the row width then all belong to that same last frame.
  float width_of(const std::vector<std::size_t>& row, const Groups& groups) {
    headless.frame([&] { draw(row, groups); });
    headless.frame([&] { draw(row, groups); });
    return row_width;
  }
  // Fills only group 0, with one entry whose command is 7, so it has to be drawn with the row {0}.
  static Groups one(std::string caption, bool enabled = true) {
    return {std::vector<Entry>{{"Haldora-rs/bookmark", std::move(caption), "Saves", enabled, 7}}, {}, {}};
  }
};

// The right-most x of the caption glyphs (drawn in #191970) of the last
// frame's strip.
float caption_right(const ImDrawData& data) {
  // Stays at -1 when no vertex has the caption colour; the caller's check for a value above 0
  // turns that into a failure instead of a caption that seems to fit.
  float right = -1.0f;
  for (int i = 0; i < data.CmdListsCount; ++i)
    for (const auto& v : data.CmdLists[i]->VtxBuffer)
      if (v.col == IM_COL32(0x19, 0x19, 0x70, 0xFF)) right = std::max(right, v.pos.x);
  return right;
}

// The 7 points are the grip before the first button. The widths are lower bounds, as a caption may
// need more: "Save" must give a row of at least 66 points, "save" one of at least 67.
TEST_F(ToolStripTest, ButtonsKeepTheTableWidthsAsTheLeastWidth) {
  const std::pair<const char*, float> cases[] = {{"Save", 59.0f}, {"save", 60.0f}, {"Export Settings", 113.0f}};
  for (const auto& [caption, width] : cases) EXPECT_GE(width_of({0}, one(caption)), 7.0f + width) << caption;
}

// Every caption of the main strip ends inside its own button, 4 points
// before its right edge, in both languages: the fixed widths were made for
// a narrower font and let "Configuration" run under the next icon.
TEST_F(ToolStripTest, EveryCaptionEndsInsideItsButton) {
  const char* const captions[] = {"Configuration", "Project Databases", "Triggers", "Live",
                                  "Internal Storage", "Export Settings", "KOLVEN Connect"};
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    haldora::i18n::LanguageGuard guard(language);
    for (const char* english : captions) {
      const std::string caption(haldora::i18n::tr(english));
      // Has to run before the two reads that follow: the draw data and the start position are
      // those of its second frame.
      const float width = width_of({0}, one(caption)) - 7.0f;
      const float right = caption_right(*ImGui::GetDrawData());
      // With a button 80 wide, the caption may reach 84 points past the start: 7 + 80 - 4 + 1. The
      // slack to the right edge may be 8 points, or more for a short caption on a 60 point button:
      // one that ends 40 points past the start may leave 67 - 40 = 27.
      ASSERT_GT(right, 0.0f) << caption;
      // A glyph's quad may reach a pixel past its advance.
      EXPECT_LE(right, start.x + 7.0f + width - 4.0f + 1.0f) << caption;
      // And the button is not much wider than its caption needs.
      EXPECT_LE(start.x + 7.0f + width - right, std::max(8.0f, 7.0f + 60.0f - (right - start.x))) << caption;
    }
  }
}

TEST_F(ToolStripTest, AChineseCaptionWidensItsButton) {
  ASSERT_TRUE(fonts.cjk) << "the CJK font is needed for Chinese captions";
  haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const float wide = width_of({0}, one("项目数据库设置"));
  EXPECT_GT(wide, 7.0f + 60.0f + 40.0f);
  EXPECT_EQ(width_of({0}, one("")), 7.0f + 60.0f) << "an empty caption keeps the table width";
}

TEST_F(ToolStripTest, GripsSeparatorsAndTheSpaceAfterGroupTwo) {
  Groups groups{std::vector<Entry>{{"a", "Save", "", true, 1}}, std::vector<Entry>{{"b", "Run", "", true, 2}},
                std::vector<Entry>{{"c", "TCP/IP", "", true, 3}}};
  // Each button is measured alone first and its grip taken off, so the sums below hold for
  // whatever font is loaded. With two buttons of 60 points, the row {0, 1} would be 7 + 60 + 9 +
  // 60 = 136 wide.
  const float save = width_of({0}, one("Save")) - 7.0f;
  const float run = width_of({0}, one("Run")) - 7.0f;
  const float tcp = width_of({0}, one("TCP/IP")) - 7.0f;
  EXPECT_EQ(width_of({2}, groups), 7.0f + tcp) << "group 2 first gets only the grip";
  EXPECT_EQ(width_of({0, 1}, groups), 7.0f + save + 9.0f + run);
  EXPECT_EQ(width_of({0, 2}, groups), 7.0f + save + 9.0f + 9.0f + tcp);
}

TEST_F(ToolStripTest, AClickAppendsExactlyOneCommand) {
  const Groups groups = one("Save");
  width_of({0}, groups);
  // 30 points past the grip lies inside the button even at the least width of 59.
  headless.click({start.x + 7.0f + 30.0f, start.y + 18.0f}, [&] { draw({0}, groups); });
  headless.frame([&] { draw({0}, groups); });
  EXPECT_EQ(commands, std::vector<int>{7});
}

// The program builds the strip's entries anew every frame, so their strings
// live somewhere else each time: a press and its release still meet one
// button.
TEST_F(ToolStripTest, AClickCountsWhenTheEntriesAreBuiltAnewEveryFrame) {
  // Holding the groups by pointer keeps them in place when the vector grows, and keeping old ones
  // alive stops the allocator from handing out the same address again. Otherwise a button
  // identified by its string's address could pass by luck.
  std::vector<std::unique_ptr<Groups>> kept;  // every frame's copy stays alive at its own address
  const auto fresh = [&]() -> const Groups& { return *kept.emplace_back(std::make_unique<Groups>(one("Save"))); };
  headless.frame([&] { draw({0}, fresh()); });
  headless.frame([&] { draw({0}, fresh()); });
  headless.click({start.x + 7.0f + 30.0f, start.y + 18.0f}, [&] { draw({0}, fresh()); });
  headless.frame([&] { draw({0}, fresh()); });
  EXPECT_EQ(commands, std::vector<int>{7});
}

TEST_F(ToolStripTest, ADisabledButtonIsGreyedAndNeverClicked) {
  const Groups groups = one("Save", false);
  width_of({0}, groups);
  headless.click({start.x + 7.0f + 30.0f, start.y + 18.0f}, [&] { draw({0}, groups); });
  EXPECT_TRUE(commands.empty());
  bool greyed = false;
  // The grey look is checked through the name of the uploaded icon texture. Only the beginning is
  // compared, so the rest of the name may vary.
  for (const auto& u : textures->uploads()) greyed = greyed || u.info.name.starts_with("disabled:Haldora-rs/bookmark@24px a700");
  EXPECT_TRUE(greyed);
}

}  // namespace
