// The live databases per bus: the rows, module and conflict marks, labels
// and free names, the load jobs, and the frame's steps that apply a load or
// a change to the project.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "dbc/model.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project.hpp"
#include "live/bus_databases.hpp"
#include "live/dbc_window.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora::live {
namespace live_databases_test {

using namespace std::chrono_literals;
using haldora_model::project::Project;
using haldora_model::project::SignalRef;
using Paths = std::vector<std::filesystem::path>;

// The message and its one 8-bit signal are named after the decimal identifier, so message(0x100)
// holds M256 with signal S256. Two calls with the same number and type give equal messages, which
// is what the conflict tests build on; passing Standard changes the type alone.
dbc::model::DbcMessage message(std::uint32_t id, dbc::model::DbcMsgType type = dbc::model::DbcMsgType::Extended) {
  dbc::model::DbcMessage m;
  m.Name = "M" + std::to_string(id);
  m.CANID = id;
  m.MsgType = type;
  m.DLC = 8;
  dbc::model::DbcSignal signal;
  signal.Name = "S" + std::to_string(id);
  signal.BitCount = 8;
  m.Items.push_back(signal);
  return m;
}

// The name and the path are separate on purpose. References find a database by FileNameSerialized,
// while the labels shown to the user come from the last part of FileName, so a test can make the
// two differ.
void add_dbc(Project& project, std::string name, std::string path, std::vector<dbc::model::DbcMessage> messages) {
  haldora_model::project::LibraryDbc database;
  database.record.FileNameSerialized = std::move(name);
  database.record.FileName = std::move(path);
  database.record.Messages = std::move(messages);
  project.dbc_databases.push_back(std::move(database));
}

// Each file gets one frame, and the frame is called F in each of them, so two files made here can
// differ in their frames only by frame_id.
void add_ldf(Project& project, std::string name, std::string path, std::int32_t frame_id) {
  haldora_model::project::LibraryLdf file;
  file.record.FileNameSerialized = std::move(name);
  file.record.FileName = std::move(path);
  dbc::model::LdfMessage frame;
  frame.Name = "F";
  frame.ID = frame_id;
  file.record.Messages.push_back(frame);
  project.ldf_files.push_back(std::move(file));
}

// The reference puts the database on the bus through kind, bus and name. Its signal S and the
// default identifier 0x100 need not exist in that database: body.dbc below holds only message 0x10
// and is still listed on the bus it is linked to.
void link(Project& project, std::uint8_t kind, std::uint8_t bus, const std::string& name, std::uint32_t id = 0x100) {
  project.signal_refs.push_back(SignalRef{kind, bus, id, name, "S"});
}

// The order of the rows is kept, so a comparison with the result checks the sorting of the buses
// as well as which ones are present.
std::vector<std::pair<std::uint8_t, std::uint8_t>> buses_of(const std::vector<BusDatabaseRow>& rows) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
  for (const BusDatabaseRow& row : rows) out.emplace_back(row.kind, row.number);
  return out;
}

// --- rows -----------------------------------------------------------------------

TEST(LiveBusDatabases, RowsWithoutStreamOrProjectAreTheSixDefaultBusesEmpty) {
  // A fresh view has no reported buses, and a null project is a valid argument. The rows then fall
  // back to kind 0 with numbers 0 to 3, followed by kind 1 with numbers 0 and 1; later tests index
  // the rows by bus number because of this order.
  LiveView view;
  const std::vector<BusDatabaseRow> rows = bus_database_rows(view, nullptr);
  EXPECT_EQ(buses_of(rows), (std::vector<std::pair<std::uint8_t, std::uint8_t>>{
                                {0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}}));
  for (const BusDatabaseRow& row : rows) {
    EXPECT_TRUE(row.databases.empty() && row.module_databases.empty() && row.candidates.empty());
    EXPECT_FALSE(row.conflict);
  }
}

TEST(LiveBusDatabases, ReportedBusesGainOnlyDefaultBusesTheReferencesUse) {
  Project project;
  add_dbc(project, "engine.dbc", "/db/engine.dbc", {message(0x100)});
  link(project, 0, 5, "engine.dbc");  // not a default bus: ignored
  link(project, 0, 3, "engine.dbc");
  LiveView view;
  // The buses are reported as 1 then 0, but the rows come out as 0, 1, 3: sorted, with bus 3 added
  // because a reference uses it. Default buses that are neither reported nor referenced, here CAN
  // 2 and both LIN buses, get no row, so rows[2] is bus 3.
  view.physical_buses = std::vector<PhysicalBus>{{0, 1}, {0, 0}};
  const std::vector<BusDatabaseRow> rows = bus_database_rows(view, &project);
  EXPECT_EQ(buses_of(rows), (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0, 0}, {0, 1}, {0, 3}}));
  EXPECT_EQ(rows[2].databases, std::vector<std::string>{"engine.dbc"});
  EXPECT_TRUE(rows[0].databases.empty());
  // Candidates come from the project and not from the links of the row, so CAN 0 is offered
  // engine.dbc although nothing is linked to it.
  EXPECT_EQ(rows[0].candidates, (std::vector<DatabaseCandidate>{{"engine.dbc", "engine.dbc"}}));
}

