/*
 * Drives the chart rows and the shared time axis strip through simulated frames with a headless
 * pointer, then checks what they report, store and draw. ChartHost owns the scope state and lays
 * both widgets out at fixed places. Each frame fills `out`, and unless told otherwise the host
 * then copies the window, reset and cursors from it into the scope, so the next frame shows them.
 * Selection, fixed value ranges and the strip's own window changes go straight into the scope and
 * don't wait for that step. The last tests call the hover text and marker selection directly,
 * without a host.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scope/chart.hpp"
#include "scope/plot.hpp"
#include "scope/time_axis.hpp"
#include "scope/value_axis.hpp"
#include "testkit/gui/form_harness.hpp"

namespace scope_chart_test {

namespace sc = haldora::scope;
namespace ch = haldora::scope::chart;
using haldora::gui::DrawArea;
using testkit::gui::FormHarness;

// A sine sampled every 0.1 s: sample i sits at i * 0.1 s and holds sin(i * 0.1), so the value at
// time t is sin(t). Tests rely on this to know values in advance.
std::shared_ptr<const sc::ChannelSeries> ramp(std::string name, std::string unit = "") {
  auto s = std::make_shared<sc::ChannelSeries>();
  s->name = std::move(name);
  s->unit = std::move(unit);
  std::vector<double> t(101), v(101);
  std::iota(t.begin(), t.end(), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::sin(static_cast<double>(i) * 0.1);
  for (double& x : t) x *= 0.1;  // 0 .. 10 s
  s->times = sc::SeriesColumn<double>(std::move(t));
  s->values = sc::SeriesColumn<double>(std::move(v));
  // Built last, since the levels summarise the columns assigned just above.
  sc::build_summary_levels(*s);
  return s;
}

// The chart rows in a 600 x 300 list at (10, 10) that scrolls only by hand,
// the shared time axis strip under it, and the workspace's handling of the
// output after each frame.
struct ChartHost {
  static constexpr float kRowHeight = 100.0f;
  static constexpr float kAxisWidth = 72.0f;
  static inline const ImVec2 kListAt{10.0f, 10.0f};
  static inline const ImVec2 kListSize{600.0f, 300.0f};
  static constexpr float kStripTop = 400.0f;

  FormHarness harness{{800.0f, 600.0f}};
  sc::ScopeState scope;
  std::vector<std::size_t> rows;
  ch::ChartRowsOutput out;
  ch::ChartRowsOutput first_report;  // what the workspace put in before the rows
  std::optional<float> scroll_to;
  float scroll = 0.0f;
  std::vector<ImGuiID> row_ids;
  ImGuiID strip_id = 0;

  explicit ChartHost(int channels) {
    scope.scope_id = 7;
    for (int i = 0; i < channels; ++i) {
      sc::ScopeChannel c;
      c.series = ramp("ch" + std::to_string(i), i == 0 ? "km/h" : "");
      // The drawing test finds this channel's vertices by this exact colour, so the two must
      // change together.
      c.colour = {0x20, 0x40, 0x80, 255};
      scope.channels.push_back(c);
      rows.push_back(static_cast<std::size_t>(i));
    }
    // Matches the ramp's 0 to 10 s; a view reset returns to this range.
    scope.data_time_range = std::pair{0.0, 10.0};
    scope.view = {0.0, 10.0};
    // The toolkit sizes a scrollbar from the content measured in the frame before, so the layout
    // that in_row() assumes for an overflowing list holds only from the second frame on.
    frame();
    frame();
  }

  // Runs one frame of list and strip. With `apply` false the output stays in `out` for the test to
  // look at and the scope keeps its window and cursors, though selection and value ranges may
  // still have changed.
  ImDrawData& frame(bool apply = true) {
    ImDrawData& data = harness.frame([&](DrawArea&) {
      // Copied in anew each frame, so a report set by a test stands until the test clears it, and
      // nothing from the last frame's output lingers.
      out = first_report;
      ImGui::SetCursorScreenPos(kListAt);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
      ImGui::BeginChild("rows", kListSize, false, ImGuiWindowFlags_NoScrollWithMouse);
      ImGui::PopStyleVar();
      // The toolkit takes up a requested scroll at the next BeginChild. The frame that asks still
      // draws at the old offset, which is why scrolling tests run two frames.
      if (scroll_to) ImGui::SetScrollY(*scroll_to);
      scroll_to.reset();
      DrawArea list = DrawArea::current(harness.context());
      const ch::Viewport viewport{ImGui::GetScrollY(), ImGui::GetScrollY() + ImGui::GetWindowHeight()};
      // 528 is the plot width without a scrollbar: 600 - 72.
      ch::show_chart_rows(list, rows, kRowHeight, scope, 528, kAxisWidth, out, viewport);
      row_ids.clear();
      // Made from the same area, name and scope id as the rows use; otherwise memory() would look
      // under an id that holds nothing.
      for (const auto& c : scope.channels) row_ids.push_back(list.make_id(c.series->name, scope.scope_id));
      // Comes after the rows, so a value axis under the pointer has already had its turn at the
      // wheel.
      ch::scroll_list_by_wheel();
      scroll = ImGui::GetScrollY();
      ImGui::EndChild();

      DrawArea whole = DrawArea::current(harness.context());
      DrawArea strip_area = whole.child({{kListAt.x, kStripTop}, {kListAt.x + kListSize.x, kStripTop + 68.0f}}, 99);
      sc::show_shared_time_axis(scope, kAxisWidth, strip_area);
      // Repeats the strip's own nesting of areas and ids, so that strip_id names the plot memory
      // the strip writes.
      strip_id = strip_area.child({{kListAt.x + kAxisWidth, kStripTop}, {kListAt.x + kListSize.x, kStripTop + 68.0f}},
                                  strip_area.make_id("shared-time-axis"))
                     .make_id("scope-time-axis", scope.scope_id);
    });
    if (apply) {
      // A reset takes precedence over a window reported in the same frame; the cursors are taken
      // over in either case.
      if (out.reset) {
        sc::reset_view(scope);
      } else if (out.window) {
        sc::set_view(scope, out.window->first, out.window->second);
      }
      if (out.cursor_a) scope.cursors.a = out.cursor_a;
      if (out.cursor_b) scope.cursors.b = out.cursor_b;
    }
    return data;
  }

  // A point of row k's plot frame (fractions of the frame) when the list is
  // not scrolled.
  ImVec2 in_row(std::size_t k, float fx, float fy = 0.5f) const {
    const float left = kListAt.x + kAxisWidth;
    // With up to three rows nothing overflows, so the frame runs from x = 82 over 528 points and
    // fx = 0.5 gives 82 + 264 = 346.
    const float width = kListSize.x - kAxisWidth - scrollbar();
    // The toolkit floors the pointer position to whole points.
    return {std::floor(left + width * fx), std::floor(kListAt.y + kRowHeight * (static_cast<float>(k) + fy) - scroll)};
  }
  ImVec2 on_value_axis(std::size_t k) const {
    return {kListAt.x + kAxisWidth * 0.5f, kListAt.y + kRowHeight * (static_cast<float>(k) + 0.5f) - scroll};
  }
  float scrollbar() const {
    return static_cast<float>(rows.size()) * kRowHeight > kListSize.y ? ImGui::GetStyle().ScrollbarSize : 0.0f;
  }
  // The inverse of in_row() along x, through the view as it is now: call it before anything
  // changes the view the click was made in.
  double time_at(float x) const {
    const float left = kListAt.x + kAxisWidth;
    const float width = kListSize.x - kAxisWidth - scrollbar();
    const double f = (static_cast<double>(x) - left) / width;
    return scope.view.first * (1.0 - f) + scope.view.second * f;
  }
  std::optional<sc::plot::PlotMemory> memory(ImGuiID id) {
    return harness.context().memory().read<sc::plot::PlotMemory>(id);
  }
  void move(ImVec2 at) { harness.headless().move_mouse(at); }
  void click(ImVec2 at, int button = 0) {
    // A frame with the pointer in place comes before the press, so the widget is already hovered
    // when the button goes down.
    move(at);
    frame();
    harness.headless().press_mouse(button);
    frame();
    harness.headless().release_mouse(button);
    frame();
  }
  // Two primary clicks in quick succession.
  void double_click(ImVec2 at) {
    // The first click is a complete one: its cursor and selection are in the scope before the
    // second press.
    click(at);
    harness.headless().press_mouse();
    frame();
    harness.headless().release_mouse();
    frame();
  }
  // Press at `from`, move to `to` (output not applied), release.
  void drag(ImVec2 from, ImVec2 to) {
    move(from);
    frame();
    harness.headless().press_mouse();
    frame();
    // frame() applies by default, so a window the rows report during this move is in the scope
    // before the release.
    move(to);
    frame();
    harness.headless().release_mouse();
    frame();
  }
};

TEST(ChartRows, DraggingOneRowMovesEveryRowAndTheStripOnTheNextFrame) {
  ChartHost host(2);
  const ImVec2 start = host.in_row(0, 0.5f);
  // Pulling the curve 53 points left shows later times: the window goes from 0 .. 10 to about
  // 1.004 .. 11.004 s.
  const double shift = 53.0 * 10.0 / 528.0;  // 53 points of a 528-point frame over 10 s
  host.move(start);
  host.frame();
  host.harness.headless().press_mouse();
  host.frame();
  host.move({start.x - 53.0f, start.y + 20.0f});
  // Not applied, so the report can be checked first and then set by hand, as the workspace would.
  host.frame(false);
  ASSERT_TRUE(host.out.window);
  EXPECT_NEAR(host.out.window->first, shift, 1e-9);
  EXPECT_NEAR(host.out.window->second, 10.0 + shift, 1e-9);
  sc::set_view(host.scope, host.out.window->first, host.out.window->second);
  host.harness.headless().release_mouse();
  host.frame();
  for (const ImGuiID id : {host.row_ids[0], host.row_ids[1], host.strip_id}) {
    const auto m = host.memory(id);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->x.first, shift, 1e-9);
    EXPECT_NEAR(m->x.second, 10.0 + shift, 1e-9);
  }
  // Dragging is along x only: the row's value range stays automatic.
  EXPECT_FALSE(host.scope.channels[0].fixed_range);
  // The automatic range is that of the samples in the moved window, not of the whole series.
  EXPECT_EQ(host.memory(host.row_ids[0])->y,
            sc::value_axis::value_range(*host.scope.channels[0].series, shift, 10.0 + shift));
  EXPECT_FALSE(host.scope.cursors.a) << "the release after a drag places no cursor";
}

TEST(ChartRows, TheFirstReportOfAFrameWins) {
  ChartHost host(2);
  host.first_report.window = std::pair{3.0, 4.0};  // the wheel came first
  const ImVec2 start = host.in_row(1, 0.5f);
  host.move(start);
  host.frame(false);
  host.harness.headless().press_mouse();
  host.frame(false);
  host.move({start.x + 60.0f, start.y});
  // On its own this drag would report about -1.14 .. 8.86 (60 * 10 / 528 = 1.14 s earlier); the
  // window already present must survive it.
  host.frame(false);
  EXPECT_EQ(host.out.window, (std::pair{3.0, 4.0}));
  host.harness.headless().release_mouse();
  host.frame(false);
}

TEST(ChartRows, ClicksPlaceCursorsAtTheInterpolatedTimeAndSelect) {
  ChartHost host(3);
  host.scope.selected_channel = 0;
  const ImVec2 a = host.in_row(1, 0.3f);
  host.click(a);
  ASSERT_TRUE(host.scope.cursors.a);
  EXPECT_NEAR(*host.scope.cursors.a, host.time_at(a.x), 1e-9);
  // The pointer is floored to a whole point, worth 10 / 528 = 0.019 s, hence the tolerance of
  // 0.02.
  EXPECT_NEAR(*host.scope.cursors.a, 3.0, 0.02);
  EXPECT_EQ(host.scope.selected_channel, 1u);
  EXPECT_FALSE(host.scope.cursors.b);

  const ImVec2 b = host.in_row(2, 0.8f);
  // The secondary button places cursor B and selects its row too, while cursor A stays where it
  // was.
  host.click(b, 1);
  ASSERT_TRUE(host.scope.cursors.b);
  EXPECT_NEAR(*host.scope.cursors.b, host.time_at(b.x), 1e-9);
  EXPECT_NEAR(*host.scope.cursors.b, 8.0, 0.02);
  EXPECT_EQ(host.scope.selected_channel, 2u);
  EXPECT_NEAR(*host.scope.cursors.a, host.time_at(a.x), 1e-9);
}

TEST(ChartRows, ADoubleClickOnlyAsksForAReset) {
  ChartHost host(2);
  host.scope.view = {2.0, 4.0};
  host.scope.channels[1].fixed_range = std::pair{-9.0, 9.0};
  // The first click of the pair is a click of its own: its frame is applied
  // before the selection and cursor A are set back.
  const ImVec2 at = host.in_row(0, 0.5f);
  host.click(at);
  host.scope.selected_channel = 1;
  host.scope.cursors.a.reset();
  host.harness.headless().press_mouse();
  host.frame();
  host.harness.headless().release_mouse();
  // `out` is refilled each frame, so the reset has to be reported in the frame of the second
  // release to be seen here.
  host.frame(false);
  EXPECT_TRUE(host.out.reset);
  EXPECT_FALSE(host.out.cursor_a);
  EXPECT_FALSE(host.out.cursor_b);
  EXPECT_EQ(host.scope.selected_channel, 1u) << "the double click selects nothing";
  sc::reset_view(host.scope);
  EXPECT_EQ(host.scope.view, (std::pair{0.0, 10.0}));
  // The reset frees the value range of a row that was not the one clicked.
  EXPECT_FALSE(host.scope.channels[1].fixed_range);
}

// The y of every vertex of one colour above the time axis strip.
std::set<float> ys_of(const ImDrawData& data, ImU32 colour) {
  std::set<float> ys;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) {
      if (v.col == colour && v.pos.y < ChartHost::kStripTop) ys.insert(v.pos.y);
    }
  }
  return ys;
}

TEST(ChartRows, StripesFollowTheRowIndexWhenScrolled) {
  ChartHost host(8);
  host.scroll_to = 150.0f;
  host.frame();
  const ImDrawData& data = host.frame();
  ASSERT_EQ(host.scroll, 150.0f);
  // Rows 1 to 4 are in view: rows 1 and 3 grey, rows 2 and 4 white.
  EXPECT_EQ(ys_of(data, ch::kOddRow), (std::set<float>{-40.0f, 60.0f, 160.0f, 260.0f}));
  EXPECT_EQ(ys_of(data, ch::kEvenRow), (std::set<float>{60.0f, 160.0f, 260.0f, 360.0f}));
}

TEST(ChartRows, OnlyRowsInsideTheViewportAreBuilt) {
  // 20 rows of 100 points in a 300-point list: rows 0 to 2; row 3 only
  // touches the bottom edge.
  ChartHost host(20);
  for (std::size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(host.memory(host.row_ids[k]).has_value(), k < 3) << "row " << k;
  }
  // Scrolled by 250: rows 2 to 5.
  host.scroll_to = 250.0f;
  host.frame();
  host.frame();
  ASSERT_EQ(host.scroll, 250.0f);
  // Starts at row 3 because rows 0 to 2 left their memory in the frames before the scroll and
  // would prove nothing. The viewport is now 250 .. 550, which cuts through rows 2 and 5.
  for (std::size_t k = 3; k < 6; ++k) EXPECT_TRUE(host.memory(host.row_ids[k]).has_value()) << "row " << k;
  for (std::size_t k = 6; k < 20; ++k) EXPECT_FALSE(host.memory(host.row_ids[k]).has_value()) << "row " << k;
}

TEST(ChartRows, TheWheelOverAValueAxisZoomsItAndNeverScrollsTheList) {
  ChartHost host(5);
  const auto before = sc::value_axis::value_range(*host.scope.channels[1].series, 0.0, 10.0);
  host.move(host.on_value_axis(1));
  host.frame();
  host.harness.headless().io().MouseWheel = 2.0f;
  // One frame handles the wheel; the next would show any scroll it caused, since scrolling takes
  // effect a frame later.
  host.frame();
  host.frame();
  EXPECT_EQ(host.scroll, 0.0f);
  ASSERT_TRUE(host.scope.channels[1].fixed_range);
  const auto [lo, hi] = *host.scope.channels[1].fixed_range;
  EXPECT_LT(hi - lo, before.second - before.first);
  // The value under the pointer (the middle of the row) stays put.
  EXPECT_NEAR((lo + hi) / 2, (before.first + before.second) / 2, 1e-9);
  EXPECT_FALSE(host.scope.channels[0].fixed_range);

  // Over a plot the same wheel scrolls the list.
  host.move(host.in_row(1, 0.5f));
  host.frame();
  host.harness.headless().io().MouseWheel = -1.0f;
  host.frame();
  host.frame();
  EXPECT_GT(host.scroll, 0.0f);
}

TEST(ChartRows, ValueAxisDragFixesTheRangeAndADoubleClickFreesIt) {
  ChartHost host(2);
  const auto before = sc::value_axis::value_range(*host.scope.channels[0].series, 0.0, 10.0);
  const ImVec2 at = host.on_value_axis(0);
  host.drag(at, {at.x, at.y + 20.0f});
  ASSERT_TRUE(host.scope.channels[0].fixed_range);
  // Moving the range up by a constant shifts the curve down on screen; the span stays the same, so
  // this is a pan and not a zoom.
  EXPECT_GT(host.scope.channels[0].fixed_range->first, before.first) << "the curve follows the pointer down";
  EXPECT_NEAR(host.scope.channels[0].fixed_range->second - host.scope.channels[0].fixed_range->first,
              before.second - before.first, 1e-9);
  host.double_click(at);
  EXPECT_FALSE(host.scope.channels[0].fixed_range);
}

TEST(SharedTimeAxis, DragMovesTheWindowAndADoubleClickResets) {
  ChartHost host(2);
  host.scope.channels[0].fixed_range = std::pair{0.0, 1.0};
  host.scope.channels[1].fixed_range = std::pair{0.0, 2.0};
  // A hidden channel, to check that the reset frees its range as well.
  host.scope.channels[1].visible = false;
  const ImVec2 at{ChartHost::kListAt.x + 300.0f, ChartHost::kStripTop + 10.0f};
  host.drag(at, {at.x + 53.0f, at.y});
  // Dragging right shows earlier times. The window may start before the data: -1.004 .. 8.996 s
  // here, with no clamping to 0.
  EXPECT_NEAR(host.scope.view.first, -53.0 * 10.0 / 528.0, 1e-9);
  EXPECT_NEAR(host.scope.view.second, 10.0 - 53.0 * 10.0 / 528.0, 1e-9);
  EXPECT_TRUE(host.scope.channels[0].fixed_range) << "a drag keeps the value ranges";
  host.double_click(at);
  EXPECT_EQ(host.scope.view, (std::pair{0.0, 10.0}));
  EXPECT_FALSE(host.scope.channels[0].fixed_range);
  EXPECT_FALSE(host.scope.channels[1].fixed_range);

  // Without data the window stays, the ranges still go.
  host.scope.data_time_range.reset();
  host.scope.view = {4.0, 5.0};
  host.scope.channels[0].fixed_range = std::pair{0.0, 1.0};
  host.double_click(at);
  EXPECT_EQ(host.scope.view, (std::pair{4.0, 5.0}));
  EXPECT_FALSE(host.scope.channels[0].fixed_range);
}

TEST(ChartRows, RowsDrawLineDotsMarkersPlayheadAndCursors) {
  ChartHost host(1);
  const ImU32 channel = IM_COL32(0x20, 0x40, 0x80, 255);
  host.scope.event_markers = {{"Door", 1.0, true}, {"Door", 9.0, false}};
  host.scope.playback.playhead = 5.0;
  host.scope.cursors.a = 2.0;
  host.scope.cursors.b = 8.0;
  // Away from rows and strip, so no hover drawing adds vertices to the counts.
  host.move({790.0f, 590.0f});
  const int line_only = testkit::gui::vertices_of(host.frame(), channel).count;
  host.scope.selected_channel = 0;
  const ImDrawData& data = host.frame();
  // 101 samples on 528 buckets are few: the selected channel shows its dots.
  EXPECT_GT(testkit::gui::vertices_of(data, channel).count, line_only + 101 * 4);
  const auto x_of = [](double t) {
    return ChartHost::kListAt.x + ChartHost::kAxisWidth +
           (ChartHost::kListSize.x - ChartHost::kAxisWidth) * static_cast<float>(t / 10.0);
  };
  const struct {
    ImU32 colour;
    double t;
  } lines[] = {{ch::kEventOn, 1.0}, {ch::kEventOff, 9.0}, {ch::kPlayhead, 5.0}, {ch::kCursorA, 2.0},
               {ch::kCursorB, 8.0}};
  for (const auto& l : lines) {
    const auto v = testkit::gui::vertices_of(data, l.colour);
    ASSERT_GT(v.count, 0) << l.t;
    // Each of these colours marks a single time, so the middle of its extent is the line's x; t =
    // 5 lands at 82 + 264 = 346.
    EXPECT_NEAR((v.min.x + v.max.x) / 2, x_of(l.t), 1.0f) << l.t;
  }
  // The cursors are dashed: many short pieces.
  EXPECT_GT(testkit::gui::vertices_of(data, ch::kCursorA).count,
            4 * testkit::gui::vertices_of(data, ch::kPlayhead).count);
}

TEST(ChartRows, HoverTextNamesTimeValueAndUnit) {
  const auto s = ramp("Speed", "km/h");
  // 0.25 lies between the samples at 0.2 and 0.3. The text shows sin(0.2), the sample before it,
  // without interpolating.
  EXPECT_EQ(ch::hover_label(*s, {}, sc::TimeAxisMode::Seconds, 0.25), "Speed\nt = 0.2500\n0.198669330795061 km/h");
  // Before the first sample there is no value: a dash takes its place and the unit stays.
  EXPECT_EQ(ch::hover_label(*s, {}, sc::TimeAxisMode::Seconds, -1.0), "Speed\nt = -1.0000\n\u2014 km/h");
  EXPECT_EQ(ch::hover_label(*s, {}, sc::TimeAxisMode::DateTime, 0.25),
            "Speed\nt = 00:00:00.2500\n0.198669330795061 km/h");
}

// A row draws only the markers of its window, ends included.
TEST(ChartRows, MarkersOfTheWindowOnly) {
  std::vector<sc::EventMarker> markers;
  for (int i = 0; i < 100; ++i) markers.push_back({"E", static_cast<double>(i), i % 2 == 0});
  const struct {
    // 10 .. 20 holds 11 markers as both ends count, 10.5 .. 11.5 only the one at 11, and a window
    // whose end precedes its start holds none. `first` is not looked at when the count is 0.
    double t0, t1;
    std::size_t count;
    double first;
  } cases[] = {{10.0, 20.0, 11, 10.0}, {10.5, 11.5, 1, 11.0}, {-5.0, -1.0, 0, 0.0}, {99.0, 200.0, 1, 99.0},
               {-1.0, 1e9, 100, 0.0}, {20.0, 10.0, 0, 0.0}};
  for (const auto& c : cases) {
    const auto shown = ch::markers_in(markers, c.t0, c.t1);
    ASSERT_EQ(shown.size(), c.count) << c.t0 << " " << c.t1;
    if (c.count > 0) {
      EXPECT_EQ(shown.front().time, c.first) << c.t0;
    }
  }
}

}  // namespace scope_chart_test
