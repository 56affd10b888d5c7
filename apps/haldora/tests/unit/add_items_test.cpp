// The add-items dialog's decisions: the signal rows and their identifier
// texts, the internal filter, the enable button, and adding on OK up to the
// snapshot file's item limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/storage/add_items.hpp"
#include "haldora/i18n.hpp"

namespace add_items_test {

namespace snap = haldora::editors::storage::look::snapshots;
namespace model = dbc::model;
using haldora::editors::storage::InputItemRef;
using haldora_model::project::SnapshotFile;

// Builds a message whose signals keep the order of signal_names, so a signal's index in the tests
// is its place in that list.
model::DbcMessage message(std::string name, std::uint32_t id, model::DbcMsgType type,
                          std::vector<std::string> signal_names) {
  model::DbcMessage m;
  m.Name = std::move(name);
  m.CANID = id;
  m.MsgType = type;
  for (auto& n : signal_names) {
    model::DbcSignal s;
    s.Name = std::move(n);
    // Set here so that the copy test can see the flag cleared on the added item.
    s.IsSnapshot = true;
    m.Items.push_back(std::move(s));
  }
  return m;
}

// Six signals in three messages. Engine and RPM_Status share the number 0x1A but differ in kind,
// so their identifier texts must differ. Row numbers run through the messages in order: row 4 is
// Door, which is message 2, signal 0.
model::DbcDatabase library() {
  model::DbcDatabase db;
  db.Messages.push_back(message("Engine", 0x1A, model::DbcMsgType::Standard, {"EngineRPM", "Torque"}));
  db.Messages.push_back(message("RPM_Status", 0x1A, model::DbcMsgType::Extended, {"Valid", "Counter"}));
  db.Messages.push_back(message("Body", 0x1234, model::DbcMsgType::J1939PG, {"Door", "Window"}));
  return db;
}

TEST(AddItems, IdentifierTexts) {
  struct Case {
    std::uint32_t id;
    model::DbcMsgType type;
    const char* text;
  };
  // Standard kinds are padded to three hex digits, the others here to eight. The width is a
  // minimum: 0x1ABCD under Standard keeps its five digits and is not cut.
  for (const Case c : {Case{0x1A, model::DbcMsgType::Standard, "0x01A"},
                       Case{0x1A, model::DbcMsgType::Extended, "0x0000001A"},
                       Case{0x1A, model::DbcMsgType::CanFDExtended, "0x0000001A"},
                       Case{0x1A, model::DbcMsgType::J1939PG, "0x0000001A"},
                       Case{0x1A, model::DbcMsgType::CanFDStandard, "0x01A"},
                       Case{0x1ABCD, model::DbcMsgType::Standard, "0x1ABCD"},
                       Case{0x1FFFFFFF, model::DbcMsgType::Extended, "0x1FFFFFFF"}}) {
    model::DbcMessage m;
    m.CANID = c.id;
    m.MsgType = c.type;
    EXPECT_EQ(snap::message_ident_text(m), c.text);
  }
}

TEST(AddItems, FindTextMatchesSignalThenMessageNames) {
  const model::DbcDatabase db = library();
  EXPECT_EQ(snap::signal_rows(db, "").size(), 6u);
  // The search ignores case. EngineRPM matches by its own name, while Valid and Counter come in
  // through their message RPM_Status. Torque stays out, since neither Torque nor Engine contains
  // the text.
  const auto rows = snap::signal_rows(db, "rpm");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].signal->Name, "EngineRPM");
  EXPECT_EQ(rows[0].ident, "0x01A");
  EXPECT_EQ(rows[1].signal->Name, "Valid");
  EXPECT_EQ(rows[2].signal->Name, "Counter");
  // The row carries positions in the database, not in the filtered list: Counter is the third row
  // found but message 1, signal 1.
  EXPECT_EQ(rows[2].message, 1u);
  EXPECT_EQ(rows[2].index, 1u);
  EXPECT_EQ(rows[2].ident, "0x0000001A");
  EXPECT_TRUE(snap::signal_rows(db, "nothing").empty());
}

