// Snapshot files: the name and rate check, the input items a project
// provides or a logger offers, switching a source on, the internal-source
// rows of the add-items dialog, and the snapshot list editor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/storage/input_items.hpp"
#include "editors/storage/look/internal_sources.hpp"
#include "editors/storage/snapshot_editor.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/i18n.hpp"
#include "testkit/config_build.hpp"
#include "testkit/gui/form_harness.hpp"

namespace snapshot_editor_test {

namespace st = haldora::editors::storage;
namespace snap = haldora::editors::storage::look::snapshots;
namespace buses = haldora_model::buses;
using haldora::gui::DrawArea;
using haldora_model::project::Project;
using haldora_model::project::SnapshotFile;
using st::InputItemRef;

// The rates 10 and 60 are valid and equal what the editor proposes for a new file, so a test using
// this helper fails on names or indexes and not on rates.
SnapshotFile file_named(std::string name) {
  SnapshotFile f;
  f.name = std::move(name);
  f.sampling_rate = 10;
  f.upload_rate = 60;
  return f;
}

// ---- check_snapshot_file ---------------------------------------------------

TEST(SnapshotCheck, NamesAndRates) {
  const std::vector<SnapshotFile> trip{file_named("Trip")};
  struct Case {
    std::vector<SnapshotFile> files;
    // Index of the file being edited, which is left out of the duplicate check; nullopt means a
    // new file.
    std::optional<std::size_t> editing;
    std::string name;
    std::uint32_t sample, upload;
    std::optional<std::string> accepted;
    std::string error;
  };
  // Trimming also removes the wide space U+3000. Names are compared without regard to case, but
  // "Ärger" and "ärger" count as different, so that folding does not reach the umlaut. With index
  // 0 being edited, "Trip" may become "trip" because it only collides with itself. A blank name
  // together with a zero rate reports the name, so the name is checked first.
  const std::vector<Case> cases = {
      {{}, std::nullopt, " \t\u3000 ", 10, 60, std::nullopt, "Please enter a name"},
      {{}, std::nullopt, " Trip ", 10, 60, "Trip", ""},
      {trip, std::nullopt, "TRIP", 10, 60, std::nullopt, "A snapshot file named TRIP already exists."},
      {trip, 0, "trip", 10, 60, "trip", ""},
      {{file_named("Ärger")}, std::nullopt, "ärger", 10, 60, "ärger", ""},
      {{}, std::nullopt, "  ", 0, 60, std::nullopt, "Please enter a name"},
      {{}, std::nullopt, "Trip", 0, 60, std::nullopt, "Rates must be at least 1 second."},
      {{}, std::nullopt, "Trip", 10, 0, std::nullopt, "Rates must be at least 1 second."},
  };
  for (const Case& c : cases) {
    const st::SnapshotCheck got = st::check_snapshot_file(c.files, c.editing, c.name, c.sample, c.upload);
    EXPECT_EQ(got.name, c.accepted) << c.name;
    // The error text is compared just for refused input; nothing is promised about it when a name
    // is accepted.
    if (!c.accepted) {
      EXPECT_EQ(got.error, c.error) << c.name;
    }
  }
}

// ---- offered and present items ---------------------------------------------

TEST(InputItems, OfferedAndPresent) {
  const auto none = st::offered_input_items(nullptr, 0, 0);
  // Without settings and without inputs the list is fixed: 27 items of code 3 and ten others.
  ASSERT_EQ(none.size(), 37u);
  EXPECT_EQ(std::count_if(none.begin(), none.end(), [](InputItemRef i) { return i.code == 3; }), 27);
  EXPECT_EQ(std::count(none.begin(), none.end(), InputItemRef{3, 26}), 0) << "Geofence 2 is never offered";
  // The two counts add one item for each input: 37 + 2 + 3 = 42.
  EXPECT_EQ(st::offered_input_items(nullptr, 2, 3).size(), 42u);

  buses::InputSettings settings;
  // Item 26 is stored twice but must be listed once. The digital input is listed under its own
  // number 7, not under its position 0 in the list.
  settings.gnss_items = {{0, 26, 0}, {0, 26, 0}, {0, 1, 0}};
  settings.digital = {{100, 1, 0, 7, 0}};
  settings.accelerometer = buses::AccelerometerSettings{};
  settings.orientation = buses::OrientationSettings{};
  // The order is part of the result: GNSS rows as stored, then digital inputs, then the sensors.
  // The accelerometer gives three axes but no {0, 3}, because impact is off in its default
  // settings.
  EXPECT_EQ(st::present_input_items(settings),
            (std::vector<InputItemRef>{{3, 26}, {3, 1}, {4, 7}, {0, 0}, {0, 1}, {0, 2}, {2, 0}, {2, 1}, {2, 2}}));
  const auto offered = st::offered_input_items(&settings, 0, 0);
  // Present items that the fixed list lacks are appended: 37 + 2 = 39. Geofence 2 and digital
  // input 7 come last, and the seven other present items are not repeated.
  EXPECT_EQ(offered.size(), 39u);
  EXPECT_EQ(offered[37], (InputItemRef{3, 26}));
  EXPECT_EQ(offered[38], (InputItemRef{4, 7}));
}

// ---- add_input_item ----------------------------------------------------------

Project with_channels() {
  // Gives a project that already has an empty channels interface, so a test can prepare the
  // settings through channels_settings before it adds an item. Tests for creating that interface
  // start from the bare builder instead.
  Project p = testkit::config_build::ProjectBuilder().build();
  st::push_channels_interface(p);
  return p;
}

// Keeps the stored order, so a comparison checks the sequence of the rows as well as their
// presence.
std::vector<std::uint8_t> gnss_numbers(const buses::InputSettings& s) {
  std::vector<std::uint8_t> out;
  for (const auto& row : s.gnss_items) out.push_back(row.item);
  return out;
}

TEST(AddInputItem, HorizontalAccuracyFillsTheDefaultsThenItsGroup) {
  Project p = with_channels();
  ASSERT_TRUE(st::add_input_item(p, {3, 10}, 0, 0));
  const buses::InputSettings& s = *st::channels_settings(p);
  // Asking for item 10 alone yields 14 rows: twelve others come first, then 10, and 11 follows as
  // part of its group.
  EXPECT_EQ(gnss_numbers(s), (std::vector<std::uint8_t>{29, 3, 1, 0, 2, 4, 6, 9, 8, 7, 5, 12, 10, 11}));
  EXPECT_EQ(s.gnss_sampling_rate, 100) << "an untouched setup takes the defaults";
  EXPECT_EQ(s.gnss_systems, (std::vector<std::uint8_t>{0, 6, 1, 5}));
  // A repeated request returns false, so the caller can tell that nothing was added.
  EXPECT_FALSE(st::add_input_item(p, {3, 10}, 0, 0)) << "already there";
}

TEST(AddInputItem, AUserMadeGnssSetupSurvivesTheDefaults) {
  Project p = with_channels();
  // This reference points into the project and is read again after the call, so add_input_item has
  // to change the existing interface in place.
  auto& s = *st::channels_settings(p);
  s.gnss_sampling_rate = 250;
  // The zone has a second purpose: item 25 is refused while there are no zones.
  s.geofences = {{1.0, 2.0, 30.0}};
  ASSERT_TRUE(st::add_input_item(p, {3, 25}, 0, 0));
  EXPECT_EQ(s.gnss_sampling_rate, 250);
  // Still empty, since defaults are filled in as a whole or not at all: a setup that was already
  // changed gets just the new row.
  EXPECT_TRUE(s.gnss_systems.empty());
  EXPECT_EQ(s.gnss_items.back().item, 25);
}

TEST(AddInputItem, Refusals) {
  Project p = with_channels();
  // The complete interfaces are copied, so a refusal that left half a change behind would show up.
  const auto before = p.interfaces;
  EXPECT_FALSE(st::add_input_item(p, {3, 25}, 0, 0)) << "Geofence 1 without zones";
  EXPECT_EQ(p.interfaces, before);
  st::channels_settings(p)->geofences = {{1.0, 2.0, 30.0}};
  // Taken after the zone is added. Geofence 2 must then be refused for its own sake and not for
  // want of zones.
  const auto zoned = p.interfaces;
  EXPECT_FALSE(st::add_input_item(p, {3, 26}, 0, 0)) << "Geofence 2 is never offered";
  // The counts are passed as analog, then digital. Input numbers start at 0, so four analog inputs
  // allow 0 to 3 and number 5 is out of range.
  EXPECT_FALSE(st::add_input_item(p, {5, 5}, 4, 0)) << "analog 5 of 4";
  EXPECT_FALSE(st::add_input_item(p, {4, 0}, 4, 0)) << "no digital inputs";
  EXPECT_FALSE(st::add_input_item(p, {6, 0}, 4, 4)) << "no such kind";
  EXPECT_EQ(p.interfaces, zoned);
  Project bare = testkit::config_build::ProjectBuilder().build();
  EXPECT_FALSE(st::add_input_item(bare, {3, 25}, 0, 0));
  // A refused item must not leave a freshly made, empty channels interface in the project.
  EXPECT_TRUE(bare.interfaces.empty());
}

TEST(AddInputItem, ImpactOnARunningAccelerometerSetsOnlyImpact) {
  Project p = with_channels();
  auto& s = *st::channels_settings(p);
  s.accelerometer = buses::AccelerometerSettings{8, -8, 50, 0, 0};
  ASSERT_TRUE(st::add_input_item(p, {0, 3}, 0, 0));
  // The last field is the impact switch and the one value that changes. The range and rate of the
  // running sensor must not be replaced by defaults.
  EXPECT_EQ(*s.accelerometer, (buses::AccelerometerSettings{8, -8, 50, 0, 1}));
}

TEST(AddInputItem, WithoutChannelsMakesChannels0WithTheSourceCode) {
  struct Case {
    InputItemRef item;
    std::uint8_t code;
  };
  // One item of each kind, with the flag its source record must carry. The kinds and flags do not
  // run in the same order, so the flag cannot be computed from the item code.
  for (const Case c : {Case{{4, 1}, 10}, Case{{5, 0}, 20}, Case{{0, 1}, 21}, Case{{1, 2}, 22}, Case{{3, 0}, 23},
                       Case{{2, 0}, 33}}) {
    // The CAN bus takes the first place, so the new interface lands at index 1 and is still
    // labelled CHANNELS0: the number in the label is not the position in the list.
    Project p = testkit::config_build::ProjectBuilder().can_bus(0).build();
    ASSERT_TRUE(st::add_input_item(p, c.item, 2, 2)) << int(c.item.code);
    ASSERT_EQ(p.interfaces.size(), 2u);
    const auto& channels = p.interfaces[1];
    EXPECT_EQ(channels.label, std::optional<std::string>("CHANNELS0"));
    EXPECT_EQ(channels.kind, buses::InterfaceKind::Channels);
    ASSERT_EQ(channels.databases.size(), 1u);
    EXPECT_EQ(channels.databases[0].flag, c.code);
    // The record only marks the source by its flag; there is no database behind it.
    EXPECT_FALSE(channels.databases[0].database.has_value());
    // Reads the item back through present_input_items, so adding and listing have to agree on
    // where each kind is stored.
    const auto present = st::present_input_items(std::get<buses::InputSettings>(channels.settings));
    EXPECT_NE(std::find(present.begin(), present.end(), c.item), present.end()) << int(c.item.code);
  }
  // A second source on the same interface adds its own record once.
  Project p = testkit::config_build::ProjectBuilder().build();
  ASSERT_TRUE(st::add_input_item(p, {4, 0}, 0, 2));
  ASSERT_TRUE(st::add_input_item(p, {4, 1}, 0, 2));
  ASSERT_TRUE(st::add_input_item(p, {1, 0}, 0, 2));
  ASSERT_EQ(p.interfaces.size(), 1u);
  // Three items but two records: both digital inputs share the one with flag 10, and the gyroscope
  // adds flag 22.
  ASSERT_EQ(p.interfaces[0].databases.size(), 2u);
  EXPECT_EQ(p.interfaces[0].databases[1].flag, 22);
  const auto& s = std::get<buses::InputSettings>(p.interfaces[0].settings);
  // The fourth field is the input number, here 1; the others are the defaults for a new digital
  // input.
  EXPECT_EQ(s.digital[1], (buses::DigitalInput{100, 1, 0, 1, 0}));
  EXPECT_EQ(*s.gyroscope, (buses::GyroscopeSettings{500, -500, 100}));
  // The motion sensors are switched on one by one: adding a gyroscope axis must not start the
  // accelerometer.
  EXPECT_EQ(s.accelerometer, std::nullopt);
}

// ---- names and texts ---------------------------------------------------------

TEST(InternalSources, NamesAndChineseTexts) {
  // A number without a name of its own is shown as its digits, so a project with an unfamiliar
  // item still gets a readable row.
  EXPECT_EQ(st::internal_channel_name({3, 30}).first, "30");
  EXPECT_EQ(st::internal_channel_name({3, 0}).first, "Latitude");
  // Texts looked up from here on are Chinese, so the English name has to be checked above this
  // line.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  struct Case {
    InputItemRef item;
    const char* source;
    const char* units;
    const char* hint;
    const char* word;
  };
  // Geofence 2 and impact are listed beside an ordinary item of their kind because their hints
  // differ from it. The GPS word starts with a space, and the exact comparison keeps it.
  for (const Case c : {Case{{3, 26}, "GPS / GNSS", "", "请先配置 GPS 地理围栏", " GPS 通道"},
                       Case{{3, 1}, "GPS / GNSS", "", "启用 GPS 记录/通道组", " GPS 通道"},
                       Case{{4, 12}, "数字量输入", "", "将此数字量输入添加到配置", "数字量输入"},
                       Case{{5, 0}, "模拟量输入", "V", "将此模拟量输入添加到配置", "模拟量输入"},
                       Case{{0, 3}, "IMU", "g", "启用加速度计冲击记录", "加速度计"},
                       Case{{0, 0}, "IMU", "g", "启用加速度计记录", "加速度计"},
                       Case{{1, 1}, "IMU", "dps", "启用陀螺仪记录", "陀螺仪"},
                       Case{{2, 2}, "IMU", "\u00B0", "启用姿态记录", "姿态"}}) {
    const st::InternalSourceTexts t = st::internal_source_texts(c.item);
    EXPECT_EQ(t.source, c.source);
    EXPECT_EQ(t.units, c.units);
    EXPECT_EQ(t.hint, c.hint);
    EXPECT_EQ(t.source_word, c.word);
  }
  for (const auto& [english, chinese_text] :
       {std::pair{"Ready", "就绪"}, std::pair{"Channel", "通道"}, std::pair{"Source", "来源"},
        std::pair{"Units", "单位"}, std::pair{"Status", "状态"}}) {
    EXPECT_EQ(haldora::i18n::tr(std::string_view(english)), chinese_text);
  }
}

