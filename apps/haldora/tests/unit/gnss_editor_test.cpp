// The GNSS input form and editor: rate and period, platform, systems, the
// map button, item texts, the item rebuilds, and the editor's working copy
// applied only on OK, driven headless.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editors/geofence_map/zones.hpp"
#include "editors/input_form_frame.hpp"
#include "editors/inputs/drafts.hpp"
#include "editors/inputs/gnss/editor.hpp"
#include "editors/inputs/gnss/form.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/common/logger_model.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace gnss_editor_test {

namespace in = haldora::editors::inputs;
namespace gnss = haldora::editors::inputs::gnss;
namespace geo = haldora::editors::geofence_map;
using haldora::gui::DrawArea;
using haldora::i18n::UiLanguage;
using haldora_model::buses::FieldLimit;
using haldora_model::buses::InputSettings;

std::vector<int> item_codes(const std::vector<gnss::GnssItemRow>& rows) {
  std::vector<int> out;
  for (const auto& row : rows) out.push_back(row.item);
  return out;
}

// ---- rate and period --------------------------------------------------------

TEST(GnssForm, RatesAndPeriods) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t period;
  };
  // 40 is lowered to 30; 6 gives 166.67; 16 gives 62.5, a half going to 62.
  for (const Case c : {Case{25, 40}, Case{3, 333}, Case{6, 167}, Case{16, 62}, Case{40, 33}, Case{255, 33}, Case{1, 1000}}) {
    EXPECT_EQ(gnss::period_for_rate(c.rate, std::nullopt), c.period) << c.rate;
  }
  FieldLimit zod;
  zod.lower = 1;
  zod.upper = 18;
  EXPECT_EQ(gnss::period_for_rate(25, zod), 56) << "capped at the limit's maximum";
  for (const auto& [period, text] : {std::pair{125, "8"}, {400, "2"}, {0, "10"}, {1, "30"}, {65535, "1"}, {40, "25"}}) {
    EXPECT_EQ(gnss::rate_text_for_period(static_cast<std::uint16_t>(period)), text) << period;
  }
  for (const auto& [text, value] : std::vector<std::pair<std::string, int>>{
           {"25", 25}, {" +7 ", 7}, {"255", 255}, {"0", -1}, {"", -1}, {"256", -1}, {"1.5", -1}, {"-3", -1}, {"+", -1}}) {
    const auto read = gnss::read_rate_text(text);
    EXPECT_EQ(read ? int(*read) : -1, value) << text;
  }
}

// Python's round() (halves to even) over every rate and period.
TEST(GnssForm, RoundingAgreesWithPython) {
  testkit::TempDir dir;
  const auto script = dir / "round.py";
  std::ofstream(script) << R"(for v in range(1, 256):
    print("r", v, min(65535, round(1000 / min(v, 30))))
for p in range(0, 65536):
    print("p", p, 10 if p == 0 else max(1, min(30, round(1000 / p))))
)";
  const auto run = testkit::run_python(script, {});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::string kind;
  long key = 0, expected = 0;
  int checked = 0;
  while (lines >> kind >> key >> expected) {
    if (kind == "r") {
      ASSERT_EQ(gnss::period_for_rate(static_cast<std::uint32_t>(key), std::nullopt), expected) << "rate " << key;
    } else {
      ASSERT_EQ(gnss::rate_text_for_period(static_cast<std::uint16_t>(key)), std::to_string(expected)) << key;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 255 + 65536);
}