TEST(AddItems, InternalFilter) {
  // Each pair is an item and a filter that lets it through. Codes 0, 1 and 2 share filter 2, code
  // 3 has filter 1, code 4 filter 3 and code 5 filter 4. Filter 0 lets the item through as well.
  const std::vector<std::pair<InputItemRef, std::uint8_t>> passes = {
      {{3, 0}, 1}, {{0, 3}, 2}, {{1, 0}, 2}, {{2, 2}, 2}, {{4, 0}, 3}, {{5, 0}, 4}, {{5, 0}, 0}};
  for (const auto& [item, filter] : passes) {
    EXPECT_TRUE(snap::passes_filter(item, filter)) << int(item.code) << " " << int(filter);
    // Tries a filter that must refuse the item: 1 for all pairs but the code 3 one, which belongs
    // to filter 1 and is tried with 3.
    EXPECT_FALSE(snap::passes_filter(item, static_cast<std::uint8_t>(filter == 1 ? 3 : 1)));
  }
}

// Makes a file that is already partly full. The names "held0", "held1" and so on match nothing in
// library(), so the adding is held back by the limit and not by the check for duplicates.
SnapshotFile holding(std::size_t signals, std::size_t channels) {
  SnapshotFile f;
  for (std::size_t i = 0; i < signals; ++i) {
    f.items.emplace_back();
    f.items.back().signal.Name = "held" + std::to_string(i);
  }
  for (std::size_t i = 0; i < channels; ++i) f.channels.push_back({4, static_cast<std::uint8_t>(i)});
  return f;
}

TEST(AddItems, TheItemLimitStopsTheAdding) {
  const model::DbcDatabase db = library();
  const std::vector<snap::TickedSignal> two{{0, 0}, {2, 1}};
  struct Case {
    std::size_t signals, channels;
    std::vector<snap::TickedSignal> ticked;
    std::size_t after;
    bool full;
  };
  // Items and channels share one limit of 13. From 10 + 2 one of two ticks fits; from 12 + 1 none
  // does; from 5 + 5 three of five do. From 12 + 0 a single tick lands exactly on 13 and full
  // stays false, because full reports that a tick was turned away, not that the file has no room
  // left.
  for (const Case& c : {Case{10, 2, two, 13, true}, Case{12, 1, two, 13, true}, Case{12, 0, {{0, 0}}, 13, false},
                        Case{5, 5, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}, 13, true}}) {
    SnapshotFile f = holding(c.signals, c.channels);
    const snap::AddOutcome out = snap::add_ticked_signals(f, db, c.ticked);
    EXPECT_EQ(f.items.size() + f.channels.size(), c.after) << c.signals << "+" << c.channels;
    EXPECT_EQ(out.full, c.full) << c.signals << "+" << c.channels;
    // When the file starts at 13 nothing is added, so changed is false although full is true.
    EXPECT_EQ(out.changed, c.after > c.signals + c.channels);
  }
  // Channels obey the same limit: after 12 held items {0, 0} takes the last place and {0, 1} is
  // turned away. The list is also passed as the provided one, so neither tick is skipped as grey.
  const std::vector<InputItemRef> ticks{{0, 0}, {0, 1}};
  SnapshotFile f = holding(12, 0);
  const snap::AddOutcome out = snap::add_ticked_channels(f, ticks, ticks);
  EXPECT_EQ(f.channels, (std::vector<InputItemRef>{{0, 0}}));
  EXPECT_TRUE(out.full);
}

