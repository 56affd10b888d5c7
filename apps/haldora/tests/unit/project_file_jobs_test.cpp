// The project window's file jobs: the save, library import and export
// starters with their refusals, the bodies of the open, the import and the
// export, and what their results change when applied.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config_service.hpp"
#include "app/config_codec.hpp"
#include "haldora/file_picker.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project/module_scheme.hpp"
#include "haldora_model/project/open.hpp"
#include "project/apply.hpp"
#include "project/file_jobs.hpp"
#include "project/pickers.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "project/files.hpp"
#include "project_archive_fixture.hpp"
#include "project_fixture.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/temp_dir.hpp"

namespace project_file_jobs_test {

namespace fs = std::filesystem;
namespace hp = haldora_model::project;
namespace jobs = haldora::project::jobs;
namespace job_result = haldora::project::job_result;
namespace dialog = haldora::project::dialog;
namespace request = haldora::project::request;
using haldora::project::JobMessage;
using haldora::project::JobSender;
using haldora::project::ProjectJobResult;
using project_test::Gate;
using project_test::ProjectBench;

// Refusals are compared word for word. This text answers while a job holds the project, the next
// one while library imports run.
const std::string kWait = "Wait for the current operation to finish.";
const std::string kWaitImports = "Wait for the library imports to finish.";

using config_test::service;

// Tests rely on the layout made here: interface 1 has BusSettings and the last interface has
// CustomSettings. std::get throws if that order changes, so a new standard interface can break
// tests that seem unrelated.
hp::Project standard(std::string name = "Truck") {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  p.name = std::move(name);
  return p;
}

// Labels come in list order. A job stays listed until a poll takes its result, so tests compare
// this list right after a start, however fast the job itself runs.
std::vector<std::string> labels(const haldora::app::App& app) {
  std::vector<std::string> out;
  for (const auto& job : app.project_window.jobs) out.push_back(job.label);
  return out;
}

// The window applies its own results; the codec is a scripted one unless a
// test gives the program's.
struct FileBench : ProjectBench {
  // Without the seam a poll would have nothing of this module to hand its results to. The bench
  // keeps its own pointer to the same codec object the window uses, so a test can queue loads and
  // builds after the window has been set up.
  FileBench() {
    app.project_window.seams.apply_job_result = jobs::apply_result;
    codec = std::make_shared<testkit::ScriptedCodec>();
    app.project_window.codec = codec;
  }
  // A job that holds the project until the gate opens.
  void hold_project(std::string label) {
    // The job sits at the gate until the test opens it, which keeps the project held for as long
    // as the test needs. Its last act is to send the status "held", so a refusal text must be
    // checked before the gate opens and the result is polled.
    start(std::move(label), [this](JobSender& sender) {
      gate->wait();
      sender.send(JobMessage(ProjectJobResult(job_result::StatusText{haldora::i18n::Text::verbatim("held")})));
    }, true);
  }
  // The gate has to open before the join, or a job still waiting at it would never end. Joining
  // here, before the members are destroyed, also keeps the gate, the codec and the temporary
  // folder alive for as long as a job can use them.
  ~FileBench() {
    gate->open();
    join();
  }
  // Joining only ends the jobs; their results reach the window in the poll, on the test's own
  // thread. If applying a result starts another job, that one needs a second round.
  void settle() {
    join();
    jobs::poll(app);
  }
  std::shared_ptr<testkit::ScriptedCodec> codec;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  testkit::TempDir dir;
};

// The fixture is itself a bench, so tests use its app, codec and folder directly. Table tests that
// need a clean window for each row make a local FileBench instead.
struct FileJobs : ::testing::Test, FileBench {};

// Format 0 is the project file and 1 is XML. A fitting extension stays as typed, even in capitals
// (b.ZPF); another one is replaced (a.xml with format 0 becomes a.zpf), and a missing one is added
// (c with format 1 becomes c.xml).
TEST_F(FileJobs, SaveAsPathTakesTheExtensionOfTheChosenFormat) {
  const struct {
    std::string picked;
    std::uint8_t format;
    std::string label;
  } cases[] = {
      {"/out/a.xml", 1, "Saving /out/a.xml"},
      {"/out/a.xml", 0, "Saving /out/a.zpf"},
      {"/out/b.ZPF", 0, "Saving /out/b.ZPF"},
      {"/out/c", 1, "Saving /out/c.xml"},
  };
  for (const auto& c : cases) {
    FileBench bench;
    // The first number tells what the path was picked for: 1 starts a save, while later tests use
    // 2 for library files and 3 for an export. The request passed beside the result is what should
    // follow once the save is done.
    jobs::apply_result(bench.app, job_result::FilePicked{1, c.format, std::optional<fs::path>(c.picked)},
                       request::Exit{});
    // This has to be an ASSERT: the front of an empty job list is read on the next line.
    ASSERT_EQ(labels(bench.app), std::vector<std::string>{c.label}) << c.picked;
    const auto& job = bench.app.project_window.jobs.front();
    EXPECT_TRUE(job.holds_project);
    EXPECT_EQ(haldora::project::request_kind(job.follow_up), 7) << "the exit rides with the save";
  }
}

TEST_F(FileJobs, SaveIsRefusedWithItsReasonAndDropsTheFollowUp) {
  struct Case {
    const char* what;
    std::string path;
    std::string running;  // a job already listed, if any
    bool running_holds;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"special character", "/out/Bad#.zpf", "", false,
       "Special characters !@#$%^&*(){}| are not allowed in config name"},
      {"no name", "/out/ .zpf", "", false, "Enter a file name"},
      {"library import runs", "/out/a.zpf", "Importing a.dbc", false, kWaitImports},
      // An open answered after the save was started would be overwritten by
      // the save's older copy.
      {"open runs", "/out/a.zpf", "Opening /in/b.zpf", true, kWait},
      {"another save runs", "/out/a.zpf", "Saving /out/a.zpf", true, kWait},
  };
  for (const Case& c : cases) {
    FileBench bench;
    if (!c.running.empty()) bench.hold_project(c.running);
    // hold_project marks its job as holding the project, but a library import does not hold it.
    // Clearing the flag gives the row the state of a running import, which is refused with the
    // text for imports and not with the general one.
    if (!c.running.empty() && !c.running_holds) bench.app.project_window.jobs.back().holds_project = false;
    // The list has one job or none at this point, depending on the row, so the test compares the
    // count before and after the refused save.
    const std::size_t before = bench.app.project_window.jobs.size();
    haldora::project::start_save(bench.app, {c.path, 0}, 0, request::Exit{});
    EXPECT_EQ(bench.app.project_window.jobs.size(), before) << c.what;
    EXPECT_EQ(bench.status(), c.status) << c.what;
    EXPECT_TRUE(bench.app.project_window.project_status_is_error) << c.what;
    // The status was read first because the held job leaves a status of its own. Letting that job
    // finish then shows that the Exit was not kept to run later: close_confirmed stays false even
    // after the project is free again.
    bench.gate->open();
    bench.settle();
    EXPECT_FALSE(bench.app.project_window.close_confirmed) << c.what << ": the follow-up was dropped";
  }
}

