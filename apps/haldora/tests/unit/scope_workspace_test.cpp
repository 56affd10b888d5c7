// The scope workspace in headless frames: the channel list and its filter,
// the tool strip, the arrow keys and the horizontal wheel, the chart area's
// layout, and the channel colour window.
#include <gtest/gtest.h>

#include "testkit/gui/drawn_text.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "scope/controls.hpp"
#include "scope/panels.hpp"
#include "scope/value_axis.hpp"
#include "scope/workspace.hpp"
#include "testkit/gui/form_harness.hpp"

namespace scope_workspace_test {

namespace sc = haldora::scope;
namespace ct = haldora::scope::controls;
namespace ch = haldora::scope::chart;
namespace designer = haldora::editors::designer;
using haldora::gui::DrawArea;
using testkit::gui::FormHarness;

std::shared_ptr<const sc::ChannelSeries> series(std::string name, std::string group = "", std::string unit = "",
                                                std::size_t samples = 101, double scale = 1.0) {
  auto s = std::make_shared<sc::ChannelSeries>();
  s->name = std::move(name);
  s->group = std::move(group);
  s->unit = std::move(unit);
  std::vector<double> t(samples), v(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    t[i] = samples > 1 ? 10.0 * static_cast<double>(i) / static_cast<double>(samples - 1) : 0.0;
    v[i] = scale * std::sin(static_cast<double>(i) * 0.1);
  }
  s->times = sc::SeriesColumn<double>(std::move(t));
  s->values = sc::SeriesColumn<double>(std::move(v));
  sc::build_summary_levels(*s);
  return s;
}

sc::ScopeChannel channel(std::shared_ptr<const sc::ChannelSeries> s, bool visible = true) {
  sc::ScopeChannel c;
  c.series = std::move(s);
  c.colour = sc::palette_colour(0);
  c.visible = visible;
  return c;
}

// The whole workspace over a 1280 x 800 display.
struct Workspace : ::testing::Test {
  FormHarness harness{{1280.0f, 800.0f}};
  sc::ScopeState scope;
  ImRect display{{0.0f, 0.0f}, {1280.0f, 800.0f}};

