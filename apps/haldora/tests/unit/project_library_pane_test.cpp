// The project databases pane headless: its tool strip and the busy rule,
// the status rows of running imports, the import warnings, a deletion in
// the frame it is made, and the database file dialog.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "project/apply.hpp"
#include "project/library/side_panes.hpp"
#include "project_fixture.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/temp_dir.hpp"

namespace project_library_pane_test {

namespace fs = std::filesystem;
namespace m = dbc::model;
namespace hp = haldora_model::project;
namespace pl = haldora::project::library;
using haldora::library::tree::NodeKey;
using project_test::Gate;

// Each database gets the same message, Engine 0x100 with Rpm. Two of them on one bus therefore
// describe one identifier, which the export settings test at the end uses.
hp::LibraryDbc dbc_database(std::string name, std::string path, std::vector<std::string> warnings = {}) {
  hp::LibraryDbc held;
  held.record.FileNameSerialized = std::move(name);
  held.record.FileName = std::move(path);
  held.record.ImportWarnings = std::move(warnings);
  m::DbcMessage message;
  message.Name = "Engine";
  message.CANID = 0x100;
  m::DbcSignal signal;
  signal.Name = "Rpm";
  message.Items.push_back(signal);
  held.record.Messages.push_back(message);
  return held;
}

// Two unlinked databases, engine.isf as row 0 and body.isf as row 1, and helpers that draw the
// pane and fill drawn. The tests read most results from drawn or from the pane's state, so a
// change made directly in the project shows there after the next frame.
struct ProjectLibraryPane : ::testing::Test, project_test::ProjectBench {
  ProjectLibraryPane() {
    app.project_window.project.dbc_databases = {dbc_database("engine.isf", "/d/engine.dbc"),
                                                dbc_database("body.isf", "/d/body.dbc")};
  }
  ~ProjectLibraryPane() override {
    // Opens the gate before joining: jobs from hold_import wait on it, and joining them with the
    // gate shut would not end. This also covers a test that an ASSERT left early.
    gate->open();
    join();
  }
  ImDrawData& frame() {
    return harness.frame([&](haldora::gui::DrawArea&) { pl::show_pane(app, harness.context(), 1, nullptr, &drawn); });
  }
  // Draws the same pane as frame() and refreshes drawn too, so the results of a click can be read
  // straight after it.
  void click(ImVec2 at) {
    harness.click(at, [&](haldora::gui::DrawArea&) { pl::show_pane(app, harness.context(), 1, nullptr, &drawn); });
  }
  pl::ProjectLibraryPaneState& state() { return pl::side_panes(harness.context()).library; }
  // Sets the ordered list and the set together, as the tree keeps both; the order matters to the
  // case that selects a message before a database.
  void select(std::vector<NodeKey> keys) {
    state().tree.selection_order = keys;
    state().tree.selected = {keys.begin(), keys.end()};
  }
  // Starts a job that stays running until the gate opens, then answers with a plain status text,
  // so no database is added. The lambda holds its own share of the gate. Labels matter:
  // import_lines lists jobs whose label begins with "Importing".
  void hold_import(std::string label) {
    start(std::move(label), [g = gate](haldora::project::JobSender& sender) {
      g->wait();
      sender.send(haldora::project::JobMessage(
          haldora::project::ProjectJobResult(haldora::project::job_result::StatusText{haldora::i18n::Text::verbatim("imported")})));
    });
  }
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  pl::ProjectLibraryDrawn drawn;
};

TEST_F(ProjectLibraryPane, DeleteDbcOnlyOnADatabaseRowAndNeverWhileBusy) {
  frame();  // the tree takes the rows' paths
  ASSERT_EQ(state().databases.rows.size(), 2u);
  const struct {
    const char* what;
    // A key holds the database, message and signal index; how many are set tells the kind of row.
    // {1} is the database body.isf, {1, 0} its message and {1, 0, 0} the signal.
    std::vector<NodeKey> selection;
    bool busy;
    bool import_enabled;
    bool delete_enabled;
  } cases[] = {
      {"nothing selected", {}, false, true, false},
      {"a database row", {NodeKey{1, {}, {}}}, false, true, true},
      {"a message row", {NodeKey{1, 0, {}}}, false, true, false},
      {"a signal row", {NodeKey{1, 0, 0}}, false, true, false},
      {"a message first, then a database", {NodeKey{0, 0, {}}, NodeKey{1, {}, {}}}, false, true, false},
      {"a database row while a transfer runs", {NodeKey{1, {}, {}}}, true, false, false},
  };
  // Import depends on the busy state alone, while delete also needs a database row as the
  // selection. A database chosen after a message does not enable it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    select(c.selection);
    // A tag other than kNoJob, here 7, counts as a running transfer. It is set in every round so
    // that one case does not leak into the next.
    app.project_window.transfer->tag = c.busy ? 7 : haldora::app::kNoJob;
    frame();
    EXPECT_EQ(drawn.import_enabled, c.import_enabled);
    EXPECT_EQ(drawn.delete_enabled, c.delete_enabled);
  }
  // A disabled button does nothing when clicked.
  app.project_window.transfer->tag = 7;
  // The selection is one that would allow deleting, so being busy is all that can stop the click.
  select({NodeKey{1, {}, {}}});
  click(drawn.delete_button.GetCenter());
  EXPECT_EQ(app.project_window.project.dbc_databases.size(), 2u);
  EXPECT_FALSE(app.project_window.project_modified);
}

