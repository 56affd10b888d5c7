#pragma once
// The loggers attached over USB, as a set the device pane compares between
// its periodic checks.

#include <expected>
#include <set>
#include <string>

#include "kvusb/devices.hpp"
#include "kvusb/error.hpp"

namespace haldora::common {

// The slot texts (bus number and port path, "1-4.2") of the attached
// loggers with product id 0x0F14 or 0x07C2, sorted, without repeats; the
// USB layer's error unchanged when the devices cannot be listed.
std::expected<std::set<std::string>, kvusb::UsbError> list_attached_loggers(
    kvusb::devices::DeviceSource& source = kvusb::devices::system_devices());

}  // namespace haldora::common
