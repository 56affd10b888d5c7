/*
 * Checks the track bar, speed combo, caption label and error line in two ways: plain functions are
 * called with hand-worked numbers, and widgets are drawn in frames driven by a simulated mouse.
 * Painted parts are found by their exact vertex colour, so changing a colour in the widgets means
 * changing it here too. The draw lambdas capture their values by reference, which carries a
 * widget's state from one frame to the next.
 */
#include "haldora/editors/winforms/bus_widgets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "ui_fixture.hpp"

namespace {

namespace wf = haldora::editors::winforms;
using haldora::gui::DrawArea;
using testkit::gui::vertices_of;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// A bar 126 wide starting at 100 has its travel from 113 to 213, 13 in from each end. With a
// maximum of 10, each step is then 10 pixels.
TEST(TrackBar, ValueUnderThePointer) {
  const wf::TrackTravel travel = wf::track_travel({{100.0f, 0.0f}, {226.0f, 30.0f}});
  ASSERT_FLOAT_EQ(travel.left, 113.0f);
  ASSERT_FLOAT_EQ(travel.length, 100.0f);
  struct Case {
    std::uint64_t m;
    float x;
    std::uint64_t value;
  };
  const Case cases[] = {
      {10, 113.0f + 47.0f, 5},                            // 4.7 to the nearest
      {10, 113.0f + 45.0f, 5},                            // a half goes away from zero
      {10, 50.0f, 0},                                     // left of L
      {10, 400.0f, 10},                                   // right of R
      {0, 180.0f, 0},          {kMax64, 400.0f, kMax64},  // saturates, never wraps
      {kMax64, 113.0f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(wf::track_value_at(travel, c.m, c.x), c.value) << c.m << " at " << c.x;
  // A travel of zero length would otherwise mean a division by zero.
  EXPECT_EQ(wf::track_value_at({113.0f, 0.0f}, 10, 500.0f), 0u);  // no travel
}

TEST(TrackBar, TicksEndForEveryMaximum) {
  std::vector<std::uint64_t> ten;
  for (std::uint64_t i = 0; i <= 10; ++i) ten.push_back(i);
  ten.push_back(10);  // m once more
  EXPECT_EQ(wf::track_ticks(10, 100.0f), ten);

  // The step keeps ticks about three pixels apart: 3 * 1000 / 100 = 30.
  EXPECT_EQ(wf::track_tick_step(1000, 100.0f), 30u);
  const auto thousand = wf::track_ticks(1000, 100.0f);
  // Multiples of 30 from 0 to 990 make 34 ticks, and the closing one at the maximum makes 35.
  ASSERT_EQ(thousand.size(), 35u);  // 0, 30, …, 990 and 1000
  EXPECT_EQ(thousand[33], 990u);
  EXPECT_EQ(thousand[34], 1000u);

  // Even an empty range has its first tick and its closing one.
  EXPECT_EQ(wf::track_ticks(0, 100.0f), (std::vector<std::uint64_t>{0, 0}));

  // 3m does not fit in 64 bits here; the step must not wrap and the loop
  // must stop below m.
  for (std::uint64_t m : {kMax64, kMax64 / 3 + 1, kMax64 - 1}) {
    // kMax64 / 3 + 1 is the smallest maximum whose triple overflows: it would wrap to 2 and give a
    // far too small step.
    const std::uint64_t step = wf::track_tick_step(m, 100.0f);
    // Divides before multiplying, so the expected bound cannot overflow itself.
    EXPECT_GE(step, m / 100 * 3) << m;
    const auto ticks = wf::track_ticks(m, 100.0f);
    EXPECT_LE(ticks.size(), 36u) << m;
    EXPECT_EQ(ticks.back(), m);
    // The last pair is left out because the closing tick may repeat the one before it, as it does
    // for a maximum of 10. A wrapped loop counter would show up as a decrease.
    for (std::size_t i = 1; i + 1 < ticks.size(); ++i) EXPECT_GT(ticks[i], ticks[i - 1]) << m;
  }
  EXPECT_EQ(wf::track_tick_step(kMax64, 0.0f), kMax64);  // T below 1 counts as 1
}

using Bus = ui_test::FormTest;

// Same left edge and width as in ValueUnderThePointer, so the travel is again 113 to 213.
const ImRect kBar{{100.0f, 100.0f}, {226.0f, 130.0f}};

TEST_F(Bus, TrackBarClicksSetTheValueAndAHigherValueIsKept) {
  std::uint64_t value = 0;
  auto draw = [&](DrawArea& area) { wf::bus_track_bar(area, kBar, "bt-sp-0", value, 10); };
  ui.click({113.0f + 47.0f, 110.0f}, draw);
  EXPECT_EQ(value, 5u);
  // Inside the bar but left of the travel, so it counts as the lowest value; 225 below is the same
  // case on the right.
  ui.click({101.0f, 110.0f}, draw);
  EXPECT_EQ(value, 0u);
  ui.click({225.0f, 110.0f}, draw);
  EXPECT_EQ(value, 10u);

  // Above the maximum: drawn at the right end, left alone without a click.
  value = 25;
  // Parks the pointer away from the bar, so the frame is drawn without hovering or clicking.
  ui.headless().move_mouse({600.0f, 500.0f});
  auto& data = frame(draw);
  const auto thumb = vertices_of(data, wf::rgb(0x0078D7));
  ASSERT_GT(thumb.count, 0);
  // A value of 25 out of 10 is drawn at the end of the travel, 213, with the thumb's centre half a
  // pixel further on.
  EXPECT_FLOAT_EQ((thumb.min.x + thumb.max.x) / 2.0f, 213.5f);
  EXPECT_EQ(value, 25u);

  // Twelve ticks for m = 10.
  int ticks = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) ticks += v.col == wf::rgb(0xC4C4C4) ? 1 : 0;
  }
  EXPECT_EQ(ticks, 12 * 4);  // each a 1-wide line of four vertices

  // A disabled bar does not move.
  ui.click({113.0f + 47.0f, 110.0f}, draw, true);
  // The same click set 5 on the enabled bar.
  EXPECT_EQ(value, 25u);
}

// Every value is checked while the button is still down, so a bar that reported only on release
// would fail.
TEST_F(Bus, DraggingTheTrackBarFollowsThePointerBeforeTheRelease) {
  std::uint64_t value = 0;
  auto draw = [&](DrawArea& area) { wf::bus_track_bar(area, kBar, "bt-sp-0", value, 10); };
  ui.headless().move_mouse({113.0f + 10.0f, 110.0f});
  frame(draw);
  ui.headless().press_mouse();
  frame(draw);
  // The pointer is at 123, which stands for 1, so a bar that reacted to the press itself would
  // show here.
  EXPECT_EQ(value, 0u) << "a press alone changes nothing";
  ui.headless().move_mouse({113.0f + 80.0f, 110.0f});
  frame(draw);
  EXPECT_EQ(value, 8u);
  // Also beyond the bar's own right edge at 226: the drag must go on once the pointer has left the
  // rectangle.
  ui.headless().move_mouse({230.0f, 110.0f});  // past R, still held
  frame(draw);
  EXPECT_EQ(value, 10u);
  ui.headless().release_mouse();
  frame(draw);
}

// A tick loop that wrapped past the maximum would never end, so finishing the frame is part of the
// check.
TEST_F(Bus, TrackBarWithTheLargestMaximumDraws) {
  std::uint64_t value = kMax64;
  auto& data = frame([&](DrawArea& area) { wf::bus_track_bar(area, kBar, "bt-sp-1", value, kMax64); });
  EXPECT_GT(vertices_of(data, wf::rgb(0xC4C4C4)).count, 0);
  EXPECT_EQ(value, kMax64);
}

// Picking the row that is already current must still be reported, not swallowed as no change.
TEST_F(Bus, SpeedComboReportsTheClickedIndexAgain) {
  const std::vector<std::string> rates = {"125 kbit/s", "250 kbit/s", "500 kbit/s"};
  const ImRect box{{40.0f, 40.0f}, {140.0f, 61.0f}};
  std::optional<std::size_t> clicked;
  std::optional<std::size_t> current = 1;
  auto draw = [&](DrawArea& area) {
    const auto r = wf::bus_speed_combo(area, box, "bt-rate-0", current, rates, 150.0f);
    // Keeps the report when a later frame returns nothing.
    if (r) clicked = r;
  };
  ui.headless().move_mouse({600.0f, 500.0f});
  auto& idle = frame(draw);
  EXPECT_GT(vertices_of(idle, wf::rgb(0xD0D0D0)).count, 0);
  ui.click({60.0f, 50.0f}, draw);
  const auto list = vertices_of(frame(draw), wf::rgb(0x7A7A7A));
  ASSERT_GT(list.count, 0);
  // The list takes its own width of 150, not the box's 100. Rounding outwards absorbs border
  // vertices that lie on half pixels.
  EXPECT_FLOAT_EQ(std::ceil(list.max.x) - std::floor(list.min.x), 150.0f);
  // Aims at the middle of the second row: one pixel below the box, past a first row of 13, then
  // half a row, at y = 81.5.
  ui.click({60.0f, box.Max.y + 1.0f + 13.0f + 6.5f}, draw);
  EXPECT_EQ(clicked, std::optional<std::size_t>(1));  // the current row, reported again

  // Past the items: an empty box; disabled: its own grey and never opens.
  current = 5;
  clicked.reset();
  ui.click({60.0f, 50.0f}, draw, true);
  auto& disabled = frame(draw, true);
  EXPECT_GT(vertices_of(disabled, wf::rgb(0xF9F9F9)).count, 0);
  // This is the colour the open list was found by, so its absence shows that the click opened
  // nothing.
  EXPECT_EQ(vertices_of(disabled, wf::rgb(0x7A7A7A)).count, 0);
  EXPECT_FALSE(clicked);
}

// The expected numbers fit a band 240 wide: (240 - 100) / 2 = 70, and (240 - 101) / 2 = 69.5 is
// taken down to 69.
TEST(CaptionLabel, CentredOverTheBand) {
  EXPECT_FLOAT_EQ(wf::caption_label_left(10.0f, 100.0f), 80.0f);  // 70 right of x
  EXPECT_FLOAT_EQ(wf::caption_label_left(0.0f, 101.0f), 69.0f);   // taken down
  EXPECT_LT(wf::caption_label_left(0.0f, 300.0f), 0.0f);          // wider: starts left of x
}

// The mark fills the 16 pixels from 50 to 66 and the text wraps within the 106 after it. The small
// tolerances allow for soft edges and glyph overhang.
TEST_F(Bus, ErrorLineWrapsBesideTheMark) {
  const std::string message = "The value must lie between the lowest and the highest value the logger accepts";
  auto& data = frame([&](DrawArea& area) { wf::paint_error_line(area, 50.0f, 60.0f, message, 106.0f); });
  const auto mark = vertices_of(data, wf::rgb(0xE22323));
  ASSERT_GT(mark.count, 0);
  EXPECT_GE(mark.min.x, 50.0f - 0.5f);
  EXPECT_LE(mark.max.x, 66.0f + 0.5f);
  const auto text = vertices_of(data, wf::rgb(0xDC143C));
  ASSERT_GT(text.count, 0);
  EXPECT_GE(text.min.x, 66.0f);
  EXPECT_LE(text.max.x, 66.0f + 106.0f + 1.0f);
  EXPECT_GT(text.max.y - 60.0f, 3 * 12.0f);  // several lines
  // Without a text only the mark is painted.
  auto& bare = frame([&](DrawArea& area) { wf::paint_error_line(area, 50.0f, 60.0f, "", 106.0f); });
  EXPECT_EQ(vertices_of(bare, wf::rgb(0xDC143C)).count, 0);
}

}  // namespace