TEST(AddItems, SignalsAreCopiedWithTheirMessageOnceAndNeverTwice) {
  const model::DbcDatabase db = library();
  SnapshotFile f;
  // Two valid signals of Engine, then a repeat of the first, a message index past the end and a
  // signal index past the end. The last three are passed over without raising full.
  const std::vector<snap::TickedSignal> ticked{{0, 0}, {0, 1}, {0, 0}, {7, 0}, {0, 9}};
  const snap::AddOutcome out = snap::add_ticked_signals(f, db, ticked);
  EXPECT_TRUE(out.changed);
  EXPECT_FALSE(out.full);
  ASSERT_EQ(f.items.size(), 2u);
  EXPECT_EQ(f.items[0].signal.Name, "EngineRPM");
  // The item is a changed copy: the flag set in message() is cleared, and the identifier of the
  // message is stored beside the signal.
  EXPECT_FALSE(f.items[0].signal.IsSnapshot);
  EXPECT_EQ(f.items[0].can_id, 0x1Au);
  EXPECT_EQ(f.items[0].bus, 0);
  // Both signals come from Engine, so they share one group. It keeps the message's name but not
  // its signal list.
  ASSERT_EQ(f.item_groups.size(), 1u);
  EXPECT_EQ(f.item_groups[0].Name, "Engine");
  EXPECT_TRUE(f.item_groups[0].Items.empty());
  // Same signal again: nothing changes.
  EXPECT_FALSE(snap::add_ticked_signals(f, db, std::vector<snap::TickedSignal>{{0, 0}}).changed);
}

TEST(AddItems, ATickGoneGreyIsPassedOver) {
  SnapshotFile f;
  // {0, 3} is missing from provided and is dropped; {4, 1} is provided but ticked twice and is
  // added once.
  const std::vector<InputItemRef> ticked{{0, 3}, {4, 1}, {4, 1}};
  const std::vector<InputItemRef> provided{{4, 1}};
  EXPECT_TRUE(snap::add_ticked_channels(f, ticked, provided).changed);
  EXPECT_EQ(f.channels, (std::vector<InputItemRef>{{4, 1}}));
}

TEST(AddItems, EnableButton) {
  const std::vector<InputItemRef> provided{{0, 0}};
  haldora_model::buses::InputSettings zones;
  // One geofence is enough for {3, 25} to be enabled below; without settings the same channel is
  // refused.
  zones.geofences = {{1.0, 2.0, 3.0}};
  EXPECT_FALSE(snap::can_enable_source(std::nullopt, provided, nullptr));
  EXPECT_FALSE(snap::can_enable_source(InputItemRef{0, 0}, provided, nullptr)) << "provided";
  EXPECT_FALSE(snap::can_enable_source(InputItemRef{3, 25}, provided, nullptr)) << "no zones";
  EXPECT_TRUE(snap::can_enable_source(InputItemRef{3, 25}, provided, &zones));
  EXPECT_TRUE(snap::can_enable_source(InputItemRef{0, 3}, provided, nullptr));
  {
    // The inner block ends this guard before the Chinese one is made, so the two languages never
    // overlap.
    const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
    EXPECT_EQ(snap::enable_caption(InputItemRef{0, 3}, true), "Enable accelerometer in project");
    EXPECT_EQ(snap::enable_caption(InputItemRef{3, 1}, true), "Enable GPS channels in project");
    // With false the caption names no particular source.
    EXPECT_EQ(snap::enable_caption(InputItemRef{0, 0}, false), "Enable source in project");
  }
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(snap::enable_caption(InputItemRef{0, 3}, true), "在项目中启用加速度计");
  EXPECT_EQ(snap::enable_caption(InputItemRef{3, 1}, true), "在项目中启用 GPS 通道");
  EXPECT_EQ(snap::enable_caption(InputItemRef{0, 0}, false), "在项目中启用信号源");
}

}  // namespace add_items_test

// ---- the dialog ----------------------------------------------------------------

#include "editors/storage/look/add_items_form.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "testkit/gui/form_harness.hpp"

