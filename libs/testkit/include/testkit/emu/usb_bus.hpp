#pragma once
// A USB bus of emulated devices as a device source for the logger
// enumeration: loggers (each an emulator behind its fake USB device) and
// other devices that are only listed. A logger restarting after a firmware
// update leaves the bus and comes back as a new device.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kvusb/devices.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/usb_face.hpp"
#include "testkit/manual_clock.hpp"

namespace testkit::emu {

struct PluggedDevice {
  std::uint8_t bus = 1;
  std::vector<std::uint8_t> ports{1};
  std::uint16_t vendor_id = 0x16d0;
  std::uint16_t product_id = 0x0d97;
  // The device's endpoints, speed and serial number text.
  usb::FakeDeviceOptions options;
  // The logger behind the device; none for a device that is only listed.
  std::shared_ptr<LoggerEmulator> logger;
};

class EmulatedUsbBus final : public kvusb::devices::DeviceSource {
 public:
  explicit EmulatedUsbBus(ManualClock* clock = nullptr) : clock_(clock) {}

  // Plugs a device in; the index names it from then on.
  std::size_t plug(PluggedDevice device);
  void unplug(std::size_t index);
  // The current USB face of a plugged logger (a new one after each restart).
  std::shared_ptr<UsbFace> face(std::size_t index);
  void set_listing_fails(bool fails);

  std::expected<std::vector<kvusb::devices::DeviceRecord>, kvusb::UsbError> list() override;
  std::expected<std::shared_ptr<kvusb::usb::PipeBackend>, kvusb::UsbError> open(
      const kvusb::devices::DeviceRecord& device) override;
  const platform::Clock& clock() const override;

 private:
  struct Slot {
    PluggedDevice device;
    std::shared_ptr<UsbFace> face;
    bool plugged = true;
  };
  // Whether the device is on the bus now; brings a restarted logger back.
  bool on_bus(Slot& slot);

  ManualClock* clock_;
  std::mutex lock_;
  std::vector<Slot> slots_;
  bool listing_fails_ = false;
};

}  // namespace testkit::emu
