#pragma once
// The logger emulator reached as the device part reaches a logger: over its
// fake USB device (a USB link) or its TCP sockets on 127.0.0.1 (a network
// link). Pauses of the links only advance a manual clock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "fenwyr_core/channel.hpp"
#include "haldora/file_picker.hpp"
#include "kolven_link/link.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kolven_link/wifi.hpp"
#include "kvusb/logger.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/emu/usb_bus.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"

namespace device_test {

struct UsbLogger {
  explicit UsbLogger(testkit::emu::EmuSetup setup = {})
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock)),
        face(emulator, {}, &clock),
        usb(std::make_shared<kvusb::UsbLogger>(face.device()->make_pipe(), kvusb::UsbSettings{})),
        link(std::make_shared<kolven_link::usb_ops::UsbLink>(usb, [this](std::chrono::milliseconds d) {
          clock.advance(d);
        })) {}
  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::UsbFace face;
  std::shared_ptr<kvusb::UsbLogger> usb;
  std::shared_ptr<kolven_link::LoggerLink> link;
};

struct TcpLogger {
  explicit TcpLogger(testkit::emu::EmuSetup setup = {})
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock)), face(emulator) {
    kolven_link::socket::SocketSettings s;
    s.command_port = face.command_port();
    s.stream_port = face.stream_port();
    s.connect_timeout = std::chrono::seconds(2);
    s.reply_timeout = std::chrono::seconds(2);
    auto made = kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock, [this](std::chrono::milliseconds d) {
      clock.advance(d);
    });
    if (made) link = *made;
  }
  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::TcpFace face;
  std::shared_ptr<kolven_link::LoggerLink> link;
};

// Puts a running job into the slot; the job runs while the sender lives.
template <class T>
fenwyr_core::channel::Sender<T> occupy(const haldora::file_picker::JobSlot<T>& slot) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<T>();
  std::lock_guard lock(slot.cell().mutex);
  slot.cell().job.emplace(haldora::file_picker::PendingJob<T>{std::move(receiver), "test job", std::nullopt});
  return std::move(sender);
}

// A logger on the emulated bus at port `port` with this USB serial number
// (a "ZOV..." text is what the scan lists it by).
inline testkit::emu::PluggedDevice bus_logger(std::uint8_t port, std::string serial, std::uint16_t product = 0x07c2,
                                              testkit::emu::EmuSetup setup = {}) {
  testkit::emu::PluggedDevice d;
  d.ports = {port};
  d.product_id = product;
  d.options.serial = std::move(serial);
  d.logger = std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup));
  return d;
}

// Calls `step` until `done` holds, for at most 10 s of real time.
template <class Step, class Done>
bool run_until(Step step, Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace device_test