namespace add_items_test {

// Keeps the dialog's state in members across frames. Each draw builds a new context around them,
// so what a click changes is there for the next frame and for the test to read. The tests set the
// mode and filter, click at computed points and then look at the members.
class AddItemsForm : public ::testing::Test {
 protected:
  AddItemsForm() {
    // The context selects file 0, so one snapshot file must exist before the first draw.
    files_.emplace_back();
    library_.emplace_back();
    library_[0].record = library();
    library_[0].record.FileName = "engine.dbc";
    // With these settings {0, 0} and {0, 1} are provided while {0, 3} stays grey; the channel test
    // needs both kinds of row.
    settings_.accelerometer = haldora_model::buses::AccelerometerSettings{16, -16, 100, 0, 0};
  }
  void draw(haldora::gui::DrawArea& area) {
    snap::AddItemsContext context{.dbc_job_pending = false,
                                  .selected_file = 0,
                                  .mode = mode_,
                                  .opened_dbc = opened_,
                                  .internal_filter = filter_,
                                  .selected_channel = selected_,
                                  .enable_request = enable_,
                                  .open_dbc_request = open_dbc_,
                                  .databases = library_,
                                  .settings = &settings_,
                                  .analog_count = 0,
                                  .digital_count = 0,
                                  .files = files_,
                                  .full = full_,
                                  .changed = changed_,
                                  .close = close_};
    // The form is drawn into a kSize area at the origin of the larger harness window, so the
    // rectangles from rect_of can be used directly as click positions.
    haldora::gui::DrawArea inner = area.child(ImRect({0, 0}, kSize), area.make_id("add-items"));
    snap::add_items_form(context, inner);
  }
  std::function<void(haldora::gui::DrawArea&)> drawer() {
    return [this](haldora::gui::DrawArea& a) { draw(a); };
  }
  // Works out where a control lies by fitting the stored form layout to kSize, the same size draw
  // uses. If the two sizes differed, clicks would miss their controls.
  ImRect rect_of(std::string_view control, bool internal) const {
    const auto [w, h] = haldora::common::stored_form_size("FormAddItems");
    const auto view = haldora::editors::designer::form("FormAddItems", ImRect({0, 0}, kSize), {w, h});
    ImRect r = haldora::editors::designer::control_rect(view, control);
    // In channel mode the grid starts 27 points lower than its stored place; no other control is
    // shifted here.
    if (internal && control == "gridItems") r.Min.y += 27.0f;
    return r;
  }
  void click(ImVec2 at) { ui_.click(at, drawer()); }

