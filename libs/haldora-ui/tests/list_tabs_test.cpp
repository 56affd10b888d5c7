/*
 * Draws the list box and the tab control in simulated frames and judges them by the colour and
 * bounds of the vertices they emit and by the selection they write back. The selection lives in a
 * local variable that the draw lambda hands over again on each frame, so what one frame stores is
 * the next frame's input. Pointer and button changes take effect only in a frame drawn after them,
 * so the order of input calls and frames is part of each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/list_box.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/tab_control.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

using ListBox = ui_test::FormTest;

const ImRect kList{{50.0f, 50.0f}, {250.0f, 150.0f}};
// Four rows of 13 take 52 of the list's 100 points, so they all fit and a row's centre needs no
// scroll offset: row 2 has its centre at 50 + 1 + 26 + 6.5 = 83.5.
const std::vector<std::string> kLoggers = {"Logger 1001", "Logger 1002", "Logger 1003", "Logger 1004"};

// Row i's centre under the form style (no spacing between rows).
ImVec2 on_list_row(int i) { return {100.0f, kList.Min.y + 1.0f + 13.0f * static_cast<float>(i) + 6.5f}; }

TEST_F(ListBox, RowsAreAtLeastThirteenHigh) {
  frame([&](DrawArea& area) { EXPECT_FLOAT_EQ(wf::list_box_row_height(area), 13.0f); });
}

TEST_F(ListBox, AClickSelectsAndADoubleClickReportsTheRow) {
  std::optional<std::size_t> selection;
  std::optional<std::size_t> result;
  auto draw = [&](DrawArea& area) {
    wf::apply_form_style(area);
    result = wf::list_box(area, kList, "usb-loggers", kLoggers, selection);
  };
  ui.click(on_list_row(2), draw);
  EXPECT_EQ(selection, std::optional<std::size_t>(2));
  EXPECT_FALSE(result);
  // The click above was the first press, so this one on the same row makes the double click. The
  // lambda overwrites result on every frame, so the row must still be reported by the frame of the
  // release.
  ui.headless().press_mouse();
  frame(draw);
  ui.headless().release_mouse();
  frame(draw);
  EXPECT_EQ(result, std::optional<std::size_t>(2));
  EXPECT_EQ(selection, std::optional<std::size_t>(2));

  // The selected row is blue with white text, exactly one row high.
  ui.headless().move_mouse({600.0f, 500.0f});
  auto& data = frame(draw);
  const auto blue = vertices_of(data, wf::rgb(0x0078D7));
  // Row 2 starts two rows below the 1-point border: 50 + 1 + 26 = 77.
  EXPECT_FLOAT_EQ(blue.min.y, kList.Min.y + 1.0f + 26.0f);
  EXPECT_FLOAT_EQ(blue.max.y - blue.min.y, 13.0f);
  EXPECT_GT(vertices_of(data, wf::rgb(0xFFFFFF)).count, 0);
}

TEST_F(ListBox, RowsHaveNoHoverLook) {
  std::optional<std::size_t> selection = 0;
  auto draw = [&](DrawArea& area) {
    wf::apply_form_style(area);
    wf::list_box(area, kList, "usb-loggers", kLoggers, selection);
  };
  // Count and top edge are compared together, which catches both an additional blue row and a
  // highlight that moved to the pointer.
  auto blue_rows = [&](ImVec2 pointer) {
    ui.headless().move_mouse(pointer);
    frame(draw);
    const auto v = vertices_of(frame(draw), wf::rgb(0x0078D7));
    return std::pair(v.count, v.min.y);
  };
  const auto away = blue_rows({600.0f, 500.0f});
  // Without this check two frames that draw no blue at all would compare equal and the test would
  // prove nothing.
  EXPECT_GT(away.first, 0);
  EXPECT_EQ(blue_rows(on_list_row(2)), away);
}

TEST_F(ListBox, DisabledGreyRowsAndNoSelection) {
  std::optional<std::size_t> selection;
  auto draw = [&](DrawArea& area) {
    wf::apply_form_style(area);
    wf::list_box(area, kList, "usb-loggers", kLoggers, selection);
  };
  ui.click(on_list_row(1), draw, true);
  EXPECT_FALSE(selection);
  EXPECT_GT(vertices_of(frame(draw, true), wf::kDisabledText).count, 0);
}

TEST_F(ListBox, ASelectionPastTheItemsMarksNothingAndTheOutlineStays) {
  // Valid indices run from 0 to 3. The box must neither draw row 9 nor correct the caller's value,
  // which is why the selection is compared again at the end.
  std::optional<std::size_t> selection = 9;
  auto& data = frame([&](DrawArea& area) { wf::list_box(area, kList, "k", kLoggers, selection); });
  EXPECT_EQ(vertices_of(data, wf::rgb(0x0078D7)).count, 0);
  const auto outline = vertices_of(data, wf::rgb(0x7A7A7A));
  // Floor and ceil let the stroke's vertices lie a fraction of a point inside the rectangle: a
  // left edge at 50.5 counts as 50, while one at 49.9 would give 49 and fail.
  EXPECT_FLOAT_EQ(std::floor(outline.min.x), kList.Min.x);
  EXPECT_FLOAT_EQ(std::ceil(outline.max.y), kList.Max.y);
  EXPECT_EQ(selection, std::optional<std::size_t>(9));
}

TEST_F(ListBox, ALongListLaysOutOnlyTheRowsInView) {
  std::vector<std::string> many(5000, "Logger");
  std::optional<std::size_t> selection = 4999;
  auto draw = [&](DrawArea& area) {
    wf::apply_form_style(area);
    wf::list_box(area, kList, "k", many, selection);
  };
  frame(draw);
  auto& data = frame(draw);
  // The last row is selected but out of view: nothing blue is drawn.
  EXPECT_EQ(vertices_of(data, wf::rgb(0x0078D7)).count, 0);
  // At the usual four vertices per glyph, 5000 rows of six letters would need about 120,000, so
  // the limit is passed as soon as the rows out of view are laid out too.
  EXPECT_LT(testkit::gui::vertex_count(data), 20000);
}

using Tabs = ui_test::FormTest;

const ImRect kTabs{{40.0f, 40.0f}, {440.0f, 240.0f}};
const std::vector<std::string> kBusTabs = {"Settings", "HW Filters"};

TEST_F(Tabs, GeometryHoverAndTheInnerRectangle) {
  std::size_t selection = 0;
  ImRect inner;
  float w0 = 0.0f;
  auto draw = [&](DrawArea& area) {
    // The first tab is as wide as its text plus 12. It is measured with the form font inside the
    // frame, so the expected position follows the font instead of a fixed number.
    w0 = wf::layout_text(area.context(), "Settings",
                         wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f), 0, false, 0.0f)
             .size.x +
         12.0f;
    inner = wf::tab_control(area, kTabs, "can-bus-tabs", selection, kBusTabs);
  };
  ui.headless().move_mouse({600.0f, 500.0f});
  frame(draw);
  auto& data = frame(draw);
  EXPECT_EQ(inner.Min.x, kTabs.Min.x + 1.0f);
  EXPECT_EQ(inner.Min.y, kTabs.Min.y + 21.0f);
  EXPECT_EQ(inner.Max.x, kTabs.Max.x - 1.0f);
  EXPECT_EQ(inner.Max.y, kTabs.Max.y - 1.0f);
  const auto grey = vertices_of(data, wf::rgb(0xF0F0F0));
  // Grey marks the tab that is not selected. The checks and the click point below are computed
  // from its bounds, so the test stops here if there are none.
  ASSERT_GT(grey.count, 0);
  EXPECT_FLOAT_EQ(grey.min.x, kTabs.Min.x + 2.0f + w0);  // the second tab
  EXPECT_FLOAT_EQ(grey.min.y, kTabs.Min.y + 2.0f);
  EXPECT_FLOAT_EQ(grey.max.y, kTabs.Min.y + 20.0f);
  // The selected tab's white reaches the control's top, 2 out on each side.
  EXPECT_FLOAT_EQ(testkit::gui::leftmost_at(data, wf::rgb(0xFFFFFF), kTabs.Min.y), kTabs.Min.x);

  // Taken from the drawn left edge of the second tab, so the point stays on that tab whatever the
  // width of the first.
  const ImVec2 on_second{grey.min.x + 10.0f, kTabs.Min.y + 10.0f};
  ui.headless().move_mouse(on_second);
  frame(draw);
  EXPECT_GT(vertices_of(frame(draw), wf::rgb(0xD8EAF9)).count, 0);
  ui.click(on_second, draw);
  EXPECT_EQ(selection, 1u);
  ui.headless().move_mouse({600.0f, 500.0f});
  auto& after = frame(draw);
  // Now the first is the grey one, from L + 2.
  EXPECT_FLOAT_EQ(vertices_of(after, wf::rgb(0xF0F0F0)).min.x, kTabs.Min.x + 2.0f);
}

TEST_F(Tabs, DisabledTextsAreGreyAndClicksDoNothing) {
  std::size_t selection = 0;
  auto draw = [&](DrawArea& area) { wf::tab_control(area, kTabs, "sd-partitions", selection, kBusTabs); };
  ui.click({kTabs.Min.x + 120.0f, kTabs.Min.y + 10.0f}, draw, true);
  EXPECT_EQ(selection, 0u);
  EXPECT_GT(vertices_of(frame(draw, true), wf::kDisabledText).count, 0);
}

}  // namespace
