/*
 * Checks the grid's column widths and row band as plain functions, then the whole grid as drawn in
 * headless frames. The fixture holds the columns, style and selection that a pass reads, and the
 * response and cells it leaves behind. A test changes that state first, runs frames through
 * drawer(), then looks at the recorded cells, the response or the vertices painted in one colour.
 * The cell list is cleared by draw() at each pass, while the selection carries over from frame to
 * frame, so the order of steps within a test matters.
 */
#include "haldora/editors/winforms/data_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

// The third value tells the two kinds apart: 0 keeps the given width, while the 100 in fill()
// makes the column share the free space, its 5 being the least width.
wf::GridColumn fixed(float width, bool visible = true) { return {"Fixed", width, 0.0f, 0, 1, visible}; }
wf::GridColumn fill() { return {"Fill", 5.0f, 100.0f, 0, 1, true}; }

TEST(GridWidths, FillColumnsShareWhatTheFixedOnesLeave) {
  const wf::GridColumn columns[] = {fixed(55), fixed(200), fill(), fill()};
  struct Case {
    float width;
    float allowance;
    float each_fill;
  };
  const Case cases[] = {
      {500.0f, 0.0f, 122.5f},   // free 245
      {230.0f, 0.0f, 5.0f},     // nothing free: each keeps its least width
      {500.0f, 17.0f, 114.0f},  // rows overflow: 17 less to share
  };
  for (const auto& c : cases) {
    const auto w = wf::grid_column_widths(columns, c.width, 0.0f, c.allowance);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_FLOAT_EQ(w[0], 55.0f);
    EXPECT_FLOAT_EQ(w[1], 200.0f);
    EXPECT_FLOAT_EQ(w[2], c.each_fill) << c.width;
    EXPECT_FLOAT_EQ(w[3], c.each_fill) << c.width;
  }
  // A hidden column takes no space and leaves more to the fill column.
  const wf::GridColumn with_hidden[] = {fixed(55), fixed(200, false), fill()};
  // The hidden column still has an entry, of width 0, so an index into the widths matches the
  // index into the columns. The fill column gets 500 − 41 − 55 = 404.
  const auto w = wf::grid_column_widths(with_hidden, 500.0f, 41.0f, 0.0f);
  EXPECT_FLOAT_EQ(w[1], 0.0f);
  EXPECT_FLOAT_EQ(w[2], 500.0f - 41.0f - 55.0f);
}

TEST(GridRows, TheBandCoversTheViewAndHoldsItsLengthAtTheEnd) {
  struct Case {
    std::size_t rows;
    float top;
    float height;
    std::size_t first;
    std::size_t end;
  };
  // The first row is top / height rounded down: 440 / 22 = 20. For 21960 that gives 998, and 998 +
  // 6 passes the end, so the band ends at 1000 and starts six rows earlier, at 994.
  const Case cases[] = {
      {0, 0.0f, 100.0f, 0, 0},
      {3, 0.0f, 100.0f, 0, 3},
      {1000, 0.0f, 100.0f, 0, 6},  // ceil(100 / 22) + 1
      {1000, 440.0f, 100.0f, 20, 26},
      {1000, 21960.0f, 100.0f, 994, 1000},  // cut at the end, length kept
      {100000, 2199900.0f, 100.0f, 99994, 100000},
  };
  for (const auto& c : cases) {
    const auto band = wf::grid_row_band(c.rows, 22.0f, c.top, c.height);
    EXPECT_EQ(band.first, c.first) << c.rows << " at " << c.top;
    EXPECT_EQ(band.end, c.end) << c.rows << " at " << c.top;
  }
}

struct Drawn {
  std::size_t row;
  std::size_t column;
  ImRect rect;
  bool selected;
};

class Grid : public ui_test::FormTest {
 protected:
  // 500 by 200; the outer border takes one pixel on each side, which leaves 498 by 198 for header
  // and rows.
  const ImRect rect{{20.0f, 20.0f}, {520.0f, 220.0f}};
  std::vector<wf::GridColumn> columns{fixed(55), fixed(200), fill(), fill()};
  wf::GridStyle style;
  // The grid reads this and writes it on a click, so it persists between passes, unlike the
  // response.
  std::optional<std::size_t> selection;
  std::vector<Drawn> cells;
  wf::GridResponse response;

  // Drawn under the form style, as every form draws (no item spacing).
  void draw(DrawArea& area, std::size_t rows) {
    wf::apply_form_style(area);
    cells.clear();
    response = wf::data_grid(area, rect, "FormTest", "gridTest", columns, style, rows, selection,
                             [&](DrawArea&, const wf::GridCell& c) {
                               cells.push_back({c.row, c.column, c.rect, c.selected});
                             });
  }
  // Rows are copied but the fixture is captured by pointer, so a style, column or selection
  // changed between frames shows in the next one.
  std::function<void(DrawArea&)> drawer(std::size_t rows) {
    return [this, rows](DrawArea& area) { draw(area, rows); };
  }
  // The centre of row r's cell in the first column.
  ImVec2 on_row(std::size_t r) const {
    // With a header of 23 and rows of 22, row 2 gives y = 20 + 1 + 23 + 22 × 2.5 = 99. Scrolling
    // is not counted, so the point is right only while the grid stands at its top.
    return {rect.Min.x + 30.0f,
            rect.Min.y + 1.0f + style.header_height + style.row_height * (static_cast<float>(r) + 0.5f)};
  }
};