  const ImVec2 kSize{868.0f, 480.0f};
  testkit::gui::FormHarness ui_{ImVec2(900.0f, 520.0f)};
  snap::AddItemsMode mode_;
  std::optional<model::DbcDatabase> opened_;
  std::uint8_t filter_ = 0;
  InputItemRef selected_ = snap::kNoChannel;
  InputItemRef enable_ = snap::kNoChannel;
  bool open_dbc_ = false;
  std::vector<haldora_model::project::LibraryDbc> library_;
  haldora_model::buses::InputSettings settings_;
  std::vector<SnapshotFile> files_;
  bool full_ = false, changed_ = false, close_ = false;
};

TEST_F(AddItemsForm, InternalRowsEnableAGreySourceAndAddTheTickedChannels) {
  mode_ = snap::AddChannelsMode{};
  filter_ = 2;  // IMU: Accel X, Y, Z, IMPACT, Gyro X, Y, Z, ...
  const ImRect grid = rect_of("gridItems", true);
  // Centre of row r: 23 points of header, 22 for each row above and half a row. Row 3 lies 23 + 66
  // + 11 = 100 points below the top of the grid. The x offset of 120 lands beside the check box,
  // so the click selects the row without ticking it.
  const auto row = [&](std::size_t r) { return ImVec2(grid.Min.x + 120.0f, grid.Min.y + 23.0f + 22.0f * r + 11.0f); };
  const auto box = [&](std::size_t r) { return ImVec2(grid.Min.x + 21.0f, row(r).y); };
  click(row(3));
  EXPECT_EQ(selected_, (InputItemRef{0, 3}));
  const ImVec2 enable{grid.Min.x + 300.0f, 40.0f};
  click(enable);
  EXPECT_EQ(enable_, (InputItemRef{0, 3}));
  // A provided row: the button is disabled.
  enable_ = snap::kNoChannel;
  // enable_ was set back to no channel just before, so a request from this row would show up as a
  // change.
  click(row(0));
  EXPECT_EQ(selected_, (InputItemRef{0, 0}));
  click(enable);
  EXPECT_EQ(enable_, snap::kNoChannel);
  click(box(1));
  click(box(3));  // grey: no tick
  click(rect_of("btnOk", true).GetCenter());
  EXPECT_TRUE(close_);
  EXPECT_TRUE(changed_);
  // Rows 0 and 3 were selected and the grey box was clicked, yet just the ticked, provided row 1
  // is added.
  EXPECT_EQ(files_[0].channels, (std::vector<InputItemRef>{{0, 1}}));
}

TEST_F(AddItemsForm, TickedSignalsAreAddedOnOk) {
  mode_ = snap::AddSignalsMode{};
  ui_.frame(drawer());
  const ImRect grid = rect_of("gridItems", false);
  // The check column is the first; rows start under the 23-point header.
  const auto box = [&](std::size_t r) { return ImVec2(grid.Min.x + 15.0f, grid.Min.y + 23.0f + 22.0f * r + 11.0f); };
  // The second click takes the tick away again, so row 5 must be absent from the list below.
  click(box(5));
  click(box(5));
  click(box(0));
  click(box(4));
  // Grid rows are stored as message and signal numbers: row 0 becomes {0, 0} and row 4 becomes {2,
  // 0}.
  EXPECT_EQ(std::get<snap::AddSignalsMode>(mode_).ticked, (std::vector<snap::TickedSignal>{{0, 0}, {2, 0}}));
  click(rect_of("btnOk", false).GetCenter());
  EXPECT_TRUE(close_);
  ASSERT_EQ(files_[0].items.size(), 2u);
  EXPECT_EQ(files_[0].items[1].signal.Name, "Door");
  // The two signals belong to different messages, so each brings its own group.
  EXPECT_EQ(files_[0].item_groups.size(), 2u);
}

// Choosing another library file in the strip's combo drops the ticks made
// in the first one (their message and signal numbers mean nothing in the
// other); choosing the same file again keeps them.
TEST_F(AddItemsForm, AnotherFileClearsTheTicks) {
  model::DbcDatabase other;
  other.FileName = "body.dbc";
  other.Messages.push_back(message("Lights", 0x300, model::DbcMsgType::Standard, {"Beam"}));
  // The opened database is listed after the library files. The fixture has one of those, so this
  // one is entry 1.
  opened_ = other;
  mode_ = snap::AddSignalsMode{};
  ui_.frame(drawer());
  const ImRect grid = rect_of("gridItems", false);
  const auto box = [&](std::size_t r) { return ImVec2(grid.Min.x + 15.0f, grid.Min.y + 23.0f + 22.0f * r + 11.0f); };
  click(box(0));
  click(box(4));
  ASSERT_EQ(std::get<snap::AddSignalsMode>(mode_).ticked, (std::vector<snap::TickedSignal>{{0, 0}, {2, 0}}));
  // The combo moves right with the label before it grows to its caption;
  // the middle of its stored place stays inside it. Its list opens under
  // it, one row per file.
  const ImRect combo = rect_of("tcbFiles", false);
  const float row = haldora::editors::winforms::form_font(ui_.context(),
                                                          haldora::editors::winforms::FormFontFamily::MsSansSerif,
                                                          8.25f)
                        .size +
                    2.0f;
  // Opens the list with one click, draws a frame so that its rows are there, then clicks the
  // middle of the wanted row. With a font size of 11 a row is 13 points high, and entry 1 is hit 1
  // + 13 * 1.5 = 20.5 points below the combo.
  const auto pick = [&](int entry) {
    click(combo.GetCenter());
    ui_.frame(drawer());
    click({combo.GetCenter().x, combo.Max.y + 1.0f + row * (static_cast<float>(entry) + 0.5f)});
  };
  pick(0);
  EXPECT_EQ(std::get<snap::AddSignalsMode>(mode_).library_file, 0u);
  EXPECT_EQ(std::get<snap::AddSignalsMode>(mode_).ticked.size(), 2u);
  pick(1);
  EXPECT_EQ(std::get<snap::AddSignalsMode>(mode_).library_file, 1u);
  EXPECT_TRUE(std::get<snap::AddSignalsMode>(mode_).ticked.empty());
  // OK adds nothing from the ticks that were dropped.
  click(rect_of("btnOk", false).GetCenter());
  // OK closes the dialog even when there is nothing to add; changed_ is what tells the two
  // outcomes apart.
  EXPECT_TRUE(close_);
  EXPECT_FALSE(changed_);
  EXPECT_TRUE(files_[0].items.empty());
}

TEST_F(AddItemsForm, CancelClosesWithoutAdding) {
  // Starts with a provided channel already ticked. OK would add it, so the empty channel list
  // below shows that Cancel dropped it.
  mode_ = snap::AddChannelsMode{{{0, 0}}};
  click(rect_of("btnCancel", true).GetCenter());
  EXPECT_TRUE(close_);
  EXPECT_FALSE(changed_);
  EXPECT_TRUE(files_[0].channels.empty());
}

}  // namespace add_items_test

