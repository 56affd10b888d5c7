#include "haldora_model/buses/device_input.hpp"

namespace haldora_model::buses {

void add_device_channel(std::vector<DeviceMessage>& list, std::string_view message_name,
                        std::string_view parameter_name, std::uint8_t value_type, Parameter_Type parameter_type) {
  DeviceMessage message;
  message.name = std::string(message_name);
  DeviceParameter parameter;
  parameter.name = std::string(parameter_name);
  parameter.start_bit = 0;
  parameter.bit_length = 32;
  parameter.InputUID = 0;
  parameter.SamplingRate = 1000;
  parameter.Value_Type = value_type;
  parameter.Parameter_Type = static_cast<std::uint8_t>(parameter_type);
  message.parameters.push_back(std::move(parameter));
  list.push_back(std::move(message));
}

}  // namespace haldora_model::buses