TEST_F(Grid, CellCallbacksRunOnlyForVisibleRows) {
  // The body is 200 − 2 − 23 = 175 high: at most ceil(175 / 22) + 1 = 9 rows.
  const std::size_t kVisibleRows = 9;
  for (std::size_t rows : {std::size_t{10}, std::size_t{1000}, std::size_t{100000}}) {
    frame(drawer(rows));
    frame(drawer(rows));
    EXPECT_LE(cells.size(), kVisibleRows * columns.size()) << rows;
    // With four columns, 10 rows and 100000 rows both give 9 × 4 = 36 cells: the work follows the
    // height of the body, not the number of rows.
    EXPECT_EQ(cells.size(), std::min(rows, kVisibleRows) * columns.size()) << rows;
    EXPECT_EQ(response.first_visible_row, 0u);
  }
  // Scrolled to the end, still only a screenful, ending at the last row.
  ui.headless().move_mouse(on_row(2));
  // Far more than the whole list, so the scroll is stopped by the end of the rows. The mouse has
  // to be over the body first, because the wheel goes to what lies under it.
  ui.headless().io().MouseWheel = -1.0e6f;
  frame(drawer(100000));
  // Without this reset the later frames could go on scrolling instead of showing the settled
  // position.
  ui.headless().io().MouseWheel = 0.0f;
  frame(drawer(100000));
  frame(drawer(100000));
  EXPECT_LE(cells.size(), kVisibleRows * columns.size());
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.back().row, 99999u);
  EXPECT_GT(response.first_visible_row, 99000u);
}

TEST_F(Grid, AlternatingRowsTakeTheirColourUnlessSelected) {
  const ImU32 odd = wf::rgb(0xF0F0F1);
  style.alternating_back = odd;
  // Row 3 would also take the alternating colour by its index. Were it painted so, the painted
  // area would reach 44 pixels further down and the check of its lower edge would fail.
  selection = 3;
  frame(drawer(5));
  const ImDrawData& data = frame(drawer(5));
  const auto painted = vertices_of(data, odd);
  ASSERT_GT(painted.count, 0);
  // Only the second row: the fourth is selected.
  const float top = on_row(1).y - style.row_height * 0.5f;
  EXPECT_NEAR(painted.min.y, top, 1.0f);
  EXPECT_NEAR(painted.max.y, top + style.row_height, 1.0f);
}

TEST_F(Grid, OverflowingRowsLeaveRoomForTheScrollBar) {
  for (std::size_t rows : {std::size_t{3}, std::size_t{50}}) {
    frame(drawer(rows));
    frame(drawer(rows));
    ASSERT_FALSE(cells.empty());
    const float allowance = rows == 3 ? 0.0f : 17.0f;
    // 498 is the width inside the border and 255 the two fixed columns. Three rows take 66 of the
    // 175 high body and leave each fill column 121.5; fifty rows overflow it and leave 113.
    const float expected = (498.0f - 255.0f - allowance) / 2.0f;
    for (const auto& c : cells) {
      const float want[] = {55.0f, 200.0f, expected, expected};
      EXPECT_FLOAT_EQ(c.rect.GetWidth(), want[c.column]) << rows << " column " << c.column;
    }
  }
}

TEST_F(Grid, NoRowsRunNoCallbackButDrawTheColumnLines) {
  style.full_header_separators = true;
  style.grid_colour = wf::rgb(0xE3E3E3);
  frame(drawer(0));
  auto& data = frame(drawer(0));
  EXPECT_TRUE(cells.empty());
  EXPECT_EQ(response.first_visible_row, 0u);
  const auto lines = vertices_of(data, wf::rgb(0xE3E3E3));
  ASSERT_GT(lines.count, 0);
  EXPECT_GE(lines.max.y, rect.Max.y - 1.5f);                 // down to the body's bottom
  EXPECT_GT(vertices_of(data, wf::rgb(0xA0A0A0)).count, 0);  // the outer border
}

TEST_F(Grid, AHiddenColumnTakesNoSpaceAndTheNextKeepsItsIndex) {
  columns = {fixed(60), fixed(80, false), fixed(70)};
  frame(drawer(2));
  frame(drawer(2));
  // Two rows of two shown columns. Cells come row by row, so the first two entries are both of row
  // 0.
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].column, 0u);
  EXPECT_EQ(cells[1].column, 2u);
  EXPECT_FLOAT_EQ(cells[1].rect.Min.x, cells[0].rect.Max.x);
}