  void SetUp() override {
    scope.scope_id = 11;
    scope.channels = {channel(series("Speed", "Vehicle", "km/h")), channel(series("Torque", "", "Nm")),
                      channel(series("WheelSpeed", "Vehicle", "rpm"), false), channel(series("Gear", "", "speed"))};
    scope.data_time_range = std::pair{0.0, 10.0};
    scope.view = {0.0, 10.0};
    frames(2);
  }
  void draw(DrawArea& area) { sc::show_workspace(scope, area, sc::scope_form(area.rect()), {}); }
  ImDrawData& frame() { return harness.frame([&](DrawArea& a) { draw(a); }); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void click(ImVec2 at, int button = 0) {
    auto& h = harness.headless();
    h.move_mouse(at);
    frame();
    h.press_mouse(button);
    frame();
    h.release_mouse(button);
    frame();
  }
  void tap_key(ImGuiKey key) {
    harness.headless().press_key(key);
    frame();
    harness.headless().release_key(key);
    frame();
  }
  ImVec2 centre_of(std::string_view control) const {
    const auto view = sc::scope_form(display);
    return designer::control_rect(view, control).GetCenter();
  }
  // The centre of cell (row, column) of the channel table.
  ImVec2 cell(int row, int column) const {
    const auto view = sc::scope_form(display);
    const ImRect grid = designer::control_rect(view, "gridItems");
    const float lefts[] = {0.0f, 20.0f, 40.0f};
    const float x = column < 3 ? grid.Min.x + lefts[column] + 10.0f : grid.Max.x - 20.0f;
    return {x, grid.Min.y + 20.0f + 22.0f * static_cast<float>(row) + 11.0f};
  }
};

TEST(ChannelFilter, DisplayNamesMatchIgnoringCaseNeverUnits) {
  std::vector<sc::ScopeChannel> channels = {
      channel(series("Speed")), channel(series("WheelSpeed", "Vehicle")), channel(series("Gear", "", "speed")),
      channel(series("Yaw", "Vehicle")), channel(series("Ölstand"))};
  const struct {
    const char* filter;
    std::vector<std::size_t> rows;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}},
      {"SPEED", {0, 1}},       // Gear's unit alone says speed
      {"vehicle", {1, 3}},     // the group part of the display name
      {"vehicle\\y", {3}},     // across the backslash
      {"ÖL", {4}},             // full Unicode lower-casing
      {"nothing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ct::channel_rows(c.filter, channels), c.rows) << c.filter;
  EXPECT_EQ(ct::matching_channels("speed", channels, 1, 5), std::optional<std::size_t>(1));
  EXPECT_EQ(ct::matching_channels("speed", channels, 2, 5), std::nullopt);
  EXPECT_EQ(ct::matching_channels("", channels, 3, 3), std::nullopt);
}

TEST(ChannelRow, CellsHoverTextAndSelection) {
  std::vector<sc::ScopeChannel> channels = {channel(series("Speed", "Vehicle", "km/h", 1)),
                                            channel(series("Gear", "", "", 1200), false)};
  channels[1].colour = {1, 2, 3, 255};
  const std::vector<std::size_t> rows = {1, 0};
  const auto first = ct::channel_row(channels, rows, std::size_t{0}, 1);
  EXPECT_EQ(first.hover_text, "Vehicle\\Speed\n1 samples");
  EXPECT_TRUE(first.selected);
  ASSERT_EQ(first.cells.size(), 4u);
  EXPECT_EQ(first.cells[2].text, "Speed");
  EXPECT_EQ(first.cells[3].text, "km/h");
  const auto second = ct::channel_row(channels, rows, std::size_t{0}, 0);
  EXPECT_EQ(second.hover_text, "Gear\n1200 samples");
  EXPECT_FALSE(second.selected);
  EXPECT_EQ(second.cells[0].kind, haldora::scope::look::grid::CellKind::CheckBox);
  EXPECT_FALSE(second.cells[0].checked);
  EXPECT_EQ(second.cells[1].kind, haldora::scope::look::grid::CellKind::ColourBar);
  EXPECT_EQ(second.cells[1].colour, (haldora::scope::look::grid::CellColour{1, 2, 3, 255}));
}

TEST(ScopeForm, StoredLayoutOfTheListAndTheChart) {
  const auto view = sc::scope_form({{0.0f, 0.0f}, {880.0f, 542.0f}});
  const struct {
    const char* control;
    ImVec4 rect;
  } cases[] = {
      {"mainContainer__Panel1", {0, 0, 230, 542}}, {"toolStripEx2", {0, 0, 230, 25}},
      {"gridItems", {0, 25, 230, 542}},            {"tabGroups", {0, 520, 230, 542}},
      {"toolStripEx1", {234, 0, 880, 31}},         {"pnlChart", {234, 31, 880, 474}},
      {"pnlTimeAxis", {234, 474, 880, 542}},
  };
  for (const auto& c : cases) {
    const ImRect r = designer::control_rect(view, c.control);
    EXPECT_EQ(r.Min.x, c.rect.x) << c.control;
    EXPECT_EQ(r.Min.y, c.rect.y) << c.control;
    EXPECT_EQ(r.Max.x, c.rect.z) << c.control;
    EXPECT_EQ(r.Max.y, c.rect.w) << c.control;
  }
  EXPECT_EQ(designer::control_prop(view, "mainContainer", "SplitterDistance"), "230");
}

TEST_F(Workspace, CheckAllTicksHiddenChannelsAndUncheckAllClears) {
  scope.channel_filter = "torque";
  frame();
  click(centre_of("btnCheckAllChannels"));
  for (const auto& c : scope.channels) EXPECT_TRUE(c.visible);
  click(centre_of("btnUncheckAllChannels"));
  for (const auto& c : scope.channels) EXPECT_FALSE(c.visible);
  // With its filter menu open, a primary click on Uncheck All closes the
  // menu and unchecks all.
  for (auto& c : scope.channels) c.visible = true;
  click(centre_of("btnUncheckAllChannels"), 1);
  ASSERT_EQ(GImGui->OpenPopupStack.size(), 1);
  for (const auto& c : scope.channels) EXPECT_TRUE(c.visible);
  click(centre_of("btnUncheckAllChannels"));
  EXPECT_TRUE(GImGui->OpenPopupStack.empty());
  for (const auto& c : scope.channels) EXPECT_FALSE(c.visible);
  // An empty list: the buttons still work and change nothing.
  scope.channels.clear();
  click(centre_of("btnCheckAllChannels"));
  click(centre_of("btnUncheckAllChannels"));
  EXPECT_TRUE(scope.channels.empty());
}

TEST_F(Workspace, TableClicksByColumn) {
  const struct {
    int column;
    bool toggles;
    bool requests_colour;
  } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}, {3, false, false}};
  for (const auto& c : cases) {
    scope.channels[1].visible = true;
    scope.selected_channel.reset();
    scope.colour_request.reset();
    scope.scroll_to_selection = false;
    frame();
    click(cell(1, c.column));
    EXPECT_EQ(scope.channels[1].visible, !c.toggles) << c.column;
    EXPECT_EQ(scope.colour_request.has_value(), c.requests_colour) << c.column;
    if (c.requests_colour) {
      EXPECT_EQ(*scope.colour_request, 1u);
    }
    EXPECT_EQ(scope.selected_channel, std::optional<std::size_t>(1)) << c.column;
    scope.colour_request.reset();  // the window would otherwise cover the table
  }
}

