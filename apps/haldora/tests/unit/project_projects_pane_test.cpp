// The Projects pane headless: its rows, the rules that enable its strip,
// the logger line, the actions it carries out, and the external open
// through the desktop's own xdg-open.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "project/library/projects_pane.hpp"
#include "project/send.hpp"
#include "project/library/side_panes.hpp"
#include "project_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace project_projects_pane_test {

namespace fs = std::filesystem;
namespace pl = haldora::project::library;
namespace pm = haldora_model::project_manager;
using Kind = pm::ProjectSelection::Kind;
using pl::ProjectsCommand;

// Checks the pane at three levels: plain functions that build the rows and decide what may be
// deleted or opened, a drawn frame whose results land in a record the tests read, and commands
// handed straight to carry_out. Fixture tests work on one app and one pane state, so a new
// selection shows in the record only after another frame. Sends are caught by a replaced seam. The
// last tests start the real xdg-open, so they swap environment variables and wait for the child
// process to end.
TEST(ProjectsRows, FoldersInFirstOrderEachOnceAndCaseKeptApart) {
  const std::vector<pm::ListedProject> files = {
      {"/data/a/one.zpf", {}}, {"/data/b/two.zpf", {}}, {"/data/a/three.zpf", {}}, {"/data/A/four.zpf", {}},
      {"loose.zpf", {}}};
  const std::vector<pl::ProjectsRow> rows = pl::projects_rows(files, {"/data/b"});
  // Read off the data, the last three flags say that the folder is open, that the row is the last
  // among its siblings, and that a file sits under the last folder. three.zpf, third in the input,
  // therefore closes the group of /data/a that one.zpf began. loose.zpf has no parent path, so it
  // goes under a folder row with an empty path and, as that group comes last, carries both final
  // flags. Files of closed folders are listed too.
  const std::vector<pl::ProjectsRow> expected = {
      {true, "/data/a", "", false, false, false},
      {false, "/data/a/one.zpf", "one.zpf", false, false, false},
      {false, "/data/a/three.zpf", "three.zpf", false, true, false},
      {true, "/data/b", "", true, false, false},
      {false, "/data/b/two.zpf", "two.zpf", false, true, false},
      {true, "/data/A", "", false, false, false},
      {false, "/data/A/four.zpf", "four.zpf", false, true, false},
      {true, "", "", false, true, false},
      {false, "loose.zpf", "loose.zpf", false, true, true},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(pl::projects_rows({}, {}).empty());
}

TEST(ProjectsRules, DeletableAndOpenable) {
  const std::optional<fs::path> open = fs::path("/data/cars/van.zpf");
  // Deletion is refused for the open project's file and for the folder holding it, and the
  // trailing slash in /data/cars/ must not defeat that comparison. With no open file nothing is
  // held back, so the same folder and file become deletable. Opening goes by kind and extension
  // instead: van.zpf is openable though not deletable, setup.XML passes in upper case, and
  // notes.txt and folders give no path.
  const struct {
    const char* what;
    std::optional<pm::ProjectSelection> selection;
    std::optional<fs::path> open_file;
    std::optional<pl::ProjectsAction> deletion;
    std::optional<std::string> openable;
  } cases[] = {
      {"nothing", std::nullopt, open, std::nullopt, std::nullopt},
      {"the open project's file", pm::ProjectSelection{Kind::ProjectFile, "/data/cars/van.zpf"}, open, std::nullopt,
       "/data/cars/van.zpf"},
      {"another project file", pm::ProjectSelection{Kind::ProjectFile, "/data/cars/bus.zpf"}, open,
       pl::ProjectsAction{ProjectsCommand::DeleteProject, "/data/cars/bus.zpf"}, "/data/cars/bus.zpf"},
      {"the open project's folder", pm::ProjectSelection{Kind::Folder, "/data/cars/"}, open, std::nullopt,
       std::nullopt},
      {"another folder", pm::ProjectSelection{Kind::Folder, "/data/boats"}, open,
       pl::ProjectsAction{ProjectsCommand::DeleteFolder, "/data/boats"}, std::nullopt},
      {"never saved: its folder", pm::ProjectSelection{Kind::Folder, "/data/cars"}, std::nullopt,
       pl::ProjectsAction{ProjectsCommand::DeleteFolder, "/data/cars"}, std::nullopt},
      {"never saved: its file", pm::ProjectSelection{Kind::ProjectFile, "/data/cars/van.zpf"}, std::nullopt,
       pl::ProjectsAction{ProjectsCommand::DeleteProject, "/data/cars/van.zpf"}, "/data/cars/van.zpf"},
      {"a configuration file", pm::ProjectSelection{Kind::Other, "/data/cars/setup.XML"}, open, std::nullopt,
       "/data/cars/setup.XML"},
      {"another extension", pm::ProjectSelection{Kind::Other, "/data/cars/notes.txt"}, open, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pl::deletable(c.selection, c.open_file), c.deletion) << c.what;
    EXPECT_EQ(pl::openable_path(c.selection), c.openable) << c.what;
  }
}

// Holds two folders with three project files, listed in memory without creating them on disk, so
// the pane's rules are tested on paths alone.
struct ProjectsPane : ::testing::Test, project_test::ProjectBench {
  ProjectsPane() {
    pm::ProjectManager manager;
    manager.project_list = pm::ProjectList{};
    manager.project_list->project_files = {{"/data/cars/van.zpf", {}}, {"/data/cars/bus.zpf", {}},
                                           {"/data/boats/ferry.zpf", {}}};
    app.project_window.files.project_manager = std::move(manager);
    // The deletion rule compares with this path: van.zpf and /data/cars are held back by it, while
    // /data/boats stays deletable.
    app.project_window.current_file = fs::path("/data/cars/van.zpf");
  }
  // Refers into the panes kept for the harness's context, so frame, carry_out and the assertions
  // see the same state.
  pl::ProjectsPaneState& state() { return pl::side_panes(harness.context()).projects; }
  void frame(const haldora::app::LinkHandle& link = nullptr) {
    harness.frame([&](haldora::gui::DrawArea&) { pl::projects_pane(app, harness.context(), state(), link, false, &drawn); });
  }
  // Needs the manager the constructor put in place, and changes nothing in drawn until the next
  // frame.
  void select(Kind kind, std::string path) {
    app.project_window.files.project_manager->selection = pm::ProjectSelection{kind, std::move(path)};
  }
  pl::ProjectsDrawn drawn;
};

TEST_F(ProjectsPane, WithoutALinkTheLoggerLineSaysNotConnected) {
  frame();
  EXPECT_EQ(drawn.logger_line, "KOLVEN: Not Connected");
  EXPECT_FALSE(drawn.logger_actions);
  EXPECT_EQ(drawn.rows.size(), 5u);
}

// Over a TCP link to the logger emulator: the connected logger line, the
// logger actions offered, and Send to Logger naming the file.
TEST_F(ProjectsPane, WithAnEmulatedLoggerTheLineSaysConnectedAndSendNamesTheFile) {
  device_test::TcpLogger logger;
  ASSERT_NE(logger.link, nullptr);
  give_codec();
  std::vector<std::pair<std::string, std::string>> named;
  // The seam is called while carry_out sets up the job, which is why named can be read right
  // afterwards without waiting. The job it returns captures nothing and does nothing, so it holds
  // no reference to the test's locals.
  app.project_window.seams.named_send_job = [&](fs::path path, std::string extension,
                                                haldora::project::SendCheckInput input) {
    named.emplace_back(path.string(), extension);
    EXPECT_EQ(input.link, logger.link);
    // A file chosen by its path is sent as that file, so the input must not carry a project as
    // well.
    EXPECT_FALSE(input.project.has_value());
    return [](haldora::project::JobSender&) {};
  };
  frame(logger.link);
  EXPECT_EQ(drawn.logger_line, "KOLVEN: Connected");
  EXPECT_TRUE(drawn.logger_actions);
  pl::carry_out(app, state(), {ProjectsCommand::SendToLogger, "/data/cars/Setup.XML"}, logger.link);
  // The extension arrives in lower case and without its dot, Setup.XML giving xml, while the path
  // keeps its case here and in the job's label.
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{{"/data/cars/Setup.XML", "xml"}}));
  ASSERT_EQ(app.project_window.jobs.size(), 1u);
  EXPECT_EQ(app.project_window.jobs[0].label, "Sending /data/cars/Setup.XML");
}

