#pragma once
// Listing the USB devices by what the bus itself tells (bus, port path,
// vendor and product ids, speed), without opening any of them. Reading a
// logger's serial number opens it and can wait on it for a second; a
// listing that must never wait (a watch on the GUI thread) uses this one.

#include <expected>
#include <vector>

#include "kvusb/devices.hpp"
#include "kvusb/error.hpp"

namespace kvusb::devices {

// A source that can list without opening its devices.
class IdentifierLister {
 public:
  virtual ~IdentifierLister() = default;
  virtual std::expected<std::vector<DeviceRecord>, UsbError> list_identifiers() = 0;
};

// The source's devices without serial numbers: through its own identifier
// listing when it has one, else its listing with the serial numbers dropped.
std::expected<std::vector<DeviceRecord>, UsbError> list_identifiers(DeviceSource& source);

}  // namespace kvusb::devices