TEST_F(Grid, ClickRules) {
  const std::size_t rows = 5;
  ui.click(on_row(2), drawer(rows));
  EXPECT_EQ(selection, std::optional<std::size_t>(2));
  EXPECT_EQ(response.clicked_row, std::optional<std::size_t>(2));
  EXPECT_FALSE(response.double_clicked_row);
  frame(drawer(rows));
  EXPECT_FALSE(response.clicked_row);  // each pass starts empty

  // A second click soon after is a double click and a click at once.
  ui.headless().press_mouse();
  frame(drawer(rows));
  ui.headless().release_mouse();
  frame(drawer(rows));
  EXPECT_EQ(response.double_clicked_row, std::optional<std::size_t>(2));
  EXPECT_EQ(response.clicked_row, std::optional<std::size_t>(2));

  // Secondary click on another row selects it.
  ui.headless().move_mouse(on_row(4));
  frame(drawer(rows));
  ui.headless().press_mouse(1);
  frame(drawer(rows));
  ui.headless().release_mouse(1);
  frame(drawer(rows));
  EXPECT_EQ(response.secondary_clicked_row, std::optional<std::size_t>(4));
  EXPECT_FALSE(response.clicked_row);
  EXPECT_EQ(selection, std::optional<std::size_t>(4));

  // A header click reports its column and leaves the selection.
  ui.click({rect.Min.x + 100.0f, rect.Min.y + 10.0f}, drawer(rows));
  EXPECT_EQ(response.header_clicked, std::optional<std::size_t>(1));
  EXPECT_EQ(selection, std::optional<std::size_t>(4));

  // A disabled area reports nothing.
  ui.click(on_row(1), drawer(rows), true);
  EXPECT_FALSE(response.clicked_row);
  EXPECT_EQ(selection, std::optional<std::size_t>(4));
}

TEST_F(Grid, ASelectionPastTheRowsIsKeptButMarksNothing) {
  style.selection_back = wf::rgb(0x1DA099);
  selection = 7;
  frame(drawer(3));
  auto& data = frame(drawer(3));
  // Checked before the next frame is drawn, since ImGui's draw data holds only until then.
  EXPECT_EQ(vertices_of(data, wf::rgb(0x1DA099)).count, 0);
  for (const auto& c : cells) EXPECT_FALSE(c.selected);
  EXPECT_EQ(selection, std::optional<std::size_t>(7));
  selection = 1;
  auto& marked = frame(drawer(3));
  const auto fill = vertices_of(marked, wf::rgb(0x1DA099));
  ASSERT_GT(fill.count, 0);
  EXPECT_FLOAT_EQ(fill.min.y, on_row(1).y - 11.0f);
}

TEST_F(Grid, RowHeadersAndTheSelectedRowsTriangle) {
  style.row_header_width = 41.0f;
  style.header_back = wf::rgb(0xF5F5F5);
  style.header_fore = wf::rgb(0x202020);  // only the triangle is black
  selection = 0;
  frame(drawer(2));
  auto& data = frame(drawer(2));
  const auto black = vertices_of(data, wf::rgb(0x000000));
  ASSERT_GT(black.count, 0);
  // The triangle sits in the row header cell of row 0.
  EXPECT_GE(black.min.x, rect.Min.x + 1.0f + 20.5f - 2.0f);
  EXPECT_LE(black.max.x, rect.Min.x + 1.0f + 20.5f + 2.0f);
  EXPECT_FLOAT_EQ(cells[0].rect.Min.x, rect.Min.x + 1.0f + 41.0f);
}

TEST_F(Grid, ARectangleShorterThanTheHeaderDrawsNoRows) {
  // The rectangle is 22 high, two less than the header, so no height is left for a body.
  style.header_height = 24.0f;
  style.outer_border = false;
  const ImRect short_rect{{20.0f, 20.0f}, {520.0f, 42.0f}};
  // Both frames call the grid directly and not through draw(), so the cells are not cleared
  // between them and the check below covers both passes.
  frame([&](DrawArea& area) {
    wf::data_grid(area, short_rect, "F", "g", columns, style, 5, selection,
                  [&](DrawArea&, const wf::GridCell&) { cells.push_back({}); });
  });
  auto& data = frame([&](DrawArea& area) {
    wf::data_grid(area, short_rect, "F", "g", columns, style, 5, selection,
                  [&](DrawArea&, const wf::GridCell&) { cells.push_back({}); });
  });
  EXPECT_TRUE(cells.empty());
  EXPECT_EQ(vertices_of(data, wf::rgb(0xA0A0A0)).count, 0);
  // The header's bottom line lies below the rectangle.
  EXPECT_GT(vertices_of(data, wf::rgb(0xDCDCDC)).max.y, short_rect.Max.y);
}

}  // namespace
