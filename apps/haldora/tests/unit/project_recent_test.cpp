// The recent files of the project window: the background check for files
// that disappeared and the "Recent Projects" submenu, drawn headless.

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "project/apply.hpp"
#include "project/files.hpp"
#include "project_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace project_recent_test {

namespace fs = std::filesystem;
namespace files = haldora::project::files;
namespace dialog = haldora::project::dialog;
namespace request = haldora::project::request;
using project_test::Gate;
using haldora::project::JobSender;
namespace jobs = haldora::project::jobs;

// The recent list keeps its paths as plain strings, so expected paths are converted the same way
// before they are compared.
std::string s(const fs::path& path) { return path.string(); }

// An entry is stale when its folder can be found but holds no regular file of that name.
// "unplugged/a.zpf" is kept because the folder itself is missing, as with a drive that is not
// attached, and "no folder part.zpf" because it has no folder to look in. A folder or a symlink in
// the file's place counts as stale, even when the link leads to a file that exists. A linked
// parent folder is not followed, so "linked folder/b.zpf" is kept.
TEST(RecentFilesCheck, StaleOnlyWhereTheFolderIsStillThere) {
  testkit::TempDir dir;
  const fs::path kept = dir.write("kept.zpf", "k");
  fs::create_directory(dir / "folder.zpf");
  fs::create_symlink(kept, dir / "link.zpf");
  fs::create_symlink(dir / "folder.zpf", dir / "linked folder");
  const std::vector<std::string> paths = {s(kept),
                                          s(dir / "deleted.zpf"),
                                          s(dir / "unplugged" / "a.zpf"),
                                          s(dir / "folder.zpf"),
                                          s(dir / "link.zpf"),
                                          s(dir / "linked folder" / "b.zpf"),
                                          "no folder part.zpf",
                                          s(dir / "deleted.xml")};
  auto slot = std::make_shared<haldora::project::RecentCheck>();
  // The slot starts with an old result to show that the check replaces it and does not append to
  // it.
  slot->stale = std::vector<std::string>{"left from before"};
  files::find_stale_recent_files(paths, slot);
  ASSERT_TRUE(slot->stale.has_value());
  EXPECT_EQ(*slot->stale, (std::vector<std::string>{s(dir / "deleted.zpf"), s(dir / "folder.zpf"),
                                                     s(dir / "link.zpf"), s(dir / "deleted.xml")}));
}

// A one-digit number gets two spaces in front, not one, so the captions differ in character count:
// 12 for number 9, but 11 for number 10. Padding to equal length would fail here.
TEST(RecentFilesMenu, CaptionsLineUpThePaths) {
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {1, "  1 /p/a.zpf"}, {9, "  9 /p/a.zpf"}, {10, "10 /p/a.zpf"}};
  for (const auto& [number, caption] : cases) EXPECT_EQ(files::recent_file_caption(number, "/p/a.zpf"), caption);
}

