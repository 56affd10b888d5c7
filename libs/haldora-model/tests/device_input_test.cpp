#include "haldora_model/buses/device_input.hpp"

#include <gtest/gtest.h>

namespace {

using namespace haldora_model::buses;

TEST(DeviceInput, AddDeviceChannelAppendsOneMessageWithOneParameter) {
  std::vector<DeviceMessage> list(1);
  list[0].name = "kept";
  list[0].tx_id = 7;
  add_device_channel(list, "MCU Temperature", "MCU_Temperature", 2, Parameter_Type::MCU_Temperature);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "kept");
  EXPECT_EQ(list[0].tx_id, 7u);
  const DeviceMessage& m = list[1];
  EXPECT_EQ(m.name, "MCU Temperature");
  EXPECT_EQ(m.tx_id, 0u);
  EXPECT_EQ(m.rx_id, 0u);
  EXPECT_EQ(m.on_can, (std::array<bool, 4>{}));
  const DeviceParameter expected{"MCU_Temperature", 0, 32, 0, 1000, 2, 16};
  ASSERT_EQ(m.parameters.size(), 1u);
  EXPECT_EQ(m.parameters[0], expected);
}

TEST(DeviceInput, CopiesShareNothing) {
  DeviceInput a;
  add_device_channel(a.device_channels, "RTC", "RTC", 4, Parameter_Type::RTC);
  a.hw_info_messages.push_back(a.device_channels[0]);
  DeviceInput b = a;
  b.device_channels[0].parameters[0].name = "changed";
  b.hw_info_messages[0].on_can[1] = true;
  EXPECT_EQ(a.device_channels[0].parameters[0].name, "RTC");
  EXPECT_FALSE(a.hw_info_messages[0].on_can[1]);
  EXPECT_NE(a, b);
}

}  // namespace
