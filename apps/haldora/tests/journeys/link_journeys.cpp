// The logger link against a logger that misbehaves: noise in place of a
// reply, replies later than the wait, and the USB watch around network
// connections. What the user sees is judged, and what reached the logger.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "journey.hpp"
#include "testkit/emu/reply_faults.hpp"
#include "testkit/emu/usb_bus.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;
using journeys::NetworkLogger;
using testkit::emu::ReplyFaults;

testkit::emu::EmuSetup logger_with_logs(std::uint32_t serial, int logs) {
  testkit::emu::EmuSetup setup = journeys::zoz_logger(serial);
  setup.partitions = {{}};
  for (int i = 0; i < logs; ++i) {
    testkit::emu::EmuLog log;
    log.start_time = 1700000000 + 3600 * static_cast<std::uint32_t>(i);
    log.value2 = log.start_time + 60;
    log.name = "TRIP";
    log.bytes.assign(2048, 0);
    setup.partitions[0].push_back(log);
  }
  return setup;
}

std::size_t received(NetworkLogger& logger, std::initializer_list<std::uint16_t> codes) {
  const std::vector<std::uint16_t> all = logger.emulator().received_codes();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](std::uint16_t c) {
    return std::find(codes.begin(), codes.end(), c) != codes.end();
  }));
}

// Noise in answer to "how many logs": its bytes would read as 34,591 logs.
// The card list says the reply was wrong; not one log's details are asked
// for, and the logger stays connected.
TEST(LinkFaultJourney, NoiseForTheLogCountIsAnErrorNotThousandsOfLogs) {
  NetworkLogger logger(logger_with_logs(4444444, 2));
  ReplyFaults noise;
  noise.raw = testkit::emu::ReplyFaultKnobs::garbage(30, 7);
  (*noise.raw)[0] = 0x3c, (*noise.raw)[1] = 0x9f, (*noise.raw)[2] = 0x87;
  (*noise.raw)[3] = 0x41, (*noise.raw)[4] = 0x9d, (*noise.raw)[5] = 0x1f, (*noise.raw)[6] = 0x87;
  logger.face().faults_for(0x0f, noise, -1);
  logger.face().faults_for(0x25, noise, -1);
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  // Said in plain words, in a box with its title: which command's answer
  // was not understood, and that nothing was read; no link jargon.
  ASSERT_TRUE(j.until_shown("Logs: Master: the logger's reply to \"read log count\" was not understood, so nothing "
                            "was read",
                            "", 4000))
      << j.shown();
  EXPECT_FALSE(j.shows("reply echoes command")) << j.shown();
  EXPECT_TRUE(j.shows("Internal Storage", "the logger's reply to")) << "the box has its title\n" << j.shown();
  EXPECT_EQ(received(logger, {0x10, 0x26}), 0u) << "log details asked for after a noisy count";
  EXPECT_LE(received(logger, {0x0f, 0x25}), 4u);
  EXPECT_FALSE(j.shows("Connection lost")) << j.shown();
  EXPECT_TRUE(j.shows("Connected", "Internal Storage")) << j.shown();
  // The same in Chinese, once the language is switched.
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  EXPECT_TRUE(j.until_shown("无法理解记录仪对“read log count”的回复，因此未读取任何内容", "", 2000)) << j.shown();
}

// A well-framed reply with the right echo that says 65,535 logs: not
// believed, said in its own words, and not one log's details asked for.
TEST(LinkFaultJourney, AnImpossibleLogCountIsRefusedWithItsOwnText) {
  NetworkLogger logger(logger_with_logs(4545450, 2));
  ReplyFaults lie;
  lie.payload = testkit::emu::Bytes{0xff, 0xff};
  logger.face().faults_for(0x0f, lie, -1);
  logger.face().faults_for(0x25, lie, -1);
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.until_shown("the logger reported 65535 logs, more than its card can hold (65534 at most), so the log "
                            "list was not read",
                            "", 4000))
      << j.shown();
  EXPECT_EQ(received(logger, {0x10, 0x26}), 0u) << "log details asked for after an impossible count";
  EXPECT_FALSE(j.shows("Connection lost")) << j.shown();
}

// A status record answered with noise is mentioned: the card is then listed
// as one partition, which may not be all it holds.
TEST(LinkFaultJourney, ARefusedStatusRecordIsMentioned) {
  NetworkLogger logger(logger_with_logs(4545451, 1));
  ReplyFaults noise;
  noise.echo = 0xb0b0;
  logger.face().faults_for(0x27, noise, -1);
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  // The box wraps the sentence: its beginning, and how it ends.
  ASSERT_TRUE(j.until_shown("The logger's status record could not be read (the logger's reply to \"read status "
                            "record\" was",
                            "", 4000))
      << j.shown();
  EXPECT_TRUE(j.shows("so the card is listed as one partition")) << j.shown();
  EXPECT_TRUE(j.shows("TRIP", "Internal Storage")) << j.shown();
}

