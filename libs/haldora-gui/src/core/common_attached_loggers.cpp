#include "haldora/common/attached_loggers.hpp"

namespace haldora::common {

std::expected<std::set<std::string>, kvusb::UsbError> list_attached_loggers(kvusb::devices::DeviceSource& source) {
  auto devices = kvusb::devices::list_loggers(source);
  if (!devices) return std::unexpected(std::move(devices.error()));
  std::set<std::string> slots;
  for (const auto& device : *devices) {
    if (device.product_id == 0x0F14 || device.product_id == 0x07C2) slots.insert(kvusb::devices::slot_text(device));
  }
  return slots;
}

}  // namespace haldora::common