// ---- a DBC written by another tool ------------------------------------------------

#include "editors/storage/jobs.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace add_items_test {

// canmatrix writes one message of each kind; read back, the grid's rows
// show each identifier whole, padded as its kind asks.
TEST(AddItems, CanmatrixMessagesOfEveryKindShowTheirIdentifiers) {
  testkit::TempDir dir;
  const auto path = dir / "kinds.dbc";
  const auto run = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "add_items_dbc_check.py",
                                       {"write", path.string()});
  // Stops here with the script's output if the file could not be written, since everything after
  // this reads it.
  ASSERT_EQ(run.status, 0) << run.output;
  const auto opened = haldora::editors::storage::jobs::open_dbc_file(path);
  ASSERT_TRUE(opened) << opened.error();
  snap::SignalRowCache cache;
  // The rows live in the cache, so they are copied into shown before the next call asks for
  // another find text.
  const auto& rows = snap::cached_signal_rows(cache, opened->database, 0, "");
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& row : rows) shown.emplace_back(row.signal->Name, row.ident);
  // Comparing the whole list checks order and count too. 0x7FF already fills its three digits,
  // while 0x1ABCDE gets two zeros to reach eight.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"StdShort_Sig", "0x01A"},
                                                                      {"ExtShort_Sig", "0x0000001A"},
                                                                      {"FdStd_Sig", "0x7FF"},
                                                                      {"FdExt_Sig", "0x001ABCDE"},
                                                                      {"J1939Msg_Sig", "0x18FEF100"}}));
  // The kept rows follow the find text and match the rows made afresh.
  const auto& found = snap::cached_signal_rows(cache, opened->database, 0, "FD");
  // The search ignores case here too: "FD" finds the names written with "Fd".
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].signal->Name, "FdStd_Sig");
  EXPECT_EQ(snap::signal_rows(opened->database, "FD").size(), 2u);
  // Compares addresses, not contents: asking again with the same arguments must return the same
  // kept list, not a new one.
  EXPECT_EQ(&snap::cached_signal_rows(cache, opened->database, 0, "FD"), &found);
}

}  // namespace add_items_test
