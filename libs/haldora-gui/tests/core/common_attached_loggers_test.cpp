#include "haldora/common/attached_loggers.hpp"

#include <gtest/gtest.h>

namespace haldora::common {
namespace {

using kvusb::UsbError;
using kvusb::devices::DeviceRecord;

// A device list given by the test; nothing is ever opened.
class FakeDevices : public kvusb::devices::DeviceSource {
 public:
  std::expected<std::vector<DeviceRecord>, UsbError> result;
  std::expected<std::vector<DeviceRecord>, UsbError> list() override { return result; }
  std::expected<std::shared_ptr<kvusb::usb::PipeBackend>, UsbError> open(const DeviceRecord&) override {
    return std::unexpected(UsbError(UsbError::Open{"not in this test"}));
  }
};

DeviceRecord device(std::uint8_t bus, std::vector<std::uint8_t> ports, std::uint16_t product,
                    std::uint16_t vendor = 0x16D0) {
  DeviceRecord out;
  out.bus = bus;
  out.ports = std::move(ports);
  out.vendor_id = vendor;
  out.product_id = product;
  return out;
}

TEST(AttachedLoggers, SortedSlotsOfTheTwoKeptProducts) {
  FakeDevices devices;
  devices.result = std::vector<DeviceRecord>{
      device(3, {2}, 0x0F14),        device(1, {4, 2}, 0x07C2),
      device(1, {5}, 0x0D7C),        device(2, {1}, 0x0D97),  // loggers of the other two products
      device(1, {6}, 0x0F14, 0x1234),                          // another vendor
      device(1, {10}, 0x0F14),       device(1, {4, 2}, 0x07C2),  // listed twice
  };
  const auto slots = list_attached_loggers(devices);
  ASSERT_TRUE(slots) << slots.error().text();
  EXPECT_EQ(*slots, (std::set<std::string>{"1-10", "1-4.2", "3-2"}));
}

TEST(AttachedLoggers, UsbErrorPassesUnchanged) {
  FakeDevices devices;
  devices.result = std::unexpected(UsbError(UsbError::Open{"no access to the USB bus"}));
  const auto slots = list_attached_loggers(devices);
  ASSERT_FALSE(slots);
  EXPECT_EQ(slots.error(), UsbError(UsbError::Open{"no access to the USB bus"}));
}

}  // namespace
}  // namespace haldora::common