// Three library files chosen while a save holds the project: none starts,
// the wait text stays; the same files without the save start one import
// each, up to the first entry without a path.
TEST_F(FileJobs, LibraryFilesWaitForAJobThatHoldsTheProject) {
  const job_result::FilePicked::Many three = {{fs::path("/db/a.dbc"), 1}, {fs::path("/db/b.ldf"), 0},
                                              {fs::path("/db/c.a2l"), 0}, {std::nullopt, 0}, {fs::path("/db/d.dbc"), 0}};
  hold_project("Saving /out/a.zpf");
  // The same three files are offered twice. After the first, refused try the held job is settled,
  // and the second try must list exactly three imports; more would mean that the refused files had
  // been queued.
  jobs::apply_result(app, job_result::FilePicked{2, 1, three}, std::nullopt);
  EXPECT_EQ(labels(app), std::vector<std::string>{"Saving /out/a.zpf"});
  EXPECT_EQ(status(), kWait);
  EXPECT_TRUE(app.project_window.project_status_is_error);
  gate->open();
  settle();

  jobs::apply_result(app, job_result::FilePicked{2, 1, three}, std::nullopt);
  EXPECT_EQ(labels(app), (std::vector<std::string>{"Importing a.dbc", "Importing b.ldf", "Importing c.a2l"}));
  // None of the imports holds the project, which is why all three can be listed at once. A save or
  // an open therefore cannot rely on holds_project alone and needs library_import_runs as well.
  for (const auto& job : app.project_window.jobs) {
    EXPECT_FALSE(job.holds_project);
    EXPECT_EQ(job.mode, haldora::project::SnapshotMode::SameProject);
  }
  // While they run, open and save wait for them.
  EXPECT_TRUE(haldora::project::library_import_runs(app));
  settle();
}

TEST_F(FileJobs, OpenWhileAnImportRunsWaitsForIt) {
  // This job waits at the gate without holding the project, as a real import would. The test never
  // opens the gate itself; the bench's destructor does that and then joins the job.
  start("Importing a.dbc", [this](JobSender&) { gate->wait(); });
  haldora::project::start_import(app, "/in/b.zpf");
  EXPECT_EQ(labels(app), std::vector<std::string>{"Importing a.dbc"});
  EXPECT_EQ(status(), kWaitImports);
  EXPECT_TRUE(app.project_window.project_status_is_error);
}

// An opened file is saved again to the same file, in its own format,
// without a dialog; the window's unsaved mark decides whether the saved
// configuration gets a new identity.
TEST_F(FileJobs, OpenThenSaveWritesTheSameFileWithoutADialog) {
  // Each pass gets its own bench, so the second one does not start with the file, identity or
  // unsaved mark of the first.
  for (const bool modified : {false, true}) {
    SCOPED_TRACE(modified);
    FileBench bench;
    const fs::path file = bench.dir.write("Truck.xml", "<KOLVENCONFIG version=\"1\"><Name>Truck</Name></KOLVENCONFIG>");
    // The scripted codec answers a load from this queue, and loaded_name supplies the project
    // name.
    bench.codec->loads.push_back(testkit::ScriptedCodec::loader(nullptr));
    bench.codec->loaded_name = "Truck";
    haldora::project::start_import(bench.app, file);
    ASSERT_EQ(labels(bench.app), std::vector<std::string>{"Opening " + file.string()});
    bench.settle();
    ASSERT_EQ(bench.status(), "Opened " + file.string());
    ASSERT_EQ(bench.app.project_window.current_file, file);
    // The identity is copied before the save, because the save may replace it in the window's
    // project.
    const auto uuid = bench.app.project_window.project.uuid;

    bench.app.project_window.project_modified = modified;
    // The built text says Again where the file on disk says Truck. Reading Again back shows that
    // the save really wrote the file and did not just leave the opened one in place.
    bench.codec->builds.push_back(std::string("<KOLVENCONFIG version=\"1\"><Name>Again</Name></KOLVENCONFIG>"));
    // The path comes from current_file, which the open has set. No follow-up is given, so nothing
    // is to happen after the save.
    haldora::project::run_on_current_file(bench.app, std::nullopt);
    EXPECT_FALSE(bench.app.project_window.project_dialog.has_value()) << "no Save As";
    ASSERT_EQ(labels(bench.app), std::vector<std::string>{"Saving " + file.string()});
    bench.settle();
    EXPECT_EQ(bench.status(), "Saved " + file.string());
    EXPECT_EQ(testkit::TempDir::read(file), "<KOLVENCONFIG version=\"1\"><Name>Again</Name></KOLVENCONFIG>");
    EXPECT_FALSE(bench.app.project_window.project_modified);
    // Both sides are booleans: with modified false the identity must be the same, so the
    // comparison gives false; with modified true it must differ and gives true.
    EXPECT_EQ(bench.app.project_window.project.uuid != uuid, modified) << "a new identity only for an edited one";
    EXPECT_EQ(bench.app.project_window.files.last_file, file.string());
  }
}

