#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scope/measurements.hpp"
#include "scope_fixture.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/gui/text_fit.hpp"

namespace scope_measurements_test {

namespace sc = haldora::scope;
namespace pb = haldora::scope::playback;
using std::nullopt;
using Opt = std::optional<double>;

const std::string kDash = "\u2014";

// Samples at 1, 2, 3, 4 s with values 10, 20, 30, 40.
std::shared_ptr<sc::ChannelSeries> steps() {
  auto s = std::make_shared<sc::ChannelSeries>(scope_fixture::make_series({1, 2, 3, 4}, {10, 20, 30, 40}));
  s->unit = "V";
  return s;
}

std::vector<std::string> values_of(const std::vector<pb::StatisticsRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.value);
  return out;
}

TEST(ScopeMeasurements, CursorCasesInTheTable) {
  const auto series = steps();
  const struct {
    Opt a, b;
    std::vector<std::string> rows;  // A, B, B − A, Minimum, Maximum, Mean, Samples
    std::string dt;
    std::optional<std::string> rate;
  } cases[] = {
      {nullopt, nullopt, {kDash, kDash, kDash, kDash, kDash, kDash, kDash}, kDash, nullopt},
      {nullopt, 2.5, {kDash, "20", kDash, kDash, kDash, kDash, kDash}, kDash, nullopt},
      {2.0, 2.0, {"20", "20", "0", "20", "20", "20", "1"}, "0.000000 s", nullopt},
      {2.5, 2.5, {"20", "20", "0", kDash, kDash, kDash, kDash}, "0.000000 s", nullopt},
      {4.0, 2.0, {"40", "20", "-20", "20", "40", "30", "3"}, "-2.000000 s", "1/Δt 0.500000 Hz"},
      {0.5, 3.0, {kDash, "30", kDash, "10", "30", "20", "3"}, "2.500000 s", "1/Δt 0.400000 Hz"},
  };
  for (const auto& c : cases) {
    const sc::CursorMeasurement m = sc::measure_at_cursors(*series, c.a, c.b);
    auto rows = values_of(pb::statistics_rows(std::nullopt, m, *series, 0.0));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], kDash);  // the playhead lies before the data
    rows.erase(rows.begin());
    EXPECT_EQ(rows, c.rows) << c.a.value_or(-1) << " " << c.b.value_or(-1);
    const Opt dt = c.a && c.b ? Opt(*c.b - *c.a) : nullopt;
    EXPECT_EQ(sc::seconds_text(dt), c.dt);
    EXPECT_EQ(sc::rate_text(c.a, c.b), c.rate);
  }
}

TEST(ScopeMeasurements, LabelledExtremesShowTheLabelAndHoverTheNumber) {
  auto series = steps();
  series->value_labels = {{10.0, "Off"}, {40.0, "Full"}};
  const sc::CursorMeasurement m = sc::measure_at_cursors(*series, 1.0, 4.0);
  const auto rows = pb::statistics_rows(40.0, m, *series, 4.5);
  EXPECT_EQ(rows[0].label, "At playhead");
  EXPECT_EQ(rows[0].hover, "40");
  EXPECT_EQ(rows[4].label, "Minimum");
  EXPECT_NE(rows[4].value.find("Off"), std::string::npos) << rows[4].value;
  EXPECT_EQ(rows[4].hover, "10");
  EXPECT_NE(rows[5].value.find("Full"), std::string::npos) << rows[5].value;
  EXPECT_EQ(rows[5].hover, "40");
  EXPECT_EQ(rows[6].value, "25");
  EXPECT_EQ(rows[7].hover, nullopt);
  // A mean of 1/3 has 7 digits shown, 15 on hover.
  auto thirds = std::make_shared<sc::ChannelSeries>(scope_fixture::make_series({0, 1, 2}, {0, 0, 1}));
  const auto t = pb::statistics_rows(nullopt, sc::measure_at_cursors(*thirds, 0.0, 2.0), *thirds, 0.0);
  EXPECT_EQ(t[6].value, "0.3333333");
  EXPECT_EQ(t[6].hover, "0.333333333333333");
}

sc::ScopeState two_channels() {
  sc::ScopeState s;
  for (int k = 0; k < 2; ++k) {
    sc::ScopeChannel c;
    c.series = steps();
    s.channels.push_back(c);
  }
  s.channels[1].visible = false;
  s.data_time_range = std::pair{1.0, 4.0};
  return s;
}