TEST_F(ProjectsPane, StripFollowsTheSelection) {
  // The expected pairs agree with openable_path and deletable: van.zpf can be edited but, being
  // open, not deleted; /data/boats is the reverse; log.bin has neither an openable extension nor a
  // deletable kind.
  const struct {
    Kind kind;
    const char* path;
    bool edit;
    bool remove;
  } cases[] = {
      {Kind::ProjectFile, "/data/cars/van.zpf", true, false},
      {Kind::Folder, "/data/cars", false, false},
      {Kind::Folder, "/data/boats", false, true},
      {Kind::Other, "/data/boats/log.bin", false, false},
  };
  for (const auto& c : cases) {
    select(c.kind, c.path);
    frame();
    EXPECT_EQ(drawn.edit_enabled, c.edit) << c.path;
    EXPECT_EQ(drawn.delete_enabled, c.remove) << c.path;
  }
}

TEST_F(ProjectsPane, DeletionsAskTheProjectWindow) {
  // Carrying out a deletion only puts a question to the project window; the dialog holds the
  // change to be made. It must be checked for presence first, because the next step dereferences
  // it.
  pl::carry_out(app, state(), {ProjectsCommand::DeleteFolder, "/data/boats"}, nullptr);
  ASSERT_TRUE(app.project_window.project_dialog);
  const auto* asked = std::get_if<haldora::project::dialog::DeleteProjects>(&*app.project_window.project_dialog);
  ASSERT_NE(asked, nullptr);
  const auto* folder = std::get_if<pm::folder_change::DeleteFolderProjects>(&asked->change);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->folder, "/data/boats");
}

