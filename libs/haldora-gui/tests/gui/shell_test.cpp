/*
 * Checks the widths of toolbar captions and the handing of help files and addresses to the
 * desktop's viewer. For the viewer, a fixture puts its own xdg-open script first on PATH; the
 * script writes down its argument count and first argument, and the tests compare that record with
 * what they passed in. Failures are read from the pending message or the returned text instead.
 * PATH has to be set before the call under test, and the record polled for after it.
 */
#include "haldora/common/shell.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testkit/env_guard.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using haldora::common::open_help_file;
using haldora::common::PendingMessage;

TEST(ToolbarButtonWidth, ExactCaptionsHaveTheirWidths) {
  // Only an exact caption has a width of its own: "Save" gives 59, while "save" and "Save " fall
  // to 60, as do the empty and the Chinese caption.
  const std::pair<const char*, float> cases[] = {
      {"Save", 59.0f},          {"save", 60.0f}, {"Export Settings", 113.0f}, {"Project Databases", 125.0f},
      {"Run on Cloud", 104.0f}, {"保存", 60.0f}, {"", 60.0f},                 {"Save ", 60.0f},
  };
  for (const auto& [caption, width] : cases) EXPECT_EQ(haldora::common::toolbar_button_width(caption), width) << caption;
}

struct HelpFileTest : ::testing::Test {
  // The members below are built from this one in declaration order, so it has to stay first.
  testkit::TempDir temp;
  fs::path install = temp.path() / "R&D x";
  fs::path program = install / "haldora-gui-tests";
  fs::path bin = temp.path() / "bin";
  fs::path record = temp.path() / "record.txt";
  std::optional<testkit::EnvGuard> path_guard;
  std::optional<PendingMessage> pending;

  HelpFileTest() {
    fs::create_directories(install / "Help");
    fs::create_directories(bin);
    const fs::path script = bin / "xdg-open";
    // The text goes to "partial" and is then renamed, so the record never exists half written when
    // the polling finds it.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" << (temp.path() / "partial").string()
                          << "'\nprintf '%s' \"$1\" >> '" << (temp.path() / "partial").string() << "'\nmv '"
                          << (temp.path() / "partial").string() << "' '" << record.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    // The old PATH stays behind the script's folder because the script itself needs mv.
    path_guard.emplace("PATH", bin.string() + ":" + (old ? old : "/usr/bin:/bin"));
  }

  std::optional<std::string> wait_for_record() {
    // Waits up to about 5 seconds, 500 rounds of 10 ms, as the viewer may still be running when
    // the call returns.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(record)) return std::nullopt;
    std::stringstream text;
    text << std::ifstream(record).rdbuf();
    return text.str();
  }
};

TEST_F(HelpFileTest, StartsTheViewerWithThePathAsItsOnlyArgument) {
  const std::string name = "Manual \"v2\" 100%.pdf";
  std::ofstream(install / "Help" / name) << "pdf";
  open_help_file(pending, program, name);
  EXPECT_FALSE(pending);
  const auto recorded = wait_for_record();
  ASSERT_TRUE(recorded) << "the viewer was not started";
  EXPECT_EQ(*recorded, "1\n" + (install / "Help" / name).string());
}

TEST_F(HelpFileTest, AMissingDocumentOrAFolderIsNotFound) {
  fs::create_directories(install / "Help" / "Folder.pdf");
  for (const char* name : {"HaldoraManual.pdf", "Folder.pdf"}) {
    pending.reset();
    open_help_file(pending, program, name);
    ASSERT_TRUE(pending) << name;
    EXPECT_EQ(pending->title, "Error");
    EXPECT_EQ(pending->message, std::string("Help/") + name + " was not found next to haldora-gui-tests.");
  }
  // Gives a viewer started by mistake time to leave its record before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(record)) << "nothing is started";
}

TEST_F(HelpFileTest, AViewerThatCannotStartIsReportedWithThePath) {
  std::ofstream(install / "Help" / "a.pdf") << "pdf";
  // This folder is never created, so xdg-open cannot be found although the document exists.
  path_guard->set((temp.path() / "empty").string());
  open_help_file(pending, program, "a.pdf");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->message.rfind((install / "Help" / "a.pdf").string() + ": ", 0), 0u) << pending->message;
}

// An address reaches the viewer whole, shell characters and all.
TEST_F(HelpFileTest, AnAddressIsTheViewersOnlyArgument) {
  const std::string address = "http://100.64.0.7/?a=1&b=$(touch x);c`d`";
  EXPECT_EQ(haldora::common::open_with_desktop(address), std::nullopt);
  const auto recorded = wait_for_record();
  ASSERT_TRUE(recorded) << "the viewer was not started";
  EXPECT_EQ(*recorded, "1\n" + address);
  path_guard->set((temp.path() / "empty").string());
  const auto failed = haldora::common::open_with_desktop(address);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->rfind(address + ": ", 0), 0u) << *failed;
}

TEST(HelpFile, TheRunningProgramsFolderIsUsed) {
  std::optional<PendingMessage> pending;
  // Without a program path the running executable is used, so the expected message depends on this
  // test binary's name.
  open_help_file(pending, "No such manual.pdf");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->message, "Help/No such manual.pdf was not found next to haldora-gui-tests.");
}

}  // namespace