TEST(InternalSources, TickingAppendsOnceAndClearingRemovesEvery) {
  // {4, 1} is in the list twice on purpose. Ticking the present {0, 0} must not make a fourth
  // entry, and clearing {4, 1} must take out both copies, or the row would still look ticked.
  std::vector<InputItemRef> ticked{{4, 1}, {0, 0}, {4, 1}};
  snap::set_ticked(ticked, InputItemRef{0, 0}, true);
  EXPECT_EQ(ticked.size(), 3u);
  snap::set_ticked(ticked, InputItemRef{4, 1}, false);
  EXPECT_EQ(ticked, (std::vector<InputItemRef>{{0, 0}}));
}

// Rows: Accel X (provided) and Accel IMPACT (grey).
class InternalSourceRows : public ::testing::Test {
 protected:
  void draw(DrawArea& area) {
    // Each frame starts at the top left corner, so the rows stay at the positions that box()
    // computes.
    area.set_cursor(area.rect().Min);
    const std::vector<const InputItemRef*> rows{&items_[0], &items_[1]};
    snap::internal_source_row(area, 0, 2, style_, columns_, rows, provided_, ticked_, events_);
  }
  std::function<void(DrawArea&)> drawer() {
    return [this](DrawArea& a) { draw(a); };
  }
  // Middle of the check box: x is half of the 20 wide first column, and row 1 gives y = 22 * 1.5 =
  // 33.
  ImVec2 box(std::size_t row) const { return {10.0f, style_.row_height * (static_cast<float>(row) + 0.5f)}; }

