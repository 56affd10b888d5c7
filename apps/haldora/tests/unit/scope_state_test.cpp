/*
 * Checks how the scope's visible time window changes and how trace rows survive storage. The
 * window tests build a fresh state around a start window, apply one or more view calls and compare
 * the window left in the state; a refused change shows as the old window still being there. The
 * trace test pushes rows of several kinds into one container, then reads them back by index and
 * compares them with the originals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "scope/state.hpp"
#include "zvd_view/trace.hpp"
#include "zvd_view/viewer.hpp"

namespace scope_state_test {

namespace sc = haldora::scope;
namespace zt = zvd::trace;
using Window = std::pair<double, double>;

// Only the window is set; the rest keeps its defaults, so a test that needs channels or a data
// range adds them itself.
sc::ScopeState scope_with(Window view) {
  sc::ScopeState s;
  s.view = view;
  return s;
}

TEST(ScopeView, SetViewKeepsFiniteWindowsOfAMicrosecondOrMore) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double start, end;
    bool taken;
  } cases[] = {
      {5.0, 5.000001, true},   {5.0, 5.0000005, false}, {3.0, 2.0, false}, {7.0, 7.0, false},
      {-1.0, 1e9, true},       {0.0, inf, false},       {nan, 1.0, false}, {-inf, 0.0, false},
      {-1e308, 1e308, false},  // both ends finite, the width is not
  };
  for (const auto& c : cases) {
    // A new state for each case keeps an accepted window from leaking into the next one, and {1,
    // 2} matches no case, so a refusal can't pass for a change.
    auto s = scope_with({1.0, 2.0});
    sc::set_view(s, c.start, c.end);
    const Window want = c.taken ? Window{c.start, c.end} : Window{1.0, 2.0};
    EXPECT_EQ(s.view, want) << c.start << ".." << c.end;
  }
}

TEST(ScopeView, ZoomAboutTheCentre) {
  auto s = scope_with({10.0, 20.0});
  sc::zoom_view(s, 1.0 / 1.2);
  EXPECT_DOUBLE_EQ(s.view.second - s.view.first, 10.0 / 1.2);
  EXPECT_DOUBLE_EQ((s.view.first + s.view.second) * 0.5, 15.0);
  sc::zoom_view(s, 1.2);
  EXPECT_NEAR(s.view.first, 10.0, 1e-12);
  EXPECT_NEAR(s.view.second, 20.0, 1e-12);

  // Zooming in stops within one step of a microsecond (a width rounded
  // below it is refused), the centre staying put.
  for (int i = 0; i < 200; ++i) sc::zoom_view(s, 1.0 / 1.2);
  // From a width of 10, 88 divisions by 1.2 give about 1.08e-6 and the 89th would give about
  // 0.9e-6, so the remaining calls of the 200 must leave the window alone.
  EXPECT_GE(s.view.second - s.view.first, 1e-6);
  EXPECT_LT(s.view.second - s.view.first, 1.2e-6);
  EXPECT_NEAR((s.view.first + s.view.second) * 0.5, 15.0, 1e-9);

  // A window whose zoom would leave the numbers stays as it was.
  auto wide = scope_with({-1e307, 1e307});
  // The width is 2e307, and ten billion times that is past the largest double.
  sc::zoom_view(wide, 1e10);
  EXPECT_EQ(wide.view, (Window{-1e307, 1e307}));
}

TEST(ScopeView, PanByAFractionOfTheWidth) {
  const struct {
    Window from;
    double fraction;
    Window to;
  } cases[] = {
      {{10.0, 20.0}, -0.25, {7.5, 17.5}},
      {{10.0, 20.0}, 1.0, {20.0, 30.0}},
      {{0.0, 4.0}, 0.5, {2.0, 6.0}},
      {{1e308, 1.5e308}, 10.0, {1e308, 1.5e308}},  // would end past the largest number
  };
  for (const auto& c : cases) {
    auto s = scope_with(c.from);
    sc::pan_view(s, c.fraction);
    // Exact comparison works because the shifts are representable: a width of 10 times -0.25 moves
    // both ends by -2.5.
    EXPECT_EQ(s.view, c.to) << c.fraction;
  }
}

TEST(ScopeView, ResetTakesTheDataRangeAndDropsFixedRanges) {
  auto s = scope_with({3.0, 4.0});
  s.channels.resize(2);
  s.channels[0].fixed_range = {{-1.0, 1.0}};
  s.channels[1].fixed_range = {{0.0, 5.0}};
  s.channels[1].visible = false;
  sc::reset_view(s);
  EXPECT_EQ(s.view, (Window{3.0, 4.0}));  // no data range: the window stays
  EXPECT_FALSE(s.channels[0].fixed_range || s.channels[1].fixed_range);

  // The first reset cleared this range, so it is set again to give the second reset something to
  // drop.
  s.channels[1].fixed_range = {{0.0, 5.0}};
  s.data_time_range = {{0.25, 99.5}};
  sc::reset_view(s);
  EXPECT_EQ(s.view, (Window{0.25, 99.5}));
  EXPECT_FALSE(s.channels[1].fixed_range.has_value());
}

TEST(Trace, EntriesAreCompactAndGiveTheirRowsBack) {
  std::vector<zt::TraceRow> rows;
  rows.push_back({1.5, 0, false, zt::CanFrameRow{{1, 2, 3}, 0x123, 3, false, false, false, false, true, 2}});
  std::vector<std::uint8_t> fd(64);
  // The largest value is 63 * 3 = 189, so no byte wraps or repeats and a misplaced one would show.
  for (std::size_t i = 0; i < fd.size(); ++i) fd[i] = static_cast<std::uint8_t>(i * 3);
  rows.push_back({2.0, 0, false, zt::CanFrameRow{fd, 0x18FEF100, 64, true, false, true, true, false, 1}});
  rows.push_back({2.5, 0, false, zt::CanErrorRow{1, true, 3, 4, 200}});
  rows.push_back({3.0, 0, false,
                  zt::LinFrameRow{{9, 8, 7, 6, 5, 4, 3, 2, 1}, false, true, false, true, 1, 0x21, 9}});
  rows.push_back({3.5, 0, false, zt::TriggerEventRow{"Door open", 1}});
  rows.push_back({4.0, 0, false, zt::CanFrameRow{{0, 0, 0, 0, 0, 0, 0, 0}, 0x7FF, 8, false, true, false, false, false,
                                                 0}});
  haldora::zvd_view::Trace trace;
  for (const auto& r : rows) EXPECT_TRUE(trace.push(r));
  // A signal value row is refused and must add no entry, which the size check that follows
  // confirms.
  EXPECT_FALSE(trace.push({5.0, 0, false, zt::SignalValueRow{"Speed", 3.0}}));
  ASSERT_EQ(trace.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(trace.row(i), rows[i]) << "row " << i;
  // Three data bytes fit in the entry itself while 64 do not, so both storage paths are covered.
  EXPECT_TRUE(trace[0].data_inline());
  EXPECT_FALSE(trace[1].data_inline());
  EXPECT_EQ(trace[1].identifier, 0x18FEF100u);
  EXPECT_EQ(trace[4].kind, haldora::zvd_view::TraceKind::Event);
  EXPECT_EQ(trace.event_name(trace[4]), "Door open");
  EXPECT_TRUE(std::ranges::equal(trace.data(trace[1]), fd));
}

}  // namespace scope_state_test