// A configuration image that names itself: the configuration block (kind 1)
// with an identifier and the name right after it.
// A USB logger as the emulated bus offers it, set up as `setup` says
// (the networked logger's setup of that serial when none is given).
testkit::emu::PluggedDevice usb_logger(std::uint32_t serial, std::optional<testkit::emu::EmuSetup> setup = {}) {
  testkit::emu::PluggedDevice logger;
  logger.ports = {2};
  logger.product_id = 0x07c2;
  logger.options.serial = "ZOV03_A1_B005_SN" + std::to_string(serial);
  logger.logger = std::make_shared<testkit::emu::LoggerEmulator>(setup ? std::move(*setup) : journeys::zoz_logger(serial));
  return logger;
}

std::vector<std::uint8_t> named_image(const std::string& name) {
  std::vector<std::uint8_t> image = {0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (std::uint8_t i = 0; i < 16; ++i) image.push_back(static_cast<std::uint8_t>(0x30 + i));
  image.push_back(0x03);
  image.push_back(0x00);
  image.push_back(static_cast<std::uint8_t>(name.size()));
  image.insert(image.end(), name.begin(), name.end());
  image[4] = static_cast<std::uint8_t>(image.size());
  return image;
}

// No log on the card was made with the configuration the logger runs (a
// card just formatted, or a log list the logger answers with noise): the
// logger is never called unconfigured. Over USB the name is read from the
// configuration; over the network it is said to be unknown.
TEST(LinkFaultJourney, AConfiguredLoggerWithoutItsLogsIsNeverCalledUnconfigured) {
  {
    SCOPED_TRACE("USB, an empty card");
    auto bus = std::make_shared<testkit::emu::EmulatedUsbBus>();
    journeys::JourneyOptions options;
    options.usb_bus = bus;
    Journey j(options);
    testkit::emu::EmuSetup setup = journeys::zoz_logger(2626262);
    setup.partitions = {{}};
    setup.config = named_image("Winter run");
    bus->plug(usb_logger(2626262, std::move(setup)));
    ASSERT_TRUE(j.until_shown("SN2626262", "haldora_frame", 6000)) << j.shown();
    EXPECT_TRUE(j.until_shown("Configuration: Winter run", "haldora_frame", 4000)) << j.shown();
    EXPECT_FALSE(j.shows("No Configuration")) << j.shown();
  }
  {
    SCOPED_TRACE("network, the log count answered with noise");
    testkit::emu::EmuSetup setup = logger_with_logs(2727272, 1);
    setup.config = named_image("Winter run");
    NetworkLogger logger(setup);
    ReplyFaults noise;
    noise.echo = 0x4242;
    logger.face().faults_for(0x0f, noise, -1);
    logger.face().faults_for(0x25, noise, -1);
    Journey j;
    journeys::connect_over_tcp(j, logger);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(j.until_shown("Configuration: name unknown", "haldora_frame", 4000)) << j.shown();
    EXPECT_FALSE(j.shows("No Configuration")) << j.shown();
    j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
    EXPECT_TRUE(j.until_shown("配置：名称未知", "haldora_frame", 2000)) << j.shown();
  }
}

// Internal Storage's Format SD empties the card of a configured logger: the
// configuration it runs is still named after the format (read from the
// configuration over USB, said to be unknown over the network), never
// called "No Configuration".
void format_the_card(Journey& j) {
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.until_shown("TRIP", "Internal Storage", 4000)) << j.shown();
  ASSERT_TRUE(j.click("Format SD", "Internal Storage"));
  ASSERT_TRUE(j.until_shown("Single partition format", {}, 600)) << j.shown();
  ASSERT_TRUE(j.click("Single partition format"));
  ASSERT_TRUE(j.until_shown("Are you sure you want to format the SD card", {}, 600)) << j.shown();
  ASSERT_TRUE(j.click("Yes", "Are you sure you want to format the SD card"));
  ASSERT_TRUE(j.until_shown("Format Complete!", {}, 6000)) << j.shown();
  ASSERT_TRUE(j.click("OK", "Format Complete!"));
  ASSERT_TRUE(j.until_gone("Format Complete!"));
  ASSERT_TRUE(j.until_gone("TRIP", "Internal Storage", 4000)) << "the card is empty now\n" << j.shown();
}

