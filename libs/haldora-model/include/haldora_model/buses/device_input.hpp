#pragma once
// The device input of a Custom interface: the messages in which the logger
// reports its own values (hardware information, clock and temperatures) on
// CAN. The IMU settings of the Channels interface keep their names in
// buses.hpp: `GyroscopeSettings` (gyroscope configuration),
// `AccelerometerSettings`, `OrientationSettings`, and `ImuConfiguration`
// for the IMU mounting, whose forward axis is `imu_x_plus_face` and whose
// up axis is `imu_z_plus_face`.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/buses/custom.hpp"
#include "haldora_model/project/rows.hpp"

namespace haldora_model::buses {

// Which logger value a device parameter carries.
enum class Parameter_Type : std::uint8_t {
  Assembly_Number = 0,
  Batch_Number = 1,
  Config_Version_0_3 = 2,
  Config_Version_12_15 = 3,
  Config_Version_4_7 = 4,
  Config_Version_8_11 = 5,
  FW_Branch = 6,
  FW_Major = 7,
  FW_Minor = 8,
  FW_Type = 9,
  Product_Number = 10,
  RTC = 11,
  Serial_Number = 12,
  TimeStamp = 13,
  Mobile_Loop_Status = 14,
  IMU_Temperature = 15,
  MCU_Temperature = 16,
};

// One value inside a device message. The last four fields are written to
// the logger configuration as the properties of those names.
struct DeviceParameter {
  std::string name;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_length = 0;
  std::uint16_t InputUID = 0;
  std::uint16_t SamplingRate = 0;
  std::uint8_t Value_Type = 0;
  std::uint8_t Parameter_Type = 0;
  friend bool operator==(const DeviceParameter&, const DeviceParameter&) = default;
};

struct DeviceMessage {
  std::vector<DeviceParameter> parameters;
  std::string name;
  std::uint32_t tx_id = 0;
  std::uint32_t rx_id = 0;
  std::array<bool, 4> on_can{};  // sent on CAN 0..3
  friend bool operator==(const DeviceMessage&, const DeviceMessage&) = default;
};

struct DeviceMessageGroup {
  std::string name;
  std::vector<DeviceMessage> messages;
  friend bool operator==(const DeviceMessageGroup&, const DeviceMessageGroup&) = default;
};

// The lists are values: copying a DeviceInput copies every list and text.
struct DeviceInput {
  std::vector<project::OutputMessageRow> output_messages;
  std::vector<DeviceMessage> hw_info_messages;
  std::vector<DeviceMessage> device_channels;
  std::vector<DeviceMessage> further_messages;
  std::vector<DeviceMessageGroup> groups;
  friend bool operator==(const DeviceInput&, const DeviceInput&) = default;
};

// Appends a message `message_name` (identifiers 0, on no bus) carrying the
// one 32-bit parameter `parameter_name` at bit 0, sampled every 1000 ms.
void add_device_channel(std::vector<DeviceMessage>& list, std::string_view message_name,
                        std::string_view parameter_name, std::uint8_t value_type, Parameter_Type parameter_type);

// The device input a Custom interface holds: its triggered messages are
// the hardware-information messages (sent on `tx_id` when `rx_id` comes
// in), its messages of nothing but the logger's clock and temperatures sent
// on no bus are the device channels. The other lists stay empty.
DeviceInput device_input_of(const custom::CustomSettings& custom);

// Writes the hardware-information messages and the device channels back
// into the Custom settings; the other internal-parameter messages stay, in
// their order, before the device channels.
void store_device_input(custom::CustomSettings& custom, const DeviceInput& input);

}  // namespace haldora_model::buses