// The menu drawn in the harness's window as in the open submenu; a frame
// without it is a frame in which the submenu is closed.
class RecentMenuTest : public project_test::ProjectFixture {
 protected:
  RecentMenuTest() {
    // The check's threads wait here until the test runs them.
    haldora::file_picker::detail::set_thread_starter(
        [this](std::move_only_function<void()> body) { checks.push_back(std::move(body)); });
  }
  // The starter set in the constructor captures this object and fills checks, which is destroyed
  // before the base class is torn down. The waiting bodies therefore run first, and later ones go
  // to the inherited threads list.
  ~RecentMenuTest() override {
    run_checks();
    haldora::file_picker::detail::set_thread_starter(
        [this](std::move_only_function<void()> body) { threads.emplace_back(std::move(body)); });
  }
  // Runs the bodies on the test's own thread, so their results are complete on return. A body must
  // not add to checks meanwhile, since that would grow the vector under the loop.
  void run_checks() {
    for (auto& check : checks) check();
    checks.clear();
  }
  ImDrawData& open_frame() {
    return harness.frame([&](haldora::gui::DrawArea&) {
      top = ImGui::GetCursorScreenPos();
      // The menu call stands left of the || so that the menu is drawn even when chosen is already
      // true.
      chosen = files::recent_files_menu(app, harness.context()) || chosen;
    });
  }
  void closed_frame() {
    harness.frame([](haldora::gui::DrawArea&) {});
  }
  // The middle of the i-th entry (the list's length for "Clear").
  ImVec2 entry(std::size_t i) const {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Repeats the row layout of the menu, so a change there must be made here too or the clicks
    // miss. With a font size of 13, a vertical padding of 3 and a spacing of 4, a row is 30 high
    // and entry 1 starts 34 below top. With one path in the list, entry 1 is "Clear": the
    // separator moves it to 39 and its middle to 54.
    const float height = std::max(24.0f, ImGui::GetFontSize()) + 2.0f * style.FramePadding.y;
    float y = top.y + static_cast<float>(i) * (height + style.ItemSpacing.y);
    if (i == app.project_window.recent_files.paths.size()) y += 1.0f + style.ItemSpacing.y;  // the separator
    return {top.x + 40.0f, y + height / 2.0f};
  }
  // Draws the menu during the click as well, so the submenu counts as still open. The position
  // comes from entry(), which needs a frame drawn earlier to have set top.
  void click(ImVec2 at) {
    harness.click(at, [&](haldora::gui::DrawArea&) {
      top = ImGui::GetCursorScreenPos();
      chosen = files::recent_files_menu(app, harness.context()) || chosen;
    });
  }
  // Sets the list directly, without add_recent_file, so preparing a test writes no file. Without a
  // data folder the list lives in memory only.
  void set_list(std::vector<std::string> paths, std::optional<fs::path> data_folder) {
    app.project_window.recent_files = {std::move(paths), std::move(data_folder)};
  }
  const std::vector<std::string>& list() const { return app.project_window.recent_files.paths; }

  std::vector<std::move_only_function<void()>> checks;
  ImVec2 top{};
  // Stays true over later frames until a test resets it.
  bool chosen = false;
};

// No vertices at all means that "Clear" and its separator are missing too.
TEST_F(RecentMenuTest, EmptyListShowsNothing) {
  open_frame();
  const ImDrawData& data = open_frame();
  EXPECT_EQ(testkit::gui::vertex_count(data), 0);
}

TEST_F(RecentMenuTest, OneCheckPerOpeningAndALateResultIsTakenLater) {
  testkit::TempDir dir;
  const fs::path a = dir.write("a.zpf", "a"), b = dir.write("b.zpf", "b");
  set_list({s(a), s(b), s(dir / "unplugged" / "c.zpf")}, dir / "data");
  // The file goes after the list is set, so b is stale while its folder remains. The folder of c
  // never existed, so c must survive the check.
  fs::remove(b);

  open_frame();
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_EQ(harness.repainter().last_delay_ms(), 100);
  // While the check runs, each open frame asks for one more delayed repaint, so the result is
  // noticed without any input from the user.
  const int waits = harness.repainter().delayed();
  open_frame();  // still open: no second check
  EXPECT_EQ(checks.size(), 1u);
  EXPECT_EQ(harness.repainter().delayed(), waits + 1);
  closed_frame();
  open_frame();  // opened again while the first check runs: none started
  EXPECT_EQ(checks.size(), 1u);
  // The deleted file is still listed, because no result has arrived yet.
  EXPECT_EQ(list().size(), 3u);

  run_checks();
  closed_frame();
  open_frame();  // the result is taken; this opening starts no check of its own
  EXPECT_TRUE(checks.empty());
  EXPECT_EQ(list(), (std::vector<std::string>{s(a), s(dir / "unplugged" / "c.zpf")}));
  EXPECT_EQ(app.project_window.recent_check, nullptr);
  EXPECT_FALSE(fs::exists(dir / "data" / "RecentFiles.txt"));  // not rewritten for this

  closed_frame();
  open_frame();
  EXPECT_EQ(checks.size(), 1u);  // the next opening checks again
}