TEST_F(ProjectLibraryPane, TheBusyRuleIsATransferOrAJobHoldingTheProject) {
  EXPECT_FALSE(pl::side_pane_busy(app));
  app.project_window.transfer->tag = 3;
  EXPECT_TRUE(pl::side_pane_busy(app));
  // Clears the transfer first, so that the checks below depend on the jobs alone.
  app.project_window.transfer->tag = haldora::app::kNoJob;
  hold_import("Importing a.dbc");
  EXPECT_FALSE(pl::side_pane_busy(app)) << "an import holds no project";
  // The final true marks the job as holding the project. The import started above is still running
  // at this point, so the change to busy comes from this job.
  start("Saving /p/x.zpf", [g = gate](haldora::project::JobSender&) { g->wait(); }, true);
  EXPECT_TRUE(pl::side_pane_busy(app)) << "a save answers with the project it copied";
}

// The same refusal as for a transfer, reached the other way: the transfer tag is left alone and
// the save job that holds the project disables the button.
TEST_F(ProjectLibraryPane, DeleteDuringASaveIsRefusedWithThePaneText) {
  start("Saving /p/x.zpf", [g = gate](haldora::project::JobSender&) { g->wait(); }, true);
  select({NodeKey{1, {}, {}}});
  frame();
  EXPECT_FALSE(drawn.delete_enabled);
  click(drawn.delete_button.GetCenter());
  EXPECT_EQ(app.project_window.project.dbc_databases.size(), 2u);
  EXPECT_FALSE(app.project_window.project_modified);
}

TEST_F(ProjectLibraryPane, RunningImportsShowOneSpinnerRowEach) {
  frame();
  EXPECT_FALSE(drawn.status_shown);
  hold_import("Importing a.dbc");
  hold_import("Opening /p/x.zpf");
  hold_import("Importing b.ldf");
  // Three jobs are running, but "Opening" is no import, so two lines remain, in the order the jobs
  // were started. The spinner count below has to agree with them.
  EXPECT_EQ(pl::import_lines(app), (std::vector<std::string>{"Importing a.dbc", "Importing b.ldf"}));
  frame();
  EXPECT_TRUE(drawn.status_shown);
  EXPECT_EQ(drawn.spinners, 2u);
  gate->open();
  join();
  frame();
  EXPECT_EQ(drawn.spinners, 0u);
  EXPECT_FALSE(drawn.status_shown);
  // A refusal alone shows the status area too.
  state().error_text = "DBC is used in triggers";
  frame();
  EXPECT_TRUE(drawn.status_shown);
}

