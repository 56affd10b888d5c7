/*
 * Emulates a USB bus whose slots hold devices with or without a logger behind them. unplug marks a
 * slot and keeps it, so the indexes plug returned stay valid. list, open and face go through
 * on_bus, which also gives a restarted logger a new face, and on_bus relies on its caller holding
 * lock_.
 */
#include "testkit/emu/usb_bus.hpp"

namespace testkit::emu {

std::size_t EmulatedUsbBus::plug(PluggedDevice device) {
  std::lock_guard l(lock_);
  Slot slot{std::move(device), nullptr, true};
  if (slot.device.logger) slot.face = std::make_shared<UsbFace>(slot.device.logger, slot.device.options, clock_);
  slots_.push_back(std::move(slot));
  return slots_.size() - 1;
}

void EmulatedUsbBus::unplug(std::size_t index) {
  std::lock_guard l(lock_);
  auto& slot = slots_.at(index);
  slot.plugged = false;
  if (slot.face) slot.face->unplug();
}

std::shared_ptr<UsbFace> EmulatedUsbBus::face(std::size_t index) {
  std::lock_guard l(lock_);
  auto& slot = slots_.at(index);
  // Called for its refresh after a restart; the result does not matter here. A slot without a
  // logger still yields a null face.
  on_bus(slot);
  return slot.face;
}

void EmulatedUsbBus::set_listing_fails(bool fails) {
  std::lock_guard l(lock_);
  listing_fails_ = fails;
}

const platform::Clock& EmulatedUsbBus::clock() const {
  if (clock_ != nullptr) return *clock_;
  return platform::steady_clock();
}

bool EmulatedUsbBus::on_bus(Slot& slot) {
  // Comes first so that a slot pulled through unplug is not given a new face below, even though
  // its logger is still present.
  if (!slot.plugged) return false;
  if (!slot.device.logger) return true;
  if (!slot.device.logger->present()) return false;
  if (slot.face->device()->unplugged()) {
    // Back from a restart: a new device on the same port.
    slot.face = std::make_shared<UsbFace>(slot.device.logger, slot.device.options, clock_);
  }
  return true;
}

std::expected<std::vector<kvusb::devices::DeviceRecord>, kvusb::UsbError> EmulatedUsbBus::list() {
  std::lock_guard l(lock_);
  if (listing_fails_) return std::unexpected(kvusb::UsbError::Open{"Input/Output Error"});
  std::vector<kvusb::devices::DeviceRecord> out;
  for (auto& slot : slots_) {
    if (!on_bus(slot)) continue;
    const auto& d = slot.device;
    out.push_back({d.bus, d.ports, d.options.serial, d.vendor_id, d.product_id,
                   d.options.high_speed ? kvusb::devices::UsbSpeed::High : kvusb::devices::UsbSpeed::Full});
  }
  return out;
}

std::expected<std::shared_ptr<kvusb::usb::PipeBackend>, kvusb::UsbError> EmulatedUsbBus::open(
    const kvusb::devices::DeviceRecord& device) {
  std::lock_guard l(lock_);
  for (auto& slot : slots_) {
    // An unplugged slot is passed over, so a device plugged later at the same bus and ports is
    // found.
    if (slot.device.bus != device.bus || slot.device.ports != device.ports || !on_bus(slot)) continue;
    // A slot has no face when it has no logger: such a device is listed but cannot be opened.
    if (!slot.face) return std::unexpected(kvusb::UsbError::Open{"Access denied (insufficient permissions)"});
    return slot.face->device();
  }
  return std::unexpected(kvusb::UsbError::Open{"No such device (it may have been disconnected)"});
}

}  // namespace testkit::emu