TEST_F(RecentMenuTest, EntriesWaitForAJobThatHoldsTheProjectButClearWorks) {
  struct Case {
    const char* what;
    bool data_folder;
    bool folder_is_a_file;
    std::string file;  // RecentFiles.txt afterwards
    std::string status;
  };
  const std::vector<Case> cases = {
      {"data folder", true, false, "", "<none>"},
      {"no data folder", false, false, "<absent>", "<none>"},
      {"write fails", true, true, "<absent>", "Recent files: *"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    // For the failing write, a plain file named "data" takes the folder's place, so nothing can be
    // created below it.
    const fs::path folder = c.folder_is_a_file ? dir.write("data", "x") : dir / "data";
    if (!c.folder_is_a_file) fs::create_directory(folder);
    const fs::path file = dir.write("a.zpf", "a");
    set_list({s(file)}, c.data_folder ? std::optional(folder) : std::nullopt);
    // Gives "Clear" an existing file to work on, so the later comparison sees what "Clear" did to
    // it.
    if (!c.folder_is_a_file && c.data_folder) dir.write("data/RecentFiles.txt", s(file) + "\r\n");
    app.project_window.project_status.reset();

    Gate gate;
    // The job needs a real thread because its body blocks on the gate. The queueing starter is put
    // back right after, so the menu's check still waits in checks.
    haldora::file_picker::detail::set_thread_starter(
        [this](std::move_only_function<void()> body) { threads.emplace_back(std::move(body)); });
    start("Saving " + s(dir / "x.zpf"), [&gate](JobSender&) { gate.wait(); }, true);
    haldora::file_picker::detail::set_thread_starter(
        [this](std::move_only_function<void()> body) { checks.push_back(std::move(body)); });

    open_frame();
    open_frame();
    click(entry(0));
    EXPECT_FALSE(chosen) << c.what;
    EXPECT_FALSE(app.project_window.project_dialog.has_value()) << c.what;
    EXPECT_EQ(app.project_window.jobs.size(), 1u) << c.what;

    // The list holds one path, so index 1 is "Clear". It works although the job still holds the
    // project.
    click(entry(1));
    EXPECT_TRUE(list().empty()) << c.what;
    const fs::path written = folder / "RecentFiles.txt";
    EXPECT_EQ(fs::exists(written) ? testkit::TempDir::read(written) : "<absent>", c.file) << c.what;
    // A trailing * compares only the text before it, because the rest is the system's own error
    // text.
    if (c.status.ends_with('*')) {
      EXPECT_TRUE(status().starts_with(c.status.substr(0, c.status.size() - 1))) << c.what << ": " << status();
      EXPECT_TRUE(app.project_window.project_status_is_error) << c.what;
    } else {
      EXPECT_EQ(status(), c.status) << c.what;
    }
    // The gate must open before the join, or the join would wait forever. The check is finished
    // and its slot dropped so that the next case starts with neither.
    gate.open();
    join();
    jobs::poll(app);
    run_checks();
    app.project_window.recent_check.reset();
  }
}

TEST_F(RecentMenuTest, ChosenEntryGoesThroughTheOperationGuard) {
  testkit::TempDir dir;
  const fs::path first = dir.write("first.zpf", "1"), second = dir.write("second.xml", "2");
  set_list({s(first), s(second)}, std::nullopt);
  app.project_window.project_modified = true;
  open_frame();
  open_frame();
  // With two paths, index 1 is still a file, not "Clear". The unsaved changes turn the click into
  // a question that carries the request, and no job starts.
  click(entry(1));
  EXPECT_TRUE(chosen);
  ASSERT_TRUE(app.project_window.project_dialog.has_value());
  const auto* ask = std::get_if<dialog::SaveChanges>(&*app.project_window.project_dialog);
  ASSERT_NE(ask, nullptr);
  const auto* open = std::get_if<request::OpenFile>(&ask->request);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, s(second));
  EXPECT_TRUE(app.project_window.jobs.empty());

  // Without unsaved changes the file opens at once.
  app.project_window.project_dialog.reset();
  app.project_window.project_modified = false;
  chosen = false;
  click(entry(0));
  EXPECT_TRUE(chosen);
  ASSERT_EQ(app.project_window.jobs.size(), 1u);
  EXPECT_EQ(app.project_window.jobs[0].label, "Opening " + s(first));
  // Set before the waiting bodies run, so that anything they start goes to threads and not into
  // checks while it is being looped over.
  haldora::file_picker::detail::set_thread_starter(
      [this](std::move_only_function<void()> body) { threads.emplace_back(std::move(body)); });
  run_checks();
}

