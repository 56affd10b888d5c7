#pragma once
// A logger emulator behind its fake USB device, opened as a USB LoggerLink
// whose pauses are only counted, plus helpers to read back what went over
// the wire.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kolven_link/usb_ops.hpp"
#include "kvusb/logger.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"

namespace kolven_link::testing {

using Bytes = std::vector<std::uint8_t>;

struct Request {
  std::uint16_t code = 0;
  Bytes payload;
};

struct EmuLink {
  // Simulated time unless `real_time`: then waits are real (for tests where
  // another thread stops a running read).
  explicit EmuLink(testkit::emu::EmuSetup setup = {}, testkit::usb::FakeDeviceOptions options = {},
                   bool real_time = false)
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(
            std::move(setup), real_time ? platform::steady_clock() : static_cast<const platform::Clock&>(clock))),
        face(emulator, std::move(options), real_time ? nullptr : &clock),
        logger(std::make_shared<kvusb::UsbLogger>(face.device()->make_pipe(), kvusb::UsbSettings{})),
        link(std::make_shared<usb_ops::UsbLink>(logger, [this](Millis d) { pauses.push_back(d); })) {}

  // Command frames sent so far, decoded.
  std::vector<Request> requests() const {
    std::vector<Request> out;
    for (const auto& f : face.device()->written(0x02)) {
      if (f.size() < 6) continue;
      out.push_back({static_cast<std::uint16_t>(f[3] | (f[4] << 8)), Bytes(f.begin() + 5, f.end() - 1)});
    }
    return out;
  }
  std::vector<Request> requests(std::uint16_t code) const {
    std::vector<Request> out;
    for (auto& r : requests()) {
      if (r.code == code) out.push_back(std::move(r));
    }
    return out;
  }

  testkit::ManualClock clock;
  std::vector<Millis> pauses;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::UsbFace face;
  std::shared_ptr<kvusb::UsbLogger> logger;
  std::shared_ptr<usb_ops::UsbLink> link;
};

// Page 2 and the identity page of a logger with these production data:
// model, revision, batch, serial number, a 10-byte text and a 24-byte serial text.
inline void set_identity(testkit::emu::EmuSetup& s, std::uint8_t model, std::uint8_t revision, std::uint16_t batch,
                         std::uint32_t serial, const std::string& text_a, const std::string& serial_text) {
  testkit::emu::set_serial_record(s, {model, revision, batch, serial, text_a, serial_text});
}

}  // namespace kolven_link::testing