TEST(ScopeMeasurements, CacheFollowsTheCursorsOnly) {
  auto s = two_channels();
  EXPECT_TRUE(sc::refresh_measurements(s));
  EXPECT_FALSE(sc::refresh_measurements(s));
  s.playback.playhead = 3.0;  // the playhead alone rebuilds nothing
  EXPECT_FALSE(sc::refresh_measurements(s));
  s.cursors.a = 2.0;
  EXPECT_TRUE(sc::refresh_measurements(s));
  EXPECT_FALSE(sc::refresh_measurements(s));
  // The unchecked channel is measured too.
  ASSERT_EQ(s.cursors.measurements.size(), 2u);
  EXPECT_TRUE(s.cursors.measurements[1].at_a_present);
  EXPECT_EQ(s.cursors.measurements[1].value_at_a, 20.0);
  s.cursors.a = std::numeric_limits<double>::quiet_NaN();  // never equal to itself
  EXPECT_TRUE(sc::refresh_measurements(s));
  EXPECT_TRUE(sc::refresh_measurements(s));
  s.cursors.a = 2.0;
  sc::refresh_measurements(s);
  s.cursors.cache_key.reset();  // new channels were loaded
  EXPECT_TRUE(sc::refresh_measurements(s));
}

TEST(ScopeMeasurements, SectionDrawsTheHeaderAndClearsTheCursors) {
  testkit::gui::FormHarness harness{{400.0f, 600.0f}};
  auto s = two_channels();
  s.cursors.b = 3.0;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    ImGui::SetCursorScreenPos({10.0f, 10.0f});
    sc::show_measurements(s, area);
  };
  harness.frame(draw);
  const std::uint64_t before = sc::measurement_rebuilds();
  ImDrawData& data = harness.frame(draw);
  EXPECT_EQ(sc::measurement_rebuilds(), before);  // nothing moved
  const auto bar = testkit::gui::vertices_of(data, IM_COL32(0x1D, 0xA0, 0x99, 255));
  ASSERT_GT(bar.count, 0);
  EXPECT_EQ(bar.min.y, 10.0f);
  EXPECT_EQ(bar.max.y, 33.0f);
  EXPECT_EQ(bar.min.x, 10.0f);
  // Clear cursors sits below the header, the hint and three rows. Find it by
  // its fill.
  const auto button = testkit::gui::vertices_of(data, IM_COL32(0xE1, 0xE1, 0xE1, 255));
  ASSERT_GT(button.count, 0);
  EXPECT_GE(button.max.x - button.min.x, 75.0f);
  EXPECT_GE(button.max.y - button.min.y, 23.0f);
  harness.click({(button.min.x + button.max.x) / 2, (button.min.y + button.max.y) / 2}, draw);
  EXPECT_FALSE(s.cursors.b);
  EXPECT_EQ(s.cursors.cache_key, (std::pair<Opt, Opt>{nullopt, nullopt}));
}

TEST(ScopeMeasurements, HeaderCaptionStartsAfterTheIcon) {
  const struct {
    std::optional<std::string_view> icon;
    float left;
  } cases[] = {{std::nullopt, 4.0f}, {std::string_view("Haldora-rs/library-import"), 24.0f}};
  for (const auto& c : cases) {
    testkit::gui::FormHarness harness{{400.0f, 200.0f}};
    const auto draw = [&](haldora::gui::DrawArea& area) {
      ImGui::SetCursorScreenPos({0.0f, 0.0f});
      sc::icon_button(area, c.icon, "  Caption  ");
    };
    harness.frame(draw);
    ImDrawData& data = harness.frame(draw);
    // The caption's white glyphs: from the left offset (a glyph's bearing
    // may add a pixel), vertically inside the bar.
    const auto caption = testkit::gui::vertices_of(data, IM_COL32(255, 255, 255, 255));
    ASSERT_GT(caption.count, 0);
    EXPECT_GE(caption.min.x, c.left);
    EXPECT_LT(caption.min.x, c.left + 2.0f);
    EXPECT_GT(caption.min.y, 0.0f);
    EXPECT_LT(caption.max.y, 23.0f);
    const auto bar = testkit::gui::vertices_of(data, IM_COL32(0x1D, 0xA0, 0x99, 255));
    EXPECT_EQ(bar.min.x, 0.0f);
    EXPECT_EQ(bar.min.y, 0.0f);
    EXPECT_EQ(bar.max.y, 23.0f);
  }
}

}  // namespace scope_measurements_test

