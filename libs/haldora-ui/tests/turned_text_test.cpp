#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <vector>
#include <string_view>

#include "haldora/editors/winforms/turned_text.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;

TEST(ColumnLabels, WhichCharactersStandUpright) {
  const struct {
    char32_t c;
    bool upright;
  } cases[] = {
      {U'配', true},  {U'。', true},  {U'あ', true},  {U'カ', true},   {U'가', true},  {U'１', true},
      {0x20000, true}, {U'A', false},  {U'7', false},  {U' ', false},   {U'（', false}, {U'）', false},
      {U'「', false}, {U'】', false}, {U'ー', false}, {U'～', false}, {U'é', false}, {U'—', false},
  };
  for (const auto& c : cases) EXPECT_EQ(wf::upright_in_columns(c.c), c.upright) << static_cast<unsigned>(c.c);
}

struct ColumnLabel : ui_test::FormTest {
  struct Drawn {
    float length = 0.0f;
    ImRect box{{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
    std::vector<ImRect> glyphs;  // each quad's extent, in drawing order
  };

  // The label drawn down a column at x = 100 from y = 50.
  Drawn draw(std::string_view text, wf::QuarterTurn turn) {
    Drawn out;
    frame([&](haldora::gui::DrawArea& area) {
      const auto font =
          wf::resolve_font(area.context(), wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f));
      ImDrawList& painter = area.painter();
      const int first = painter.VtxBuffer.Size;
      wf::add_column_label(painter, font.font, font.size, 100.0f, 50.0f, IM_COL32_BLACK, text, turn);
      for (int i = first; i + 3 < painter.VtxBuffer.Size; i += 4) {
        ImRect quad{painter.VtxBuffer[i].pos, painter.VtxBuffer[i].pos};
        for (int k = 1; k < 4; ++k) quad.Add(painter.VtxBuffer[i + k].pos);
        out.glyphs.push_back(quad);
        out.box.Add(quad);
      }
      out.length = wf::column_label_length(font.font, font.size, text);
      size_ = font.size;
      width_of_ = [font](std::string_view t) {
        return font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
      };
    });
    return out;
  }
  float size_ = 0.0f;
  std::function<float(std::string_view)> width_of_;
};

// A Latin label lies turned in the column: counter-clockwise its ink ends
// at the column's top plus its length, clockwise it starts at the top; it is
// as long as its text is wide and no wider than a line across.
TEST_F(ColumnLabel, LatinLiesTurned) {
  for (const auto turn : {wf::QuarterTurn::CounterClockwise, wf::QuarterTurn::Clockwise}) {
    const Drawn d = draw("Chart", turn);
    EXPECT_FLOAT_EQ(d.length, width_of_("Chart"));
    ASSERT_EQ(d.glyphs.size(), 5u);
    EXPECT_GE(d.box.Min.y, 50.0f - 0.5f);
    EXPECT_LE(d.box.Max.y, 50.0f + d.length + 0.5f);
    EXPECT_GT(d.box.GetHeight(), 2.0f * d.box.GetWidth()) << "the word lies along the column";
    EXPECT_GE(d.box.Min.x, 100.0f - size_ * 0.5f - 0.5f);
    EXPECT_LE(d.box.Max.x, 100.0f + size_ * 0.5f + 0.5f);
    // Counter-clockwise the first letter is the lowest; clockwise the
    // highest.
    const bool first_lowest = d.glyphs.front().Min.y > d.glyphs.back().Min.y;
    EXPECT_EQ(first_lowest, turn == wf::QuarterTurn::CounterClockwise);
  }
}

// Chinese characters stand upright one under another, one line each,
// centred across the column, reading from the top whatever the turn; a
// Latin run between them is turned to read downwards too.
TEST_F(ColumnLabel, ChineseStandsUprightFromTheTop) {
  for (const auto turn : {wf::QuarterTurn::CounterClockwise, wf::QuarterTurn::Clockwise}) {
    const Drawn d = draw("配置", turn);
    EXPECT_FLOAT_EQ(d.length, 2.0f * size_);
    ASSERT_EQ(d.glyphs.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      const ImRect& g = d.glyphs[k];
      EXPECT_GE(g.Min.y, 50.0f + size_ * static_cast<float>(k) - 0.5f) << k;
      EXPECT_LE(g.Max.y, 50.0f + size_ * static_cast<float>(k + 1) + 0.5f) << k;
      EXPECT_NEAR(g.GetCenter().x, 100.0f, 1.5f) << k;
    }
  }
  const Drawn mixed = draw("项目 (DBC)", wf::QuarterTurn::CounterClockwise);
  EXPECT_FLOAT_EQ(mixed.length, 2.0f * size_ + width_of_(" (DBC)"));
  ASSERT_GE(mixed.glyphs.size(), 6u);
  // After the two upright characters, the Latin run reads downwards.
  const ImRect& d_glyph = mixed.glyphs[mixed.glyphs.size() - 4];
  const ImRect& c_glyph = mixed.glyphs.back();
  EXPECT_GE(d_glyph.Min.y, 50.0f + 2.0f * size_ - 0.5f);
  EXPECT_GT(c_glyph.Min.y, d_glyph.Min.y);
  EXPECT_LE(mixed.box.Max.y, 50.0f + mixed.length + 0.5f);
}

}  // namespace