  testkit::gui::FormHarness ui_{ImVec2(700.0f, 300.0f)};
  haldora::editors::winforms::GridStyle style_ = [] {
    haldora::editors::winforms::GridStyle s;
    s.row_height = 22.0f;
    // Black text for normal cells keeps them apart from kGreyText, the colour by which the test
    // finds the grey row.
    s.cell_fore = IM_COL32(0, 0, 0, 255);
    return s;
  }();
  std::vector<snap::InputGridColumn> columns_{{20.0f, 1}, {150.0f, 0}, {100.0f, 0}, {50.0f, 0}, {250.0f, 0}};
  std::vector<InputItemRef> items_{{0, 0}, {0, 3}};
  // The three axes are provided but {0, 3} is not, which is what makes the second row grey.
  std::vector<InputItemRef> provided_{{0, 0}, {0, 1}, {0, 2}};
  std::vector<InputItemRef> ticked_;
  snap::GridRowEvents events_;
};

TEST_F(InternalSourceRows, GreyRowShowsItsHintAndCannotBeTicked) {
  const ImDrawData& data = ui_.frame(drawer());
  const auto grey = testkit::gui::vertices_of(data, snap::kGreyText);
  ASSERT_GT(grey.count, 0);
  // The highest grey vertex must lie at or below 22, the top of the second row; a grey first row
  // would start above it.
  EXPECT_GE(grey.min.y, style_.row_height) << "only the second row is grey";
  // The grey row is clicked while nothing is ticked, so any effect would show. The provided row
  // then toggles on and off again.
  ui_.click(box(1), drawer());
  EXPECT_TRUE(ticked_.empty());
  ui_.click(box(0), drawer());
  EXPECT_EQ(ticked_, (std::vector<InputItemRef>{{0, 0}}));
  ui_.click(box(0), drawer());
  EXPECT_TRUE(ticked_.empty());
  // The grey row's hint appears as a tooltip over its check box.
  ui_.headless().move_mouse(box(1));
  // A tooltip appears after the mouse has rested for a while, so the frames are repeated without
  // moving it.
  for (int i = 0; i < 40; ++i) ui_.frame(drawer());
  // The name Dear ImGui gives to its first tooltip window. The window object outlives its display,
  // so the flags below are needed to tell that it is really shown.
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->Active || tooltip->WasActive);
}

