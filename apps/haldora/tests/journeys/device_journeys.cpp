// The logger as a user meets it: KOLVEN Connect, the device pane and the
// status strip, the Internal Storage pane, loggers that come and go.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "journey.hpp"
#include "sd/vault.hpp"
#include "testkit/emu/usb_bus.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;
using journeys::NetworkLogger;
using journeys::zoz_logger;

// Adds the networked logger by its address in KOLVEN Connect: the device
// pane and the strip under the dock both name the same logger.
TEST(ConnectJourney, NetworkLoggerByAddressShowsInThePaneAndTheStrip) {
  NetworkLogger logger(zoz_logger(7654321));
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.until_shown("SN: ZOV04_A1_B005_SN7654321", "Internal Storage"));
  // From here on, every frame: the strip names the logger the pane names.
  const std::string strip = "CONNECTED  Firmware: 3.7.2  | Micro:618  |  SN: ZOV04_A1_B005_SN7654321";
  for (int frame = 0; frame < 100; ++frame) {
    ASSERT_TRUE(j.shows("Connected", "Internal Storage")) << j.shown();
    ASSERT_TRUE(j.shows("Firmware: 3.7.2", "Internal Storage")) << j.shown();
    ASSERT_TRUE(j.shows("Micro: 618", "Internal Storage")) << j.shown();
    ASSERT_TRUE(j.shows(strip, "haldora_frame")) << "frame " << frame << "\n" << j.shown();
    ASSERT_FALSE(j.shows("Not Connected")) << j.shown();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    j.frames(1);
  }
}

// Whether the last frame drew `text` as one run of its own (the device
// pane's status line), not only inside a longer one.
bool draws_run(const Journey& j, std::string_view text) {
  const std::vector<std::string> runs = j.texts();
  return std::ranges::find(runs, text) != runs.end();
}

// The device pane's status line is made when the connection comes in, and
// read each time the pane is drawn: connected in Chinese it reads Chinese,
// and after a switch to English it reads English.
TEST(ConnectJourney, TheDeviceStatusFollowsTheLanguage) {
  NetworkLogger logger(zoz_logger(7654321));
  journeys::JourneyOptions options;
  options.language = haldora::i18n::UiLanguage::Chinese;
  Journey j(options);
  j.command(MenuActionKind::ConnectNetwork);
  ASSERT_TRUE(j.until_shown("主机 / IP", "KOLVEN 连接")) << j.shown();
  ASSERT_TRUE(j.click_near("主机 / IP", {0.0f, 24.0f}, "KOLVEN 连接"));
  j.press(ImGuiKey_A, true);
  j.type(logger.address());
  ASSERT_TRUE(j.until_shown(logger.address(), "KOLVEN 连接"));
  ASSERT_TRUE(j.click("连接", "KOLVEN 连接"));
  ASSERT_TRUE(j.until_shown("已成功连接到 KOLVEN")) << j.shown();
  ASSERT_TRUE(j.click("确定", "成功"));
  ASSERT_TRUE(j.until_gone("已成功连接到 KOLVEN"));
  // The device pane, whose first line is the status.
  ASSERT_TRUE(j.click("内部存储", "haldora_frame"));
  ASSERT_TRUE(j.frames_until([&] { return draws_run(j, "已连接"); }, "the status in Chinese")) << j.shown();
  EXPECT_FALSE(draws_run(j, "Connected")) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::English;
  EXPECT_TRUE(j.frames_until([&] { return draws_run(j, "Connected"); }, "the status in English")) << j.shown();
  EXPECT_FALSE(draws_run(j, "已连接")) << j.shown();
}

// The configuration backups kept on this PC, by file name.
std::vector<std::string> vault_files(const Journey& j) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(j.home().path(), error))
    if (entry.path().extension() == ".zvc") names.push_back(entry.path().filename().string());
  return names;
}

// A short log of CAN frames, as the logger records it.
std::vector<std::uint8_t> small_log() {
  auto config = testkit::zvd_sample::sample_config();
  std::vector<testkit::LogBytes> records;
  for (int i = 0; i < 50; ++i) {
    records.push_back(testkit::can_record(10, static_cast<std::uint32_t>(1000 * i), 0x100, 0,
                                          {1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)}));
  }
  testkit::ZvdLogBuilder builder(testkit::zvd_config::config_area(config));
  builder.records(records);
  return builder.build();
}

testkit::emu::EmuSetup logger_with_card(std::uint32_t serial) {
  testkit::emu::EmuSetup setup = zoz_logger(serial);
  testkit::emu::EmuLog log;
  log.start_time = 1700000000;  // 2023-11-14 22:13:20 UTC
  log.value2 = log.start_time + 60;
  log.name = "TRIP";
  log.bytes = small_log();
  setup.partitions = {{log}};
  // The configuration it runs, which fast download keeps on the PC.
  setup.config = {0x5a, 0x56, 0x43, static_cast<std::uint8_t>(serial), static_cast<std::uint8_t>(serial >> 8)};
  return setup;
}

