// What the program says stays true of what the user sees: message boxes
// stand in the order they were raised, whichever part of the program raised
// them, and a text about a connection goes with that connection.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "journey.hpp"
#include "testkit/emu/reply_faults.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;
using journeys::NetworkLogger;

constexpr std::string_view kDroppedNotice = "HALDORA does not open files of this kind:";
constexpr std::string_view kConnected = "You have connected to KOLVEN";

std::filesystem::path stray_file(const Journey& j) {
  const std::filesystem::path path = j.home().path() / "home" / "notes.xyz";
  std::ofstream(path) << "not a log\n";
  return path;
}

// A notice of the frame (a dropped file it cannot open) is up when the
// connect it was raised during succeeds: the newer "Success" box is the one
// shown, the notice waits unseen under it, and comes back once the newer
// box is answered.
TEST(BoxOrderJourney, ANewerBoxStandsAboveAnOlderNoticeAndTheNoticeComesBack) {
  NetworkLogger logger(journeys::zoz_logger(1212121));
  // The connect takes a moment (the microcontroller's answer is slow), so
  // the notice comes first.
  testkit::emu::ReplyFaults slow;
  slow.delay = std::chrono::milliseconds(4000);
  logger.face().faults_for(0x2e, slow, 1);
  Journey j;
  j.command(MenuActionKind::ConnectNetwork);
  ASSERT_TRUE(j.until_shown("Host / IP", "KOLVEN Connect"));
  ASSERT_TRUE(j.click_near("Host / IP", {0.0f, 24.0f}, "KOLVEN Connect"));
  j.press(ImGuiKey_A, true);
  j.type(logger.address());
  ASSERT_TRUE(j.click("Connect", "KOLVEN Connect"));
  j.drop({stray_file(j)});
  ASSERT_TRUE(j.until_shown(kDroppedNotice)) << j.shown();
  EXPECT_FALSE(j.shows(kConnected)) << "the connect ended before the notice came";
  ASSERT_TRUE(j.until_shown(kConnected, {}, 1500)) << j.shown();
  // Several frames: neither box is drawn over the other.
  for (int i = 0; i < 5; ++i) {
    j.frames(1);
    EXPECT_TRUE(j.shows(kConnected)) << j.shown();
    EXPECT_FALSE(j.shows(kDroppedNotice)) << "the older notice is drawn with the newer box\n" << j.shown();
  }
  ASSERT_TRUE(j.click("OK", "Success"));
  ASSERT_TRUE(j.until_gone(kConnected));
  ASSERT_TRUE(j.until_shown(kDroppedNotice)) << "the notice is back once the newer box is answered";
  ASSERT_TRUE(j.click("OK", kDroppedNotice));
  ASSERT_TRUE(j.until_gone(kDroppedNotice));
}

// The connect's success box is still waiting when the logger goes away:
// the newer "Connection lost" box stands alone, and once it is answered
// the success box does not come back, as its connection is gone.
TEST(BoxOrderJourney, TheConnectedBoxGoesWithItsConnectionUnderANewerBox) {
  std::optional<NetworkLogger> logger(std::in_place, journeys::zoz_logger(1414141));
  Journey j;
  j.command(MenuActionKind::ConnectNetwork);
  ASSERT_TRUE(j.until_shown("Host / IP", "KOLVEN Connect"));
  ASSERT_TRUE(j.click_near("Host / IP", {0.0f, 24.0f}, "KOLVEN Connect"));
  j.press(ImGuiKey_A, true);
  j.type(logger->address());
  ASSERT_TRUE(j.click("Connect", "KOLVEN Connect"));
  ASSERT_TRUE(j.until_shown(kConnected, {}, 1500)) << j.shown();
  logger.reset();
  ASSERT_TRUE(j.until_shown("was lost", {}, 3000)) << j.shown();
  EXPECT_FALSE(j.shows(kConnected)) << j.shown();
  ASSERT_TRUE(j.click("Cancel", "Connection lost"));
  ASSERT_TRUE(j.until_gone("was lost"));
  j.frames(10);
  EXPECT_FALSE(j.shows(kConnected)) << "the success box of the lost connection came back\n" << j.shown();
}

// A logger whose one log is no log at all: its download fails at once while
// the logger stays connected.
testkit::emu::EmuSetup logger_with_junk_log(std::uint32_t serial) {
  testkit::emu::EmuSetup setup = journeys::zoz_logger(serial);
  testkit::emu::EmuLog log;
  log.start_time = 1700000000;
  log.value2 = log.start_time + 60;
  log.name = "JUNK";
  log.bytes.assign(2048, 0x5a);
  setup.partitions = {{log}};
  return setup;
}

// A download fails, the user reads the box and disconnects; connected
// again, Internal Storage shows the card of this connection, not the
// failure of the last one.
TEST(StaleTextJourney, ADownloadFailureOfTheLastConnectionIsGoneAfterReconnecting) {
  NetworkLogger logger(logger_with_junk_log(1313131));
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  auto dialog = journeys::ask_zvd_download(j, "Internal Storage", "JUNK", "Download");
  ASSERT_TRUE(dialog);
  j.answer(*dialog, j.home() / "home" / "junk.zvd");
  ASSERT_TRUE(j.until_shown("Download failed", {}, 3000)) << j.shown();
  ASSERT_TRUE(j.until_shown("OK", "Download failed")) << j.shown();
  ASSERT_TRUE(j.click("OK", "Download failed"));
  j.frames(3);
  // The failure stays in the card's footer while this connection lasts.
  EXPECT_TRUE(j.shows("Download failed", "Internal Storage")) << j.shown();
  ASSERT_TRUE(j.click("Disconnect", "Internal Storage"));
  ASSERT_TRUE(j.click("Yes", "Are you sure you want to disconnect"));
  ASSERT_TRUE(j.until_shown("Not Connected"));
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.until_shown("JUNK", "Internal Storage")) << j.shown();
  j.frames(5);
  EXPECT_FALSE(j.shows("Download failed")) << j.shown();
}

}  // namespace