// ---- the editor ---------------------------------------------------------------

class SnapshotEditor : public ::testing::Test {
 protected:
  void draw(DrawArea& area) {
    // The editor gets exactly kSize, even though the window is larger. rect_of() lays the form out
    // in the same size from (0, 0), and clicks hit their controls only while the two agree.
    const ImRect rect(area.rect().Min, {area.rect().Min.x + kSize.x, area.rect().Min.y + kSize.y});
    DrawArea inner = area.child(rect, area.make_id("snapshots"));
    st::show_snapshot_editor(state_, files_, changed_, inner);
  }
  std::function<void(DrawArea&)> drawer() {
    return [this](DrawArea& a) { draw(a); };
  }
  // Finds a control by laying out the stored form the way the editor does, so the tests name
  // controls and need no fixed pixel positions.
  ImRect rect_of(std::string_view control) const {
    const auto [w, h] = haldora::common::stored_form_size("FormSnapshots");
    const auto view = haldora::editors::designer::form("FormSnapshots", ImRect({0, 0}, kSize), {w, h});
    return haldora::editors::designer::control_rect(view, control);
  }
  void click(std::string_view control) { ui_.click(rect_of(control).GetCenter(), drawer()); }
  // Replaces the whole text of a box: the click gives it the focus, Ctrl+A selects the old text,
  // and the typed text takes its place. Ctrl must be released before typing, or the letters would
  // arrive as shortcuts.
  void type_into(std::string_view control, const char* text) {
    click(control);
    ui_.headless().press_key(ImGuiKey_A);
    ui_.headless().io().KeyCtrl = true;
    ui_.frame(drawer());
    ui_.headless().release_key(ImGuiKey_A);
    ui_.headless().io().KeyCtrl = false;
    ui_.headless().type(text);
    ui_.frame(drawer());
    ui_.frame(drawer());
  }
  // The middle of row r of the grid: the rows, 22 high, start 32 below the
  // grid control's top (its header row and border above them).
  ImVec2 grid_row(std::size_t r) const {
    const ImRect grid = rect_of("gridSnapshots");
    // Row 2, for example, is hit 32 + 44 + 11 = 87 below the top of the grid.
    return {grid.Min.x + 40.0f, grid.Min.y + 32.0f + 22.0f * static_cast<float>(r) + 11.0f};
  }

