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

#include "app/app.hpp"
#include "device/jobs.hpp"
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
#include "testkit/temp_dir.hpp"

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

// The App with an emulated USB bus, a clock moved by hand and its key
// provider in an empty key place.
struct Device {
  testkit::TempDir keys;
  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::EmulatedUsbBus> bus = std::make_shared<testkit::emu::EmulatedUsbBus>();
  haldora::app::App app;
  Device() {
    app.device.transports.usb = bus;
    app.device.transports.clock = &clock;
    app.device.key_source = std::make_shared<const haldora_services::unlock::ActiveKeyUnlocker>(
        haldora_services::rsa_keys::KeyPlace{keys.path()});
  }
  void poll() { haldora::device::jobs::poll_device_jobs(app); }
  // Polls until no connection job is left, nor the configuration read or
  // clock set a new connection starts (they use the emulated logger). A
  // test that holds the clock job itself says so with `clock_held`.
  bool settle(bool clock_held = false) {
    auto& d = app.device;
    return run_until([&] { poll(); }, [&] {
      return d.usb_scan_job.empty() && d.connect_job.empty() && d.unlock_job.empty() &&
             d.logger_op_job.slot.empty() && (clock_held || d.set_time_job.empty());
    });
  }
  // A scan as the user asks for it (`requested`) or as the program runs it.
  bool scan(bool requested, bool clock_held = false) {
    app.device.usb_scan_requested = requested;
    haldora::device::spawn_usb_scan(app);
    return settle(clock_held);
  }
};

}  // namespace device_test
