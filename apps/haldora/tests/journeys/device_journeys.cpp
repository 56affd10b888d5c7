// The logger as a user meets it: KOLVEN Connect, the device pane and the
// status strip, the Internal Storage pane, loggers that come and go.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "journey.hpp"

namespace {

using haldora::app::MenuActionKind;
using journeys::Journey;
using journeys::NetworkLogger;

// A networked logger with its production record: the device part knows
// it by the record's serial text.
testkit::emu::EmuSetup zoz_logger(std::uint32_t serial) {
  testkit::emu::EmuSetup setup;
  setup.serial = serial;
  setup.version = {3, 7, 2, 0, 4711};
  setup.micro_type = 4;  // part 618
  testkit::emu::EmuSerialRecord record;
  record.model = 4;
  record.serial = serial;
  record.serial_text = "ZOV04_A1_B005_SN" + std::to_string(serial);
  testkit::emu::set_serial_record(setup, record);
  return setup;
}

// KOLVEN Connect: the address typed into the host box, Connect.
void connect_by_address(Journey& j, const NetworkLogger& logger) {
  j.command(MenuActionKind::ConnectNetwork);
  ASSERT_TRUE(j.until_shown("Host / IP", "KOLVEN Connect"));
  // The host box lies under its caption.
  ASSERT_TRUE(j.click_near("Host / IP", {0.0f, 24.0f}, "KOLVEN Connect"));
  j.type(logger.address());
  ASSERT_TRUE(j.until_shown(logger.address(), "KOLVEN Connect"));
  ASSERT_TRUE(j.click("Connect", "KOLVEN Connect"));
  ASSERT_TRUE(j.until_shown("You have connected to KOLVEN"));
  ASSERT_TRUE(j.click("OK", "Success"));
  ASSERT_TRUE(j.until_gone("You have connected to KOLVEN"));
}

// Adds the networked logger by its address in KOLVEN Connect: the device
// pane and the strip under the dock both name the same logger.
TEST(ConnectJourney, NetworkLoggerByAddressShowsInThePaneAndTheStrip) {
  NetworkLogger logger(zoz_logger(7654321));
  Journey j;
  connect_by_address(j, logger);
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

}  // namespace
