#pragma once
// A logger emulator behind its fake USB device, opened as a UsbLogger, in
// simulated time.

#include <memory>

#include "kvusb/logger.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"

namespace kvusb::testing {

struct EmulatedLogger {
  explicit EmulatedLogger(testkit::emu::EmuSetup setup = {}, testkit::usb::FakeDeviceOptions options = {},
                          logger::UsbSettings settings = {})
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock)),
        face(emulator, std::move(options), &clock),
        logger(std::make_shared<logger::UsbLogger>(face.device()->make_pipe(), settings)) {}

  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::UsbFace face;
  std::shared_ptr<logger::UsbLogger> logger;
};

}  // namespace kvusb::testing