TEST(LiveBusDatabases, ModuleDatabaseNames) {
  // The accepted form is modulexml_can, at least one digit, then .dbc, in upper or lower case and
  // after an optional directory. The refused names each break one part of it: no digit, another
  // extension, a letter after the digits, or a prefix in front.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"modulexml_can7.dbc", true},  {"MODULEXML_CAN42.DBC", true}, {"/x/y/modulexml_can0.dbc", true},
      {"modulexml_can.dbc", false},  {"modulexml_can7.ldf", false}, {"modulexml_can7a.dbc", false},
      {"my_modulexml_can1.dbc", false},
  };
  for (const auto& [name, module] : cases) EXPECT_EQ(is_module_database_name(name), module) << name;
}

TEST(LiveBusDatabases, ModuleDatabasesAreMarkedApartAndNeverOffered) {
  Project project;
  add_dbc(project, "body.dbc", "C:\\db\\body.dbc", {message(0x10)});
  add_dbc(project, "modulexml_can0.dbc", "modulexml_can0.dbc", {message(0x7E8)});
  link(project, 0, 0, "body.dbc");
  link(project, 0, 0, "modulexml_can0.dbc");
  // CAN 1 gets the module database alone, so the three rows read below cover regular plus module,
  // module only, and nothing linked.
  link(project, 0, 1, "modulexml_can0.dbc");
  LiveView view;
  const std::vector<BusDatabaseRow> rows = bus_database_rows(view, &project);
  EXPECT_EQ(rows[0].databases, std::vector<std::string>{"body.dbc"});
  EXPECT_EQ(rows[0].module_databases, std::vector<std::string>{"modulexml_can0.dbc"});
  EXPECT_EQ(rows[0].candidates, (std::vector<DatabaseCandidate>{{"body.dbc", "body.dbc"}}));
  // The database box: regular labels, then the module mark; the mark alone;
  // a dash for none.
  EXPECT_EQ(database_box_text(rows[0], std::nullopt).text, "body.dbc + module");
  EXPECT_EQ(database_box_text(rows[1], std::nullopt).text, "module");
  EXPECT_EQ(database_box_text(rows[2], std::nullopt), (DatabaseBoxText{"\u2014", IM_COL32(0x80, 0x80, 0x80, 0xFF)}));
}

TEST(LiveBusDatabases, ConflictsNeedTheSameMessageKey) {
  using dbc::model::DbcMsgType;
  struct Case {
    DbcMsgType second_type;
    std::uint32_t second_id;
    bool conflict;
  };
  // The second database varies while a.dbc keeps extended 0x100. A conflict needs both type and
  // number to match, so 0x100 as a standard identifier is a different message, just as extended
  // 0x101 is.
  const std::vector<Case> cases = {
      {DbcMsgType::Extended, 0x100, true},   // the same extended identifier
      {DbcMsgType::Standard, 0x100, false},  // that number as a standard identifier
      {DbcMsgType::Extended, 0x101, false},
  };
  for (const Case& c : cases) {
    Project project;
    add_dbc(project, "a.dbc", "a.dbc", {message(0x100)});
    add_dbc(project, "b.dbc", "b.dbc", {message(c.second_id, c.second_type)});
    link(project, 0, 2, "a.dbc");
    link(project, 0, 2, "b.dbc");
    LiveView view;
    EXPECT_EQ(bus_database_rows(view, &project)[2].conflict, c.conflict) << c.second_id;
    EXPECT_EQ(databases_share_message(project, "a.dbc", "b.dbc", kCanBus), c.conflict);
    const std::vector<std::uint8_t> buses = {0, 1, 2, 3};
    // a.dbc is itself linked to bus 2, so the search must not count it against itself: in the two
    // cases without a conflict it finds no bus, although a.dbc is already there. With a conflict
    // it returns the bus number 2.
    EXPECT_EQ(find_conflicting_bus(buses, project, kCanBus, "a.dbc"), c.conflict ? std::optional<std::uint8_t>(2)
                                                                                   : std::nullopt);
  }
  // LIN frames conflict by their identifier.
  Project lin;
  add_ldf(lin, "a.ldf", "a.ldf", 0x21);
  add_ldf(lin, "b.ldf", "b.ldf", 0x21);
  EXPECT_TRUE(databases_share_message(lin, "a.ldf", "b.ldf", kLinBus));
  // The bus kind decides which databases the names refer to. Asked about as CAN databases, the
  // same two LDF names share nothing.
  EXPECT_FALSE(databases_share_message(lin, "a.ldf", "b.ldf", kCanBus));
}

