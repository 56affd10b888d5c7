#pragma once
// Finding the loggers that are plugged in and opening one of them. The
// devices come from a DeviceSource: libusb in the program, emulated loggers
// in the tests; listing, matching and the checks of an opened device sit
// here so that every source behaves alike.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvusb/error.hpp"
#include "kvusb/logger.hpp"
#include "kvusb/usb.hpp"
#include "platform/clock.hpp"

namespace kvusb::devices {

inline constexpr std::uint16_t kLoggerVendorId = 0x16d0;
inline constexpr std::array<std::uint16_t, 4> kLoggerProductIds{0x07c2, 0x0d7c, 0x0d97, 0x0f14};

bool is_logger(std::uint16_t vendor_id, std::uint16_t product_id);

enum class UsbSpeed { Unknown, Low, Full, High, Super };

// One device as the source lists it.
struct DeviceRecord {
  // Bus number and the port path from the root hub: unique among connected
  // devices and stable while the device stays plugged in.
  std::uint8_t bus = 0;
  std::vector<std::uint8_t> ports;
  std::optional<std::string> serial_number;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  UsbSpeed speed = UsbSpeed::Unknown;

  bool operator==(const DeviceRecord&) const = default;
};

// The key a logger is opened again with: "<bus>-<port>.<port>...", as the
// Linux kernel names USB devices (for example "1-4.2").
std::string slot_text(const DeviceRecord& device);

// One entry of the slot list.
struct UsbDeviceInfo {
  std::string slot;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  bool operator==(const UsbDeviceInfo&) const = default;
};

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // Every connected device; Open(message) when the list cannot be read.
  virtual std::expected<std::vector<DeviceRecord>, UsbError> list() = 0;
  // Opens a listed device and claims interface 0; Open(message) on failure.
  virtual std::expected<std::shared_ptr<usb::PipeBackend>, UsbError> open(const DeviceRecord& device) = 0;
  // The clock the opened pipes wait on.
  virtual const platform::Clock& clock() const { return platform::steady_clock(); }
};

// The machine's USB devices through libusb.
DeviceSource& system_devices();

std::expected<std::vector<DeviceRecord>, UsbError> list_loggers(DeviceSource& source = system_devices());
// One entry per connected logger in listing order; empty when the list
// cannot be read.
std::vector<UsbDeviceInfo> slot_list(DeviceSource& source = system_devices());
// Lists again and opens the logger with this slot text;
// Open("device no longer present") when none has it.
std::expected<std::shared_ptr<usb::UsbPipe>, UsbError> open_by_slot(std::string_view slot,
                                                                    DeviceSource& source = system_devices());
// Opens the logger whose USB serial number equals the wanted text (white
// space around either ignored), else the only one whose serial number
// contains it; nothing when no single logger matches.
std::expected<std::shared_ptr<logger::UsbLogger>, UsbError> open_by_serial_number(
    std::string_view wanted, const logger::UsbSettings& settings, DeviceSource& source = system_devices());

}  // namespace kvusb::devices

namespace kvusb {
using devices::UsbDeviceInfo;
}  // namespace kvusb