  const ImVec2 kSize{534.0f, 335.0f};
  testkit::gui::FormHarness ui_{ImVec2(700.0f, 500.0f)};
  st::SnapshotEditorState state_;
  std::vector<SnapshotFile> files_;
  // Nothing in the fixture resets this, so a false at the end of a test shows that no step before
  // it changed the files.
  bool changed_ = false;
};

TEST_F(SnapshotEditor, EmptyListEnablesOnlyAddFileAndCreatesTrimmedTrip) {
  ui_.frame(drawer());
  EXPECT_EQ(state_.selected_file, 0u);
  // With no file both buttons are disabled, and a click must not leave a request behind in the
  // state.
  click("btnDeleteFile");
  click("btnAddItems");
  EXPECT_FALSE(state_.remove_file_request);
  EXPECT_FALSE(state_.add_items_menu_at);
  click("btnAddFile");
  ASSERT_TRUE(state_.edit);
  EXPECT_EQ(*state_.edit, (st::SnapshotEdit{"", 10, 60}));
  type_into("tbName", " Trip ");
  // The panel keeps the text as typed, spaces included; trimming happens when OK is pressed.
  EXPECT_EQ(state_.edit->name, " Trip ");
  click("btnOk");
  ASSERT_EQ(files_.size(), 1u);
  EXPECT_EQ(files_[0].name, "Trip");
  EXPECT_EQ(files_[0].sampling_rate, 10u);
  EXPECT_EQ(files_[0].upload_rate, 60u);
  EXPECT_EQ(state_.selected_file, 0u);
  EXPECT_TRUE(changed_);
  EXPECT_FALSE(state_.edit);

  // One file: adding another is refused; removing and adding items are asked for.
  click("btnAddFile");
  // A list that already has a file accepts no second one, so the click must not open the panel.
  EXPECT_FALSE(state_.edit);
  click("btnDeleteFile");
  EXPECT_TRUE(state_.remove_file_request);
  click("btnAddItems");
  EXPECT_TRUE(state_.add_items_menu_at);
}