// A rate outside a limit warns but is still taken.
TEST(GnssForm, LimitsWarnButTheRateIsTaken) {
  FieldLimit minimum;
  minimum.unit = haldora_model::RangeUnit::Hertz;
  minimum.lower = 5;
  minimum.upper = 30;
  FieldLimit excluded;
  excluded.lower = 1;
  excluded.upper = 20;
  excluded.upper_excluded = true;
  FieldLimit listed;
  listed.lower = 1;
  listed.upper = 30;
  listed.listed_only = true;
  listed.unit = haldora_model::RangeUnit::Hertz;
  listed.values = {1, 5, 10};
  struct Case {
    const FieldLimit& limit;
    std::uint32_t rate;
    bool warns;
    std::uint16_t period;
  };
  const Case cases[] = {{minimum, 4, true, 250}, {minimum, 5, false, 200}, {excluded, 20, true, 50},
                        {excluded, 19, false, 53}, {excluded, 25, true, 50}, {listed, 3, true, 333},
                        {listed, 5, false, 200}};
  for (const auto& c : cases) {
    EXPECT_EQ(gnss::rate_breaks_limit(c.rate, c.limit), c.warns) << c.rate;
    EXPECT_EQ(gnss::period_for_rate(c.rate, c.limit), c.period) << c.rate;
  }
  EXPECT_EQ(gnss::limit_warning(gnss::LimitModel::Zod, minimum), "KOLVEN ZOD: 5 to 30 Hz");
  EXPECT_EQ(gnss::limit_warning(gnss::LimitModel::Unknown, listed), "Allowed: one of 1, 5, 10 Hz");
}

TEST(GnssForm, PlatformsAndSystems) {
  EXPECT_EQ(gnss::platform_entry(1), 0u) << "Portable";
  EXPECT_EQ(gnss::platform_entry(0), 0u);
  EXPECT_EQ(gnss::platform_entry(4), 3u);
  EXPECT_EQ(gnss::platform_entry(13), 11u) << "Electric Kick Scooter";
  EXPECT_EQ(gnss::platform_entry(255), 11u);
  EXPECT_EQ(gnss::platform_code(1), 2) << "Stationary";
  EXPECT_EQ(gnss::platform_code(0), 0);
  EXPECT_EQ(gnss::platform_code(11), 12);

  using V = std::vector<std::uint8_t>;
  EXPECT_EQ(gnss::matching_choice(V{6, 0, 5}), 0u) << "Default";
  EXPECT_EQ(gnss::matching_choice(V{6, 2, 0}), 6u) << "GPS+Galileo+GLONASS";
  EXPECT_EQ(gnss::matching_choice(V{0, 4}), std::nullopt) << "Custom (from logger)";
  EXPECT_EQ(gnss::constellation_ids(11), (V{6, 3})) << "GLONASS+BeiDou without SBAS and QZSS";
}

TEST(GnssForm, MapButtonInBothLanguages) {
  {
    haldora::i18n::LanguageGuard english(UiLanguage::English);
    EXPECT_EQ(gnss::map_button_text(0), "Map…");
    EXPECT_EQ(gnss::map_button_text(1), "Map…");
    EXPECT_EQ(gnss::map_button_text(3), "Map (3 zones)…");
    EXPECT_EQ(gnss::group_heading("GNSS IMU"), "Group GNSS IMU contains:");
  }
  haldora::i18n::LanguageGuard chinese(UiLanguage::Chinese);
  EXPECT_EQ(gnss::map_button_text(1), "地图…");
  EXPECT_EQ(gnss::map_button_text(3), "地图（3 个区域）…");
  EXPECT_EQ(gnss::group_heading("Standard"), "组 Standard 包含：");
}