// Internal Storage: the card's list, a download, a download that stops
// logging (the configuration is kept on this PC first and put back after),
// and Restore. Everything the program names after the logger carries its
// serial, and Restore never offers one logger another logger's backup.
TEST(StorageJourney, NamesCarryTheSerialAndRestoreKeepsToItsLogger) {
  NetworkLogger other(logger_with_card(1111111));
  NetworkLogger logger(logger_with_card(7654321));
  Journey j;
  journeys::connect_over_tcp(j, other);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.until_shown("TRIP", "Internal Storage"));
  ASSERT_TRUE(j.click("TRIP", "Internal Storage"));
  // Download's menu: fast download first (it stops logging while the logs
  // come), then the ZVD copy.
  ASSERT_TRUE(j.click("Download", "Internal Storage"));
  ASSERT_TRUE(j.click("Fast download: off"));
  ASSERT_TRUE(j.until_shown("Fast download stops logging"));
  ASSERT_TRUE(j.click("OK", "Fast download"));
  ASSERT_TRUE(j.click("Download", "Internal Storage"));
  ASSERT_TRUE(j.until_shown("Fast download: on"));
  ASSERT_TRUE(j.click("Zov data (zvd)"));
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->title(), "Save log as");
  EXPECT_EQ(dialog->filename(), "TRIP_ZOV04_A1_B005_SN1111111_20231114_221320.zvd");
  const std::filesystem::path saved = j.home() / "home" / "trip.zvd";
  j.answer(*dialog, saved);
  ASSERT_TRUE(j.frames_until([&] { return std::filesystem::exists(saved) && !j.shows("Operation progress"); },
                             "the log downloaded and the progress window closed"));
  ASSERT_TRUE(j.until_shown("Logging stopped for the download; the configuration is restored"));
  ASSERT_TRUE(j.click("OK", "Saved 1 file(s)"));
  // The copy holds the log as recorded (the card's sectors round it up).
  const std::vector<std::uint8_t> recorded = small_log();
  const std::string copy = testkit::TempDir::read(saved);
  EXPECT_TRUE(copy.size() >= recorded.size() && copy.compare(0, recorded.size(), std::string(recorded.begin(), recorded.end())) == 0)
      << copy.size() << " bytes saved of a " << recorded.size() << "-byte log";
  // Logging runs again on the configuration it had.
  EXPECT_EQ(other.emulator().state().config, logger_with_card(1111111).config);
  // The backup of the configuration fast download stopped is named after
  // the logger.
  const std::vector<std::string> kept = vault_files(j);
  ASSERT_EQ(kept.size(), 1u) << j.shown();
  EXPECT_TRUE(kept[0].starts_with("ZOV04_A1_B005_SN1111111_")) << kept[0];
  // Another logger: Restore finds no backup of its own, and offers none of
  // the first logger's.
  ASSERT_TRUE(j.click("Disconnect", "Internal Storage"));
  ASSERT_TRUE(j.until_shown("Are you sure you want to disconnect from ZOV04_A1_B005_SN1111111?"));
  ASSERT_TRUE(j.click("Yes", "Are you sure you want to disconnect"));
  ASSERT_TRUE(j.until_shown("Not Connected"));
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.until_shown("SN: ZOV04_A1_B005_SN7654321", "Internal Storage"));
  ASSERT_TRUE(j.until_shown("TRIP_ZOV04_A1_B005_SN7654321_20231114_221320", "Internal Storage"));
  ASSERT_TRUE(j.click("Download", "Internal Storage"));
  ASSERT_TRUE(j.click("Restore configuration"));
  ASSERT_TRUE(j.until_shown("No configuration of logger ZOV04_A1_B005_SN7654321 is saved on this PC."));
  EXPECT_FALSE(j.shows("Send logger")) << j.shown();
}

// Internal Storage's fast download, done as the journey above does it.
void fast_download_trip(Journey& j, const std::filesystem::path& saved) {
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.until_shown("TRIP", "Internal Storage"));
  ASSERT_TRUE(j.click("TRIP", "Internal Storage"));
  ASSERT_TRUE(j.click("Download", "Internal Storage"));
  ASSERT_TRUE(j.click("Fast download: off"));
  ASSERT_TRUE(j.until_shown("Fast download stops logging"));
  ASSERT_TRUE(j.click("OK", "Fast download"));
  ASSERT_TRUE(j.click("Download", "Internal Storage"));
  ASSERT_TRUE(j.until_shown("Fast download: on"));
  ASSERT_TRUE(j.click("Zov data (zvd)"));
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog);
  j.answer(*dialog, saved);
  ASSERT_TRUE(j.until_shown("Logging stopped for the download; the configuration is restored"));
  ASSERT_TRUE(j.click("OK", "Saved 1 file(s)"));
}