TEST_F(FileJobs, SavedWarnsOfWhatTheXmlLeavesOut) {
  // Three messages are added and one of them has can2 ticked, so the warning must count 2.
  // Messages straight from resize have no CAN bus ticked.
  hp::Project fenced = standard();
  auto& custom = std::get<haldora_model::buses::CustomSettings>(fenced.interfaces.back().settings);
  custom.messages.resize(3);
  custom.messages[1].can2 = true;  // sent: not counted
  hp::Project xcp = standard();
  // An entry in the XCP slot is enough to call for the XCP warning, even with neither of its first
  // two values set.
  xcp.interfaces[0].databases.push_back({std::nullopt, std::nullopt, hp::module_scheme::kXcpSlot});
  const std::string periodic =
      "2 periodic message(s) have no CAN bus ticked, so they are not in the XML. The project file (.zpf) keeps them.";
  const std::string xcp_text =
      "The XML keeps the XCP commands the logger runs. The XCP editor setup, its A2L file and the decoding database "
      "are kept only in a project file: also save as .zpf to edit them later.";
  // Where the warning goes depends on the follow-up. Without one it opens a dialog, after the
  // saved path and a blank line; with one it is added to the status line, since a dialog would
  // stand in the way of the exit. The extension decides whether there is a warning at all, and
  // a.XML counts as XML.
  const struct {
    const char* what;
    hp::Project project;
    std::string path;
    bool follow_up;
    std::string status;
    std::string dialog;  // empty: none
  } cases[] = {
      {"periodic, no follow-up", fenced, "/p/a.xml", false, "Saved /p/a.xml", "Saved /p/a.xml.\n\n" + periodic},
      {"periodic, with follow-up", fenced, "/p/a.xml", true, "Saved /p/a.xml. " + periodic, ""},
      {"xcp", xcp, "/p/a.XML", false, "Saved /p/a.XML", "Saved /p/a.XML.\n\n" + xcp_text},
      {"project file keeps everything", fenced, "/p/a.zpf", false, "Saved /p/a.zpf", ""},
      {"plain xml", standard(), "/p/a.xml", false, "Saved /p/a.xml", ""},
  };
  for (const auto& c : cases) {
    FileBench bench;
    bench.app.project_window.project_modified = true;
    std::optional<haldora::project::ProjectRequest> follow_up;
    if (c.follow_up) follow_up = request::Exit{};
    // The result is applied directly, so no job runs and no file is written: the paths need not
    // exist. The rows test only what a finished save changes in the window.
    jobs::apply_result(bench.app, job_result::Saved{c.path, c.project}, follow_up);
    EXPECT_EQ(bench.status(), c.status) << c.what;
    EXPECT_FALSE(bench.app.project_window.project_status_is_error) << c.what;
    // The dialog is optional and can be of several kinds, so the optional is tested before get_if
    // looks inside. Without an Information dialog the pointer is null, which the next check
    // compares as an empty text.
    const auto* info = bench.app.project_window.project_dialog
                           ? std::get_if<dialog::Information>(&*bench.app.project_window.project_dialog)
                           : nullptr;
    EXPECT_EQ(info ? info->text : std::string(), c.dialog) << c.what;
    EXPECT_EQ(bench.app.project_window.close_confirmed, c.follow_up) << c.what;
    EXPECT_FALSE(bench.app.project_window.project_modified) << c.what;
    EXPECT_EQ(bench.app.project_window.files.last_file, c.path) << c.what;
    EXPECT_EQ(bench.app.project_window.files.folders.count("/p"), 1u) << c.what;
  }
}

TEST_F(FileJobs, OpenedCollectsItsWarningsInOrderInOneMessage) {
  // This project has both problems: an entry in the XCP slot, and two snapshot files where the
  // logger supports one.
  hp::Project both = standard();
  both.interfaces[0].databases.push_back({std::nullopt, std::nullopt, hp::module_scheme::kXcpSlot});
  both.snapshot_files.resize(2);
  hp::Project command = standard();
  // Here nothing is in the XCP slot. A single ECU command with protocol type 2 must be enough to
  // bring up the XCP warning for an XML file.
  std::get<haldora_model::buses::BusSettings>(command.interfaces[1].settings).ecu_commands_b.push_back({});
  std::get<haldora_model::buses::BusSettings>(command.interfaces[1].settings).ecu_commands_b.back().protocol_type = 2;
  const std::string xcp =
      "This XML holds XCP commands but not the XCP editor setup (A2L file, items and decoding database), so they are "
      "shown as UDS/CCP messages. Open the project file (.zpf) to edit the setup in the XCP editor.";
  const std::string limits =
      "This project does not fit the logger and can't be sent until it is changed. 2 snapshot files: the logger "
      "supports 1 snapshot file.";
  // The window has room for one dialog, so the warnings share it, XCP first and the limits after a
  // blank line. A project file drops the XCP part, as the same project opened from a.zpf shows,
  // but still has to fit the logger.
  const struct {
    const char* what;
    hp::Project project;
    std::string path;
    std::string dialog;
  } cases[] = {
      {"xml with both", both, "/in/a.xml", xcp + "\n\n" + limits},
      {"xml with an XCP command", command, "/in/a.xml", xcp},
      {"project file: limits only", both, "/in/a.zpf", limits},
      {"nothing to say", standard(), "/in/a.xml", ""},
  };
  for (const auto& c : cases) {
    FileBench bench;
    jobs::apply_result(bench.app, job_result::Opened{c.path, c.project}, std::nullopt);
    EXPECT_EQ(bench.status(), "Opened " + c.path) << c.what;
    const auto* info = bench.app.project_window.project_dialog
                           ? std::get_if<dialog::Information>(&*bench.app.project_window.project_dialog)
                           : nullptr;
    EXPECT_EQ(info ? info->text : std::string(), c.dialog) << c.what;
    EXPECT_EQ(bench.app.project_window.files.last_file, c.path) << c.what;
    EXPECT_EQ(bench.app.project_window.files.folders, std::set<std::string>{"/in"}) << c.what;
  }
}

