#include "haldora/common/attached_loggers.hpp"
#include "kvusb/device_ids.hpp"

namespace haldora::common {

std::expected<std::set<std::string>, kvusb::UsbError> list_attached_loggers(kvusb::devices::DeviceSource& source) {
  // Identifiers only: this runs on the GUI thread every few seconds, and
  // opening a logger to read its serial number can wait on it.
  auto devices = kvusb::devices::list_identifiers(source);
  if (!devices) return std::unexpected(std::move(devices.error()));
  std::set<std::string> slots;
  for (const auto& device : *devices) {
    if (!kvusb::devices::is_logger(device.vendor_id, device.product_id)) continue;
    if (device.product_id == 0x0F14 || device.product_id == 0x07C2) slots.insert(kvusb::devices::slot_text(device));
  }
  return slots;
}

}  // namespace haldora::common