// The logger runs a configuration an earlier release put there, which
// announced image bytes 6 to 21 as the configuration's identifier, so the
// logger reports those. A fast download stops logging, copies the log and
// puts the configuration back: the summary says it is restored, and the
// logger got two uploads only (the silent configuration, then its own).
TEST(StorageJourney, FastDownloadRestoresAConfigurationUploadedUnderTheEarlierIdentifier) {
  testkit::emu::EmuSetup setup = logger_with_card(2323232);
  setup.config.clear();
  for (std::uint8_t i = 0; i < 48; ++i) setup.config.push_back(static_cast<std::uint8_t>(0x11 * (i % 15) + i));
  std::copy(setup.config.begin() + 6, setup.config.begin() + 22, setup.config_id.begin());
  NetworkLogger logger(setup);
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  fast_download_trip(j, j.home() / "home" / "trip.zvd");
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_FALSE(j.shows("RESTORE FAILED")) << j.shown();
  const auto codes = logger.emulator().received_codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), std::uint16_t{0x0d}), 2) << "uploads";
  EXPECT_EQ(logger.emulator().state().config, setup.config);
}

// The download's summary is made from what the download's thread handed
// over, and that thread runs in English: the box that stays up follows the
// language the user switches to afterwards.
TEST(StorageJourney, TheDownloadSummaryFollowsTheLanguage) {
  NetworkLogger logger(logger_with_card(1111111));
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  auto dialog = journeys::ask_zvd_download(j, "Internal Storage", "TRIP", "Download");
  ASSERT_TRUE(dialog);
  const std::filesystem::path saved = j.home() / "home" / "trip.zvd";
  j.answer(*dialog, saved);
  ASSERT_TRUE(j.until_shown("Saved 1 file(s)"));
  EXPECT_TRUE(std::filesystem::exists(saved));
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  EXPECT_TRUE(j.until_shown("已保存 1 个文件", {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("Saved 1 file(s)")) << j.shown();
  ASSERT_TRUE(j.click("确定", "已保存 1 个文件"));
  EXPECT_TRUE(j.frames_until([&] { return !j.shows("已保存 1 个文件"); }, "the summary answered"));
}

// The disconnect question waits for the user's answer: asked in English, it
// reads in Chinese once the user switches, the logger's serial with it, and
// its Yes (是) still disconnects.
TEST(ConnectJourney, TheDisconnectQuestionFollowsTheLanguage) {
  NetworkLogger logger(logger_with_card(1111111));
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.click("Disconnect", "Internal Storage"));
  ASSERT_TRUE(j.until_shown("Are you sure you want to disconnect from ZOV04_A1_B005_SN1111111?"));
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_shown("确定要断开与 ZOV04_A1_B005_SN1111111 的连接吗？", {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("Are you sure")) << j.shown();
  ASSERT_TRUE(j.click("是", "确定要断开与"));
  EXPECT_TRUE(j.frames_until([&] { return !j.app().device.link; }, "the logger disconnected")) << j.shown();
}

// The logger 2222222 as it is left on the fast-download configuration
// (unplugged while its logs came).
testkit::emu::EmuSetup stranded_logger() {
  testkit::emu::EmuSetup stranded = logger_with_card(2222222);
  stranded.config.assign(haldora::sd::vault::kFastDownloadImage.begin(), haldora::sd::vault::kFastDownloadImage.end());
  stranded.config_id = haldora::sd::vault::kFastDownloadId;
  return stranded;
}

// An earlier download of `logger` keeps its configuration on this PC; then
// the same logger, now on the fast-download configuration, is connected as
// `left_behind` and Restore asks whether to send the kept one back.
void offer_restore(Journey& j, NetworkLogger& logger, NetworkLogger& left_behind) {
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  fast_download_trip(j, j.home() / "home" / "trip.zvd");
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(vault_files(j).size(), 1u) << j.shown();
  ASSERT_TRUE(j.click("Disconnect", "Internal Storage"));
  ASSERT_TRUE(j.click("Yes", "Are you sure you want to disconnect"));
  ASSERT_TRUE(j.until_shown("Not Connected"));
  journeys::connect_over_tcp(j, left_behind);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.until_shown("TRIP_ZOV04_A1_B005_SN2222222_20231114_221320", "Internal Storage"));
  ASSERT_TRUE(j.click("Download", "Internal Storage"));
  ASSERT_TRUE(j.click("Restore configuration"));
  ASSERT_TRUE(j.until_shown("Send logger ZOV04_A1_B005_SN2222222 the configuration saved on"));
}

// A logger left on the fast-download configuration is found again by its
// serial: Restore offers the configuration kept on this PC, and Yes sends
// exactly that back, so the logger logs again as it did before.
TEST(StorageJourney, RestoreYesSendsTheKeptConfigurationBack) {
  NetworkLogger logger(logger_with_card(2222222));
  NetworkLogger left_behind(stranded_logger());
  Journey j;
  offer_restore(j, logger, left_behind);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(left_behind.emulator().state().config_id, haldora::sd::vault::kFastDownloadId) << "nothing sent before Yes";
  ASSERT_TRUE(j.click("Yes", "Send logger"));
  ASSERT_TRUE(j.until_shown("Configuration restored from "));
  EXPECT_EQ(left_behind.emulator().state().config, logger_with_card(2222222).config);
  EXPECT_NE(left_behind.emulator().state().config_id, haldora::sd::vault::kFastDownloadId);
}

// The restore question stands while the user switches to Chinese: it is
// asked again in Chinese, the storage band's count with it, and its Yes
// (是) still sends the kept configuration back.
TEST(StorageJourney, RestoreQuestionFollowsTheLanguage) {
  NetworkLogger logger(logger_with_card(2222222));
  NetworkLogger left_behind(stranded_logger());
  Journey j;
  offer_restore(j, logger, left_behind);
  if (::testing::Test::HasFatalFailure()) return;
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  ASSERT_TRUE(j.until_shown("保存的配置发送到记录仪 ZOV04_A1_B005_SN2222222", {}, 60)) << j.shown();
  EXPECT_TRUE(j.shows("要将 ")) << j.shown();
  // The box is sized for the Chinese text: its last line is not cut off.
  EXPECT_TRUE(j.shows("只有仍处于快速下载配置的记录仪才会被更改。")) << j.shown();
  EXPECT_FALSE(j.shows("Send logger")) << j.shown();
  EXPECT_FALSE(j.shows("Only a logger left")) << j.shown();
  EXPECT_TRUE(j.shows("1 个文件", "内部存储")) << j.shown();
  EXPECT_FALSE(j.shows(" Files")) << j.shown();
  ASSERT_TRUE(j.click("是", "保存的配置发送到记录仪"));
  EXPECT_TRUE(j.frames_until(
      [&] { return left_behind.emulator().state().config == logger_with_card(2222222).config; },
      "the kept configuration sent back"));
}

// A USB logger that appears while the user has KOLVEN Connect open (and
// nothing connected) is left alone: the user is choosing a networked
// logger, and a USB connection made behind the window would take its place.
TEST(UsbJourney, LoggerPluggedInWhileConnectIsOpenIsNotConnected) {
  auto bus = std::make_shared<testkit::emu::EmulatedUsbBus>();
  journeys::JourneyOptions options;
  options.usb_bus = bus;
  Journey j(options);
  j.command(MenuActionKind::ConnectNetwork);
  ASSERT_TRUE(j.until_shown("Status: Not connected", "KOLVEN Connect"));
  testkit::emu::PluggedDevice logger;
  logger.ports = {2};
  logger.product_id = 0x07c2;
  logger.options.serial = "ZOV03_A1_B005_SN2222222";
  logger.logger = std::make_shared<testkit::emu::LoggerEmulator>(zoz_logger(2222222));
  bus->plug(std::move(logger));
  // Longer than the USB watch's pause between two looks at the bus.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);
  ASSERT_TRUE(j.frames_until([&] { return std::chrono::steady_clock::now() >= until || j.shows("CONNECTED"); },
                             "the USB watch's time passed"));
  EXPECT_TRUE(j.shows("Status: Not connected", "KOLVEN Connect")) << j.shown();
  EXPECT_TRUE(j.shows("Not Connected", "haldora_frame")) << j.shown();
  EXPECT_FALSE(j.shows("SN2222222")) << j.shown();
  EXPECT_FALSE(j.shows("logger(s) found")) << j.shown();
}

}  // namespace

// The connect window opens with its Host / IP box taking the keys, as the
// first box of a window does: Ctrl+A then selects the address it holds and
// the typed text replaces it instead of being added to it.
TEST(ConnectWindowJourney, CtrlASelectsTheHostText) {
  Journey j;
  j.app().device.host_text = "10.1.2.3";
  j.command(haldora::app::MenuActionKind::ConnectNetwork);
  ASSERT_TRUE(j.until_shown("10.1.2.3", "KOLVEN Connect")) << j.shown();
  j.press(ImGuiKey_A, true);
  j.type("zoz.local");
  j.frames(3);
  EXPECT_EQ(j.app().device.host_text, "zoz.local");
  EXPECT_FALSE(j.shows("10.1.2.3", "KOLVEN Connect")) << j.shown();
}
