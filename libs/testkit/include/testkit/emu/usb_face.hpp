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

#include "testkit/emu/logger_emulator.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/usb/fake_device.hpp"

namespace testkit::emu {

class UsbFace {
 public:
  UsbFace(std::shared_ptr<LoggerEmulator> logger, usb::FakeDeviceOptions options = {}, ManualClock* clock = nullptr);

  const std::shared_ptr<usb::FakeUsbDevice>& device() const { return device_; }
  LoggerEmulator& logger() const { return *logger_; }

  // Fault knobs; each applies to the next reply only.
  void delay_next(Millis delay);
  void repeat_next(int extra_copies);
  void foreign_sequence_next(std::uint8_t sequence);
  void length_field_next(std::uint16_t field);
  void corrupt_checksum_next();
  void truncate_next(std::size_t bytes);
  void drop_next();
  void stall_next();
  // The SD stream delivers this many bytes, then nothing more.
  void stall_sd_after(std::size_t bytes);
  // Length of the raw answer to a legacy serial request (normally 20).
  void set_raw_answer_length(std::size_t bytes);
  void unplug();

  // Requests that were not well-formed frames (ignored, as the logger does).
  int malformed_requests() const;

 private:
  struct Faults {
    Millis delay{0};
    int repeat = 0;
    std::optional<std::uint8_t> sequence;
    std::optional<std::uint16_t> length_field;
    bool bad_checksum = false;
    std::optional<std::size_t> truncate;
    bool drop = false;
    bool stall = false;
  };
  void on_request(usb::FakeUsbDevice& device, std::uint8_t endpoint, std::span<const std::uint8_t> request);
  Bytes raw_serial_answer() const;

  std::shared_ptr<LoggerEmulator> logger_;
  std::shared_ptr<usb::FakeUsbDevice> device_;
  mutable std::mutex lock_;
  Faults next_;
  std::optional<std::size_t> sd_budget_;
  std::size_t raw_answer_length_ = 20;
  int malformed_ = 0;
};

}  // namespace testkit::emu
