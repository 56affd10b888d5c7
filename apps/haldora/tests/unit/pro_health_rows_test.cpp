// The health window's status rows and log lines, drawn headless.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pro_health/status_rows.hpp"
#include "testkit/gui/form_harness.hpp"

namespace pro_health_rows_test {

namespace ph = haldora::pro_health;

TEST(HealthRows, DotAndValueColoursByStatus) {
  const struct {
    std::uint8_t status;
    ImU32 dot;
    ImU32 value;
  } cases[] = {
      {0, IM_COL32(0x2F, 0x9E, 0x44, 255), IM_COL32(0x26, 0x26, 0x26, 255)},
      {1, IM_COL32(0x96, 0x96, 0x96, 255), IM_COL32(0x26, 0x26, 0x26, 255)},
      {2, IM_COL32(0xE6, 0x96, 0x14, 255), IM_COL32(0x26, 0x26, 0x26, 255)},
      {3, IM_COL32(0xC9, 0x2A, 0x2A, 255), IM_COL32(0xC0, 0x00, 0x00, 255)},
  };
  testkit::gui::FormHarness harness;
  for (const auto& c : cases) {
    ph::StatusRowDrawn drawn;
    harness.frame([&](haldora::gui::DrawArea& area) {
      area.set_cursor(area.rect().Min);
      drawn = ph::status_row({"value", "caption", c.status}, area);
    });
    EXPECT_EQ(drawn.dot_colour, c.dot) << int(c.status);
    EXPECT_EQ(drawn.value_colour, c.value) << int(c.status);
  }
}

TEST(HealthRows, ValuesAlignedUnlessACaptionIsLonger) {
  testkit::gui::FormHarness harness;
  std::vector<ph::StatusRowDrawn> drawn;
  const std::string long_caption(60, 'W');
  harness.frame([&](haldora::gui::DrawArea& area) {
    area.set_cursor(area.rect().Min);
    for (const std::string& caption : {std::string("IP"), std::string("Signal strength"), long_caption})
      drawn.push_back(ph::status_row({"%s%n value", caption, 0}, area));
  });
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].value_x, drawn[1].value_x);
  EXPECT_FLOAT_EQ(drawn[0].value_x - drawn[0].dot_centre.x, 6.0f + 4.0f + ph::kCaptionWidth);
  EXPECT_GT(drawn[2].value_x, drawn[0].value_x);
  EXPECT_GT(drawn[1].dot_centre.y, drawn[0].dot_centre.y);
}

TEST(HealthRows, LineListDrawsEachLineAndNothingForNone) {
  testkit::gui::FormHarness harness;
  const auto vertices = [&](const std::vector<std::string>& lines) {
    std::size_t added = 0;
    ImDrawData& data = harness.frame([&](haldora::gui::DrawArea& area) {
      area.set_cursor(area.rect().Min);
      added = ph::line_list(lines, area);
    });
    int count = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) count += data.CmdLists[i]->VtxBuffer.Size;
    return std::pair{added, count};
  };
  const auto [none, empty_vertices] = vertices({});
  const auto [two, text_vertices] = vertices({"ppp up", "%s%s%s"});
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(two, 2u);
  EXPECT_GT(text_vertices, empty_vertices);
}

TEST(HealthRows, OneTextSplitsIntoLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\n", {"one", "two"}},
      {"a\n\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ph::split_lines(c.text), c.lines) << c.text;
}

}  // namespace pro_health_rows_test
