#pragma once
// The logger emulator behind a fake USB device: command frames on endpoint
// 0x02 are checked, handed to the emulator and answered on 0x82 with the
// request's sequence number, the echoed code and a checksum; the SD sector
// stream comes on 0x83, live frames on 0x84. The two fixed legacy serial
// requests are answered without framing. Fault knobs change the next reply.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/reply_faults.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/usb/fake_device.hpp"

namespace testkit::emu {

class UsbFace : public ReplyFaultKnobs {
 public:
  UsbFace(std::shared_ptr<LoggerEmulator> logger, usb::FakeDeviceOptions options = {}, ManualClock* clock = nullptr);
  // The device can outlive the face (a link still holds it): from here on
  // it answers nothing, and a request being answered is finished first.
  ~UsbFace();
  UsbFace(const UsbFace&) = delete;
  UsbFace& operator=(const UsbFace&) = delete;

  const std::shared_ptr<usb::FakeUsbDevice>& device() const { return device_; }
  LoggerEmulator& logger() const { return *logger_; }

  // The SD stream delivers this many bytes, then nothing more.
  void stall_sd_after(std::size_t bytes);
  // The SD stream delivers this many bytes, then the logger is unplugged
  // (it goes away in the middle of a download).
  void unplug_after_sd(std::size_t bytes);
  // Length of the raw answer to a legacy serial request (normally 20).
  void set_raw_answer_length(std::size_t bytes);
  void unplug();

  // Requests that were not well-formed frames (ignored, as the logger does).
  int malformed_requests() const;

 private:
  void on_request(usb::FakeUsbDevice& device, std::uint8_t endpoint, std::span<const std::uint8_t> request);
  Bytes raw_serial_answer() const;

  // Whether the face still stands behind its device; the device's request
  // handler holds it and looks before it touches the face.
  struct Presence {
    std::shared_mutex lock;
    bool here = true;
  };

  std::shared_ptr<Presence> presence_ = std::make_shared<Presence>();
  std::shared_ptr<LoggerEmulator> logger_;
  std::size_t packet_;
  std::shared_ptr<usb::FakeUsbDevice> device_;
  mutable std::mutex lock_;
  std::optional<std::size_t> sd_budget_;
  std::size_t raw_answer_length_ = 20;
  int malformed_ = 0;
};

}  // namespace testkit::emu