TEST(FormatJourney, TheConfigurationTheLoggerRunsKeepsItsNameOnAnEmptyCard) {
  {
    SCOPED_TRACE("USB");
    auto bus = std::make_shared<testkit::emu::EmulatedUsbBus>();
    journeys::JourneyOptions options;
    options.usb_bus = bus;
    Journey j(options);
    testkit::emu::EmuSetup setup = logger_with_logs(2828282, 2);
    setup.config = named_image("Winter run");
    bus->plug(usb_logger(2828282, std::move(setup)));
    ASSERT_TRUE(j.until_shown("Configuration: Winter run", "haldora_frame", 6000)) << j.shown();
    format_the_card(j);
    if (::testing::Test::HasFatalFailure()) return;
    // Long enough for the configuration's read after the format to land.
    j.frames(60);
    EXPECT_TRUE(j.until_shown("Configuration: Winter run", "haldora_frame", 4000)) << j.shown();
    EXPECT_FALSE(j.shows("No Configuration")) << j.shown();
  }
  {
    SCOPED_TRACE("network");
    testkit::emu::EmuSetup setup = logger_with_logs(2929292, 2);
    setup.config = named_image("Winter run");
    NetworkLogger logger(setup);
    Journey j;
    journeys::connect_over_tcp(j, logger);
    if (::testing::Test::HasFatalFailure()) return;
    format_the_card(j);
    if (::testing::Test::HasFatalFailure()) return;
    j.frames(60);
    EXPECT_TRUE(j.until_shown("Configuration: name unknown", "haldora_frame", 4000)) << j.shown();
    EXPECT_FALSE(j.shows("No Configuration")) << j.shown();
  }
}

// The card information at connect comes later than the reply wait, on the
// first try and on the repeat: the card's footer says it could not be read,
// but the logger still answers, so it stays connected and its logs are
// listed.
TEST(LinkFaultJourney, ALateReplyIsReportedAndTheLoggerStaysConnected) {
  NetworkLogger logger(logger_with_logs(5555555, 1));
  ReplyFaults late;
  late.delay = std::chrono::milliseconds(5600);
  logger.face().faults_for(0x1b, late, 2);
  Journey j;
  journeys::connect_over_tcp(j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.frames_until([&] { return j.shows("Get MMC Info failed") || j.shows("Connection lost"); },
                             "the card read's end", 8000))
      << j.shown();
  EXPECT_FALSE(j.shows("Connection lost")) << j.shown();
  // A second later (the connection watch looks once a second) it is still
  // connected, and the logger answers the next command.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  ASSERT_TRUE(j.frames_until([&] { return std::chrono::steady_clock::now() >= until; }, "a second and a half"));
  EXPECT_FALSE(j.shows("Connection lost")) << j.shown();
  EXPECT_FALSE(j.shows("Not Connected")) << j.shown();
  EXPECT_TRUE(j.shows("TRIP", "Internal Storage")) << j.shown();
  ASSERT_TRUE(j.click("Refresh", "Internal Storage"));
  EXPECT_TRUE(j.until_shown("Free Space", "Internal Storage", 4000)) << j.shown();
}

// KOLVEN Connect opened and closed again without connecting: a USB logger
// plugged in afterwards is connected as usual, without pressing USB.
TEST(UsbJourney, AfterConnectClosesWithoutAConnectionAUsbLoggerIsConnected) {
  auto bus = std::make_shared<testkit::emu::EmulatedUsbBus>();
  journeys::JourneyOptions options;
  options.usb_bus = bus;
  Journey j(options);
  j.command(MenuActionKind::ConnectNetwork);
  ASSERT_TRUE(j.until_shown("Status: Not connected", "KOLVEN Connect"));
  j.press(ImGuiKey_Escape);
  ASSERT_TRUE(j.until_gone("Status: Not connected", "KOLVEN Connect"));
  bus->plug(usb_logger(2222222));
  EXPECT_TRUE(j.until_shown("SN2222222", "haldora_frame", 6000)) << j.shown();
}

// A network logger disconnected: a USB logger plugged in afterwards is
// connected as usual.
TEST(UsbJourney, AfterANetworkConnectionEndsAUsbLoggerIsConnected) {
  auto bus = std::make_shared<testkit::emu::EmulatedUsbBus>();
  journeys::JourneyOptions options;
  options.usb_bus = bus;
  NetworkLogger network(journeys::zoz_logger(7654321));
  Journey j(options);
  journeys::connect_over_tcp(j, network);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.click("Internal Storage", "haldora_frame"));
  ASSERT_TRUE(j.click("Disconnect", "Internal Storage"));
  ASSERT_TRUE(j.click("Yes", "Are you sure you want to disconnect"));
  ASSERT_TRUE(j.until_shown("Not Connected"));
  bus->plug(usb_logger(2222222));
  EXPECT_TRUE(j.until_shown("SN2222222", "haldora_frame", 6000)) << j.shown();
}

}  // namespace
