// The frame's notices as a user meets them: a box answered with the mouse,
// also while another window of the program is open under it, and the
// window under it answering once the notice is gone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "journey.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;

constexpr std::string_view kDroppedNotice = "HALDORA does not open files of this kind:";

// A file of a kind the program opens nothing of, on the desktop.
std::filesystem::path stray_file(const Journey& j) {
  const std::filesystem::path path = j.home().path() / "home" / "notes.xyz";
  std::ofstream(path) << "not a log\n";
  return path;
}

// The plain notice: a file the program cannot open is dropped, the notice
// names it, and a click on its button closes it.
TEST(NoticeJourney, DroppedFileNoticeClosesOnAClickOfItsButton) {
  Journey j;
  j.drop({stray_file(j)});
  ASSERT_TRUE(j.until_shown(kDroppedNotice));
  EXPECT_TRUE(j.shows("notes.xyz", kDroppedNotice)) << j.shown();
  ASSERT_TRUE(j.click("OK", kDroppedNotice));
  ASSERT_TRUE(j.until_gone(kDroppedNotice, {}, 30));
  // It stays closed: no frame brings it back.
  j.frames(10);
  EXPECT_FALSE(j.shows(kDroppedNotice)) << j.shown();
}

// A notice of the frame raised while a window of the cloud part is open
// stands above it: the click on the notice's button answers the notice,
// the window stays open under it, and its own buttons answer afterwards.
TEST(NoticeJourney, NoticeOverAnOpenWindowTakesTheClickAndTheWindowAnswersAfter) {
  constexpr std::string_view kWindowText = "Password or AES key (Used to decode AWS Secret)";
  Journey j;
  j.command(MenuActionKind::SendCredentialsPassword);
  ASSERT_TRUE(j.until_shown(kWindowText));
  j.drop({stray_file(j)});
  ASSERT_TRUE(j.until_shown(kDroppedNotice));
  j.frames(5);
  EXPECT_TRUE(j.shows(kWindowText)) << j.shown();
  ASSERT_TRUE(j.click("OK", kDroppedNotice));
  ASSERT_TRUE(j.until_gone(kDroppedNotice, {}, 30));
  j.frames(5);
  ASSERT_TRUE(j.shows(kWindowText)) << "the window under the notice closed with it\n" << j.shown();
  ASSERT_TRUE(j.click("Cancel", kWindowText));
  ASSERT_TRUE(j.until_gone(kWindowText, {}, 30));
}

// Enter answers the top-most box only: with a notice over the Save Layout
// window, Enter closes the notice and leaves the window as it was, which
// then saves the layout under the name typed into it.
TEST(NoticeJourney, EnterAnswersTheNoticeAndNotTheWindowUnderIt) {
  Journey j;
  ASSERT_TRUE(j.menu("Layout", "Save Layout…"));
  ASSERT_TRUE(j.until_shown("Layout Name"));
  j.drop({stray_file(j)});
  ASSERT_TRUE(j.until_shown(kDroppedNotice));
  j.frames(3);
  j.press(ImGuiKey_Enter);
  ASSERT_TRUE(j.until_gone(kDroppedNotice, {}, 30));
  j.frames(5);
  ASSERT_TRUE(j.shows("Layout Name")) << "Enter reached the window under the notice\n" << j.shown();
  EXPECT_FALSE(j.shows("Please Enter Layout Name")) << j.shown();
  ASSERT_TRUE(j.click_near("Layout Name", {0.0f, 24.0f}));
  j.type("Bench");
  ASSERT_TRUE(j.click("OK", "Layout Name"));
  ASSERT_TRUE(j.until_gone("Layout Name", {}, 30));
  // The Layout menu lists the layout saved under that name.
  ASSERT_TRUE(j.click("Layout", "haldora_frame"));
  EXPECT_TRUE(j.until_shown("Bench", {}, 30));
}

// A notice of another part (the device's, when the logger's connection is
// lost) over a window of the frame: the notice takes the click, the window
// waits under it and answers afterwards.
TEST(NoticeJourney, ConnectionLostOverTheSaveLayoutWindowTakesTheClick) {
  auto logger = std::make_unique<journeys::NetworkLogger>(journeys::zoz_logger(7654321));
  Journey j;
  journeys::connect_over_tcp(j, *logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.menu("Layout", "Save Layout…"));
  ASSERT_TRUE(j.until_shown("Layout Name"));
  const std::string lost = "The Wi-Fi connection to the logger at " + logger->address() + " was lost.";
  logger.reset();  // the logger goes away
  ASSERT_TRUE(j.until_shown(lost));
  j.frames(5);
  EXPECT_TRUE(j.shows("Layout Name")) << j.shown();
  ASSERT_TRUE(j.click("Cancel", lost));
  ASSERT_TRUE(j.until_gone(lost, {}, 30));
  j.frames(5);
  ASSERT_TRUE(j.shows("Layout Name")) << "the window under the notice closed with it\n" << j.shown();
  ASSERT_TRUE(j.click("Cancel", "Layout Name"));
  ASSERT_TRUE(j.until_gone("Layout Name", {}, 30));
}

}  // namespace
