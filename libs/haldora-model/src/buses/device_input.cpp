#include "haldora_model/buses/device_input.hpp"

#include <algorithm>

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

namespace {

using custom::InternalParameterChannel;
using custom::InternalParameterMessage;

bool device_channel_type(std::uint8_t type) {
  return type == static_cast<std::uint8_t>(Parameter_Type::RTC) ||
         type == static_cast<std::uint8_t>(Parameter_Type::IMU_Temperature) ||
         type == static_cast<std::uint8_t>(Parameter_Type::MCU_Temperature);
}

// A message of the logger's own clock or temperatures that it keeps as a
// record and sends on no bus.
bool is_device_channel(const InternalParameterMessage& m) {
  const bool on_bus = m.can0 || m.can1 || m.can2 || m.can3;
  return !on_bus && m.identifier == 0 && m.trigger_identifier == 0 && !m.channels.empty() &&
         std::ranges::all_of(m.channels, [](const InternalParameterChannel& c) { return device_channel_type(c.parameter_type); });
}

DeviceMessage device_message(const InternalParameterMessage& m) {
  DeviceMessage out;
  out.name = m.name.value_or("");
  out.tx_id = m.identifier;
  out.rx_id = m.trigger_identifier;
  out.on_can = {m.can0, m.can1, m.can2, m.can3};
  for (const auto& c : m.channels) {
    out.parameters.push_back(
        {c.name, c.start_bit, c.bit_count, c.input_uid, c.sampling_rate, c.value_type, c.parameter_type});
  }
  return out;
}

InternalParameterMessage parameter_message(const DeviceMessage& m) {
  InternalParameterMessage out;
  if (!m.name.empty()) out.name = m.name;
  out.identifier = m.tx_id;
  out.trigger_identifier = m.rx_id;
  out.can0 = m.on_can[0];
  out.can1 = m.on_can[1];
  out.can2 = m.on_can[2];
  out.can3 = m.on_can[3];
  for (const auto& p : m.parameters) {
    out.channels.push_back(
        {p.name, p.start_bit, p.bit_length, p.InputUID, p.SamplingRate, p.Value_Type, p.Parameter_Type});
  }
  return out;
}

}  // namespace

DeviceInput device_input_of(const custom::CustomSettings& custom) {
  DeviceInput input;
  for (const auto& m : custom.triggered_messages) input.hw_info_messages.push_back(device_message(m));
  for (const auto& m : custom.internal_parameter_messages) {
    if (is_device_channel(m)) input.device_channels.push_back(device_message(m));
  }
  return input;
}

void store_device_input(custom::CustomSettings& custom, const DeviceInput& input) {
  custom.triggered_messages.clear();
  for (const auto& m : input.hw_info_messages) custom.triggered_messages.push_back(parameter_message(m));
  auto& plain = custom.internal_parameter_messages;
  std::erase_if(plain, is_device_channel);
  for (const auto& m : input.device_channels) plain.push_back(parameter_message(m));
}

}  // namespace haldora_model::buses
