// The export settings per bus: linking and unlinking signals with the
// multiplexing of a DBC written by canmatrix, the bus rows written back into
// the project's refs, the refresh with its clash warnings, and the import
// summary.

#include <gtest/gtest.h>

#include "haldora/i18n.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "haldora_model/library.hpp"
#include "library/imports.hpp"
#include "project/library/export.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace project_library_export_test {

namespace fs = std::filesystem;
namespace m = dbc::model;
namespace hp = haldora_model::project;
namespace pl = haldora::project::library;
namespace logs = haldora::logs;
using pl::ProjectDatabaseKind;

// A standard identifier, so bit 31 stays clear; kBody below is extended and carries bit 31, which
// makes it 0x98FF0001 in message and ref alike.
constexpr std::uint32_t kGearbox = 0x100;
constexpr std::uint32_t kBody = 0x18FF0001u | 0x8000'0000u;

// Gearbox 0x100: Mode (multiplexor), Gear (mode 0), Torque (mode 1), Speed;
// Body, extended: Door. Written by canmatrix, read by the program's import.
const m::DbcDatabase& mux_dbc() {
  // Built on the first call and shared by the tests after it, so the script runs once per process.
  // A failure in here is reported under whichever test called first. The steps use EXPECT because
  // ASSERT returns void and would not compile in a lambda that returns a database.
  static const m::DbcDatabase database = [] {
    testkit::TempDir dir;
    const fs::path out = dir.path() / "mux.dbc";
    const auto run = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "project_library_mux_dbc.py", {out.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    auto batch = haldora::library::import_database_file(out, false);
    EXPECT_TRUE(batch) << (batch ? "" : batch.error());
    // A failed import or an empty batch gives an empty database instead of a bad access;
    // FixtureIsMultiplexed then stops on the message count.
    return batch && !batch->dbc_databases.empty() ? batch->dbc_databases.front() : m::DbcDatabase{};
  }();
  return database;
}

// Takes the record by value, so renaming it leaves the shared mux_dbc() untouched. The two names
// serve different lookups: refs name a database by FileNameSerialized ("mux.isf"), while bus rows
// and warnings go by FileName ("/db/mux.dbc").
hp::LibraryDbc held_dbc(m::DbcDatabase record, std::string name, std::string path) {
  record.FileNameSerialized = std::move(name);
  record.FileName = std::move(path);
  return {std::move(record), std::nullopt};
}

// Makes one message per identifier, in the order given, each with a single signal "S". As the
// signal is the same everywhere, databases built here differ in their identifiers alone, which is
// what the clash tests need.
m::DbcDatabase plain_dbc(std::vector<std::uint32_t> ids) {
  m::DbcDatabase database;
  for (const std::uint32_t id : ids) {
    m::DbcMessage message;
    message.Name = "M" + std::to_string(id);
    message.CANID = id;
    m::DbcSignal signal;
    signal.Name = "S";
    message.Items.push_back(signal);
    database.Messages.push_back(message);
  }
  return database;
}

// The LIN counterpart of plain_dbc: each frame gets the signals L1 and L2, so a test can link one
// and see that the other stays out.
hp::LibraryLdf held_ldf(std::string name, std::string path, std::vector<std::int32_t> frames) {
  hp::LibraryLdf held;
  held.record.FileNameSerialized = std::move(name);
  held.record.FileName = std::move(path);
  for (const std::int32_t id : frames) {
    m::LdfMessage frame;
    frame.Name = "F" + std::to_string(id);
    frame.ID = id;
    for (const char* signal : {"L1", "L2"}) {
      m::LdfSignal s;
      s.Name = signal;
      frame.Items.push_back(s);
    }
    held.record.Messages.push_back(frame);
  }
  return held;
}

// The leading 0 is the ref kind for CAN; LIN refs are written out in the tests with 1. The fields
// after it are bus, identifier, database name and signal.
hp::SignalRef can_ref(std::uint8_t bus, std::string signal, std::uint32_t id = kGearbox, std::string db = "mux.isf") {
  return {0, bus, id, std::move(db), std::move(signal)};
}

// Holds one DBC and one LDF and no refs; each test adds the refs it starts from. Two databases
// also mean two library rows, which the refresh test relies on when it adds a third.
hp::Project mux_project() {
  hp::Project p;
  p.dbc_databases = {held_dbc(mux_dbc(), "mux.isf", "/db/mux.dbc")};
  p.ldf_files = {held_ldf("lin.isf", "/db/lin.ldf", {0x10})};
  return p;
}

// Gives "bus:signal" in ref order, so comparisons also pin the order. Kind, identifier and
// database name are dropped: LIN 1 and CAN 1 both read "1:...", and tests that care about those
// fields check them separately.
std::vector<std::string> signals_of(const hp::Project& project) {
  std::vector<std::string> out;
  for (const auto& ref : project.signal_refs) out.push_back(std::to_string(ref.bus_index) + ":" + ref.signal_name);
  return out;
}

// Guards the fixture itself. The cases below expect Mode, Gear, Torque, Speed in message order, so
// a change in the script or the import shows up here first and not as a puzzling selection
// failure.
TEST(ExportSignalSelection, FixtureIsMultiplexed) {
  ASSERT_EQ(mux_dbc().Messages.size(), 2u);
  const auto& items = mux_dbc().Messages[0].Items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Type, m::DbcSignalType::Mode);
  EXPECT_EQ(items[1].Type, m::DbcSignalType::ModeDependent);
  EXPECT_EQ(items[3].Type, m::DbcSignalType::Standard);
}

