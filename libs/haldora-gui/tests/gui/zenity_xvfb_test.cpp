// The real zenity under an X server of the test's own, answered with xdotool
// as a user would answer it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "haldora/gui/zenity_dialog.hpp"
#include "testkit/gui/screenshot.hpp"

namespace {

using testkit::gui::xdotool;
using haldora::file_picker::FileDialog;
using haldora::gui::ZenityDialogs;
namespace fs = std::filesystem;

class RealZenity : public ::testing::Test {
 protected:
  void SetUp() override {
    auto desk = testkit::gui::DialogDesk::start();
    ASSERT_TRUE(desk) << desk.error();
    desk_.emplace(std::move(*desk));
    dir_ = fs::temp_directory_path() / ("haldora-zenity-x-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Opens the dialog on a job-like thread and waits until it is mapped.
  std::future<std::optional<fs::path>> open(const std::string& title, unsigned long& window) {
    FileDialog dialog;
    dialog.set_title(title).set_directory(dir_);
    auto answer = std::async(std::launch::async, [dialog] { return ZenityDialogs().pick_file(dialog); });
    window = desk_->client.wait_for_window(title, 30000);
    return answer;
  }

  std::optional<testkit::gui::DialogDesk> desk_;
  fs::path dir_;
};

TEST_F(RealZenity, EscapeGivesNothing) {
  unsigned long window = 0;
  auto answer = open("Pick nothing", window);
  ASSERT_NE(window, 0u) << "no zenity window appeared";
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(answer.get());
}

TEST_F(RealZenity, TypedPathWithSpacesQuotesAndBarComesBackWhole) {
  const fs::path file = dir_ / "a b \"c\" 'd' | e.csv";
  std::ofstream(file) << "x";
  // Typing races the file chooser's own completion on a loaded machine, so a
  // garbled entry gets two more tries; a quoting fault garbles every one.
  std::vector<std::optional<fs::path>> answers;
  for (int attempt = 0; attempt < 3; ++attempt) {
    unsigned long window = 0;
    auto answer = open("Pick a list", window);
    ASSERT_NE(window, 0u) << "no zenity window appeared";
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", file.string()}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    answers.push_back(answer.get());
    if (answers.back() == file) break;
  }
  EXPECT_EQ(answers.back(), file) << "after " << answers.size() << " tries";
}

}  // namespace