TEST(LiveBusDatabases, LabelsOfSharedFileNamesCountInNameOrder) {
  Project project;
  // The database named second is added before first. The list of names keeps the order of the
  // project, but the numbers in the labels follow the sorted names, so first gets the plain label
  // and second gets (2). Adding a database can therefore change the label of one that was there
  // before.
  add_dbc(project, "second", "/two/engine.dbc", {message(1)});
  // The backslash path must give engine.dbc just like the slash path above, on whichever platform
  // the test runs; otherwise the two would not count as sharing a file name.
  add_dbc(project, "first", "C:\\one\\engine.dbc", {message(2)});
  add_dbc(project, "other", "/x/body.dbc", {message(3)});
  EXPECT_EQ(names_with_file_name(project, kCanBus, "engine.dbc"), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(database_label(project, kCanBus, "first"), "engine.dbc");
  EXPECT_EQ(database_label(project, kCanBus, "second"), "engine.dbc (2)");
  EXPECT_EQ(database_label(project, kCanBus, "other"), "body.dbc");
}

TEST(LiveBusDatabases, FreeNames) {
  Project project;
  add_dbc(project, "a.wsf", "a.dbc", {});
  add_dbc(project, "a-2.wsf", "a.dbc", {});
  EXPECT_EQ(free_database_name(project, "a.wsf"), "a-3.wsf");
  // The name asked for is not returned even when it is free: b is not in the project, yet the
  // answer is b-2.wsf. A caller that wants to keep a free name has to check for a clash before
  // asking.
  EXPECT_EQ(free_database_name(project, "b"), "b-2.wsf");
  // Every name taken: it gives up instead of searching on.
  Project full;
  // This takes c-2.wsf to c-10001.wsf, ten thousand names, and leaves c.wsf itself free. They are
  // held by LDF files, so the search has to look at names across both kinds of database and not
  // only among the DBC ones.
  for (int n = 2; n < 10'002; ++n) add_ldf(full, "c-" + std::to_string(n) + ".wsf", "c.ldf", 1);
  EXPECT_FALSE(free_database_name(full, "c.wsf").has_value());
}

TEST(LiveBusDatabases, LinesAndTheHoverText) {
  LiveView view;
  EXPECT_EQ(bus_databases_hover_text(view, nullptr), "Export settings: no DBC. Click to choose one for a bus.");
  Project project;
  add_dbc(project, "a.dbc", "a.dbc", {message(1)});
  add_dbc(project, "b.dbc", "b.dbc", {message(2)});
  link(project, 0, 0, "a.dbc");
  link(project, 0, 0, "b.dbc");
  // Only buses with a database get a line, so the five empty default buses are left out, and the
  // names on one bus are joined by a comma.
  EXPECT_EQ(bus_databases_hover_text(view, &project), "CAN 0: a.dbc, b.dbc\nClick to change.");
}

// --- the frame's steps -------------------------------------------------------------

library::ImportBatch dbc_import(std::string name, std::vector<dbc::model::DbcMessage> messages,
                                library::ImportFileKind kind = library::ImportFileKind::Dbc) {
  // The database gets a path under /in and the bare name as its serialized name. The kind is
  // stored as given and is not derived from the content, so it can be set apart from the databases
  // in the batch.
  library::ImportBatch batch;
  batch.kind = kind;
  dbc::model::DbcDatabase database;
  database.FileName = "/in/" + name;
  database.FileNameSerialized = name;
  database.Messages = std::move(messages);
  batch.dbc_databases.push_back(std::move(database));
  return batch;
}

// One pending change with what it must leave behind. The failure flag of the message and the
// changed result are independent: removing from a bus without databases changes nothing and is
// still not a failure.
struct ChangeCase {
  const char* what;
  std::uint8_t kind;
  std::uint8_t number;
  BusChange change;
  // The default equals the generation the test gives its view, so a case has to ask for another
  // number to look like a change meant for a different project.
  std::uint64_t generation = 4;
  std::optional<std::string> edit_block;
  std::pair<const char*, bool> message;  // its English text, whether it is a failure
  bool changed;
};

TEST(LiveBusDatabases, PendingChangesAndTheirTexts) {
  library::ImportBatch ldf;
  ldf.kind = library::ImportFileKind::Ldf;
  library::ImportBatch no_database;
  std::vector<ChangeCase> cases;
  cases.push_back({"another project", 0, 0, UseProjectDatabase{"new.dbc"}, 3, std::nullopt,
                   {"Another project was opened, so the change was not made.", true}, false});
  // The reason for the block is shown to the user word for word, so the expected message repeats
  // the edit_block text.
  cases.push_back({"blocked", 0, 0, UseProjectDatabase{"new.dbc"}, 4, "Wait for the project job to finish, then try again.",
                   {"Wait for the project job to finish, then try again.", true}, false});
  cases.push_back({"gone", 0, 0, UseProjectDatabase{"gone.dbc"}, 4, std::nullopt,
                   {"That database is no longer in the project.", true}, false});
  // CAN 0 also carries the module database, but the message names only old.dbc as unlinked, since
  // module databases stay on the bus.
  cases.push_back({"use", 0, 0, UseProjectDatabase{"new.dbc"}, 4, std::nullopt,
                   {"CAN 0 now decodes new.dbc. Unlinked old.dbc (still in the project).", false}, true});
  cases.push_back({"use on a free bus", 0, 1, UseProjectDatabase{"new.dbc"}, 4, std::nullopt,
                   {"CAN 1 now decodes new.dbc.", false}, true});
  cases.push_back({"remove", 0, 0, RemoveBusDatabases{}, 4, std::nullopt, {"CAN 0: unlinked old.dbc.", false}, true});
  cases.push_back({"remove nothing", 0, 2, RemoveBusDatabases{}, 4, std::nullopt, {"CAN 2: no database.", false}, false});
  // This batch holds no database at all, yet the complaint is about the file kind. The kind is
  // checked before emptiness, so the user hears the more useful reason; the empty case below gets
  // past the kind check and reaches the other text.
  cases.push_back({"LDF on CAN", 0, 0, ImportedBusDatabase{ldf}, 4, std::nullopt,
                   {"A CAN bus needs a DBC or ARXML file", true}, false});
  cases.push_back({"DBC on LIN", 1, 0, ImportedBusDatabase{dbc_import("x.dbc", {})}, 4, std::nullopt,
                   {"A LIN bus needs an LDF file", true}, false});
  cases.push_back({"empty", 0, 0, ImportedBusDatabase{no_database}, 4, std::nullopt, {"nothing was imported", true}, false});
  cases.push_back({"imported", 0, 3, ImportedBusDatabase{dbc_import("fresh.dbc", {message(0x300)})}, 4, std::nullopt,
                   {"CAN 3 now decodes fresh.dbc.", false}, true});
  // An imported name already held gets a free one.
  cases.push_back({"imported clash", 0, 3, ImportedBusDatabase{dbc_import("old.dbc", {message(0x300)})}, 4,
                   std::nullopt, {"CAN 3 now decodes old.dbc (2).", false}, true});
  // The cases are not const because each change is moved into the view. Every case starts from a
  // new project, so no change is seen by the next one.
  for (ChangeCase& c : cases) {
    Project project;
    add_dbc(project, "old.dbc", "old.dbc", {message(0x100)});
    add_dbc(project, "new.dbc", "new.dbc", {message(0x200)});
    add_dbc(project, "modulexml_can0.dbc", "modulexml_can0.dbc", {message(0x7E8)});
    link(project, 0, 0, "old.dbc");
    link(project, 0, 0, "modulexml_can0.dbc");
    // A full copy taken before the change, so that a refused change can be shown to have left
    // nothing half done.
    const Project before = project;
    LiveView view;
    view.project_generation = 4;
    view.edit_block = c.edit_block;
    view.pending_bus_change = PendingBusChange{c.generation, std::move(c.change), c.kind, c.number};
    EXPECT_EQ(apply_pending_bus_change(view, project), c.changed) << c.what;
    // The pending change is used up whatever the outcome. If a refused one stayed, the next frame
    // would try it again and set the same message again.
    EXPECT_FALSE(view.pending_bus_change.has_value()) << c.what;
    EXPECT_EQ(view.database_message, (DatabaseMessage{i18n::Text::verbatim(c.message.first), c.message.second}))
        << c.what;
    // A refusal must not touch the references and must not leave an imported database behind in
    // the project without a link.
    if (!c.changed) {
      EXPECT_EQ(project.signal_refs, before.signal_refs) << c.what;
      EXPECT_EQ(project.dbc_databases.size(), before.dbc_databases.size()) << c.what;
    }
  }
}

// A project opened from its file keeps each database under the name of its
// archive member; what the databases window says about a change names the
// database's file, as its rows do.
TEST(LiveBusDatabases, ChangeTextsNameTheDatabaseFilesNotTheirMembers) {
  struct Case {
    const char* what;
    std::uint8_t number;
    BusChange change;
    const char* message;
  };
  // The changes name databases by their member names, because those are what references hold,
  // while the expected texts contain only the last part of the path, for both slash and backslash
  // paths.
  const std::vector<Case> cases = {
      {"use", 0, UseProjectDatabase{"body.dbc02012027101010.isf"},
       "CAN 0 now decodes body.dbc. Unlinked sample.dbc (still in the project)."},
      {"use on a free bus", 1, UseProjectDatabase{"sample.dbc01012027221548.isf"}, "CAN 1 now decodes sample.dbc."},
      {"remove", 0, RemoveBusDatabases{}, "CAN 0: unlinked sample.dbc."},
  };
  for (const Case& c : cases) {
    Project project;
    add_dbc(project, "sample.dbc01012027221548.isf", "/home/user/dbc/sample.dbc", {message(0x100)});
    add_dbc(project, "body.dbc02012027101010.isf", "C:\\Databases\\body.dbc", {message(0x200)});
    link(project, 0, 0, "sample.dbc01012027221548.isf");
    LiveView view;
    view.project_generation = 4;
    // The cases are const here, so the change is copied into the view.
    view.pending_bus_change = PendingBusChange{4, c.change, 0, c.number};
    EXPECT_TRUE(apply_pending_bus_change(view, project)) << c.what;
    EXPECT_EQ(view.database_message, (DatabaseMessage{haldora::i18n::Text::verbatim(c.message), false})) << c.what;
  }
}

TEST(LiveBusDatabases, UsingADatabaseKeepsTheModuleDatabaseOnTheBus) {
  Project project;
  add_dbc(project, "old.dbc", "old.dbc", {message(0x100)});
  add_dbc(project, "new.dbc", "new.dbc", {message(0x200)});
  add_dbc(project, "modulexml_can0.dbc", "modulexml_can0.dbc", {message(0x7E8)});
  link(project, 0, 0, "old.dbc");
  link(project, 0, 0, "modulexml_can0.dbc");
  LiveView view;
  // Generation 0 matches a view whose project_generation was never set, so the change is not taken
  // for one from another project.
  view.pending_bus_change = PendingBusChange{0, UseProjectDatabase{"new.dbc"}, kCanBus, 0};
  ASSERT_TRUE(apply_pending_bus_change(view, project));
  // Without reported buses the first row is CAN 0, the bus changed above.
  const BusDatabaseRow row = bus_database_rows(view, &project)[0];
  EXPECT_EQ(row.databases, std::vector<std::string>{"new.dbc"});
  EXPECT_EQ(row.module_databases, std::vector<std::string>{"modulexml_can0.dbc"});
  // Removing unlinks the regular ones only.
  view.pending_bus_change = PendingBusChange{0, RemoveBusDatabases{}, kCanBus, 0};
  ASSERT_TRUE(apply_pending_bus_change(view, project));
  const BusDatabaseRow after = bus_database_rows(view, &project)[0];
  EXPECT_TRUE(after.databases.empty());
  EXPECT_EQ(after.module_databases, std::vector<std::string>{"modulexml_can0.dbc"});
}

// --- loads --------------------------------------------------------------------------

// A job whose messages the test sends itself.
fenwyr_core::channel::Sender<DatabaseLoadMessage> fake_job(LiveView& view, std::uint64_t generation = 7) {
  // The job starts with no file name, on CAN 1 and with a generation of its own, and the test
  // plays the loading thread through the sender. The move on return is needed because a structured
  // binding is not moved implicitly. Dropping the sender closes the channel, which looks to the
  // poll like a thread that ended.
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<DatabaseLoadMessage>();
  view.decoder_job = DecoderJob{std::move(receiver), std::nullopt, generation, kCanBus, 1};
  return std::move(sender);
}

TEST(LiveBusDatabases, PollingALoad) {
  {  // a file chosen, then a failure
    // The name from FileChosen has to survive between polls: the failure that arrives later does
    // not contain it, and the message puts engine.dbc in front of the error text.
    LiveView view;
    auto sender = fake_job(view);
    sender.send(FileChosen{"engine.dbc"});
    poll_decoder_job(view);
    ASSERT_TRUE(view.decoder_job);
    EXPECT_EQ(view.decoder_job->file_name, "engine.dbc");
    sender.send(ImportDone{std::unexpected(std::string("DBC/LDF: bad line 3"))});
    poll_decoder_job(view);
    EXPECT_FALSE(view.decoder_job);
    EXPECT_EQ(view.database_message, (DatabaseMessage{haldora::i18n::Text::verbatim("engine.dbc: DBC/LDF: bad line 3"), true}));
  }
  {  // the job ends without a result
    LiveView view;
    {
      // The inner block destroys the sender with FileChosen still queued. A single poll must then
      // do both things in order: take the name from the queue, and notice that no result can
      // follow, so that the message can still say which file failed.
      auto sender = fake_job(view);
      sender.send(FileChosen{"engine.dbc"});
    }
    poll_decoder_job(view);
    EXPECT_FALSE(view.decoder_job);
    EXPECT_EQ(view.database_message, (DatabaseMessage{haldora::i18n::Text::verbatim("engine.dbc: could not be read"), true}));
  }
  {  // cancelled: nothing said
    LiveView view;
    auto sender = fake_job(view);
    sender.send(Cancelled{});
    poll_decoder_job(view);
    EXPECT_FALSE(view.decoder_job);
    EXPECT_FALSE(view.database_message);
  }
  {  // a result: the change for the job's bus under the job's generation
    // The view is at generation 9 while the load began at 7. The poll must hand on 7; stamping the
    // change with the current generation would put the import into a project it was not chosen
    // for.
    LiveView view;
    view.project_generation = 9;
    auto sender = fake_job(view, 7);
    sender.send(ImportDone{dbc_import("a.dbc", {message(1)})});
    poll_decoder_job(view);
    EXPECT_FALSE(view.decoder_job);
    ASSERT_TRUE(view.pending_bus_change);
    EXPECT_EQ(view.pending_bus_change->generation, 7u);
    EXPECT_EQ(view.pending_bus_change->number, 1);
    EXPECT_TRUE(std::holds_alternative<ImportedBusDatabase>(view.pending_bus_change->change));
    // Another project was opened meanwhile: the change is not made.
    Project project;
    EXPECT_FALSE(apply_pending_bus_change(view, project));
    EXPECT_TRUE(project.dbc_databases.empty());
  }
}

// A message is kept as made: it reads in the language of the frame that
// draws it, also after a switch.
TEST(LiveBusDatabases, MessagesReadInTheLanguageShown) {
  library::ImportBatch ldf;
  ldf.kind = library::ImportFileKind::Ldf;
  // Each case makes one message and gives its text in both languages. File names and bus numbers
  // are the same in both; only the wording around them changes.
  struct Case {
    const char* what;
    std::function<void(LiveView&, Project&)> make;
    std::string english;
    std::string chinese;
  };
  const std::vector<Case> cases = {
      {"load ended without its result",
       [](LiveView& view, Project&) {
         {
           auto sender = fake_job(view);
           sender.send(FileChosen{"engine.dbc"});
         }
         poll_decoder_job(view);
       },
       "engine.dbc: could not be read", "engine.dbc: 无法读取"},
      {"wrong file for the bus",
       [&](LiveView& view, Project& project) {
         // The current generation of the view is used so that the change gets past the check for
         // another project and reaches the message under test.
         view.pending_bus_change = PendingBusChange{view.project_generation, ImportedBusDatabase{ldf}, kCanBus, 0};
         apply_pending_bus_change(view, project);
       },
       "A CAN bus needs a DBC or ARXML file", "CAN 总线需要 DBC 或 ARXML 文件"},
      {"nothing to remove",
       [](LiveView& view, Project& project) {
         view.pending_bus_change = PendingBusChange{view.project_generation, RemoveBusDatabases{}, kCanBus, 2};
         apply_pending_bus_change(view, project);
       },
       "CAN 2: no database.", "CAN 2：没有数据库。"},
      {"another bus's database unlinked",
       [](LiveView& view, Project& project) {
         add_dbc(project, "old.dbc", "old.dbc", {message(0x100)});
         add_dbc(project, "new.dbc", "new.dbc", {message(0x200)});
         link(project, 0, 0, "old.dbc");
         view.pending_bus_change = PendingBusChange{view.project_generation, UseProjectDatabase{"new.dbc"}, kCanBus, 0};
         apply_pending_bus_change(view, project);
       },
       "CAN 0 now decodes new.dbc. Unlinked old.dbc (still in the project).",
       "CAN 0 现在用 new.dbc 解码。 已取消关联 old.dbc（仍在项目中）。"},
  };
  for (const Case& c : cases) {
    LiveView view;
    Project project;
    {
      // The message is made and first read under Chinese. This guard ends with the block, and the
      // same message object is then read under English, which a message stored as a finished
      // string could not pass.
      const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
      c.make(view, project);
      ASSERT_TRUE(view.database_message) << c.what;
      EXPECT_EQ(view.database_message->text.str(), c.chinese) << c.what;
    }
    const i18n::LanguageGuard english(i18n::UiLanguage::English);
    EXPECT_EQ(view.database_message->text.str(), c.english) << c.what;
  }
}

// Waits for the running load's outcome, polling like the frame.
void poll_until_done(LiveView& view) {
  // At most 500 rounds of 5 ms, about 2.5 seconds of sleep, so a load that never ends makes the
  // caller's checks fail instead of hanging the test. The sleep is skipped once the job is gone.
  for (int i = 0; i < 500 && view.decoder_job; ++i) {
    poll_decoder_job(view);
    if (view.decoder_job) std::this_thread::sleep_for(5ms);
  }
}

TEST(LiveBusDatabases, AGivenFileIsReadOnItsOwnThreadWithTheImportOption) {
  // Atomic because the importer writes it on the loading thread while the test reads it here. The
  // start value -1 is outside the range of the uint8_t option, so an importer that never ran
  // cannot pass for one that got a real option.
  std::atomic<int> option{-1};
  LiveView view;
  view.project_generation = 2;
  // A waiting file and an old message are planted so that starting the load can be seen to clear
  // both.
  view.waiting_file = "/in/engine.dbc";
  view.database_message = DatabaseMessage{haldora::i18n::Text::verbatim("old"), false};
  view.database_importer = [&](const std::filesystem::path& path, std::uint8_t value)
      -> std::expected<DatabaseImport, std::string> {
    option = value;
    return dbc_import(path.filename().string(), {message(5)});
  };
  start_decoder_load(view, kCanBus, 2, "/in/engine.dbc", 1);
  EXPECT_FALSE(view.waiting_file);
  EXPECT_FALSE(view.database_message);
  ASSERT_TRUE(view.decoder_job);
  // The path is known from the start, so the name is there before the first poll; a load through
  // the dialog has none until the user has chosen.
  EXPECT_EQ(view.decoder_job->file_name, "engine.dbc");
  poll_until_done(view);
  EXPECT_EQ(option.load(), 1);
  ASSERT_TRUE(view.pending_bus_change);
  Project project;
  EXPECT_TRUE(apply_pending_bus_change(view, project));
  EXPECT_EQ(view.database_message, (DatabaseMessage{haldora::i18n::Text::verbatim("CAN 2 now decodes engine.dbc."), false}));
  EXPECT_EQ(bus_database_rows(view, &project)[2].databases, std::vector<std::string>{"engine.dbc"});
}

TEST(LiveBusDatabases, TheLibraryReaderNamesTheFailureWithoutThePath) {
  const testkit::TempDir dir;
  dir.write("notes.txt", "hello");
  const auto result = library_importer()(dir.path() / "notes.txt", 0);
  ASSERT_FALSE(result);
  // The error text ends up in the window, so it must not contain the directory the file was read
  // from.
  EXPECT_EQ(result.error().find(dir.path().string()), std::string::npos) << result.error();
}

// Runs the dialog code without a real dialog. The backend is set for the whole process, so
// TearDown has to take the fake out again before other tests run.
class DialogJob : public ::testing::Test {
 protected:
  void SetUp() override { file_picker::set_dialog_backend(dialogs); }
  void TearDown() override { file_picker::set_dialog_backend(nullptr); }
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  // Declared before context because members are initialised in this order and context is built
  // from it.
  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  gui::GuiContextHandle context =
      std::make_shared<gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
};

TEST_F(DialogJob, TheDialogGivesTheBusySlotBackBeforeTheFileIsRead) {
  // begin_job gives a guard that holds the one busy slot until it is destroyed, and nothing when
  // the slot is already taken.
  std::optional<file_picker::BusyGuard> busy = file_picker::begin_job(context, "DBC, ARXML");
  ASSERT_TRUE(busy);
  auto shared = file_picker::shared_state(*context);
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<DatabaseLoadMessage>();
  // Starts as true so that an importer that is never called fails the check at the end, just like
  // one called with the slot still taken.
  std::atomic<bool> busy_while_reading{true};
  const DatabaseImporter importer = [&](const std::filesystem::path& p, std::uint8_t) -> std::expected<DatabaseImport, std::string> {
    busy_while_reading = shared->busy.load();
    return std::unexpected(p.filename().string() + " unreadable");
  };
  // The call blocks until the dialog is answered, so it needs a thread of its own. The guard and
  // the sender are moved into the lambda, which is mutable because both are moved on from there
  // into the call.
  std::thread job([&, busy = std::move(busy), sender = std::move(sender)]() mutable {
    pick_and_load_database(file_picker::FileDialog{}, std::move(busy), std::move(sender), 0, importer);
  });
  // Waiting for the dialog makes the next check meaningful: the slot must still be held while the
  // dialog is open and unanswered.
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_TRUE(shared->busy.load());
  dialogs->answer(Paths{"/in/body.dbc"});
  job.join();
  EXPECT_FALSE(busy_while_reading.load());
  // The thread has been joined, so both messages are already queued. The name comes before the
  // result, which lets the window show the file while it is being read.
  auto first = receiver.try_recv();
  ASSERT_TRUE(first && std::holds_alternative<FileChosen>(*first));
  EXPECT_EQ(std::get<FileChosen>(*first).name, "body.dbc");
  auto second = receiver.try_recv();
  ASSERT_TRUE(second && std::holds_alternative<ImportDone>(*second));
  EXPECT_EQ(std::get<ImportDone>(*second).result.error(), "body.dbc unreadable");
}

TEST_F(DialogJob, ACancelledDialogSendsCancelled) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<DatabaseLoadMessage>();
  std::thread job([sender = std::move(sender)]() mutable {
    // No guard and a null importer are enough here, because a cancelled dialog gives no file to
    // read.
    pick_and_load_database(file_picker::FileDialog{}, std::nullopt, std::move(sender), 0, nullptr);
  });
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->answer(std::nullopt);
  job.join();
  auto message = receiver.try_recv();
  ASSERT_TRUE(message);
  EXPECT_TRUE(std::holds_alternative<Cancelled>(*message));
  // Cancelled is the only message; an ImportDone after it would turn a closed dialog into a
  // reported result.
  EXPECT_FALSE(receiver.try_recv());
}

TEST_F(DialogJob, FromAFileOpensTheDialogOfTheBusKindUnlessTheBusySlotIsTaken) {
  LiveView view;
  view.project_generation = 6;
  view.database_message = DatabaseMessage{haldora::i18n::Text::verbatim("old"), false};
  {
    // While this guard lives, the start must do nothing at all: no job, and the old message stays.
    // The end of the block frees the slot for the cases below.
    std::optional<file_picker::BusyGuard> other = file_picker::begin_job(context, "Import");
    ASSERT_TRUE(other);
    start_database_dialog(view, context, kLinBus, 1, 0);
    EXPECT_FALSE(view.decoder_job);
    EXPECT_TRUE(view.database_message);
  }
  struct Case {
    std::uint8_t kind;
    file_picker::FileFilter filter;
  };
  const std::vector<Case> cases = {{kLinBus, {"LIN description (*.ldf)", {"ldf"}}},
                                   {kCanBus, {"DBC, ARXML", {"dbc", "arxml"}}}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    start_database_dialog(view, context, cases[i].kind, 1, 0);
    ASSERT_TRUE(view.decoder_job);
    EXPECT_FALSE(view.decoder_job->file_name);
    EXPECT_EQ(view.decoder_job->generation, 6u);
    EXPECT_FALSE(view.database_message);
    // The count goes up by one per round, so the refused start above must not have shown a dialog;
    // shown()[i] is then the dialog of this case.
    ASSERT_TRUE(dialogs->wait_shown(i + 1));
    EXPECT_EQ(dialogs->shown()[i].dialog.filters, std::vector<file_picker::FileFilter>{cases[i].filter});
    EXPECT_EQ(file_picker::shared_state(*context)->busy_label, cases[i].filter.name);
    dialogs->answer(std::nullopt);
    // The job has to be finished before the next round, which needs the busy slot again to open
    // its own dialog.
    poll_until_done(view);
    EXPECT_FALSE(view.database_message);  // a closed dialog says nothing
  }
}

// --- dropped files --------------------------------------------------------------------

TEST(LiveBusDatabases, DroppedFiles) {
  const auto importer = [](const std::filesystem::path& p, std::uint8_t) -> std::expected<DatabaseImport, std::string> {
    return dbc_import(p.filename().string(), {});
  };
  // The areas are given by their top left and bottom right corners and lie one above the other. A
  // drop at (20, 110) falls on CAN 1, one at (20, 140) on LIN 0, and (900, 900) is outside both.
  const BusDropArea can1{kCanBus, 1, {0, 100}, {560, 130}};
  const BusDropArea lin0{kLinBus, 0, {0, 130}, {560, 160}};
  {  // on a row that fits: read for that bus
    LiveView view;
    view.database_importer = importer;
    view.bus_drop_areas = {can1, lin0};
    EXPECT_EQ(take_dropped_database(view, Paths{"/in/a.dbc"}, {20, 110}, true, 0), std::filesystem::path("/in/a.dbc"));
    ASSERT_TRUE(view.decoder_job);
    EXPECT_EQ(view.decoder_job->number, 1);
    EXPECT_FALSE(view.waiting_file);
  }
  {  // a DBC on the LIN row: it waits for its bus
    // The file is kept and not refused: no load starts, but the path is remembered until a bus is
    // chosen for it.
    LiveView view;
    view.bus_drop_areas = {can1, lin0};
    take_dropped_database(view, Paths{"/in/a.dbc"}, {20, 140}, true, 0);
    EXPECT_FALSE(view.decoder_job);
    EXPECT_EQ(view.waiting_file, std::filesystem::path("/in/a.dbc"));
  }
  {  // streaming with one LIN bus: an LDF goes to it
    // A run in the view is what makes it count as streaming, and the sender stays in scope so that
    // the channel remains open. The drop is outside any row, so the bus has to come from the
    // reported ones: exactly one of them is LIN, with number 1. The upper-case extension must be
    // recognised too.
    LiveView view;
    view.database_importer = importer;
    auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(4);
    view.run.emplace(std::move(rx));
    view.physical_buses = std::vector<PhysicalBus>{{0, 0}, {0, 1}, {1, 1}};
    take_dropped_database(view, Paths{"/in/seat.LDF"}, {900, 900}, true, 0);
    ASSERT_TRUE(view.decoder_job);
    EXPECT_EQ(view.decoder_job->kind, kLinBus);
    EXPECT_EQ(view.decoder_job->number, 1);
    // Two CAN buses: a DBC waits.
    view.decoder_job.reset();
    // The earlier job was cleared first, so an empty decoder_job here shows that this drop started
    // no load. With CAN 0 and CAN 1 both reported there is no single bus to pick.
    take_dropped_database(view, Paths{"/in/a.dbc"}, {900, 900}, true, 0);
    EXPECT_FALSE(view.decoder_job);
    EXPECT_EQ(view.waiting_file, std::filesystem::path("/in/a.dbc"));
  }
  {  // the project cannot be changed: even a fitting row only makes it wait
    // The same position starts a load in the first block, so the edit block alone is what makes
    // the file wait.
    LiveView view;
    view.edit_block = "Open or load a configuration first: the project can't be changed yet.";
    view.bus_drop_areas = {can1};
    take_dropped_database(view, Paths{"/in/a.dbc"}, {20, 110}, true, 0);
    EXPECT_FALSE(view.decoder_job);
    EXPECT_EQ(view.waiting_file, std::filesystem::path("/in/a.dbc"));
  }
  {  // several: one is used and the message says so
    // The first database file in the list wins. The message counts b.arxml and c.ldf as the other
    // 2; notes.txt is no database file, so it is neither chosen nor counted.
    LiveView view;
    const auto taken = take_dropped_database(view, Paths{"/in/notes.txt", "/in/a.dbc", "/in/b.arxml", "/in/c.ldf"},
                                             {20, 110}, true, 0);
    EXPECT_EQ(taken, std::filesystem::path("/in/a.dbc"));
    EXPECT_EQ(view.database_message,
              (DatabaseMessage{haldora::i18n::Text::verbatim("Only a.dbc is used here; the other 2 went to the Database Library."), false}));
  }
  {  // not on the window or the pane, or no database file: not taken
    LiveView view;
    // The false argument stands for a drop that was not over the window or the pane. The file
    // would otherwise qualify, so nothing may be taken and nothing may be left waiting.
    EXPECT_FALSE(take_dropped_database(view, Paths{"/in/a.dbc"}, {20, 110}, false, 0));
    EXPECT_FALSE(take_dropped_database(view, Paths{"/in/log.zvd"}, {20, 110}, true, 0));
    EXPECT_FALSE(view.waiting_file);
  }
}

}  // namespace live_databases_test
}  // namespace haldora::live