TEST_F(SnapshotEditor, AddFileTooltipWhileDisabled) {
  files_ = {file_named("Trip")};
  ui_.headless().move_mouse(rect_of("btnAddFile").GetCenter());
  // The button is disabled here, so its tooltip has to appear in spite of that; the repeated
  // frames let the hover delay pass.
  for (int i = 0; i < 40; ++i) ui_.frame(drawer());
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->Active || tooltip->WasActive);
}

TEST_F(SnapshotEditor, OkOnARemovedFileIsRefusedAndKeepsThePanel) {
  files_ = {file_named("Trip")};
  // The panel is opened by setting the state directly, and the list is emptied behind its back.
  // Index 0 then points at nothing when OK is pressed.
  state_.edit = st::SnapshotEdit{"Trip", 10, 60};
  state_.editing = 0;
  files_.clear();
  click("btnOk");
  EXPECT_EQ(state_.error, std::optional<std::string>("The snapshot file no longer exists."));
  // The panel stays open with its text, so the user loses no input to the refusal.
  ASSERT_TRUE(state_.edit);
  EXPECT_EQ(state_.edit->name, "Trip");
  EXPECT_FALSE(changed_);
}

TEST_F(SnapshotEditor, RenameInAnotherCaseAndRatesOutOfRangeLeaveTheRate) {
  files_ = {file_named("Trip")};
  state_.edit = st::SnapshotEdit{"TRIP", 10, 60};
  state_.editing = 0;
  // One value below the range and one above it. Neither may reach the state, which keeps the last
  // good rate of 10.
  for (const char* typed : {"0", "90000"}) {
    type_into("tbSampleRate", typed);
    EXPECT_EQ(state_.edit->sample_rate, 10u) << typed;
  }
  // A valid number afterwards shows that the box still works once bad input has been typed.
  type_into("tbSampleRate", "25");
  click("btnOk");
  EXPECT_FALSE(state_.error);
  EXPECT_EQ(files_[0].name, "TRIP");
  EXPECT_EQ(files_[0].sampling_rate, 25u);
  EXPECT_TRUE(changed_);
}