namespace scope_measurements_test {

// Every character one unit wide, "…" included.
float characters(std::string_view text) {
  float n = 0.0f;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n += 1.0f;
  return n;
}

// The name gives way before the value and the unit; a tail too wide alone
// is shortened with the name.
TEST(ScopeMeasurements, ChannelTitleShortensTheNameFirst) {
  const struct {
    std::string_view name, tail;
    float width;
    std::string_view title;
  } cases[] = {
      {"WheelBasedVehicleSpeed", "  12.5 km/h", 40.0f, "WheelBasedVehicleSpeed  12.5 km/h"},
      {"WheelBasedVehicleSpeed", "  12.5 km/h", 33.0f, "WheelBasedVehicleSpeed  12.5 km/h"},
      {"WheelBasedVehicleSpeed", "  12.5 km/h", 32.0f, "WheelBasedVehicleSpe\u2026  12.5 km/h"},
      {"WheelBasedVehicleSpeed", "  12.5 km/h", 16.0f, "Whee\u2026  12.5 km/h"},
      // No room for even one letter of the name: the whole text is cut.
      {"WheelBasedVehicleSpeed", "  12.5 km/h", 12.0f, "WheelBasedV\u2026"},
      {"WheelBasedVehicleSpeed", "  12.5 km/h", 5.0f, "Whee\u2026"},
      {"", "  12.5 km/h", 11.0f, "  12.5 km/h"},
      {"车速信号很长的名字", "  3 km/h", 12.0f, "车速信\u2026  3 km/h"},
  };
  for (const auto& c : cases) {
    const std::string title = sc::fit_channel_title(c.name, c.tail, c.width, characters);
    EXPECT_EQ(title, c.title) << c.name << " in " << c.width;
    EXPECT_LE(characters(title), c.width) << c.name;
  }
}

// A channel name far wider than the panel: its header and the name over
// its table end in "…" inside the panel, nothing is cut by a clip, and the
// pointer over the header shows the whole name.
TEST(ScopeMeasurements, LongChannelNamesAreShortenedAndShownWholeOnHover) {
  const std::string name = "Vehicle_Dynamics_WheelBasedVehicleSpeed_FrontLeft_Filtered";
  testkit::gui::FormHarness harness{{800.0f, 600.0f}};
  sc::ScopeState s;
  sc::ScopeChannel c;
  c.series = steps();
  std::const_pointer_cast<sc::ChannelSeries>(c.series)->name = name;
  s.channels.push_back(c);
  s.selected_channel = 0;  // its table open
  s.data_time_range = std::pair{1.0, 4.0};
  s.playback.playhead = 2.0;
  // A panel 220 wide; the hover box may take the rest of the display.
  const auto draw = [&](haldora::gui::DrawArea& area) {
    ImGui::SetCursorScreenPos({20.0f, 20.0f});
    ImGui::BeginChild("narrow-panel", {220.0f, 560.0f});
    haldora::gui::DrawArea panel = haldora::gui::DrawArea::current(area.context());
    sc::show_measurements(s, panel);
    ImGui::EndChild();
  };
  harness.frame(draw);
  ImDrawData& data = harness.frame(draw);
  EXPECT_EQ(testkit::gui::text_fit_faults(data, *ImGui::GetCurrentContext()), std::vector<std::string>{});
  std::optional<ImVec2> header;
  int shortened = 0;
  for (const auto& run : testkit::gui::drawn_runs(data)) {
    EXPECT_EQ(run.text.find(name), std::string::npos) << "drawn whole: " << run.text;
    if (!run.text.starts_with("Vehicle_")) continue;
    // The test font has no "…" and draws its stand-in, "?".
    EXPECT_TRUE(run.text.find("\u2026") != std::string::npos || run.text.find('?') != std::string::npos) << run.text;
    ++shortened;
    // The header is the upper one.
    const ImVec2 middle{(run.min.x + run.max.x) / 2, (run.min.y + run.max.y) / 2};
    if (!header || middle.y < header->y) header = middle;
  }
  EXPECT_EQ(shortened, 2) << "the header and the name over the table";
  ASSERT_TRUE(header);
  harness.headless().move_mouse(*header);
  harness.frame(draw);
  ImDrawData& hovered = harness.frame(draw);
  bool whole = false;
  for (const auto& run : testkit::gui::drawn_runs(hovered, testkit::gui::Glyphs::all)) whole |= run.text.find(name) != std::string::npos;
  EXPECT_TRUE(whole) << testkit::gui::describe(testkit::gui::drawn_runs(hovered));
}

}  // namespace scope_measurements_test