TEST(ExportSignalSelection, LinksAndUnlinksWithTheMultiplexing) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // CAN 0 signals of Gearbox
    // An identifier and an optional signal name; without a name the selector means the whole
    // message.
    pl::SignalSelector selector;
    bool link;
    std::vector<std::string> after;
  };
  // New refs go to the end: ticking Torque gives Torque, then the Mode it depends on. Selecting
  // the whole message with Speed already there keeps Speed first and appends the other three in
  // message order. Unticking Mode takes Gear and Torque with it, since they cannot be decoded
  // without it, and leaves Speed.
  const std::vector<Case> cases = {
      {"ticking a multiplexed signal adds its multiplexor", {}, {kGearbox, "Torque"}, true, {"0:Torque", "0:Mode"}},
      {"the multiplexor is not doubled", {"Mode"}, {kGearbox, "Gear"}, true, {"0:Mode", "0:Gear"}},
      {"a plain signal alone", {}, {kGearbox, "Speed"}, true, {"0:Speed"}},
      {"unticking the multiplexor drops its group", {"Mode", "Gear", "Torque", "Speed"}, {kGearbox, "Mode"}, false,
       {"0:Speed"}},
      {"unticking a multiplexed signal keeps the multiplexor", {"Mode", "Gear", "Speed"}, {kGearbox, "Gear"}, false,
       {"0:Mode", "0:Speed"}},
      {"select all: one ref per signal", {}, {kGearbox, std::nullopt}, true,
       {"0:Mode", "0:Gear", "0:Torque", "0:Speed"}},
      {"select all keeps what is there once", {"Speed"}, {kGearbox, std::nullopt}, true,
       {"0:Speed", "0:Mode", "0:Gear", "0:Torque"}},
      {"unlink all", {"Speed", "Mode"}, {kGearbox, std::nullopt}, false, {}},
      {"extended identifier carries bit 31", {}, {kBody, "Door"}, true, {"0:Door"}},
      {"extended message without bit 31 is not found", {}, {kBody & 0x7FFF'FFFFu, "Door"}, true, {}},
      {"unknown signal", {}, {kGearbox, "Nope"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hp::Project project = mux_project();
    for (const std::string& signal : c.before) project.signal_refs.push_back(can_ref(0, signal));
    pl::set_signal_selection(project, "mux.isf", ProjectDatabaseKind::Can, 0, c.selector, c.link);
    EXPECT_EQ(signals_of(project), c.after);
    // Refs added on behalf of a signal, such as its multiplexor, must carry the same kind,
    // database and identifier as the one asked for. The identifier check works because the refs in
    // before belong to Gearbox and the cases that have any select Gearbox too.
    for (const auto& ref : project.signal_refs) {
      EXPECT_EQ(ref.ref_kind, 0);
      EXPECT_EQ(ref.file_name, "mux.isf");
      EXPECT_EQ(ref.message_id, c.selector.identifier);
    }
  }
}

TEST(ExportSignalSelection, LinFramesAndMissingDatabases) {
  hp::Project project = mux_project();
  pl::set_signal_selection(project, "lin.isf", ProjectDatabaseKind::Ldf, 1, {0x10, "L2"}, true);
  ASSERT_EQ(project.signal_refs.size(), 1u);
  // Compares the whole ref, since LIN must be stored as kind 1. L1 of the same frame is not added:
  // LIN signals here have no multiplexor to bring along.
  EXPECT_EQ(project.signal_refs[0], (hp::SignalRef{1, 1, 0x10, "lin.isf", "L2"}));
  // Three selections that match nothing and so must add nothing: a name the project lacks, a frame
  // 0x11 where the LDF has just 0x10, and a DBC's name asked for as an A2L. Kind and name have to
  // match together.
  pl::set_signal_selection(project, "gone.isf", ProjectDatabaseKind::Can, 0, {kGearbox, std::nullopt}, true);
  pl::set_signal_selection(project, "lin.isf", ProjectDatabaseKind::Ldf, 1, {0x11, std::nullopt}, true);
  pl::set_signal_selection(project, "mux.isf", ProjectDatabaseKind::A2l, 0, {kGearbox, std::nullopt}, true);
  EXPECT_EQ(project.signal_refs.size(), 1u);
  // Another bus and another database of the same message stay.
  project.signal_refs.push_back(can_ref(1, "Speed"));
  project.signal_refs.push_back(can_ref(0, "Speed", kGearbox, "other.isf"));
  project.signal_refs.push_back(can_ref(0, "Speed"));
  // Four refs stand here: LIN L2, Speed on CAN 1, Speed of other.isf on CAN 0 and Speed of mux.isf
  // on CAN 0. Bus, kind, database and identifier all have to match, so the last one alone goes.
  pl::set_signal_selection(project, "mux.isf", ProjectDatabaseKind::Can, 0, {kGearbox, std::nullopt}, false);
  EXPECT_EQ(signals_of(project), (std::vector<std::string>{"1:L2", "1:Speed", "0:Speed"}));
  // signals_of hides the database, so this shows that the "0:Speed" left over is the one from
  // other.isf.
  EXPECT_EQ(project.signal_refs.back().file_name, "other.isf");
}

// Bus rows as the view leaves them, set against the project's refs.
struct ApplyCase {
  const char* what;
  std::vector<hp::SignalRef> refs;
  // Changes the built rows in place. Rows 0 to 3 are CAN 0 to 3, and rows 4 and 5 are LIN 0 and 1.
  std::function<void(std::vector<pl::ExportBusRow>&)> edit;
  std::vector<std::string> after;
};

// Each case goes the whole way round: refs to bus rows, an edit as the view would make it, then
// the rows applied to the same project. Refs the edit did not touch keep their place, and new ones
// are appended.
TEST(ExportBusRows, EditsGoBackIntoTheRefs) {
  // A database entry as it looks with every signal ticked. The path is a parameter because entries
  // are matched to the library by path, as the cases with "/db//mux.dbc" and "/elsewhere/mux.dbc"
  // show.
  const auto all_of_mux = [](std::string path) {
    logs::AssignedDatabase database;
    database.path = std::move(path);
    database.messages = {{{"Mode", "Gear", "Torque", "Speed"}, kGearbox}, {{"Door"}, kBody}};
    return database;
  };
  // Paths are compared by meaning, not letter by letter: "/db//mux.dbc" finds "/db/mux.dbc", while
  // the same file name in another directory finds nothing. In the multiplexor case the row still
  // lists Gear and Torque, yet losing Mode removes them as well.
  const std::vector<ApplyCase> cases = {
      {"a database removed from one bus only",
       {can_ref(0, "Speed"), can_ref(1, "Speed"), can_ref(1, "Mode")},
       [](auto& rows) { rows[1].databases.clear(); },
       {"0:Speed"}},
      {"a database put on a bus with everything ticked: one ref per signal",
       {can_ref(0, "Speed")},
       [&](auto& rows) { rows[2].databases.push_back(all_of_mux("/db//mux.dbc")); },
       {"0:Speed", "2:Mode", "2:Gear", "2:Torque", "2:Speed", "2:Door"}},
      {"unticking a multiplexor drops its group",
       {can_ref(0, "Mode"), can_ref(0, "Gear"), can_ref(0, "Torque"), can_ref(0, "Speed")},
       [](auto& rows) { rows[0].databases[0].messages[0].signal_names = {"Gear", "Torque", "Speed"}; },
       {"0:Speed"}},
      {"ticking a multiplexed signal adds its multiplexor",
       {can_ref(0, "Speed")},
       [](auto& rows) { rows[0].databases[0].messages[0].signal_names.push_back("Torque"); },
       {"0:Speed", "0:Torque", "0:Mode"}},
      {"a message gone from the edited side",
       {can_ref(0, "Speed"), can_ref(0, "Door", kBody)},
       [](auto& rows) { rows[0].databases[0].messages.erase(rows[0].databases[0].messages.begin()); },
       {"0:Door"}},
      {"a new message picked whole",
       {can_ref(0, "Speed")},
       [](auto& rows) { rows[0].databases[0].messages.push_back({{"Door"}, kBody}); },
       {"0:Speed", "0:Door"}},
      {"a new database partly picked",
       {},
       [](auto& rows) {
         // Picks Gear alone in a database the bus did not have. The multiplexing rule applies here
         // too, so Mode follows Gear in the result.
         logs::AssignedDatabase database;
         database.path = "/db/mux.dbc";
         database.messages = {{{"Gear"}, kGearbox}};
         rows[3].databases.push_back(database);
       },
       {"3:Gear", "3:Mode"}},
      {"a path no row has is skipped",
       {can_ref(0, "Speed")},
       [&](auto& rows) { rows[1].databases.push_back(all_of_mux("/elsewhere/mux.dbc")); },
       {"0:Speed"}},
      {"an LDF on a CAN bus is skipped",
       {},
       [](auto& rows) {
         logs::AssignedDatabase database;
         database.path = "/db/lin.ldf";
         database.messages = {{{"L1"}, 0x10}};
         rows[0].databases.push_back(database);
       },
       {}},
      {"an LDF on a LIN bus",
       {},
       [](auto& rows) {
         // Row 5 is the second LIN row, so the ref is stored with bus 5 - 4 = 1, hence "1:L1".
         logs::AssignedDatabase database;
         database.path = "/db/lin.ldf";
         database.messages = {{{"L1"}, 0x10}};
         rows[5].databases.push_back(database);
       },
       {"1:L1"}},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    hp::Project project = mux_project();
    project.signal_refs = c.refs;
    pl::DatabaseRows rows;
    // The same library rows serve both directions: they turn a ref's database name into a path for
    // the view, and the path back into a name when the edit is applied.
    pl::library_rows(rows, project);
    std::vector<pl::ExportBusRow> edited = pl::export_bus_rows(project.signal_refs, rows);
    // Must hold before the edit runs, as the edits index rows up to 5 without checking.
    ASSERT_EQ(edited.size(), 6u);
    c.edit(edited);
    pl::apply_bus_rows(project, rows, edited);
    EXPECT_EQ(signals_of(project), c.after);
  }
}

TEST(ExportBusRows, BuiltFromTheRefsInRefOrder) {
  hp::Project project = mux_project();
  // Besides valid refs this mixes in ones no row can show: a signal the message lacks, bus 7
  // beyond the CAN rows, and a database that is not in the project. They are left out without
  // disturbing their neighbours.
  project.signal_refs = {can_ref(1, "Speed"), {1, 0, 0x10, "lin.isf", "L2"}, can_ref(1, "Mode"),
                         can_ref(1, "Nope"),  can_ref(7, "Speed"),          can_ref(1, "Door", kBody),
                         can_ref(0, "Speed", kGearbox, "gone.isf")};
  pl::DatabaseRows rows;
  pl::library_rows(rows, project);
  const auto buses = pl::export_bus_rows(project.signal_refs, rows);
  ASSERT_EQ(buses.size(), 6u);
  EXPECT_TRUE(buses[0].databases.empty()) << "a name no row has";
  ASSERT_EQ(buses[1].databases.size(), 1u);
  EXPECT_EQ(buses[1].databases[0].path, "/db/mux.dbc");
  // Speed, Mode and Door on CAN 1 fold into one database with two messages. Messages and signals
  // appear in the order the refs first name them, so Speed stands before Mode although the DBC has
  // them the other way round.
  ASSERT_EQ(buses[1].databases[0].messages.size(), 2u);
  EXPECT_EQ(buses[1].databases[0].messages[0].signal_names, (std::vector<std::string>{"Speed", "Mode"}));
  EXPECT_EQ(buses[1].databases[0].messages[1].identifier, kBody);
  EXPECT_TRUE(buses[4].is_lin);
  ASSERT_EQ(buses[4].databases.size(), 1u);
  EXPECT_EQ(buses[4].databases[0].messages[0].signal_names, (std::vector<std::string>{"L2"}));
}

// a.dbc and b.dbc both describe 0x100 and 0x200; the module DBC describes
// them too; two LDFs share frame 0x3C.
hp::Project clash_project() {
  hp::Project p;
  // a.dbc lists 0x200 before 0x100 on purpose for the warning test: the pair shares both
  // identifiers, and the text expected there names 0x100, which is not a.dbc's first.
  p.dbc_databases = {held_dbc(plain_dbc({0x200, 0x100}), "a.isf", "/d/a.dbc"),
                     held_dbc(plain_dbc({0x100, 0x200, 0x300}), "b.isf", "/d/b.dbc"),
                     held_dbc(plain_dbc({0x100}), "mod.isf", "modulexml_can1.dbc"),
                     held_dbc(plain_dbc({0x400}), "c.isf", "/d/c.dbc")};
  p.ldf_files = {held_ldf("x.isf", "/d/x.ldf", {0x3C}), held_ldf("y.isf", "/d/y.ldf", {0x3C, 0x3D})};
  return p;
}

TEST(ExportSettingsRefresh, WarnsOfDatabasesThatDescribeOneIdentifier) {
  hp::Project project = clash_project();
  // On CAN 1 a.dbc is linked through 0x200 and b.dbc through 0x100, so the clash comes from what
  // the databases describe, not from the linked messages. The database linked first is the one
  // used, hence y.ldf before x.ldf on LIN 0. CAN 2 has one database and gives no warning.
  project.signal_refs = {can_ref(1, "S", 0x100, "mod.isf"), can_ref(1, "S", 0x200, "a.isf"),
                         can_ref(1, "S", 0x100, "b.isf"),   can_ref(1, "S", 0x400, "c.isf"),
                         can_ref(2, "S", 0x100, "a.isf"),   {1, 0, 0x3C, "y.isf", "L1"},
                         {1, 0, 0x3C, "x.isf", "L1"}};
  pl::ExportSettingsState state;
  pl::refresh_export_state(state, project);
  EXPECT_EQ(state.warnings, (std::vector<std::string>{
                                "CAN 1: a.dbc and b.dbc both describe 0x100; a.dbc's signals are used",
                                "LIN 0: y.ldf and x.ldf both describe 0x3C; y.ldf's signals are used",
                            }));
  EXPECT_EQ(state.databases.rows.size(), 6u);
  ASSERT_EQ(state.view.entries.size(), 6u);
  // The module DBC is still listed on CAN 1 with a, b and c, though it also describes 0x100 and no
  // warning names it.
  EXPECT_EQ(state.view.entries[1].databases.size(), 4u);

  // A language change forms them again though the project stayed.
  haldora::i18n::set_language(haldora::i18n::UiLanguage::Chinese);
  pl::refresh_export_state(state, project);
  // The language is global, so it goes back before the assertions: a failing ASSERT leaves the
  // test at once and would hand Chinese texts to the tests after it.
  haldora::i18n::set_language(haldora::i18n::UiLanguage::English);
  ASSERT_EQ(state.warnings.size(), 2u);
  EXPECT_EQ(state.warnings[0], "CAN 1\uff1aa.dbc \u548c b.dbc \u90fd\u63cf\u8ff0\u4e86 0x100\uff1b\u4f7f\u7528 a.dbc \u7684\u4fe1\u53f7");
}

TEST(ExportSettingsRefresh, AnEditStaysUntilTheRefsChange) {
  hp::Project project = mux_project();
  project.signal_refs = {can_ref(0, "Speed")};
  pl::ExportSettingsState state;
  pl::refresh_export_state(state, project);
  ASSERT_EQ(state.view.entries[0].databases.size(), 1u);
  // An edit the pane did not write (busy): the refresh keeps it.
  state.view.entries[0].databases.clear();
  // Bus 0, first database: a selection inside a bus, which points into the list just emptied.
  state.view.selected_node = logs::BusTreeNode{0, 0, {}, {}};
  // Neither refs nor databases changed, so the refresh must leave the rows alone; rebuilding them
  // would bring the removed database back and drop the selection.
  pl::refresh_export_state(state, project);
  EXPECT_TRUE(state.view.entries[0].databases.empty());
  EXPECT_TRUE(state.view.selected_node.has_value());
  // The refs change: the rows follow the project; a selection inside a bus
  // goes, the plain selection of a bus row stays.
  project.signal_refs.push_back(can_ref(3, "Speed"));
  pl::refresh_export_state(state, project);
  // The database cleared by hand returns, because the project still holds the ref for Speed on CAN
  // 0.
  EXPECT_EQ(state.view.entries[0].databases.size(), 1u);
  EXPECT_EQ(state.view.entries[3].databases.size(), 1u);
  EXPECT_FALSE(state.view.selected_node.has_value());
  state.view.selected_node = logs::BusTreeNode{3, {}, {}, {}};
  project.signal_refs.pop_back();
  pl::refresh_export_state(state, project);
  EXPECT_TRUE(state.view.entries[3].databases.empty());
  EXPECT_EQ(state.view.selected_node, (logs::BusTreeNode{3, {}, {}, {}}));
  // A database more in the project changes the row count: rebuilt too.
  state.view.entries[0].databases.clear();
  // The refs stay as they are here; the library growing from two rows to three is the sole cause
  // of the rebuild, and the cleared row fills again.
  project.dbc_databases.push_back(held_dbc(plain_dbc({1}), "z.isf", "/db/z.dbc"));
  pl::refresh_export_state(state, project);
  EXPECT_EQ(state.view.entries[0].databases.size(), 1u);
}

TEST(ExportSettingsSummary, OtherDatabasesSharingIdentifiersPerBus) {
  hp::Project project = clash_project();
  project.dbc_databases.push_back(held_dbc(plain_dbc({0x100}), "new.isf", "/d/new.dbc"));
  project.ldf_files.push_back(held_ldf("newlin.isf", "/d/newlin.ldf", {0x3D}));
  project.signal_refs = {can_ref(0, "S", 0x100, "a.isf"),   can_ref(1, "S", 0x100, "b.isf"),
                         can_ref(2, "S", 0x100, "a.isf"),   can_ref(2, "S", 0x400, "c.isf"),
                         can_ref(1, "S", 0x100, "mod.isf"), can_ref(3, "S", 0x100, "new.isf"),
                         {1, 1, 0x3D, "y.isf", "L1"},      {1, 0, 0x3C, "x.isf", "L1"}};
  // new.isf describes 0x100. a.dbc shares it and is linked on CAN 0 and 2, b.dbc on CAN 1. c.dbc
  // is on CAN 2 but has just 0x400, the module DBC is left out, and new.isf's own link on CAN 3 is
  // not reported.
  EXPECT_EQ(haldora::library::bus_database_summary(project, "new.isf"), "a.dbc on CAN 0, CAN 2; b.dbc on CAN 1");
  EXPECT_EQ(haldora::library::bus_database_summary(project, "newlin.isf"), "y.ldf on LIN 1");
  // Empty when no other database shares an identifier, and also when the name is not in the
  // project.
  EXPECT_EQ(haldora::library::bus_database_summary(project, "c.isf"), "");
  EXPECT_EQ(haldora::library::bus_database_summary(project, "absent.isf"), "");
}

TEST(ExportSettingsSummary, DatabaseNamesForABus) {
  hp::Project project = clash_project();
  project.signal_refs = {can_ref(1, "S", 0x100, "mod.isf"), can_ref(1, "S", 0x200, "a.isf"),
                         can_ref(1, "S", 0x100, "ghost.isf"), can_ref(1, "S", 0x100, "a.isf"),
                         {1, 1, 0x3C, "x.isf", "L1"}};
  using haldora::library::database_names_for_bus;
  // The arguments after the project are LIN or CAN, the bus, and whether module DBCs count. a.isf
  // has two refs on the bus but is named once, at the place of its first.
  EXPECT_EQ(database_names_for_bus(project, false, 1, true),
            (std::vector<std::string>{"mod.isf", "a.isf", "ghost.isf"}));
  EXPECT_EQ(database_names_for_bus(project, false, 1, false), (std::vector<std::string>{"a.isf", "ghost.isf"}))
      << "module DBCs left out, a name without a database kept";
  EXPECT_EQ(database_names_for_bus(project, true, 1, false), (std::vector<std::string>{"x.isf"}));
  // The last argument picks the LDF files instead of the DBCs. DBC keys carry 0 in the first half
  // and LDF keys 255, so a CAN and a LIN message with equal identifiers do not compare equal.
  const auto keys = haldora::library::database_message_keys(project, "a.isf", false);
  EXPECT_EQ(keys, (std::set<std::pair<std::uint8_t, std::uint32_t>>{{0, 0x100}, {0, 0x200}}));
  EXPECT_EQ(haldora::library::database_message_keys(project, "y.isf", true),
            (std::set<std::pair<std::uint8_t, std::uint32_t>>{{255, 0x3C}, {255, 0x3D}}));
  EXPECT_TRUE(haldora::library::database_message_keys(project, "ghost.isf", false).empty());
}

}  // namespace project_library_export_test