TEST_F(ProjectsPane, SchemaAndLinkRules) {
  // No case has a link, so the table shows which rule wins. Loading and opening a configuration
  // report the missing schema even so, whereas sending without a link stays silent whether or not
  // the schema is there.
  const struct {
    const char* what;
    ProjectsCommand command;
    bool codec;
    bool missing_schema_text;
  } cases[] = {
      {"load without the schema", ProjectsCommand::LoadFromLogger, false, true},
      {"open configuration without the schema", ProjectsCommand::OpenConfiguration, false, true},
      {"load without a link", ProjectsCommand::LoadFromLogger, true, false},
      {"send without a link", ProjectsCommand::SendToLogger, true, false},
      {"send without a link or schema", ProjectsCommand::SendToLogger, false, false},
  };
  bool sent = false;
  app.project_window.seams.named_send_job = [&](fs::path, std::string, haldora::project::SendCheckInput) {
    sent = true;
    return [](haldora::project::JobSender&) {};
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so a status or codec left by an earlier row would decide the
    // next one's result.
    app.project_window.project_status.reset();
    app.project_window.project_status_is_error = false;
    app.project_window.codec.reset();
    if (c.codec) give_codec();
    pl::carry_out(app, state(), {c.command, "/data/cars/setup.xml"}, nullptr);
    if (c.missing_schema_text) {
      EXPECT_EQ(app.project_window.project_status, std::string(haldora::project::kSchemaMissing)) << c.what;
      EXPECT_TRUE(app.project_window.project_status_is_error) << c.what;
    } else {
      EXPECT_FALSE(app.project_window.project_status) << c.what;
    }
    EXPECT_TRUE(app.project_window.jobs.empty()) << c.what;
    EXPECT_FALSE(app.project_window.project_dialog) << c.what;
  }
  // Both send cases must stop before the seam is asked for a job.
  EXPECT_FALSE(sent);
}

TEST_F(ProjectsPane, FiledPathsKeepOnlyTheLatest) {
  // Paths 0 to 129 go in and 30 to 129 remain, so the limit works out at 100 and the oldest
  // entries are dropped from the front.
  for (int i = 0; i < 130; ++i) pl::carry_out(app, state(), {ProjectsCommand::FileAway, std::to_string(i)}, nullptr);
  ASSERT_EQ(state().filed_paths.size(), pl::kFiledPathsKept);
  EXPECT_EQ(state().filed_paths.front(), "30");
  EXPECT_EQ(state().filed_paths.back(), "129");
}

