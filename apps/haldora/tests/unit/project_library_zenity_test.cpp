// The database file dialog through the real zenity under an X server of the
// test's own, answered with xdotool as a user would: two files picked become
// two imports into the project.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "haldora/gui/zenity_dialog.hpp"
#include "project/apply.hpp"
#include "project/library/side_panes.hpp"
#include "project_fixture.hpp"
#include "testkit/gui/screenshot.hpp"
#include "testkit/temp_dir.hpp"

namespace project_library_zenity_test {

namespace fs = std::filesystem;

using testkit::gui::xdotool;

TEST(ProjectDatabaseDialogZenity, TwoPickedFilesBecomeTwoImports) {
  auto desk = testkit::gui::DialogDesk::start();
  ASSERT_TRUE(desk) << desk.error();
  haldora::file_picker::set_dialog_backend(nullptr);  // the real zenity

  testkit::TempDir dir;
  dir.write("engine.dbc", "VERSION \"\"\n\nBO_ 100 Engine: 8 ECU\n SG_ Rpm : 0|16@1+ (1,0) [0|0] \"\" ECU\n");
  dir.write("BODY.DBC", "VERSION \"\"\n\nBO_ 200 Body: 8 ECU\n SG_ Door : 0|1@1+ (1,0) [0|0] \"\" ECU\n");
  project_test::ProjectBench bench;
  bench.app.project_window.seams.apply_job_result = haldora::project::jobs::apply_result;
  {
    // The dialog opens in the files' folder under a title of the test's.
    const auto shared = haldora::file_picker::shared_state(*bench.app.context);
    std::lock_guard lock(shared->template_lock);
    shared->dialog_template.starting_folder = dir.path();
    shared->dialog_template.title = "Pick project databases";
  }
  ASSERT_TRUE(haldora::project::library::pick_database_files(bench.app, false));
  const unsigned long window = desk->client.wait_for_window("Pick project databases", 30000);
  ASSERT_NE(window, 0u) << "no zenity window appeared";
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Both files, the upper-case one too: the filters list both letter cases.
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  auto& project = bench.app.project_window.project;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (project.dbc_databases.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    haldora::project::jobs::poll(bench.app);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A dialog still open would keep its job thread waiting.
  if (project.dbc_databases.size() < 2) xdotool({"key", "--window", std::to_string(window), "Escape"});
  bench.join();
  haldora::project::jobs::poll(bench.app);
  ASSERT_EQ(bench.app.project_window.project.dbc_databases.size(), 2u) << bench.status();
  std::set<std::string> names;
  for (const auto& held : bench.app.project_window.project.dbc_databases) names.insert(fs::path(held.record.FileName).filename());
  EXPECT_EQ(names, (std::set<std::string>{"engine.dbc", "BODY.DBC"}));
}

}  // namespace project_library_zenity_test
