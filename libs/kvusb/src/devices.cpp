/*
 * Finds loggers among the USB devices a DeviceSource lists and opens one, chosen by bus position
 * or by serial number. Both ways of opening list the devices afresh, keep those is_logger accepts,
 * pick one record and pass it to open_device. Nothing is kept between calls, so a slot text
 * obtained earlier is looked up among the devices listed now.
 */
#include "kvusb/devices.hpp"
#include "kvusb/device_ids.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace kvusb::devices {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::expected<std::shared_ptr<usb::UsbPipe>, UsbError> open_device(DeviceSource& source, const DeviceRecord& device) {
  auto backend = source.open(device);
  if (!backend) return std::unexpected(backend.error());
  // An exchange needs both command endpoints, so a device lacking one is refused before a pipe
  // exists. The SD, live and spare endpoints are not required here.
  for (const std::uint8_t needed : {usb::kCommandOut, usb::kReplyIn}) {
    if (!(*backend)->max_packet(needed)) {
      return std::unexpected(UsbError::Open{fmt::format("endpoint {:#04x} missing on interface 0", needed)});
    }
  }
  // The pipe keeps a reference to this clock, so the clock has to outlive it.
  return std::make_shared<usb::UsbPipe>(std::move(*backend), source.clock());
}

}  // namespace

bool is_logger(std::uint16_t vendor_id, std::uint16_t product_id) {
  return vendor_id == kLoggerVendorId &&
         std::find(kLoggerProductIds.begin(), kLoggerProductIds.end(), product_id) != kLoggerProductIds.end();
}

// Bus 1 with ports 2 and 4 gives "1-2.4". open_by_slot compares this text exactly, so both sides
// must keep the same form.
std::string slot_text(const DeviceRecord& device) {
  std::string out = fmt::format("{}-", device.bus);
  for (std::size_t i = 0; i < device.ports.size(); ++i) out += fmt::format("{}{}", i == 0 ? "" : ".", device.ports[i]);
  return out;
}

std::expected<std::vector<DeviceRecord>, UsbError> list_identifiers(DeviceSource& source) {
  if (auto* lister = dynamic_cast<IdentifierLister*>(&source)) return lister->list_identifiers();
  auto all = source.list();
  if (all) {
    // Serial numbers are cleared so that this fallback returns identifiers only.
    for (DeviceRecord& d : *all) d.serial_number.reset();
  }
  return all;
}

std::expected<std::vector<DeviceRecord>, UsbError> list_loggers(DeviceSource& source) {
  auto all = source.list();
  if (!all) return std::unexpected(all.error());
  std::vector<DeviceRecord> loggers;
  for (auto& d : *all) {
    if (is_logger(d.vendor_id, d.product_id)) loggers.push_back(std::move(d));
  }
  return loggers;
}

std::vector<UsbDeviceInfo> slot_list(DeviceSource& source) {
  std::vector<UsbDeviceInfo> out;
  auto loggers = list_loggers(source);
  // A failed listing looks the same to the caller as no logger: an empty list.
  if (!loggers) return out;
  for (const auto& d : *loggers) out.push_back({slot_text(d), d.vendor_id, d.product_id});
  return out;
}

std::expected<std::shared_ptr<usb::UsbPipe>, UsbError> open_by_slot(std::string_view slot, DeviceSource& source) {
  auto loggers = list_loggers(source);
  if (!loggers) return std::unexpected(loggers.error());
  for (const auto& d : *loggers) {
    if (slot_text(d) == slot) return open_device(source, d);
  }
  return std::unexpected(UsbError::Open{"device no longer present"});
}

// Success may carry a null pointer, when no serial number or more than one fits; callers must test
// for it.
std::expected<std::shared_ptr<logger::UsbLogger>, UsbError> open_by_serial_number(std::string_view wanted,
                                                                                 const logger::UsbSettings& settings,
                                                                                 DeviceSource& source) {
  auto loggers = list_loggers(source);
  if (!loggers) return std::unexpected(loggers.error());
  const std::string_view want = trim(wanted);
  const DeviceRecord* chosen = nullptr;
  for (const auto& d : *loggers) {
    if (d.serial_number && trim(*d.serial_number) == want) {
      chosen = &d;
      break;
    }
  }
  // Parts of serial numbers are tried only without an exact match. Wanting "123" with "123" and
  // "1234" connected opens the first; the partial search alone would count two matches and open
  // nothing.
  if (chosen == nullptr) {
    int matches = 0;
    for (const auto& d : *loggers) {
      if (d.serial_number && trim(*d.serial_number).find(want) != std::string_view::npos) {
        ++matches;
        chosen = &d;
      }
    }
    if (matches != 1) return std::shared_ptr<logger::UsbLogger>{};
  }
  auto pipe = open_device(source, *chosen);
  if (!pipe) return std::unexpected(pipe.error());
  return std::make_shared<logger::UsbLogger>(std::move(*pipe), settings);
}

}  // namespace kvusb::devices