TEST_F(Workspace, FilteredRowsMapToTheirChannels) {
  scope.channel_filter = "vehicle";
  frame();
  click(cell(1, 0));  // the second row is WheelSpeed, channel 2
  EXPECT_TRUE(scope.channels[2].visible);
  EXPECT_EQ(scope.selected_channel, std::optional<std::size_t>(2));
}

TEST_F(Workspace, TheAllTabIsInert) {
  const auto view = sc::scope_form(display);
  const ImRect tabs = designer::control_rect(view, "tabGroups");
  const std::vector<bool> before = {true, true, false, true};
  click({tabs.Min.x + 10.0f, tabs.Min.y + 8.0f});
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(scope.channels[i].visible, before[i]);
  EXPECT_FALSE(scope.selected_channel);
  EXPECT_FALSE(scope.colour_request);
}

TEST_F(Workspace, ZoomButtonsAndTheirFloor) {
  click(centre_of("btnZoomIn"));
  EXPECT_NEAR(scope.view.second - scope.view.first, 10.0 / 1.2, 1e-12);
  EXPECT_NEAR(scope.view.first + scope.view.second, 10.0, 1e-12);
  click(centre_of("btnZoomOut"));
  EXPECT_NEAR(scope.view.second - scope.view.first, 10.0, 1e-9);
  scope.view = {5.0 - 1e-6, 5.0 + 1e-6};
  for (int i = 0; i < 4; ++i) click(centre_of("btnZoomIn"));
  EXPECT_NEAR(scope.view.second - scope.view.first, 1e-6, 1e-15);
  EXPECT_NEAR((scope.view.first + scope.view.second) * 0.5, 5.0, 1e-12);
  scope.channels[2].fixed_range = std::pair{0.0, 1.0};
  click(centre_of("btnZoomReset"));
  EXPECT_EQ(scope.view, (std::pair{0.0, 10.0}));
  EXPECT_FALSE(scope.channels[2].fixed_range) << "also on an unchecked channel";
}

TEST_F(Workspace, ArrowsMoveOncePerFrameAndNeverIntoATextBox) {
  scope.view = {10.0, 20.0};
  tap_key(ImGuiKey_LeftArrow);
  EXPECT_EQ(scope.view, (std::pair{7.5, 17.5}));
  auto& h = harness.headless();
  h.press_key(ImGuiKey_LeftArrow);
  h.press_key(ImGuiKey_RightArrow);
  frame();
  h.release_key(ImGuiKey_LeftArrow);
  h.release_key(ImGuiKey_RightArrow);
  frame();
  EXPECT_EQ(scope.view, (std::pair{7.5, 17.5}));
  // Held: the toolkit's repeats arrive after its delay, at most one move a
  // frame whatever their rate.
  scope.view = {10.0, 20.0};
  h.press_key(ImGuiKey_LeftArrow);
  int moved = 0;
  for (int i = 0; i < 60; ++i) {
    const double before = scope.view.first;
    frame();
    if (scope.view.first != before) {
      EXPECT_NEAR(before - scope.view.first, 2.5, 1e-9);
      ++moved;
    }
  }
  h.release_key(ImGuiKey_LeftArrow);
  frame();
  EXPECT_GT(moved, 1);
  EXPECT_LT(moved, 60);
  // The filter's text box open and focused: the arrows edit the text.
  click(centre_of("btnUncheckAllChannels"), 1);
  ASSERT_EQ(GImGui->OpenPopupStack.size(), 1);
  ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
  frame();
  click({menu->Pos.x + 40.0f, menu->Pos.y + menu->Size.y - 14.0f});
  frame();
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  const auto view = scope.view;
  tap_key(ImGuiKey_LeftArrow);
  tap_key(ImGuiKey_RightArrow);
  EXPECT_EQ(scope.view, view);
}