TEST_F(SnapshotEditor, RemovingSelectedRowsKeepsTheMessages) {
  SnapshotFile f = file_named("Trip");
  f.items.resize(4);
  for (std::size_t i = 0; i < 4; ++i) f.items[i].signal.Name = "s" + std::to_string(i);
  f.channels = {{4, 0}, {4, 1}, {4, 2}};
  f.item_groups.resize(2);
  files_ = {f};
  // The first number picks the list, 0 for message items and 1 for channels, and the second is the
  // index in it. {1, 9} lies past the three channels and must be ignored.
  state_.row_selection = {{0, 2}, {0, 0}, {1, 1}, {1, 9}};
  click("btnRemoveItems");
  // The indexes mean positions before the removal: s2 and s0 go, and s1 and s3 remain in their
  // order.
  ASSERT_EQ(files_[0].items.size(), 2u);
  EXPECT_EQ(files_[0].items[0].signal.Name, "s1");
  EXPECT_EQ(files_[0].items[1].signal.Name, "s3");
  EXPECT_EQ(files_[0].channels, (std::vector<InputItemRef>{{4, 0}, {4, 2}}));
  // The groups are not part of the selection and must survive the removal of rows.
  EXPECT_EQ(files_[0].item_groups.size(), 2u);
  // The old indexes would now point at other rows, so the selection has to be emptied.
  EXPECT_TRUE(state_.row_selection.empty());
  EXPECT_TRUE(changed_);
}

TEST_F(SnapshotEditor, ClicksSelectRowsAndCtrlTogglesThem) {
  SnapshotFile f = file_named("Trip");
  f.items.resize(2);
  f.channels = {{5, 0}};
  files_ = {f};
  // The grid shows the message items first and the channels after them. With two items, row 2 is
  // channel 0, which is {1, 0}.
  ui_.click(grid_row(2), drawer());
  EXPECT_EQ(state_.row_selection, (std::vector<st::SnapshotRowRef>{{1, 0}}));
  ui_.headless().io().KeyCtrl = true;
  ui_.click(grid_row(0), drawer());
  // Ctrl appends in the order of the clicks, so the channel stays ahead of the item above it.
  EXPECT_EQ(state_.row_selection, (std::vector<st::SnapshotRowRef>{{1, 0}, {0, 0}}));
  ui_.click(grid_row(2), drawer());
  EXPECT_EQ(state_.row_selection, (std::vector<st::SnapshotRowRef>{{0, 0}}));
  ui_.headless().io().KeyCtrl = false;
  ui_.click(grid_row(1), drawer());
  // A plain click replaces the whole selection, however many rows it held.
  EXPECT_EQ(state_.row_selection, (std::vector<st::SnapshotRowRef>{{0, 1}}));
  // A selection past the list is dropped with a stale file index.
  state_.selected_file = 5;
  // One frame is enough to repair the state: file 5 does not exist, so the editor falls back to 0
  // and drops rows that belonged to another file.
  ui_.frame(drawer());
  EXPECT_EQ(state_.selected_file, 0u);
  EXPECT_TRUE(state_.row_selection.empty());
}

TEST_F(SnapshotEditor, DoubleClickOpensThePanelOnTheFile) {
  files_ = {file_named("Trip")};
  files_[0].sampling_rate = 5;
  const ImRect list = rect_of("lbSnapshots");
  // 7 below the top of the list falls on its first entry.
  const ImVec2 first{list.Min.x + 20.0f, list.Min.y + 7.0f};
  // Two clicks on the same spot in quick succession count as a double click.
  ui_.click(first, drawer());
  ui_.click(first, drawer());
  ASSERT_TRUE(state_.edit);
  EXPECT_EQ(*state_.edit, (st::SnapshotEdit{"Trip", 5, 60}));
  // The set index marks this as a change to file 0; for a new file it stays empty.
  EXPECT_EQ(state_.editing, std::optional<std::size_t>(0));
  click("bntCancel");
  EXPECT_FALSE(state_.edit);
  // The index must go together with the panel, or the next new file could be taken for a change to
  // file 0.
  EXPECT_FALSE(state_.editing);
}

}  // namespace snapshot_editor_test