// xdg-open over a temporary desktop set-up: the handler of the project
// type appends each argument it gets, one a line, to a file.
struct DesktopOpen : ProjectsPane {
  DesktopOpen() {
    const fs::path data = dir.path() / "data";
    fs::create_directories(data / "applications");
    fs::create_directories(dir.path() / "config");
    fs::create_directories(dir.path() / "files");
    const fs::path handler = dir.path() / "handler.sh";
    // The temporary stream closes at the end of the statement. That matters because Linux refuses
    // to execute a file still open for writing.
    std::ofstream(handler) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                           << (dir.path() / "args.txt").string() << "'; done\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(data / "applications" / "haldora-test.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test\nExec=" << handler.string() << " %f\n"
        << "MimeType=application/xml;text/xml;application/octet-stream;application/x-zerosize;text/plain;\n";
    // Several types are mapped because the type found for a test file depends on its name and
    // content; one left out could go to no handler. The same list is written to the config and the
    // data folder, both of them places where defaults are looked up.
    const std::string list =
        "[Default Applications]\napplication/xml=haldora-test.desktop\ntext/xml=haldora-test.desktop\n"
        "application/octet-stream=haldora-test.desktop\napplication/x-zerosize=haldora-test.desktop\n"
        "text/plain=haldora-test.desktop\n";
    std::ofstream(dir.path() / "config" / "mimeapps.list") << list;
    std::ofstream(data / "applications" / "mimeapps.list") << list;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP", "DISPLAY",
                             "BROWSER", "DE", "XDG_DATA_DIRS", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
      // The value is copied into a string at once, since the pointer from getenv may not survive
      // the setenv calls below. An absent variable is kept as nullopt, apart from an empty one.
      const char* was = std::getenv(name);
      saved.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
    }
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", data.c_str(), 1);
    setenv("DISPLAY", ":99", 1);
    // xdg-open uses the desktop variables to pick a desktop's own opener and BROWSER as a
    // fallback; either would bypass the handler.
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("BROWSER");
    unsetenv("DE");
    unsetenv("XDG_SESSION_DESKTOP");
    unsetenv("DESKTOP_SESSION");
  }
  // The environment belongs to the whole process, so later tests would inherit the changes.
  // Variables that were absent are unset again instead of being set to empty. This body runs
  // before dir is destroyed.
  ~DesktopOpen() override {
    for (const auto& [name, value] : saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  // Opens the file and waits until its viewer was reaped.
  void open_and_wait(const fs::path& file) {
    pl::carry_out(app, state(), {ProjectsCommand::OpenExternal, file.string()}, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Running out of time ends the loop without a failure, so callers must check that viewers is
    // empty.
    while (!state().viewers.empty() && std::chrono::steady_clock::now() < until) {
      pl::reap_viewers(app, state());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  testkit::TempDir dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(DesktopOpen, EachNameArrivesAsOneAbsoluteArgument) {
  const fs::path files = dir.path() / "files";
  std::vector<std::string> expected;
  // A shell that re-read these names would split them, expand them or run a command. The leading
  // dash of -x.xml is harmless only because the path is absolute and cannot be taken for an
  // option.
  for (const char* name : {"a&b.zpf", "x^y.xml", "$(id).xml", "-x.xml", "two words 'and' \"quotes\".xml"}) {
    std::ofstream(files / name) << "<x/>\n";
    // Waiting for one viewer before starting the next keeps the appended lines in the order of
    // expected.
    open_and_wait(files / name);
    ASSERT_TRUE(state().viewers.empty()) << name;
    EXPECT_FALSE(app.project_window.project_status_is_error) << name << ": " << app.project_window.project_status.value_or(haldora::i18n::Text());
    expected.push_back((files / name).string());
  }
  std::ifstream in(dir.path() / "args.txt");
  std::vector<std::string> got;
  // With one line per argument, a name split at its spaces would add lines and fail the
  // comparison.
  for (std::string line; std::getline(in, line);) got.push_back(line);
  EXPECT_EQ(got, expected);
}

TEST_F(DesktopOpen, AFailedViewerReachesTheStatusLine) {
  // A file xdg-open cannot find ends it with a non-zero exit.
  open_and_wait(dir.path() / "files" / "missing.xml");
  ASSERT_TRUE(state().viewers.empty());
  ASSERT_TRUE(app.project_window.project_status);
  // The status names the file first and then the reason, of which only the separator is checked.
  EXPECT_TRUE(app.project_window.project_status->english().starts_with((dir.path() / "files" / "missing.xml").string() + ": "))
      << *app.project_window.project_status;
  EXPECT_TRUE(app.project_window.project_status_is_error);
}

}  // namespace project_projects_pane_test