TEST_F(Workspace, SecondaryClickOnTheTimeAxisButtonOpensTheLayoutMenu) {
  ASSERT_EQ(scope.time_axis, sc::TimeAxisMode::Seconds);
  click(centre_of("btnTimeAxis"), 1);
  EXPECT_EQ(scope.time_axis, sc::TimeAxisMode::Seconds);
  EXPECT_EQ(GImGui->OpenPopupStack.size(), 1);
  click(centre_of("btnTimeAxis"));
  EXPECT_EQ(scope.time_axis, sc::TimeAxisMode::DateTime);
  EXPECT_TRUE(GImGui->OpenPopupStack.empty());
  click(centre_of("btnTimeAxis"));
  EXPECT_EQ(scope.time_axis, sc::TimeAxisMode::Seconds);
}

TEST(RowsOutput, ResetBeatsAWindowAndCursorsStay) {
  FormHarness harness;
  sc::ScopeState scope;
  scope.channels = {channel(series("Speed"))};
  scope.channels[0].fixed_range = std::pair{0.0, 2.0};
  scope.data_time_range = std::pair{0.0, 10.0};
  scope.view = {2.0, 4.0};
  scope.cursors.a = 1.0;
  scope.cursors.b = 2.0;
  harness.frame([&](DrawArea& area) {
    ch::ChartRowsOutput out;
    out.window = std::pair{3.0, 5.0};
    out.reset = true;
    out.cursor_b = 7.0;
    ch::apply_rows_output(scope, out, area);
  });
  EXPECT_EQ(scope.view, (std::pair{0.0, 10.0}));
  EXPECT_FALSE(scope.channels[0].fixed_range);
  EXPECT_EQ(scope.cursors.a, std::optional<double>(1.0));
  EXPECT_EQ(scope.cursors.b, std::optional<double>(7.0));
  const int repaints = harness.repainter().immediate();
  harness.frame([&](DrawArea& area) {
    ch::ChartRowsOutput out;
    out.window = std::pair{3.0, 3.0 + 1e-7};  // too narrow: refused, repainted anyway
    ch::apply_rows_output(scope, out, area);
  });
  EXPECT_EQ(scope.view, (std::pair{0.0, 10.0}));
  EXPECT_GT(harness.repainter().immediate(), repaints);
}

// The chart area alone in a child of a chosen size at (0, 0).
struct ChartArea {
  FormHarness harness{{1400.0f, 900.0f}};
  sc::ScopeState scope;
  ImVec2 size;
  ch::ChartAreaLayout layout;

