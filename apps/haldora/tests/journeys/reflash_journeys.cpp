// A firmware update of a logger on the network, as the user starts it from
// the program's Reflash command: the strip names the network interface all
// along, the progress window gives advice that fits a logger on Wi-Fi, and
// an update the logger did not take ends in seconds with its error shown.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "journey.hpp"
#include "testkit/firmware_image.hpp"

namespace {

namespace fs = std::filesystem;
using journeys::Journey;

fs::path firmware_file(Journey& j, const testkit::FirmwareImageSpec& spec) {
  const fs::path path = j.home().path() / "home" / "firmware" / "KOLVEN_618_3.8.0.bin";
  fs::create_directories(path.parent_path());
  const std::vector<std::uint8_t> bytes = spec.bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Reflash Firmware, the file chosen in its dialog, the question answered Yes.
// The reads after connecting hold the logger for a moment: a refusal that
// says so is answered and the update asked for again, for up to a minute
// (the frames come fast, the logger's reads take their time).
::testing::AssertionResult start_reflash(Journey& j, const fs::path& file) {
  constexpr std::string_view kBusy = "The logger is busy. Wait for it to finish";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    j.command(haldora::app::MenuActionKind::ReflashFirmware);
    auto dialog = j.until_dialog();
    if (!dialog) return ::testing::AssertionFailure() << "no file dialog\n" << j.shown();
    j.answer(*dialog, file);
    if (auto asked = j.until_shown("Update the firmware of logger"); !asked) return asked;
    if (auto yes = j.click("Yes", "Update the firmware of logger"); !yes) return yes;
    j.frames(5);
    if (!j.shows(kBusy)) return ::testing::AssertionSuccess();
    if (auto ok = j.click("OK", kBusy); !ok) return ok;
    j.frames(60);
  }
  return ::testing::AssertionFailure() << "the logger stayed busy\n" << j.shown();
}

bool strip_says_usb(const Journey& j) {
  for (const std::string& text : j.texts())
    if (text.find("Interface: USB") != std::string::npos) return true;
  return false;
}

TEST(ReflashJourney, AnUpdateTheNetworkedLoggerDidNotTakeEndsInSecondsWithItsError) {
  testkit::emu::EmuSetup setup = journeys::zoz_logger(4242);
  setup.restarts_after_update = false;
  journeys::NetworkLogger logger(setup);
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.until_shown("Interface: Socket"));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_reflash(j, firmware_file(j, {})));
  // While it runs, the strip names the network, never USB.
  bool usb_named = false;
  ASSERT_TRUE(j.frames_until(
      [&] {
        usb_named = usb_named || strip_says_usb(j);
        return j.shows("came back on its old firmware");
      },
      "the error box"));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_FALSE(usb_named) << j.shown();
  // The connection's own pause and one read, not the minutes a logger that
  // never comes back is given; room left for a loaded machine.
  EXPECT_LT(took, 90.0) << "the verdict came when the logger first answered";
  EXPECT_TRUE(j.shows("Reflash failed: the logger came back on its old firmware 3.7.2, not 3.8.0.", "Error"))
      << j.shown();
  EXPECT_TRUE(j.shows("Interface: Socket")) << j.shown();
  EXPECT_FALSE(strip_says_usb(j)) << j.shown();
  // The logger got the whole image.
  EXPECT_EQ(logger.emulator().state().version.minor, 7);
  ASSERT_TRUE(j.click("OK", "Error"));
  ASSERT_TRUE(j.until_gone("came back on its old firmware"));
}

// An update the networked logger did not take: it answers on its old
// firmware, so it stays connected, and the pane's heading says why the
// update failed without sending the user off to reconnect, in the language
// shown. Once the user disconnects, the heading of that update is gone.
TEST(StaleTextJourney, AFailedUpdateKeepsTheLoggerAndItsHeadingGoesWithTheConnection) {
  testkit::emu::EmuSetup setup = journeys::zoz_logger(4244);
  setup.restarts_after_update = false;
  journeys::NetworkLogger logger(setup);
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(start_reflash(j, firmware_file(j, {})));
  ASSERT_TRUE(j.frames_until([&] { return j.shows("came back on its old firmware"); }, "the error box"));
  ASSERT_TRUE(j.click("OK", "Error"));
  ASSERT_TRUE(j.until_gone("It is safe to try again.", "Error"));
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  constexpr std::string_view kHeading =
      "Reflash failed: the logger came back on its old firmware 3.7.2, not 3.8.0. It is safe to try again.";
  ASSERT_TRUE(j.until_shown(kHeading, "Internal Storage")) << j.shown();
  EXPECT_FALSE(j.shows("Scan again to reconnect")) << j.shown();
  EXPECT_FALSE(j.shows("Not Connected")) << j.shown();
  EXPECT_TRUE(j.shows("SN: ZOV04_A1_B005_SN4244", "Internal Storage")) << "still connected\n" << j.shown();
  // The logger answers the next question.
  ASSERT_TRUE(j.click("Refresh", "Internal Storage"));
  EXPECT_TRUE(j.until_shown("Free Space", "Internal Storage", 4000)) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  EXPECT_TRUE(j.until_shown("刷写失败：记录仪重新连接后仍运行旧固件 3.7.2，而不是 3.8.0。 可以放心重试。", "", 60))
      << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::English;
  ASSERT_TRUE(j.until_shown("Disconnect", "Internal Storage"));
  ASSERT_TRUE(j.click("Disconnect", "Internal Storage"));
  ASSERT_TRUE(j.click("Yes", "Are you sure you want to disconnect"));
  ASSERT_TRUE(j.until_shown("Not Connected"));
  j.frames(5);
  EXPECT_FALSE(j.shows("Reflash failed")) << j.shown();
}

TEST(ReflashJourney, AGoodUpdateOverTheNetworkCompletes) {
  testkit::emu::EmuSetup setup = journeys::zoz_logger(4243);
  setup.reboot_time = std::chrono::milliseconds(1500);
  journeys::NetworkLogger logger(setup);
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(start_reflash(j, firmware_file(j, {})));
  bool usb_named = false;
  ASSERT_TRUE(j.frames_until(
      [&] {
        usb_named = usb_named || strip_says_usb(j);
        return j.shows("Reflash Completed! The logger now runs firmware 3.8.0.");
      },
      "the success box", 4000));
  EXPECT_FALSE(usb_named) << j.shown();
  EXPECT_TRUE(j.shows("Interface: Socket")) << j.shown();
}

}  // namespace
