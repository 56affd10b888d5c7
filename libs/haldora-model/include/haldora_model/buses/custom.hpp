#pragma once
// The settings of a custom (output) bus: its periodic message table, what
// fills the payload of its messages, and the messages the logger sends on
// triggers and for its internal parameters.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "haldora_model/project/rows.hpp"

namespace haldora_model::buses::custom {

struct InternalParameterChannel {
  std::string name;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  std::uint16_t input_uid = 0;
  std::uint16_t sampling_rate = 0;
  std::uint8_t value_type = 0;
  std::uint8_t parameter_type = 0;
  friend bool operator==(const InternalParameterChannel&, const InternalParameterChannel&) = default;
};

struct InternalParameterMessage {
  std::vector<InternalParameterChannel> channels;
  std::optional<std::string> name;
  std::uint32_t identifier = 0;
  std::uint32_t trigger_identifier = 0;
  bool can0 = false, can1 = false, can2 = false, can3 = false;
  friend bool operator==(const InternalParameterMessage&, const InternalParameterMessage&) = default;
};

struct CustomSettings {
  std::vector<project::PeriodicMessage> messages;  // the periodic table, in editor order
  std::vector<project::MessageLink> links;         // a link belongs to the message with its uid
  std::vector<InternalParameterMessage> triggered_messages;
  std::vector<InternalParameterMessage> internal_parameter_messages;
  friend bool operator==(const CustomSettings&, const CustomSettings&) = default;
};

}  // namespace haldora_model::buses::custom
