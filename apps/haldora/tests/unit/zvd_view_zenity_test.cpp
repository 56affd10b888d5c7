// The log viewer's Open through the real zenity under an X server of the
// test's own, answered with xdotool as a user would: two logs picked become
// two tabs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "haldora/file_picker.hpp"
#include "haldora/gui/zenity_dialog.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/gui/screenshot.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd_view/pick.hpp"
#include "zvd_view/window.hpp"

namespace zvd_view_zenity_test {

namespace fs = std::filesystem;

using testkit::gui::xdotool;

// The test copies one sample log under two names, starts the pick, sends keys to the dialog's
// window and then calls poll_viewer by hand until both logs show up as tabs or open errors. The
// dialog waits in a job of its own while the test goes on, so every step that depends on it has a
// time limit.
fs::path sample_log() {
  return fs::path(HALDORA_TEST_DIR) / ".." / ".." / ".." / ".." / "examples" / "sample_1234567_20240305_101530.zvd";
}

TEST(ZvdViewerZenity, TwoPickedLogsOpenAsTwoTabs) {
  auto desk = testkit::gui::DialogDesk::start();
  ASSERT_TRUE(desk) << desk.error();
  haldora::file_picker::set_dialog_backend(nullptr);  // the real zenity

  testkit::TempDir dir;
  fs::copy_file(sample_log(), dir.path() / "monday.zvd");
  fs::copy_file(sample_log(), dir.path() / "TUESDAY.ZVD");
  dir.write("notes.txt", "not a log");

  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  const haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  {
    // The folder has to be in the template before the pick starts. The braces end the lock here,
    // so it is not held while pick_log_files runs.
    const auto shared = haldora::file_picker::shared_state(*context);
    std::lock_guard lock(shared->template_lock);
    shared->dialog_template.starting_folder = dir.path();
  }
  haldora::zvd_view::ZvdViewer viewer;
  haldora::zvd_view::pick_log_files(viewer.log_chooser, context, true);
  const std::string title(haldora::i18n::tr(haldora::zvd_view::kOpenLogTitle));
  const unsigned long window = desk->client.wait_for_window(title, 30000);
  ASSERT_NE(window, 0u) << "no zenity window appeared";
  // The ctrl+a and Return below name no window, so they go to whichever window has the focus.
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Both logs, the upper-case one too; the text file is filtered out.
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  // Return confirms what is selected at that moment, so the selection gets time to take effect
  // first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(xdotool({"key", "Return"}));

  std::vector<fs::path> queued;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Tabs and errors count together: one tab and one failed log also make 2 and end the wait early
  // instead of after 60 seconds.
  while ((viewer.tabs.size() + viewer.open_errors.size() < 2 || !viewer.opening.empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    (void)haldora::zvd_view::poll_viewer(viewer, queued, context);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A dialog still open would keep its job thread waiting.
  if (viewer.tabs.size() < 2) xdotool({"key", "--window", std::to_string(window), "Escape"});
  // This runs after a success too, because the slot must be empty before the viewer goes away. 600
  // rounds of 50 ms allow about 30 seconds.
  for (int i = 0; i < 600 && (!viewer.log_chooser.slot.empty() || !viewer.opening.empty()); ++i) {
    (void)haldora::zvd_view::poll_viewer(viewer, queued, context);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(viewer.log_chooser.slot.empty()) << "the dialog's job still runs";
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  ASSERT_TRUE(viewer.open_errors.empty()) << viewer.open_errors.front().message;
  ASSERT_EQ(viewer.tabs.size(), 2u);
  // As a set, the names compare whatever the order of the tabs; one log opened twice would leave a
  // single name and fail.
  std::set<std::string> names;
  for (const auto& tab : viewer.tabs) {
    names.insert(tab.path.filename().string());
    EXPECT_TRUE(tab.log) << tab.path;
    EXPECT_TRUE(tab.with_channels) << tab.path;
  }
  EXPECT_EQ(names, (std::set<std::string>{"monday.zvd", "TUESDAY.ZVD"}));
}

}  // namespace zvd_view_zenity_test