TEST_F(RecentMenuTest, AddingShowsAFailedWriteInTheStatusLine) {
  testkit::TempDir dir;
  // The data folder is a plain file, so the write fails. The list in memory must still gain the
  // new path at its front.
  set_list({"/p/old.zpf"}, dir.write("data", "a file"));
  files::add_recent_file(app, "/p/new.zpf");
  EXPECT_EQ(list(), (std::vector<std::string>{"/p/new.zpf", "/p/old.zpf"}));
  EXPECT_TRUE(status().starts_with("Recent files: ")) << status();
  EXPECT_GT(status().size(), std::string("Recent files: ").size());
  EXPECT_TRUE(app.project_window.project_status_is_error);
}

// Opened, saved and exported XML files come first in the list; a ZVC export
// is for the logger and stays out of it.
TEST(RecentFilesResults, OpenedSavedAndXmlExportsAreAdded) {
  namespace job_result = haldora::project::job_result;
  struct Case {
    const char* what;
    haldora::project::ProjectJobResult result;
    bool added;
  };
  // Both exports use the same path, so the flag alone decides, not the file extension.
  const std::vector<Case> cases = {
      {"opened", job_result::Opened{"/p/new.zpf", {}}, true},
      {"saved", job_result::Saved{"/p/new.zpf", {}}, true},
      {"exported XML", job_result::Exported{"/p/new.zpf", false}, true},
      {"exported ZVC", job_result::Exported{"/p/new.zpf", true}, false},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    project_test::ProjectBench bench;
    bench.app.project_window.recent_files = {{"/p/old.zpf"}, dir.path()};
    jobs::apply_result(bench.app, c.result, std::nullopt);
    const std::vector<std::string> expected =
        c.added ? std::vector<std::string>{"/p/new.zpf", "/p/old.zpf"} : std::vector<std::string>{"/p/old.zpf"};
    EXPECT_EQ(bench.app.project_window.recent_files.paths, expected) << c.what;
    // The folder is new for each case, so a list file here can only come from this result. A
    // result that adds nothing must not write one.
    EXPECT_EQ(fs::exists(dir / "RecentFiles.txt"), c.added) << c.what;
  }
}

TEST(RecentFilesStart, NewAppReadsTheListFromTheDataFolder) {
  testkit::TempDir dir;
  const fs::path file = dir.write("a.zpf", "a");
  // The file starts with a UTF-8 byte order mark and has CRLF line ends, and neither may end up in
  // a path. The missing file's folder exists, so its entry is already gone when new_app returns,
  // without a menu being opened.
  dir.write("data/RecentFiles.txt", "\xEF\xBB\xBF" + s(dir / "gone.zpf") + "\r\n" + s(file) + "\r\n");
  haldora::app::AppPaths paths;
  paths.data_folder = dir / "data";
  const haldora::app::App app = haldora::app::new_app(paths);
  EXPECT_EQ(app.project_window.recent_files.paths, (std::vector<std::string>{s(file)}));
  EXPECT_EQ(app.project_window.recent_files.data_folder, dir / "data");
}

}  // namespace project_recent_test
