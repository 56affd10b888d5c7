#pragma once
// The reads of the logger's fixed-layout records over USB: each is one
// command exchange with its descriptor, minimum and class time-outs.

#include <array>
#include <cstdint>
#include <expected>

#include "kvusb/error.hpp"
#include "kvusb/logger.hpp"
#include "kvusb/types.hpp"

namespace kvusb::logger {

std::expected<types::FirmwareVersion, UsbError> read_firmware_version(UsbLogger& logger);
std::expected<types::ConfigInfo, UsbError> read_config_info(UsbLogger& logger);
std::expected<types::StatusRecord, UsbError> read_status_record(UsbLogger& logger);
std::expected<types::IdentityPage, UsbError> read_identity_page(UsbLogger& logger);
// One 64-byte page (command 0x23). An 8-byte answer is the logger's refusal:
// DeviceStatus with its status byte.
std::expected<std::array<std::uint8_t, 64>, UsbError> read_page(UsbLogger& logger, std::uint8_t page);
// The serial record with the request form of the logger's protocol level:
// levels 0 to 2 use a fixed unframed request, level 3 and above the identity
// page command.
std::expected<types::SerialRecord, UsbError> read_serial_record(UsbLogger& logger, std::uint8_t protocol_level);

}  // namespace kvusb::logger