// Python's str.upper() of the first character and str.lower() of the rest.
TEST(GnssForm, CapitalizedWordsAgreeWithPython) {
  const std::vector<std::string> words = {"ßtraße", "ǅemal", "ŉa", "İSTANBUL", "SPEED", "x", "ΣΑΣ", "ÉTÉ", "ﬁne", ""};
  testkit::TempDir dir;
  const auto input = dir / "words.txt";
  {
    std::ofstream out(input, std::ios::binary);
    for (const auto& w : words) out << w << "\n";
  }
  const auto script = dir / "cap.py";
  std::ofstream(script) << R"(import sys
for line in open(sys.argv[1], encoding="utf-8").read().split("\n")[:-1]:
    sys.stdout.buffer.write(((line[:1].upper() + line[1:].lower()) + "\n").encode("utf-8"))
)";
  const auto run = testkit::run_python(script, {input.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  std::string line;
  for (const auto& w : words) {
    ASSERT_TRUE(std::getline(lines, line)) << w;
    EXPECT_EQ(gnss::capitalize_word(w), line) << w;
  }
  EXPECT_EQ(gnss::item_text(4), "Speed Over Ground");
  EXPECT_EQ(gnss::item_text(29), "Gnss Timestamp");
  EXPECT_EQ(gnss::item_text(30), "");
}

// ---- item rebuilds ----------------------------------------------------------

TEST(GnssEditor, ItemRebuilds) {
  const auto rebuilt = [](gnss::GnssItemGroups groups, std::vector<int> items, std::size_t zones) {
    std::vector<gnss::GnssItemRow> rows;
    for (int i : items) rows.push_back({0, static_cast<std::uint8_t>(i), 0});
    const auto before = gnss::groups_of(rows);
    if (groups == gnss::GnssItemGroups{}) groups = before;
    const bool changed = gnss::settle_items(groups, before, rows, zones);
    return std::pair{changed, item_codes(rows)};
  };
  const std::vector<int> fenced3{29, 3, 25, 26, 27};
  EXPECT_EQ(rebuilt({}, fenced3, 3), (std::pair{false, fenced3})) << "three zones, three items";
  EXPECT_EQ(rebuilt({}, fenced3, 4), (std::pair{true, std::vector<int>{29, 3, 25, 26, 27, 28}}));
  EXPECT_EQ(rebuilt({}, fenced3, 6), (std::pair{true, std::vector<int>{29, 3, 25, 26, 27, 28}}));
  // Attitude turned on while Accuracy is on adds its three accuracies.
  const std::vector<int> standard_accuracy{29, 3, 1, 0, 2, 4, 6, 12, 10, 11};
  EXPECT_EQ(rebuilt({.standard = true, .attitude = true, .accuracy = true}, standard_accuracy, 0),
            (std::pair{true, std::vector<int>{29, 3, 1, 0, 2, 4, 6, 14, 13, 15, 12, 10, 11, 16, 17, 18}}));
  // Accuracy alone is dropped: the list keeps the timestamp and date only.
  EXPECT_EQ(rebuilt({}, {10}, 0), (std::pair{true, std::vector<int>{29, 3}}));

  EXPECT_EQ(gnss::groups_of({}), (gnss::GnssItemGroups{.standard = true, .extended = true}));
  EXPECT_EQ(gnss::groups_of({{0, 5, 0}, {0, 17, 0}}), (gnss::GnssItemGroups{.extended = true, .accuracy = true}));
}

// ---- the editor -------------------------------------------------------------

class GnssEditorWalk : public ::testing::Test {
 protected:
  GnssEditorWalk() { haldora::common::selected_model().store(0); }

  // One frame of the editor; remembers where the form lies and the result.
  void draw(DrawArea& area) {
    origin_ = {area.cursor().x + 1.0f, area.cursor().y + 1.0f};
    id_ = haldora::editors::form_id(area, "gnss");
    result_ = in::show_gnss_editor(area, project_);
    results_.push_back(result_);
    // The configuration pane takes the shared flag after the editors.
    taken_ = haldora::bus_editor::widgets::take_shared_form_flag(area.context());
  }
  std::function<void(DrawArea&)> drawer() {
    return [this](DrawArea& area) { draw(area); };
  }
  void click(float x, float y) { ui_.click({origin_.x + x, origin_.y + y}, drawer()); }
  void ok() { click(239.0f + 37.0f, 422.0f + 11.0f); }
  // Whether the last three frames returned true once.
  bool applied() const {
    return std::count(results_.end() - 3, results_.end(), true) == 1;
  }
  // The working copy, read on a frame that draws the editor.
  gnss::GnssEditorDraft draft() {
    gnss::GnssEditorDraft d;
    ui_.frame([&](DrawArea& area) {
      draw(area);
      d = area.memory().read<gnss::GnssEditorDraft>(id_).value_or(d);
    });
    return d;
  }

  testkit::gui::FormHarness ui_{ImVec2(1100.0f, 700.0f)};
  InputSettings project_;
  ImVec2 origin_;
  ImGuiID id_ = 0;
  bool result_ = false;
  bool taken_ = false;
  std::vector<bool> results_;
};

TEST_F(GnssEditorWalk, AnEmptyItemListAppliedGetsTheDefaults) {
  project_.gnss_systems = {2};
  project_.gnss_platform = 9;
  project_.gnss_sampling_rate = 500;
  ui_.frame(drawer());
  EXPECT_TRUE(project_.gnss_items.empty()) << "nothing stored before OK";
  ok();
  EXPECT_TRUE(applied());
  EXPECT_EQ(item_codes(project_.gnss_items), (std::vector<int>{29, 3, 1, 0, 2, 4, 6, 9, 8, 7, 5}));
  EXPECT_EQ(project_.gnss_platform, 4);
  EXPECT_EQ(project_.gnss_sampling_rate, 100);
  EXPECT_EQ(project_.gnss_systems, (std::vector<std::uint8_t>{0, 6, 1, 5}));
}

TEST_F(GnssEditorWalk, TheProjectChangesOnlyOnApply) {
  project_.gnss_items = gnss::items_for_groups({.standard = true}, 0);
  const InputSettings original = project_;
  ui_.frame(drawer());
  // OK without a change stores the same values and reports nothing.
  ok();
  EXPECT_FALSE(applied());
  EXPECT_EQ(project_, original);
  // Dead reckoning ticked: the working copy changes, the project does not.
  click(20.0f, 76.0f);
  EXPECT_EQ(draft().copy->imu_enabled, 1);
  EXPECT_EQ(project_, original);
  // One frame away drops the copy.
  ui_.frame([](DrawArea&) {});
  ui_.frame(drawer());
  EXPECT_EQ(draft().copy->imu_enabled, 0);
  click(20.0f, 76.0f);
  ok();
  EXPECT_TRUE(applied());
  EXPECT_EQ(project_.imu_enabled, 1);
  ok();
  EXPECT_FALSE(applied()) << "a second OK without a change";
}

// OK raises the flag while the form draws; the editor stores the copy in
// that same frame, before the configuration pane takes the flag.
TEST_F(GnssEditorWalk, TheCopyIsStoredBeforeThePaneTakesTheFlag) {
  project_.gnss_items = gnss::items_for_groups({.standard = true}, 0);
  ui_.frame(drawer());
  click(20.0f, 76.0f);
  ok();
  EXPECT_TRUE(result_) << "stored in the frame of the click";
  EXPECT_TRUE(taken_);
  ui_.frame(drawer());
  EXPECT_FALSE(result_);
  EXPECT_FALSE(taken_);
}

TEST_F(GnssEditorWalk, GeofenceOffRemovesTheZonesAndTheirGroup) {
  project_.gnss_items = gnss::items_for_groups({.standard = true, .geofence = true}, 2);
  project_.geofences = {{52.5, 13.4, 100}, {48.1, 11.5, 250}};
  ui_.frame(drawer());
  click(20.0f, 176.0f);  // "Use Geofence" off
  const auto d = draft();
  EXPECT_TRUE(d.copy->geofences.empty());
  EXPECT_EQ(item_codes(d.copy->gnss_items), (std::vector<int>{29, 3, 1, 0, 2, 4, 6}));
  // The Geofence group is greyed: a click on it changes nothing.
  click(23.0f, 371.0f);
  EXPECT_EQ(item_codes(draft().copy->gnss_items), (std::vector<int>{29, 3, 1, 0, 2, 4, 6}));
  ok();
  EXPECT_TRUE(applied());
  EXPECT_TRUE(project_.geofences.empty());
}

// The map window's OK stores the copy only while the rate text reads.
TEST_F(GnssEditorWalk, TheMapsOkAppliesOnlyWithARate) {
  project_.gnss_items = gnss::items_for_groups({.standard = true}, 0);
  ui_.frame(drawer());
  const ImGuiID texts_id = ImHashStr("form-texts", 0, id_);
  const std::uint64_t map_id = ImHashStr("geofence-map", 0, id_);
  haldora::common::ModalWindowStyle style;
  style.content_size = geo::map_window_size({980.0f, 600.0f}, {1100.0f, 700.0f});
  const ImVec2 size = haldora::common::form_window_size(style);

  for (const auto& [rate, applies] : {std::pair{"", false}, std::pair{"5", true}}) {
    // The rate typed, a change made, and the map opened by its button.
    ui_.frame([&](DrawArea& area) {
      auto texts = area.memory().read<gnss::GnssFormTexts>(texts_id);
      ASSERT_TRUE(texts);
      texts->rate_text = rate;
      area.memory().insert(texts_id, *texts);
      draw(area);
    });
    click(20.0f, 76.0f);
    click(14.0f + 75.0f, 189.0f + 11.0f);
    ui_.frame(drawer());
    std::optional<ImVec2> position;
    ui_.frame([&](DrawArea& area) {
      position = haldora::common::stored_dialog_position(area.context(), map_id);
      draw(area);
    });
    ASSERT_TRUE(position) << "the map window is open";
    ui_.click({position->x + size.x - 51.0f, position->y + size.y - 21.0f}, drawer());
    EXPECT_EQ(applied(), applies) << rate;
    ui_.frame([&](DrawArea& area) {
      EXPECT_FALSE(gnss::load_map_state(area, map_id).open) << "OK closes the window";
      draw(area);
    });
  }
  EXPECT_EQ(project_.imu_enabled, 0) << "ticked twice before the applying OK";
}

// ---- zone boxes -------------------------------------------------------------

TEST(GeofenceZones, TextsAndChecks) {
  EXPECT_EQ(geo::parse_latitude(" -90 "), -90.0);
  EXPECT_EQ(geo::parse_latitude("1e1"), 10.0);
  EXPECT_EQ(geo::parse_latitude("90.0001"), std::nullopt);
  EXPECT_EQ(geo::parse_latitude("nan"), std::nullopt);
  EXPECT_EQ(geo::parse_longitude("-180"), -180.0);
  EXPECT_EQ(geo::parse_longitude("181"), std::nullopt);
  EXPECT_EQ(geo::parse_radius("+65535"), 65535);
  EXPECT_EQ(geo::parse_radius("65536"), std::nullopt);
  EXPECT_EQ(geo::parse_radius("-1"), std::nullopt);
  EXPECT_EQ(geo::coordinate_text(52.123456789), "52.123456789") << "shown exactly, so showing never rewrites";
  EXPECT_EQ(geo::radius_text(250.0), "250");

  testkit::gui::FormHarness ui;
  std::vector<geo::GeofenceZone> zones;
  struct Case {
    const char* lat;
    const char* lon;
    const char* radius;
    std::optional<std::string> message;
    std::size_t zones;
  };
  const Case cases[] = {
      {"", "", "", std::nullopt, 0},
      {"91", "10", "5", "Latitude must be a number between -90 and 90.", 0},
      {"52.5", "", "5", std::nullopt, 0},
      {"52.5", "13.4", "70000", "Radius must be 0 to 65535 m.", 0},
      {"52.5", "13.4", "100", std::nullopt, 1},
      {"52.5", "190", "100", "Longitude must be a number between -180 and 180.", 1},
      {"", "13.4", "100", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    std::string lat = c.lat, lon = c.lon, radius = c.radius;
    bool created = false, changed = false;
    std::optional<std::string> message;
    ui.frame([&](DrawArea& area) {
      message = geo::zone_fields(area, area.cursor(), true, lat, lon, radius, zones, created, changed);
    });
    EXPECT_EQ(message, c.message) << c.lat << " " << c.lon << " " << c.radius;
    EXPECT_EQ(zones.size(), c.zones);
  }
  // The last case wrote an empty latitude as 0 into the existing zone.
  EXPECT_EQ(zones.front().latitude, 0.0);
  EXPECT_EQ(zones.front().longitude, 13.4);
  EXPECT_EQ(zones.front().radius, 100.0);
}

}  // namespace gnss_editor_test