// A refusal is the pane's dismissable message: "×" then the text; a click
// on "×" removes the refusal and leaves the running imports' rows.
TEST_F(ProjectLibraryPane, ARefusalIsDismissedByItsCross) {
  hold_import("Importing a.dbc");
  state().error_text = "DBC is used in triggers";
  // Kept in a local because the lambda below returns pointers into it; they stay valid while runs
  // is alive and unchanged.
  const std::vector<testkit::gui::DrawnRun> runs = testkit::gui::drawn_runs(frame());
  // Matches a run's whole text, not a part of it, and gives null when nothing fits, which the
  // check for "Dismiss" relies on.
  const auto at = [&](std::string_view text) -> const testkit::gui::DrawnRun* {
    for (const auto& run : runs)
      if (run.text == text) return &run;
    return nullptr;
  };
  const testkit::gui::DrawnRun* cross = at("\xC3\x97");
  const testkit::gui::DrawnRun* refusal = at("DBC is used in triggers");
  ASSERT_NE(cross, nullptr) << testkit::gui::describe(runs);
  ASSERT_NE(refusal, nullptr) << testkit::gui::describe(runs);
  EXPECT_LT(cross->max.x, refusal->min.x) << "the cross stands before the text";
  EXPECT_EQ(at("Dismiss"), nullptr) << "no button caption of its own";
  // The cross is one character of two UTF-8 bytes, so the range 0 to 2 covers it whole and the
  // click lands in its middle.
  click(cross->piece_centre(0, cross->text.size()));
  EXPECT_FALSE(state().error_text.has_value());
  frame();
  EXPECT_TRUE(drawn.status_shown) << "the import's row stays";
  EXPECT_EQ(drawn.spinners, 1u);
}

TEST_F(ProjectLibraryPane, ImportWarningsSumEveryRowInTheYellowFrame) {
  const ImU32 yellow = IM_COL32(255, 250, 230, 255);
  ImDrawData& plain = frame();
  EXPECT_EQ(drawn.warnings, 0u);
  // Counted before the next frame is drawn, since ImGui's draw data is good only until then. The
  // pane has no other user of this exact yellow, so zero vertices means that no warning frame was
  // drawn.
  EXPECT_EQ(testkit::gui::vertices_of(plain, yellow).count, 0);
  auto& project = app.project_window.project;
  // Two warnings here, none on body.isf and one on the database added next: 2 + 0 + 1 = 3.
  project.dbc_databases[0].record.ImportWarnings = {"signal A overlaps B", "no node C"};
  project.dbc_databases.push_back(dbc_database("engine2.isf", "/e/engine.dbc", {"unknown attribute"}));
  ImDrawData& warned = frame();
  EXPECT_EQ(drawn.warnings, 3u);
  const auto frame_vertices = testkit::gui::vertices_of(warned, yellow);
  EXPECT_GT(frame_vertices.count, 0);
  EXPECT_GT(drawn.warnings_frame.GetHeight(), 10.0f);
}

TEST_F(ProjectLibraryPane, ADeletionShowsInTheSameFrameAndMarksTheProject) {
  // The first frame builds the rows; the one after the selection brings drawn up to date, so that
  // the button is enabled and its rectangle can be clicked.
  frame();
  select({NodeKey{0, {}, {}}});
  frame();
  ASSERT_TRUE(drawn.delete_enabled);
  click(drawn.delete_button.GetCenter());
  ASSERT_EQ(app.project_window.project.dbc_databases.size(), 1u);
  EXPECT_EQ(app.project_window.project.dbc_databases[0].record.FileNameSerialized, "body.isf");
  // No frame() stands between the click and this check, so the rows must have been rebuilt while
  // the click was handled. Rows and keys run in parallel, hence body.isf at index 0 of both.
  ASSERT_EQ(state().databases.rows.size(), 1u) << "the tree was drawn over the rows without the database";
  EXPECT_EQ(state().databases.keys[0].name, "body.isf");
  EXPECT_TRUE(app.project_window.project_modified);
}