// A DBC file read by the import job, applied to the window: the database
// joins the project and the link question offers the four CAN buses; the
// same file again is refused by the library, in the status line and both
// copies of the library error.
TEST_F(FileJobs, ImportedDatabaseIsAddedAndOffersItsBuses) {
  const fs::path dbc = dir.write("engine.dbc",
                                 "VERSION \"\"\n\nBU_: ECU\n\nBO_ 100 Engine: 8 ECU\n"
                                 " SG_ Speed : 0|16@1+ (1,0) [0|65535] \"rpm\" ECU\n");
  // The pass that asks for the bus comes first, the one that does not comes last. That last pass
  // leaves engine in the project, and the refused import after the loop depends on it.
  for (const std::uint8_t ask : {std::uint8_t{1}, std::uint8_t{0}}) {
    SCOPED_TRACE(int(ask));
    // A fresh project for each pass; otherwise the second pass would find engine.dbc already in
    // the library and be refused.
    app.project_window.project = standard();
    // An old error is planted here so that the test can see a successful import clear it.
    app.project_window.library_import_error = haldora::i18n::Text::verbatim("old");
    app.project_window.project_dialog.reset();
    app.project_window.project_modified = false;
    ASSERT_TRUE(haldora::project::start_library_import(app, dbc, ask, 0));
    settle();
    EXPECT_TRUE(status().starts_with("Imported engine")) << status();
    EXPECT_FALSE(app.project_window.project_status_is_error);
    EXPECT_TRUE(app.project_window.project_modified);
    EXPECT_FALSE(app.project_window.library_import_error.has_value());
    const auto* link = app.project_window.project_dialog
                           ? std::get_if<dialog::LinkDatabase>(&*app.project_window.project_dialog)
                           : nullptr;
    ASSERT_EQ(link != nullptr, ask == 1);
    // The pass without a question stops here. That it still added the database is seen after the
    // loop, where the project holds exactly one.
    if (!link) continue;
    EXPECT_EQ(link->kind, 0);
    ASSERT_EQ(app.project_window.project.dbc_databases.size(), 1u);
    EXPECT_EQ(link->database_name, app.project_window.project.dbc_databases.back().record.FileNameSerialized);
    ASSERT_EQ(link->interfaces.size(), 4u);
    for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(link->interfaces[i].interface, i);
    // The project held no other database, so there are no linked ones with the same messages to
    // name.
    EXPECT_TRUE(link->same_messages.empty());
  }
  // The successful import has set the unsaved mark. It is cleared so that the check below can tell
  // whether the refused import sets it again.
  app.project_window.project_modified = false;
  // The start still returns true: a duplicate is noticed only when the job's result is applied,
  // not when the job is started.
  ASSERT_TRUE(haldora::project::start_library_import(app, dbc, 1, 0));
  settle();
  EXPECT_EQ(status(), "engine.dbc is already in the project library");
  EXPECT_TRUE(app.project_window.project_status_is_error);
  EXPECT_EQ(app.project_window.library_import_error, status());
  EXPECT_EQ(app.project_window.library_import_error_copy, status());
  EXPECT_FALSE(app.project_window.project_modified);
  EXPECT_EQ(app.project_window.project.dbc_databases.size(), 1u);
}

// Several files chosen at once each get their bus question, one after the
// other; the question names the linked databases with the same messages as
// the user knows them, with their buses.
TEST_F(FileJobs, DatabasesImportedTogetherAreAskedInTurnByTheirOwnNames) {
  // The second file gets the same text under another name, so both hold message 100 and the
  // question must report the clash. The body file has message 300 and shares nothing with them.
  const std::string engine = "VERSION \"\"\n\nBU_: ECU\n\nBO_ 100 Engine: 8 ECU\n"
                             " SG_ Speed : 0|16@1+ (1,0) [0|65535] \"rpm\" ECU\n";
  const fs::path first = dir.write("engine.dbc", engine);
  const fs::path second = dir.write("engine2.dbc", engine);
  const fs::path body = dir.write("body.dbc", "VERSION \"\"\n\nBU_: ECU\n\nBO_ 300 Body: 8 ECU\n"
                                              " SG_ Door : 0|8@1+ (1,0) [0|255] \"\" ECU\n");
  app.project_window.project = standard();
  ASSERT_TRUE(haldora::project::start_library_import(app, first, 1, 0));
  settle();
  auto* link = std::get_if<dialog::LinkDatabase>(&*app.project_window.project_dialog);
  ASSERT_NE(link, nullptr);
  // A copy is needed because link points into the window's dialog, which is reset before the
  // answer is used.
  dialog::LinkDatabase answer = *link;
  // Only CAN 0 is ticked, and that is the bus the question for engine2 has to name at the end.
  for (auto& row : answer.interfaces) row.ticked = row.interface == 0;
  app.project_window.project_dialog.reset();
  haldora::project::files::link_database(app, answer);

  jobs::apply_result(app, job_result::FilePicked{2, 0, job_result::FilePicked::Many{{second, 1}, {body, 1}}},
                     std::nullopt);
  settle();
  std::vector<std::string> asked;
  std::string same_messages_of_second;
  // Two questions are expected and the loop allows three turns. A question too many is then
  // counted and fails the size check, while a dialog that kept coming back could not hang the
  // test.
  for (int turn = 0; turn < 3 && app.project_window.project_dialog; ++turn) {
    link = std::get_if<dialog::LinkDatabase>(&*app.project_window.project_dialog);
    ASSERT_NE(link, nullptr);
    asked.push_back(link->text);
    if (link->text.starts_with("engine2")) same_messages_of_second = link->same_messages;
    // The texts are copied out first, since the reset leaves link dangling. The dialog must also
    // be gone before the next question is asked, as the window shows one at a time.
    app.project_window.project_dialog.reset();  // answered
    jobs::ask_next_link(app);
  }
  // The two imports run as separate jobs and may finish in either order. Sorting puts body before
  // engine2 whichever question came first.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked.size(), 2u);
  ASSERT_FALSE(asked.empty());
  EXPECT_TRUE(asked.front().starts_with("body")) << asked.front();
  EXPECT_TRUE(asked.back().starts_with("engine2")) << asked.back();
  EXPECT_EQ(same_messages_of_second, "engine.dbc on CAN 0");
}

