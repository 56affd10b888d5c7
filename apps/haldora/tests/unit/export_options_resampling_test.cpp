// The "Resampling" tab: the request the export gets from the tab's values,
// and the tab's number box, drop-downs and enabling rules.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export_options/resampling.hpp"
#include "haldora/editors/winforms.hpp"
#include "testkit/gui/form_harness.hpp"

namespace export_options_resampling_test {

namespace eo = haldora::export_options;
using fenwyr_files::data::ResampleMethod;
using fenwyr_files::data::TimeAxisStart;

// The tab page as a window would hand it over.
const ImRect kPage({10.0f, 30.0f}, {687.0f, 303.0f});

ImVec2 on_page(float x, float y) { return {kPage.Min.x + x, kPage.Min.y + y}; }

TEST(Resampling, Defaults) {
  const eo::ExportWindowState state;
  EXPECT_FALSE(state.resample);
  EXPECT_EQ(state.sampling_rate, 200u);
  EXPECT_EQ(state.rate_unit, 0);
  EXPECT_EQ(state.method, 1);
  EXPECT_FALSE(state.sync_time_axes);
  EXPECT_EQ(state.time_align, 0);
  EXPECT_EQ(state.before_first, 0);
  EXPECT_EQ(state.after_last, 0);

  const eo::ResampleOptions options = eo::resample_options(state);
  EXPECT_TRUE(std::isnan(options.file_first_time));
  EXPECT_EQ(options.rate_ms, 200u);
  EXPECT_EQ(options.method, ResampleMethod::LastValue);
  EXPECT_EQ(options.axis, TimeAxisStart::OwnFirstSample);
  EXPECT_EQ(options.before_first, 0);
  EXPECT_EQ(options.after_last, 0);
}

TEST(Resampling, PeriodFromRateAndUnit) {
  struct Case {
    std::uint32_t rate;
    std::uint8_t unit;
    std::uint64_t period_ms;
  };
  for (const Case c : {Case{200, 0, 200}, Case{5, 1, 5000}, Case{2, 2, 120000}, Case{1, 3, 3600000},
                       Case{100000, 3, 360000000000}, Case{0, 1, 1000}, Case{100001, 0, 100000}}) {
    eo::ExportWindowState state;
    state.sampling_rate = c.rate;
    state.rate_unit = c.unit;
    EXPECT_EQ(eo::resample_options(state).rate_ms, c.period_ms) << c.rate << " unit " << int(c.unit);
  }
}

// The time group reaches the export only while the time axes are synced.
TEST(Resampling, TimeGroupOnlyWhenSynced) {
  struct Case {
    bool sync;
    std::uint8_t align, before, after;
    TimeAxisStart axis;
    std::uint8_t before_out, after_out;
  };
  for (const Case c : {Case{true, 0, 0, 0, TimeAxisStart::FirstSampleInFile, 0, 0},
                       Case{true, 1, 1, 1, TimeAxisStart::Zero, 1, 1},
                       Case{true, 0, 1, 0, TimeAxisStart::FirstSampleInFile, 1, 0},
                       Case{false, 1, 1, 1, TimeAxisStart::OwnFirstSample, 0, 0}}) {
    eo::ExportWindowState state;
    state.sync_time_axes = c.sync;
    state.time_align = c.align;
    state.before_first = c.before;
    state.after_last = c.after;
    state.method = 3;
    const eo::ResampleOptions options = eo::resample_options(state);
    EXPECT_EQ(options.axis, c.axis);
    EXPECT_EQ(options.before_first, c.before_out);
    EXPECT_EQ(options.after_last, c.after_out);
    EXPECT_EQ(options.method, ResampleMethod::Linear);
  }
}

class ResamplingTab : public ::testing::Test {
 protected:
  void draw() {
    ui.frame([&](haldora::gui::DrawArea& area) { eo::resampling_tab(state, area, kPage); });
  }
  void click(ImVec2 at) {
    ui.click(at, [&](haldora::gui::DrawArea& area) { eo::resampling_tab(state, area, kPage); });
  }
  // Types `text` over the number box's whole text, then moves the focus away.
  void type_rate(const char* text) {
    click(on_page(60.0f, 69.0f));
    ui.headless().io().KeyCtrl = true;
    ui.headless().press_key(ImGuiKey_A);
    draw();
    ui.headless().release_key(ImGuiKey_A);
    ui.headless().io().KeyCtrl = false;
    draw();
    ui.headless().type(text);
    draw();
    draw();
    click(on_page(600.0f, 250.0f));
    draw();
  }

  testkit::gui::FormHarness ui{{800.0f, 600.0f}};
  eo::ExportWindowState state;
};

TEST_F(ResamplingTab, NumberBoxTakesOnlyWholeNumbersInRange) {
  state.resample = true;
  draw();
  type_rate("1500");
  EXPECT_EQ(state.sampling_rate, 1500u);
  for (const char* bad : {"0", "100001", "abc", "12x"}) {
    type_rate(bad);
    EXPECT_EQ(state.sampling_rate, 1500u) << bad;
  }
  type_rate("100000");
  EXPECT_EQ(state.sampling_rate, 100000u);
}

// A click on the unit box opens its list under it; a click on an entry
// stores that entry's value. Going down the list gives the units in order.
TEST_F(ResamplingTab, DropDownsStoreTheClickedEntry) {
  state.resample = true;
  draw();
  std::vector<int> seen;
  for (float y = 80.0f; y < 200.0f; y += 3.0f) {
    state.rate_unit = 0;
    click(on_page(130.0f, 68.0f));  // opens the list
    click(on_page(125.0f, y));
    if (state.rate_unit != 0 && (seen.empty() || seen.back() != state.rate_unit)) seen.push_back(state.rate_unit);
    draw();
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// While resampling is off nothing changes, and while the axes are not
// synced the time group keeps its values.
TEST_F(ResamplingTab, DisabledGroupsKeepTheirValues) {
  state.time_align = 1;
  state.before_first = 1;
  draw();
  type_rate("42");
  click(on_page(18.0f, 98.0f));  // the sync tick
  EXPECT_EQ(state.sampling_rate, 200u);
  EXPECT_FALSE(state.sync_time_axes);

  state.resample = true;
  draw();
  click(on_page(240.0f, 123.0f));  // the time-align box, disabled
  click(on_page(240.0f, 150.0f));
  EXPECT_EQ(state.time_align, 1);
  EXPECT_EQ(state.before_first, 1);
  click(on_page(18.0f, 98.0f));
  EXPECT_TRUE(state.sync_time_axes);
  EXPECT_EQ(eo::resample_options(state).axis, TimeAxisStart::Zero);
}

// The method box shows the text of its value, and nothing for a value
// without an entry.
TEST_F(ResamplingTab, MethodBoxShowsNothingOutsideItsEntries) {
  state.resample = true;
  const auto ink_in_method_box = [&](std::uint8_t method) {
    state.method = method;
    const ImDrawData& data = ui.frame([&](haldora::gui::DrawArea& area) { eo::resampling_tab(state, area, kPage); });
    const ImRect box(on_page(162.0f, 58.0f), on_page(162.0f + 100.0f, 58.0f + 21.0f));
    int black = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      for (const auto& v : data.CmdLists[i]->VtxBuffer) {
        if (v.col == haldora::editors::winforms::rgb(0x000000) && box.Contains(v.pos)) ++black;
      }
    }
    return black;
  };
  EXPECT_GT(ink_in_method_box(1), 0);
  EXPECT_GT(ink_in_method_box(3), 0);
  EXPECT_EQ(ink_in_method_box(4), 0);
}

}  // namespace export_options_resampling_test