TEST_F(ProjectLibraryPane, ALinkedDatabaseAsksAndFlagsItsRow) {
  app.project_window.project.signal_refs = {{0, 1, 0x100, "body.isf", "Rpm"}};
  frame();
  // Flags are kept by path, whereas the ref names the database as "body.isf"; the library rows
  // supply the link between the two.
  EXPECT_EQ(state().tree.flagged_paths, (std::set<std::string>{"/d/body.dbc"}));
  select({NodeKey{1, {}, {}}});
  frame();
  click(drawn.delete_button.GetCenter());
  // The click only raises the question. Database and modified mark stay as they were, and drawing
  // another frame must neither answer nor drop it.
  ASSERT_TRUE(state().pending.has_value());
  EXPECT_EQ(state().pending->text, "body.dbc is linked to CAN 1.\nDelete it and unlink it?");
  frame();
  EXPECT_TRUE(state().pending.has_value()) << "the question stays until answered";
  EXPECT_EQ(app.project_window.project.dbc_databases.size(), 2u);
  EXPECT_FALSE(app.project_window.project_modified);
}

TEST(ProjectLibraryFlags, OnePassOverTheRefs) {
  pl::DatabaseRows rows;
  rows.rows.resize(3);
  rows.rows[0].path = "/a.dbc";
  rows.rows[1].path = "/b.ldf";
  rows.rows[2].path = "/c.a2l";
  // Keys belong to rows by index, so both lists need the same length.
  rows.keys = {{"a", pl::ProjectDatabaseKind::Can}, {"b", pl::ProjectDatabaseKind::Ldf}, {"c", pl::ProjectDatabaseKind::A2l}};
  // The first two refs have a fitting name but the wrong kind: LIN for the DBC "a", CAN for the
  // LDF "b". The third flags the A2L, and the last flags "a" after all through its CAN kind.
  const std::vector<hp::SignalRef> refs = {{1, 0, 1, "a", "x"}, {0, 0, 1, "b", "x"}, {2, 0, 1, "c", "x"}, {0, 0, 1, "a", "y"}};
  EXPECT_EQ(pl::flagged_paths(rows, refs), (std::set<std::string>{"/a.dbc", "/c.a2l"}))
      << "a ref flags only the kind it belongs to";
}

struct DatabaseDialog : ProjectLibraryPane {
  // The backend is global. The member fake already exists here, as members are built before the
  // constructor's body runs.
  DatabaseDialog() { haldora::file_picker::set_dialog_backend(fake); }
  ~DatabaseDialog() override {
    // Answers a dialog that may still be open, so the job waiting for it can end, then joins, and
    // only then takes the fake out of use. The base destructor runs after this.
    fake->answer(std::nullopt);
    join();
    haldora::file_picker::set_dialog_backend(nullptr);
  }
  std::shared_ptr<testkit::gui::FakeDialogs> fake = std::make_shared<testkit::gui::FakeDialogs>();
};

TEST_F(DatabaseDialog, FiltersAndTheLinMode) {
  using Op = testkit::gui::FakeDialogs::Op;
  using haldora::file_picker::FileFilter;
  ASSERT_TRUE(pl::pick_database_files(app, false));
  EXPECT_FALSE(pl::pick_database_files(app, true)) << "one dialog at a time";
  // Counts the dialogs shown since the start of the test, so the wait for the LIN dialog further
  // down asks for 2.
  ASSERT_TRUE(fake->wait_shown(1));
  const auto all = fake->shown().back();
  EXPECT_EQ(all.op, Op::OpenFiles);
  EXPECT_EQ(all.dialog.filters,
            (std::vector<FileFilter>{{"Databases", {"dbc", "ldf", "arxml", "a2l"}},
                                     {"CAN database (*.dbc)", {"dbc"}},
                                     {"AUTOSAR (*.arxml)", {"arxml"}},
                                     {"LIN description (*.ldf)", {"ldf"}},
                                     {"ASAM A2L (*.a2l)", {"a2l"}}}))
      << "the dialog itself matches the extensions in either letter case";
  EXPECT_EQ(haldora::file_picker::shared_state(*app.context)->busy_label, "Import DBC");
  // No value stands for a cancelled dialog. Joining and polling lets the pane take in that
  // outcome, after which a new dialog may be opened.
  fake->answer(std::nullopt);
  join();
  haldora::project::jobs::poll(app);
  EXPECT_TRUE(app.project_window.jobs.empty()) << "a cancelled dialog starts nothing";

  ASSERT_TRUE(pl::pick_database_files(app, true));
  ASSERT_TRUE(fake->wait_shown(2));
  const auto lin = fake->shown().back();
  // LIN mode asks for a single file, unlike the general import, and offers just the LDF filter,
  // whose caption doubles as the busy label.
  EXPECT_EQ(lin.op, Op::OpenFile);
  EXPECT_EQ(lin.dialog.filters, (std::vector<FileFilter>{{"LIN description (*.ldf)", {"ldf"}}}));
  EXPECT_EQ(haldora::file_picker::shared_state(*app.context)->busy_label, "LIN description (*.ldf)");
  fake->answer(std::nullopt);
  join();
  haldora::project::jobs::poll(app);

  app.project_window.transfer->tag = 2;
  EXPECT_FALSE(pl::pick_database_files(app, false)) << "busy";
  // Still two, so the refusal came before any dialog was opened.
  EXPECT_EQ(fake->shown().size(), 2u);
}