// A file the reader refuses is the job's failure: it goes to the library
// error, and the project is left alone.
TEST_F(FileJobs, FailedImportIsTheLibraryErrorInBothCopies) {
  const fs::path broken = dir.write("notes.txt", "not a database");
  // The start accepts any file here; it is the reader inside the job that refuses the content.
  // That is why the error appears only after settling, and with the full path in front.
  ASSERT_TRUE(haldora::project::start_library_import(app, broken, 1, 0));
  settle();
  EXPECT_EQ(app.project_window.library_import_error, broken.string() + ": not a DBC, ARXML, LDF or A2L file");
  EXPECT_EQ(app.project_window.library_import_error_copy, app.project_window.library_import_error);
  EXPECT_FALSE(app.project_window.project_modified);
  EXPECT_FALSE(app.project_window.project_dialog.has_value());
}

// The export names a new project after its XML file and builds under the
// project's own name otherwise; the built file passes the schema.
TEST_F(FileJobs, ExportedXmlPassesTheSchemaAndIsNamedAfterANewProject) {
  // The scripted codec is replaced by the program's own, so the exported text is really built and
  // can be held against the schema.
  app.project_window.codec = std::make_shared<haldora::app::ProgramCodec>(service());
  app.project_window.config_service = service();
  // Only the name New Project gives way to the file name, without its extension: Truck A.xml
  // becomes Truck A. Bus 7 is a name of its own and stays, although the file is called Truck B.
  const struct {
    std::string project_name;
    std::string file;
    std::string name;  // in the exported XML
  } cases[] = {
      {"New Project", "Truck A.xml", "<Name>Truck A</Name>"},
      {"Bus 7", "Truck B.xml", "<Name>Bus 7</Name>"},
  };
  for (const auto& c : cases) {
    app.project_window.project = standard(c.project_name);
    const fs::path target = dir.path() / c.file;
    jobs::apply_result(app, job_result::FilePicked{3, 0, std::optional<fs::path>(target)}, std::nullopt);
    ASSERT_EQ(labels(app), std::vector<std::string>{"Exporting " + target.string()});
    EXPECT_FALSE(app.project_window.jobs.front().holds_project);
    settle();
    ASSERT_EQ(status(), "Exported " + target.string());
    const std::string xml = testkit::TempDir::read(target);
    EXPECT_NE(xml.find(c.name), std::string::npos) << xml.substr(0, 400);
    EXPECT_EQ(app.project_window.project.name, c.project_name) << "the window's project stays";
    // The newest file stands in front: after the second row, Truck B.xml has to come before Truck
    // A.xml.
    EXPECT_EQ(app.project_window.recent_files.paths.front(), target.string());
    // The file names contain a space, so both paths are quoted for the shell. The test needs
    // xmllint on the machine; a missing tool gives a nonzero result just as an invalid file does,
    // and its message is discarded here.
    const std::string check = "xmllint --noout --schema '" +
                              (testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd").string() + "' '" +
                              target.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << c.file;
  }
}

// ZVC: the configuration is named after the file, and the project keeps its
// name; a ZVC file is not a recent file.
TEST_F(FileJobs, ExportedZvcIsNamedAfterItsFile) {
  app.project_window.codec = std::make_shared<haldora::app::ProgramCodec>(service());
  app.project_window.config_service = service();
  app.project_window.project = standard("New Project");
  const fs::path target = dir.path() / "Truck A.zvc";
  // The second number is the export format: 1 gives ZVC, where the XML test passes 0.
  jobs::apply_result(app, job_result::FilePicked{3, 1, std::optional<fs::path>(target)}, std::nullopt);
  settle();
  ASSERT_EQ(status(), "Exported " + target.string());
  const std::string bytes = testkit::TempDir::read(target);
  hp::Project read = hp::new_project();
  // ZVC is read back through the service instead of being searched as text. The target project
  // starts out new, so the name Truck A can come only from the file.
  ASSERT_TRUE(service()->load_named(read, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  EXPECT_EQ(read.name, "Truck A");
  EXPECT_EQ(app.project_window.project.name, "New Project");
  EXPECT_TRUE(app.project_window.recent_files.paths.empty());
}

// A configuration read with items the editor cannot show is exported as it
// was stored while unedited, in either form; once edited the export is
// refused with the list of those items.
TEST_F(FileJobs, UnchangedStoredConfigurationExportsItsOwnBytes) {
  app.project_window.codec = std::make_shared<haldora::app::ProgramCodec>(service());
  app.project_window.config_service = service();
  // The XML is made from the ZVC bytes, so both stored forms describe one configuration, named
  // Stored.
  auto stored_zvc = service()->build_zvc(standard("Stored"));
  ASSERT_TRUE(stored_zvc);
  auto stored_xml = service()->to_xml(*stored_zvc);
  ASSERT_TRUE(stored_xml);
  for (const bool zvc : {false, true}) {
    SCOPED_TRACE(zvc);
    // The project around the stored bytes has a different name. An export that built the file anew
    // would carry Other and not match the stored bytes.
    hp::Project project = standard("Other");
    // The list beside the bytes names what the editor cannot show. It has one entry here, which is
    // the 1 in the refusal text further down.
    project.preserved_configuration =
        hp::PreservedConfiguration{zvc ? std::string(stored_zvc->begin(), stored_zvc->end()) : *stored_xml, {"Odd"}};
    app.project_window.project = project;
    app.project_window.project_modified = false;
    const fs::path target = dir.path() / (zvc ? "stored.zvc" : "stored.xml");
    haldora::project::start_export(app, target, zvc);
    settle();
    ASSERT_EQ(status(), "Exported " + target.string());
    const std::string written = testkit::TempDir::read(target);
    EXPECT_EQ(written, zvc ? std::string(stored_zvc->begin(), stored_zvc->end()) : *stored_xml);

    // The unsaved mark is the only thing changed before the second export to the same path. It
    // alone must turn the export into a refusal, and the bytes read before show that the file was
    // not touched.
    app.project_window.project_modified = true;
    haldora::project::start_export(app, target, zvc);
    settle();
    EXPECT_TRUE(status().starts_with("This configuration has 1 item(s) the editor cannot show")) << status();
    EXPECT_EQ(testkit::TempDir::read(target), written) << "the file stays";
  }
}

TEST_F(FileJobs, ExportRefusalsAndAFailedWrite) {
  // Without a codec the export cannot build anything and is refused with the text about the
  // missing schema. The scripted codec is put back for the cases that follow.
  app.project_window.codec.reset();
  haldora::project::start_export(app, dir.path() / "a.xml", false);
  EXPECT_EQ(status(), std::string(haldora::project::kSchemaMissing));
  EXPECT_TRUE(app.project_window.project_status_is_error);

  app.project_window.codec = codec;
  // The name is checked before a job is started, so the job list stays empty. The & in a&b is one
  // of the characters the text lists.
  haldora::project::start_export(app, dir.path() / "a&b.xml", false);
  EXPECT_EQ(status(), "Special characters !@#$%^&*(){}| are not allowed in config name");
  EXPECT_TRUE(app.project_window.jobs.empty());

  // A file standing where the folder should be: the write fails with the
  // path and the system's text.
  const fs::path blocker = dir.write("file", "x");
  const fs::path target = blocker / "a.xml";
  // One build is queued so that building succeeds and the failure can come only from writing the
  // file.
  codec->builds.push_back(std::string("<KOLVENCONFIG/>"));
  haldora::project::start_export(app, target, false);
  settle();
  EXPECT_TRUE(status().starts_with(target.string() + ": ")) << status();
  // The system's wording differs between platforms, so the test asks only that something follows
  // the path and the two characters of the colon and space.
  EXPECT_GT(status().size(), target.string().size() + 2);
  EXPECT_TRUE(app.project_window.project_status_is_error);
}

TEST_F(FileJobs, OpenFailureNamesTheFile) {
  const fs::path missing = dir.path() / "gone.zpf";
  // The path is not checked at the start: the open job runs and fails. Its failure has to show up
  // twice, in the status line and in an error dialog.
  haldora::project::start_import(app, missing);
  settle();
  EXPECT_TRUE(status().starts_with("Could not open " + missing.string() + ": ")) << status();
  const auto* error = app.project_window.project_dialog
                          ? std::get_if<dialog::ErrorMessage>(&*app.project_window.project_dialog)
                          : nullptr;
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text.english().starts_with("Could not open "));
}

// The window's seed-key folder reaches the open job: the key files a project
// carries land on disk where a send reads them, and the module that could
// not be set up is named in the message the open shows.
TEST_F(FileJobs, OpeningWritesTheSeedKeyFilesAndNamesTheModulesThatFailed) {
  namespace af = archive_fixture;
  // The module names its key file by a Windows path, while the archive holds the bytes under a
  // flat entry name. The file on disk must get just the last part, cal.dll.
  af::ModuleXml keyed = af::uds_module(0, 250000);
  keyed.config_ccpxcp.seedfile_cal = "C:\\keys\\cal.dll";
  const fs::path zpf = af::write_zpf(dir.path() / "Keys.zpf",
                                     {{"zezaridad_can0_module2.xml", af::module_bytes(keyed)},
                                      {"can0_module2_seedkey_cal_cal.dll", af::bytes("CAL")},
                                      {"zezaridad_can1_module3.xml", af::module_bytes(af::failing_module(1, 250000))}});
  // No codec is set, and the open must still end with the Opened status.
  app.project_window.codec = nullptr;
  haldora::project::set_seed_key_folder(dir.path() / "data");
  haldora::project::start_import(app, zpf);
  settle();
  // The folder is set without naming an app, so it outlasts this bench. It is cleared before the
  // first ASSERT, because a failing one would leave the test early and hand the folder on to later
  // tests.
  haldora::project::set_seed_key_folder(std::nullopt);
  ASSERT_EQ(status(), "Opened " + zpf.string());

  // The path is made up of the set folder, SeedKeyFiles, the project file's name without
  // extension, the bus and the module. The same full path must then stand in the bus settings.
  const fs::path written = dir.path() / "data" / "SeedKeyFiles" / "Keys" / "CAN0" / "Module2" / "cal.dll";
  EXPECT_EQ(af::text(af::read_file(written)), "CAL");
  const auto* bus = std::get_if<haldora_model::buses::BusSettings>(&app.project_window.project.interfaces[0].settings);
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(bus->seed_key_files, std::vector<std::string>{written.string()});

  const auto* shown = app.project_window.project_dialog
                          ? std::get_if<dialog::Information>(&*app.project_window.project_dialog)
                          : nullptr;
  ASSERT_NE(shown, nullptr);
  const std::string lead = "Some XCP/CCP modules could not be set up, so the logger won't read those ECUs.\n\n";
  ASSERT_TRUE(shown->text.starts_with(lead + "zezaridad_can1_module3.xml: ")) << shown->text;
  // The message must be the lead and the first open warning, nothing else: the module whose key
  // was written is not listed.
  EXPECT_EQ(shown->text, lead + app.project_window.project.open_warnings.at(0));
}

TEST(OpenedWarnings, FailedModulesLeadAndTheOpenersOtherWarningsFollow) {
  hp::Project p = standard();
  // The two endings from the model mark a warning as a failed module. The LIN text has neither, so
  // it stays an entry of its own.
  const std::string m1 = "m1.xml: bad item." + std::string(hp::kEcuSetupNotLoaded);
  const std::string m2 = "m2.xml: no DAQ." + std::string(hp::kEcuSetupStillUsed);
  const std::string lin = "Saved LIN schedule editor data could not be read; the logger configuration is unchanged.";
  // The LIN warning is put between the two modules on purpose. The result has to gather m1 and m2
  // under one lead, in their own order, and place the LIN text after them.
  p.open_warnings = {m1, lin, m2};
  const std::vector<std::string> expected = {
      "Some XCP/CCP modules could not be set up, so the logger won't read those ECUs.\n\n" + m1 + "\n" + m2, lin};
  EXPECT_EQ(jobs::opened_warnings(p, false), expected);
  p.open_warnings = {lin};
  EXPECT_EQ(jobs::opened_warnings(p, false), std::vector<std::string>{lin}) << "no module failed: no lead";
}

// ---- the pickers -----------------------------------------------------------

struct Pickers : ::testing::Test, FileBench {
  // The backend is set without an app, so it applies to everything in the process. The destructor
  // has to take it away again, or later tests would get this fake.
  Pickers() { haldora::file_picker::set_dialog_backend(fake); }
  ~Pickers() override {
    // The order matters: the answer lets go of a picker still waiting on its dialog, the join then
    // ends its job, and only after that may the backend be removed.
    fake->answer(std::nullopt);
    join();
    haldora::file_picker::set_dialog_backend(nullptr);
  }
  bool busy() { return haldora::file_picker::shared_state(*app.context)->busy.load(); }
  std::shared_ptr<testkit::gui::FakeDialogs> fake = std::make_shared<testkit::gui::FakeDialogs>();
};

// Each picker holds the busy slot and the project while its dialog is open;
// a cancelled dialog frees the slot and starts nothing.
TEST_F(Pickers, CancelledDialogsFreeTheBusySlotAndStartNothing) {
  using Op = testkit::gui::FakeDialogs::Op;
  namespace pk = haldora::project::pickers;
  const struct {
    const char* what;
    std::function<bool(Pickers&)> open;
    Op op;
  } cases[] = {
      {"open project", [](Pickers& t) { return pk::pick_project_file(t.app, t.app.context); }, Op::OpenFile},
      {"one library file", [](Pickers& t) { return pk::pick_library_files(t.app, t.app.context, false); },
       Op::OpenFile},
      {"library files", [](Pickers& t) { return pk::pick_library_files(t.app, t.app.context, true); }, Op::OpenFiles},
      {"export xml", [](Pickers& t) { return pk::pick_export_file(t.app, t.app.context, false); }, Op::SaveFile},
      {"export zvc", [](Pickers& t) { return pk::pick_export_file(t.app, t.app.context, true); }, Op::SaveFile},
  };
  // The fake keeps count of dialogs across all rows, so each row waits for the next number. The
  // refused second call must not show a dialog, or the count would run ahead.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.open(*this));
    ASSERT_EQ(app.project_window.jobs.size(), 1u);
    EXPECT_TRUE(app.project_window.jobs.front().holds_project);
    EXPECT_TRUE(busy());
    EXPECT_FALSE(c.open(*this)) << "one dialog at a time";
    // The dialog is opened from the picker's job, not by the call that started it. Waiting for it
    // makes sure there is an entry for back() to read.
    ASSERT_TRUE(fake->wait_shown(++shown));
    EXPECT_EQ(fake->shown().back().op, c.op);
    fake->answer(std::nullopt);
    settle();
    EXPECT_FALSE(busy());
    EXPECT_TRUE(app.project_window.jobs.empty());
    // Cancelling is not an error, so no status text may appear.
    EXPECT_EQ(status(), "<none>");
  }
}

// Library files come back as one import each, and each asks for its bus
// assignment, whether chosen alone or with others.
TEST_F(Pickers, ChosenLibraryFilesStartOneImportEach) {
  const fs::path dbc = dir.write("engine.dbc", "VERSION \"\"\n\nBO_ 100 Engine: 8 ECU\n");
  const fs::path other = dir.write("body.dbc", "VERSION \"\"\n\nBO_ 200 Body: 8 ECU\n");
  app.project_window.project = standard();
  ASSERT_TRUE(haldora::project::pickers::pick_library_files(app, app.context, false));
  ASSERT_TRUE(fake->wait_shown(1));
  fake->answer(std::vector{dbc});
  // The picker needs two rounds: this join and poll deliver the chosen path and start the import,
  // and the settle after them waits for the import and applies it.
  join();
  jobs::poll(app);
  settle();
  ASSERT_TRUE(app.project_window.project_dialog.has_value());
  EXPECT_TRUE(std::holds_alternative<dialog::LinkDatabase>(*app.project_window.project_dialog));
  // The first question is removed, so the dialog found at the end must belong to the second pick.
  app.project_window.project_dialog.reset();

  // A new project again, since engine.dbc is picked a second time and would be refused as a
  // duplicate.
  app.project_window.project = standard();
  ASSERT_TRUE(haldora::project::pickers::pick_library_files(app, app.context, true));
  ASSERT_TRUE(fake->wait_shown(2));
  fake->answer(std::vector{dbc, other});
  join();
  // The imports may end within the poll that starts them.
  jobs::poll(app);
  settle();
  ASSERT_EQ(app.project_window.project.dbc_databases.size(), 2u);
  // A set, because the two imports may be added in either order. Each name is cut at its first
  // dot, so the test does not depend on what follows it in the stored name.
  std::set<std::string> names;
  for (const auto& held : app.project_window.project.dbc_databases)
    names.insert(held.record.FileNameSerialized.substr(0, held.record.FileNameSerialized.find('.')));
  EXPECT_EQ(names, (std::set<std::string>{"body", "engine"}));
  // Each file picked with others asks for its bus in turn: the first
  // question stands now.
  ASSERT_TRUE(app.project_window.project_dialog.has_value()) << "no bus question for several files";
  EXPECT_TRUE(std::holds_alternative<dialog::LinkDatabase>(*app.project_window.project_dialog));
}

// ---- the remaining kinds ---------------------------------------------------

TEST_F(FileJobs, LoadedConfigurationsRememberTheirAccounts) {
  int remembered = 0;
  app.project_window.seams.remember_project_accounts = [&](haldora::app::App&) { ++remembered; };
  // A configuration from the logger or from a log calls the seam even with the mark clear. An
  // opened file calls it only when update_accounts_after_load is set.
  const struct {
    const char* what;
    ProjectJobResult result;
    bool mark;
    int expected;
  } cases[] = {
      {"from the logger", job_result::LoggerConfigurationLoaded{standard()}, false, 1},
      {"from a log", job_result::LogConfigurationLoaded{"/logs/a.zvd", standard()}, false, 1},
      {"opened, mark clear", job_result::Opened{"/in/a.zpf", standard()}, false, 0},
      {"opened, mark set", job_result::Opened{"/in/a.zpf", standard()}, true, 1},
  };
  for (const auto& c : cases) {
    remembered = 0;
    app.project_window.update_accounts_after_load = c.mark;
    jobs::apply_result(app, c.result, std::nullopt);
    EXPECT_EQ(remembered, c.expected) << c.what;
  }
}

TEST_F(FileJobs, SendPlansGoOnOnlyForTheLoggerTheyWereMadeFor) {
  std::vector<std::string> calls;
  app.project_window.seams.proceed_to_send = [&](haldora::app::App&, std::shared_ptr<haldora::project::SendPlan> plan) {
    calls.push_back("proceed " + plan->name);
  };
  connect();
  haldora::device::SendPlan plan;
  plan.name = "Cfg";
  plan.snapshot = haldora::device::SendSnapshot{};
  // The snapshot records what the plan was made for: the link, the logger, the project generation
  // and the connection counter. connect() has to run first, because the link and the connected
  // logger are read here. With all four equal to the window's state, the plan goes on.
  plan.snapshot->link_identity = app.device.link.get();
  plan.snapshot->logger = *app.device.connected_logger;
  plan.snapshot->project_generation = app.project_window.generation;
  plan.snapshot->connection_counter = app.project_window.connection_counter;
  jobs::apply_result(app, job_result::ReadyToSend{plan}, std::nullopt);
  EXPECT_EQ(calls, std::vector<std::string>{"proceed Cfg"});
  // One step in the generation is enough to make the plan stale, while the other three values
  // still match. The list of calls must stay at one entry.
  ++app.project_window.generation;  // another project was installed meanwhile
  jobs::apply_result(app, job_result::ReadyToSend{plan}, std::nullopt);
  EXPECT_EQ(calls, std::vector<std::string>{"proceed Cfg"}) << "a stale plan is dropped silently";
  EXPECT_EQ(status(), "<none>");
}

TEST_F(FileJobs, ReplacedCloudCopyAsksWhatNextOnlyWithACloudPart) {
  haldora::device::SendPlan plan;
  plan.name = "Cfg";
  jobs::apply_result(app, job_result::CloudConfigurationReplaced{std::string("ok"), plan}, std::nullopt);
  EXPECT_FALSE(app.project_window.project_dialog.has_value());
  haldora::cloud_sync::sync_status::Differs differs;
  differs.name = "In the cloud";
  plan.cloud = differs;
  // Now the plan has a cloud part and the cloud refused the copy. The refusal text goes into the
  // message, and the configuration named there is the one from Differs, not Cfg from the plan.
  jobs::apply_result(app, job_result::CloudConfigurationReplaced{std::unexpected(std::string("denied")), plan},
                     std::nullopt);
  ASSERT_TRUE(app.project_window.project_dialog.has_value());
  const auto* outcome = std::get_if<dialog::CloudOutcome>(&*app.project_window.project_dialog);
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->spec.message,
            "The logger is updated, but the cloud isn't. denied.\n\nNext time it connects to 4G, it will switch back "
            "to \"In the cloud\".")
      << "the logger goes back to what the cloud still holds";
  // The codes are compared as a list, so the order of the buttons is tested along with their
  // number.
  std::vector<std::uint8_t> codes;
  for (const auto& button : outcome->spec.buttons) codes.push_back(button.code);
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{4, 2, 5})) << "Retry, Save file for bucket owner..., Close";
  ASSERT_NE(outcome->plan, nullptr);
  EXPECT_EQ(outcome->plan->name, "Cfg");
  // The name on the logger comes from the plan even though the cloud copy failed, since the two
  // are updated separately.
  EXPECT_EQ(app.project_window.name_on_logger, "Cfg") << "the logger took it all the same";
}

TEST_F(FileJobs, PreparedRunOnCloudIsReviewed) {
  haldora::project::RunOnCloudPlan plan;
  plan.target.logger_name = "Truck 7";
  jobs::apply_result(app, job_result::RunOnCloudReady{plan}, std::nullopt);
  ASSERT_TRUE(app.project_window.project_dialog.has_value());
  const auto* review = std::get_if<dialog::RunOnCloudReview>(&*app.project_window.project_dialog);
  ASSERT_NE(review, nullptr);
  // The dialog holds the plan by pointer, so the test makes sure there is one before reading the
  // logger name through it.
  ASSERT_NE(review->plan, nullptr);
  EXPECT_EQ(review->plan->target.logger_name, "Truck 7");
}

}  // namespace project_file_jobs_test