  ChartArea(ImVec2 area_size, int channels, int checked) : size(area_size) {
    scope.scope_id = 5;
    for (int i = 0; i < channels; ++i) scope.channels.push_back(channel(series("c" + std::to_string(i)), i < checked));
    scope.data_time_range = std::pair{0.0, 10.0};
    scope.view = {0.0, 10.0};
    frames(3);
  }
  ImDrawData& frame() {
    return harness.frame([&](DrawArea& whole) {
      DrawArea area = whole.child({{0.0f, 0.0f}, size}, 3);
      sc::PlacedChild child(area, {{0.0f, 0.0f}, size}, 77, ImGuiWindowFlags_NoScrollbar);
      layout = ch::show_chart_area(scope, child.area());
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
};

TEST(ChartAreaLayout, SectionsRowsAndPlaybackHeight) {
  const struct {
    ImVec2 size;
    int channels, checked;
    bool sections;
    float row_height;
    float playback;
  } cases[] = {
      {{852.0f, 600.0f}, 0, 0, false, 0.0f, 0.0f},
      {{852.0f, 600.0f}, 3, 0, true, 0.0f, 66.0f},
      {{852.0f, 666.0f}, 3, 2, true, (666.0f - 66.0f - 68.0f) / 2.0f, 66.0f},
      {{852.0f, 634.0f}, 12, 10, true, 100.0f, 66.0f},  // 500 points for 10 rows
      {{290.0f, 600.0f}, 3, 1, true, 600.0f - 90.0f - 68.0f, 90.0f},
  };
  for (const auto& c : cases) {
    ChartArea area(c.size, c.channels, c.checked);
    EXPECT_EQ(area.layout.sections, c.sections) << c.channels << " " << c.checked;
    EXPECT_EQ(area.layout.playback_height, c.playback) << c.size.x;
    EXPECT_EQ(area.layout.row_height, c.row_height) << c.channels << " " << c.checked;
  }
}

// The Measurements panel keeps the widths it has at every size of the
// chart area, from 160 to max(0.45 × width, 160), 280 by default where that
// fits: it is never left out, however narrow the rows beside it get.
TEST(ChartAreaLayout, MeasurementsKeepTheirWidthsAtEverySize) {
  const struct {
    float width;
    float measurements;
  } cases[] = {
      {852.0f, 280.0f},         // the default width
      {620.0f, 0.45f * 620.0f}, // 0.45 of the width, under the default
      {431.0f, 0.45f * 431.0f}, // the viewer docked at 1280 x 800, its list folded
      {340.0f, 160.0f},         // the panel's minimum
      {250.0f, 160.0f},         // narrower than the panel and the rows' floor together
  };
  for (const auto& c : cases) {
    ChartArea area({c.width, 600.0f}, 3, 2);
    EXPECT_TRUE(area.layout.measurements) << c.width;
    EXPECT_FLOAT_EQ(area.layout.measurements_width, c.measurements) << c.width;
    EXPECT_FLOAT_EQ(area.layout.rows.GetWidth(), c.width - c.measurements) << c.width;
    const ch::MeasurementsWidths widths = ch::measurements_widths(c.width);
    EXPECT_EQ(widths.min, 160.0f);
    EXPECT_FLOAT_EQ(widths.max, std::max(0.45f * c.width, 160.0f)) << c.width;
  }
}

// Short of height the rows keep two lanes in sight: each takes half of
// their height where that is under twice the rows' usual floor, and the
// playback panel gives way where it would leave them less than 60 points
// each (a single row keeps the usual floor of 100).
TEST(ChartAreaLayout, AShortAreaKeepsTwoLanesInSight) {
  const struct {
    float height;
    int checked;
    float playback;
    float row_height;
  } cases[] = {
      {600.0f, 3, 66.0f, (600.0f - 66.0f - 68.0f) / 3.0f},
      {350.0f, 3, 66.0f, 100.0f},                 // 216 for three rows: the usual floor
      {300.0f, 3, 66.0f, (300.0f - 66.0f - 68.0f) / 2.0f},  // docked over the document: two lanes
      {254.0f, 3, 66.0f, 60.0f},                  // exactly two lanes of 60 beside the playback
      {253.0f, 3, 0.0f, (253.0f - 68.0f) / 2.0f},  // the playback gives way
      {180.0f, 2, 0.0f, (180.0f - 68.0f) / 2.0f},  // a tab under the event messages
      {200.0f, 1, 66.0f, 100.0f},                 // one row: 66 left for it, the usual floor
  };
  for (const auto& c : cases) {
    ChartArea area({852.0f, c.height}, 4, c.checked);
    EXPECT_EQ(area.layout.playback_height, c.playback) << c.height << " " << c.checked;
    EXPECT_FLOAT_EQ(area.layout.row_height, c.row_height) << c.height << " " << c.checked;
    if (c.checked >= 2) {
      EXPECT_GE(area.layout.rows.GetHeight() + 0.01f, 2.0f * area.layout.row_height) << c.height;
    }
  }
}

// The channel list keeps the width it was left while the rows beside the
// Measurements panel keep their minimum, narrows down to its own minimum (or
// stays narrower where the user dragged it so), and is folded away where the
// rows would be narrower than their floor even then.
TEST(ChannelListWidth, NarrowsThenFolds) {
  const struct {
    float wanted, room, width;
  } cases[] = {
      {230.0f, 1000.0f, 230.0f},
      {230.0f, 850.0f, 230.0f},  // the rows at their minimum beside the stored width and the panel
      {230.0f, 800.0f, 181.0f},  // narrower: the rows keep 340
      {230.0f, 700.0f, 120.0f},  // at its minimum, the rows under theirs
      {230.0f, 484.0f, 120.0f},  // the rows at their floor
      {230.0f, 483.0f, 0.0f},
      {230.0f, 431.0f, 0.0f},    // the viewer docked at 1280 x 800: folded, the Measurements shown
      {100.0f, 470.0f, 100.0f},  // dragged narrower than the list's minimum
      {100.0f, 460.0f, 0.0f},
      {600.0f, 1500.0f, 600.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(ch::channel_list_width(c.wanted, c.room), c.width) << c.wanted << " " << c.room;
}

// The workspace lays its list out so: drawn wide and at a middle width it
// shows the list, at the width of the viewer docked at 1280 x 800 it folds
// it; the Measurements panel and the playback are drawn in each.
TEST(ChannelListWidth, TheWorkspaceLaysOutByIt) {
  const struct {
    float width;
    bool list;
  } cases[] = {{1000.0f, true}, {700.0f, true}, {435.0f, false}};
  for (const auto& c : cases) {
    FormHarness harness{{c.width, 600.0f}};
    sc::ScopeState scope;
    scope.scope_id = 5;
    scope.channels = {channel(series("Speed", "Vehicle", "km/h"))};
    scope.data_time_range = std::pair{0.0, 10.0};
    scope.view = {0.0, 10.0};
    ImDrawData* drawn = nullptr;
    for (int i = 0; i < 2; ++i)
      drawn = &harness.frame([&](DrawArea& area) { sc::show_workspace(scope, area, sc::scope_form(area.rect()), {}); });
    bool check_all = false;
    bool playback = false;
    bool measurements = false;
    for (const testkit::gui::DrawnRun& run : testkit::gui::drawn_runs(*drawn)) {
      check_all = check_all || run.text == "Check All";
      playback = playback || run.text == "Play";
      measurements = measurements || run.text.starts_with("Cursor A");
    }
    EXPECT_EQ(check_all, c.list) << c.width;
    EXPECT_TRUE(playback) << c.width;
    EXPECT_TRUE(measurements) << c.width;
    if (c.list) {
      // Its check box still ticks.
      auto& h = harness.headless();
      const ImVec2 box{10.0f, 25.0f + 20.0f + 11.0f};
      h.move_mouse(box);
      harness.frame([&](DrawArea& area) { sc::show_workspace(scope, area, sc::scope_form(area.rect()), {}); });
      h.press_mouse(0);
      harness.frame([&](DrawArea& area) { sc::show_workspace(scope, area, sc::scope_form(area.rect()), {}); });
      h.release_mouse(0);
      harness.frame([&](DrawArea& area) { sc::show_workspace(scope, area, sc::scope_form(area.rect()), {}); });
      EXPECT_FALSE(scope.channels[0].visible) << c.width;
    }
  }
}

TEST(ChartAreaLayout, SelectionScrollsToACheckedRowOnly) {
  ChartArea area({852.0f, 434.0f}, 6, 6);  // 300 points of rows: 100 each
  area.scope.channels[1].visible = false;
  area.frames(2);
  ASSERT_EQ(area.layout.row_height, 100.0f);
  // Channel 3 is the third checked one (0, 2, 3, …).
  area.scope.selected_channel = 3;
  area.scope.scroll_to_selection = true;
  area.frames(2);
  EXPECT_FALSE(area.scope.scroll_to_selection);
  EXPECT_EQ(area.layout.rows_scroll, 200.0f);
  area.scope.selected_channel = 1;  // not checked: only the flag goes
  area.scope.scroll_to_selection = true;
  area.frames(2);
  EXPECT_FALSE(area.scope.scroll_to_selection);
  EXPECT_EQ(area.layout.rows_scroll, 200.0f);
}

TEST(ChartAreaLayout, HorizontalWheelPansAndScrollsNothing) {
  ChartArea area({852.0f, 434.0f}, 6, 6);
  for (auto& c : area.scope.channels) c.fixed_range = std::pair{0.0, 4000.0};  // short tick texts
  area.frames(2);
  ASSERT_EQ(area.layout.value_axis_width, 72.0f);
  ASSERT_EQ(area.layout.rows.GetWidth() - area.layout.value_axis_width, 500.0f);
  auto& h = area.harness.headless();
  h.move_mouse({200.0f, 150.0f});
  area.frame();
  h.io().MouseWheelH = 100.0f / ch::kWheelPoints;
  area.frame();
  EXPECT_NEAR(area.scope.view.first, -2.0, 1e-9);
  EXPECT_NEAR(area.scope.view.second, 8.0, 1e-9);
  area.frames(2);
  EXPECT_EQ(area.layout.rows_scroll, 0.0f);
  // The vertical wheel scrolls the rows instead.
  h.io().MouseWheel = -1.0f;
  area.frames(2);
  EXPECT_GT(area.layout.rows_scroll, 0.0f);
  EXPECT_NEAR(area.scope.view.first, -2.0, 1e-9);
}

TEST(ValueAxisWidth, AtLeast72AndRoundedUp) {
  FormHarness harness;
  sc::ScopeState scope;
  scope.view = {0.0, 10.0};
  scope.channels = {channel(series("short")), channel(series("large", "", "", 101, 123456789.0)),
                    channel(series("sine"))};
  scope.channels[0].fixed_range = std::pair{0.0, 4000.0};  // "0", "2000", "4000" at a step of 1
  harness.frame([&](DrawArea&) {
    const std::vector<std::size_t> short_texts = {0};
    EXPECT_EQ(ch::value_axis_width(scope, short_texts, 400.0f), 72.0f);
    const std::vector<std::size_t> sine = {2};
    const float narrow = ch::value_axis_width(scope, sine, 400.0f);
    const std::vector<std::size_t> all = {0, 1, 2};
    const float width = ch::value_axis_width(scope, all, 400.0f);
    EXPECT_GT(width, narrow) << "the widest channel sets it";
    EXPECT_EQ(width, std::ceil(width));
    // The text of the largest value, every digit as wide as an 8.
    const std::string label = sc::value_axis::value_label(scope.channels[1].fixed_range.value_or(
                                                              sc::value_axis::value_range(*scope.channels[1].series, 0.0, 10.0)).second,
                                                          1.0, false);
    EXPECT_GE(width, ImGui::CalcTextSize(std::string(label.size(), '8').c_str()).x * 0.9f + 8.0f);
  });
}

// The colour window of one scope over the whole display.
struct ColourWindow : ::testing::Test {
  FormHarness harness{{1000.0f, 700.0f}};
  sc::ScopeState scope;
  sc::ScopeState other;

  void SetUp() override {
    for (auto* s : {&scope, &other}) {
      s->channels = {channel(series("Speed")), channel(series(""))};
    }
    scope.scope_id = 1;
    other.scope_id = 2;
  }
  ImDrawData& frame(sc::ScopeState& s) {
    return harness.frame([&](DrawArea& area) { ct::colour_dialog(s, area); });
  }
  std::optional<ImVec2> stored(const sc::ScopeState& s) {
    return haldora::common::stored_dialog_position(harness.context(), ct::colour_window_id(s.scope_id));
  }
  void drag(sc::ScopeState& s, ImVec2 from, ImVec2 to) {
    auto& h = harness.headless();
    h.move_mouse(from);
    frame(s);
    h.press_mouse();
    frame(s);
    for (int i = 1; i <= 4; ++i) {
      h.move_mouse({from.x + (to.x - from.x) * static_cast<float>(i) / 4.0f,
                    from.y + (to.y - from.y) * static_cast<float>(i) / 4.0f});
      frame(s);
    }
    h.release_mouse();
    frame(s);
  }
};

TEST_F(ColourWindow, CentredClampedForgottenOnCloseAndPerLog) {
  scope.colour_request = 0;
  frame(scope);
  const auto centred = haldora::common::centred_position({0, 0}, {1000, 700}, ct::kColourWindowSize);
  ASSERT_TRUE(stored(scope));
  EXPECT_EQ(stored(scope)->x, centred.x);
  EXPECT_EQ(stored(scope)->y, centred.y);
  // The title bar dragged far beyond the bottom right corner.
  drag(scope, {centred.x + 100.0f, centred.y + 10.0f}, {5000.0f, 5000.0f});
  ASSERT_TRUE(stored(scope));
  EXPECT_EQ(stored(scope)->x, 1000.0f - 60.0f);
  EXPECT_EQ(stored(scope)->y, 700.0f - 20.0f);
  // Another log's window opens centred: it has its own position.
  other.colour_request = 1;
  frame(other);
  EXPECT_EQ(stored(other)->x, centred.x);
  EXPECT_EQ(stored(scope)->x, 1000.0f - 60.0f);
  // The close cross: the request and the position go.
  const ImVec2 at = *stored(other);
  auto& h = harness.headless();
  const ImVec2 cross{at.x + ct::kColourWindowSize.x - 23.0f + 3.5f, at.y + 1.0f + 14.5f};
  h.move_mouse(cross);
  frame(other);
  h.press_mouse();
  frame(other);
  h.release_mouse();
  frame(other);
  EXPECT_FALSE(other.colour_request);
  EXPECT_FALSE(stored(other));
  other.colour_request = 0;
  frame(other);
  EXPECT_EQ(stored(other)->x, centred.x);
}

TEST_F(ColourWindow, ARequestBeyondTheListClosesSilently) {
  scope.colour_request = 2;
  frame(scope);
  EXPECT_FALSE(scope.colour_request);
  EXPECT_FALSE(stored(scope));
}

TEST(ColourSwatches, ClickSetsTheOpaquePaletteColour) {
  FormHarness harness;
  std::vector<sc::ScopeChannel> channels = {channel(series("Speed"))};
  channels[0].colour = {1, 2, 3, 4};
  const auto draw = [&](DrawArea& whole) {
    DrawArea area = whole.child({{10.0f, 10.0f}, {264.0f, 324.0f}}, 9);
    ImGui::SetCursorScreenPos({10.0f, 10.0f});
    ct::palette_swatches(channels, 0, area);
  };
  harness.frame(draw);
  const float step = ct::kSwatchSide + ImGui::GetStyle().ItemSpacing.x;
  harness.click({10.0f + step + 7.0f, 17.0f}, draw);  // "#32CD32"
  EXPECT_EQ(channels[0].colour, (sc::Rgba{50, 205, 50, 255}));
  EXPECT_EQ(ct::swatch_colour("#nothing"), (sc::Rgba{0xA0, 0xA0, 0xA0, 255}));
  // 16 swatches of 14 points do not fit 254 points: the row wraps.
  int wrapped = 0;
  for (int i = 0; i < 16; ++i) wrapped += 10.0f + static_cast<float>(i + 1) * step - 4.0f > 264.0f ? 1 : 0;
  EXPECT_GT(wrapped, 0);
}

TEST(ColourTitle, LanguagesAndAnEmptyName) {
  EXPECT_EQ(ct::colour_window_title("Speed"), "Colour of Speed");
  EXPECT_EQ(ct::colour_window_title(""), "Colour of ");
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(ct::colour_window_title("Speed"), "Speed 的颜色");
  }
  // The glyphs of the Chinese title are in every face of the program.
  const ImWchar* ranges = haldora::gui::program_glyph_ranges();
  for (const ImWchar c : {ImWchar{0x7684}, ImWchar{0x989C}, ImWchar{0x8272}}) {
    bool found = false;
    for (const ImWchar* r = ranges; r[0] != 0 && !found; r += 2) found = r[0] <= c && c <= r[1];
    EXPECT_TRUE(found) << c;
  }
  EXPECT_EQ(ct::COLOUR_WINDOW_LOOK.content_size.x, 270.0f);
  EXPECT_EQ(haldora::common::form_window_size(ct::colour_window_look("x")).y, ct::kColourWindowSize.y);
}

}  // namespace scope_workspace_test