TEST_F(DatabaseDialog, ImportDbcPicksFilesThatBecomeImports) {
  testkit::TempDir dir;
  const fs::path a = dir.write("a.dbc", "VERSION \"\"\n\nBO_ 100 A: 8 ECU\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU\n");
  const fs::path b = dir.write("b.dbc", "VERSION \"\"\n\nBO_ 200 B: 8 ECU\n SG_ Y : 0|8@1+ (1,0) [0|0] \"\" ECU\n");
  // Puts the program's own handler in place, so that a finished import really adds its database to
  // the project.
  app.project_window.seams.apply_job_result = haldora::project::jobs::apply_result;
  frame();
  click(drawn.import_button.GetCenter());
  ASSERT_TRUE(fake->wait_shown(1)) << "the click opened no dialog";
  fake->answer(std::vector{a, b});
  join();
  // Takes up the dialog's answer: the two paths become one import job each.
  haldora::project::jobs::poll(app);
  // Both imports run as project jobs whose labels begin with "Importing".
  EXPECT_EQ(pl::import_lines(app).size() + app.project_window.project.dbc_databases.size(), 4u);
  // The second round waits for the imports themselves and applies their results, so all four are
  // databases now.
  join();
  haldora::project::jobs::poll(app);
  EXPECT_EQ(app.project_window.project.dbc_databases.size(), 4u);
}

}  // namespace project_library_pane_test

namespace project_library_pane_test {

// The export settings pane over two databases that describe one identifier
// on CAN 1: the bus rows follow the refs, the warning is kept for the side
// panel, and the strip's Delete DBC on a linked row asks first.
TEST_F(ProjectLibraryPane, ExportSettingsFollowTheRefs) {
  auto& project = app.project_window.project;
  // Both refs link 0x100 on CAN 1. engine.isf comes first, so the warning says that its signals
  // are used.
  project.signal_refs = {{0, 1, 0x100, "engine.isf", "Rpm"}, {0, 1, 0x100, "body.isf", "Rpm"}};
  // Pane 2 is the export settings; the fixture's frame() and click() draw pane 1, so this test
  // needs a draw function of its own.
  const auto draw = [&](haldora::gui::DrawArea&) { pl::show_pane(app, harness.context(), 2, nullptr, &drawn); };
  harness.frame(draw);
  auto& state = pl::side_panes(harness.context()).export_settings;
  ASSERT_EQ(state.view.entries.size(), 6u);
  EXPECT_EQ(state.view.entries[1].databases.size(), 2u);
  EXPECT_EQ(state.warnings,
            (std::vector<std::string>{"CAN 1: engine.dbc and body.dbc both describe 0x100; engine.dbc's signals are used"}));
  EXPECT_TRUE(drawn.import_enabled);
  EXPECT_FALSE(drawn.delete_enabled);
  // Without body.isf's ref one database is left on CAN 1, and the next frame has to drop both its
  // row and the warning.
  project.signal_refs.pop_back();
  harness.frame(draw);
  EXPECT_EQ(state.view.entries[1].databases.size(), 1u);
  EXPECT_TRUE(state.warnings.empty());
  EXPECT_FALSE(app.project_window.project_modified) << "drawing alone changes nothing";
}

}  // namespace project_library_pane_test
