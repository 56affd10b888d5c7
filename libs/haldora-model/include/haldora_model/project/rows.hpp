#pragma once
// The plain records that the bus settings hold row by row: the output and
// request messages (one row type for the periodic table of a custom bus and
// for the ECU set-up of a CAN bus), what fills a periodic message's payload,
// and the LIN schedule drafts. Their operations live with the modules that
// give them meaning; here they are only values that copy deeply.
//
// One row, two views. The ECU set-up of a CAN bus and the periodic table of
// a custom bus store the same record, so `EcuCommand` is `PeriodicMessage`.
// The ECU view's names map onto the row's fields as follows:
//
//   ECU command view      row field
//   ident                 can_id
//   response_ident        rx_ident
//   response_timeout      timeout
//   block_uid             uid
//   aux_uid               next_output_id
//   response_attempts     attempts
//   frame_type            can_msg_type
//   fd_option             brs
//   chained               is_child
//   setting_1..setting_6  can0, can1, can2, can3, linked, log_tx
//   name, data, period, delay, dlc, protocol_type: the same names
//
// The configuration loader and builder call the row's fields by the same
// names (`OutputMessageRow` is a further alias for them).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace haldora_model::project {

// One output or request message.
struct PeriodicMessage {
  std::string name;
  std::vector<std::uint8_t> data;  // default payload
  std::uint32_t can_id = 0;        // identifier sent
  std::uint32_t period = 0;        // ms
  std::uint32_t delay = 0;         // ms
  std::uint32_t rx_ident = 0;      // identifier of the expected response
  std::uint32_t timeout = 0;       // response time-out, ms
  std::uint16_t uid = 0;           // identifier within the table; links refer to it
  std::uint16_t next_output_id = 0;
  std::uint16_t attempts = 0;
  bool brs = false;  // CAN FD bit-rate switch
  bool can0 = false, can1 = false, can2 = false, can3 = false;  // sent on CAN bus 0..3
  bool linked = false;    // the payload is described by a MessageLink
  bool is_child = false;  // continues the message before it
  bool log_tx = false;    // the logger also records what it sends
  std::uint8_t protocol_type = 0;  // 2 XCP, otherwise UDS
  std::uint8_t can_msg_type = 0;   // bit 0 extended identifier, bit 1 CAN FD frame
  std::uint8_t dlc = 0;
  friend bool operator==(const PeriodicMessage&, const PeriodicMessage&) = default;
};

using EcuCommand = PeriodicMessage;
using OutputMessageRow = PeriodicMessage;
using OutputMessage = PeriodicMessage;  // the message editors' name

// One value of a parameter group.
struct MessageParameter {
  std::uint8_t value_type = 0;
  std::uint8_t param_type = 0;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  std::optional<std::string> name;
  std::uint16_t input_uid = 0;
  std::uint16_t sampling_rate = 0;
  friend bool operator==(const MessageParameter&, const MessageParameter&) = default;
};

struct ParameterGroup {
  std::vector<MessageParameter> parameters;
  std::uint16_t sampling_rate = 0;
  bool can0 = false, can1 = false, can2 = false, can3 = false;
  std::uint32_t can_id = 0;
  std::uint32_t input_can_id = 0;
  std::optional<std::string> name;
  bool use_time_synch = false;
  std::uint32_t sync_id = 0;
  std::uint8_t sync_bus = 0;
  friend bool operator==(const ParameterGroup&, const ParameterGroup&) = default;
};

// A signal taken from a received CAN frame.
struct CanSignalSource {
  std::uint8_t bus = 0;
  std::uint32_t ident = 0;
  bool extended = false;
  std::string name;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  bool intel = false;
  std::uint8_t data_type = 0;
  double factor = 1.0;
  double offset = 0.0;
  friend bool operator==(const CanSignalSource&, const CanSignalSource&) = default;
};

// Where a payload value comes from; the alternatives keep this order.
namespace channel_source {
struct Internal {
  std::uint8_t number = 0;
  friend bool operator==(const Internal&, const Internal&) = default;
};
struct Analog {
  std::uint8_t number = 0;
  friend bool operator==(const Analog&, const Analog&) = default;
};
struct Digital {
  std::uint8_t number = 0;
  friend bool operator==(const Digital&, const Digital&) = default;
};
struct Thermocouple {
  std::uint8_t number = 0;
  friend bool operator==(const Thermocouple&, const Thermocouple&) = default;
};
struct Axis {
  std::uint8_t group = 0;  // 0 to 2
  std::uint8_t axis = 0;
  friend bool operator==(const Axis&, const Axis&) = default;
};
struct Gnss {
  std::uint8_t item = 0;
  friend bool operator==(const Gnss&, const Gnss&) = default;
};
}  // namespace channel_source

using ChannelSource = std::variant<channel_source::Internal, channel_source::Analog, channel_source::Digital,
                                   channel_source::Thermocouple, channel_source::Axis, channel_source::Gnss,
                                   CanSignalSource>;

// One value placed into the payload.
struct MessageChannel {
  ChannelSource source;
  std::string name;
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  bool intel = false;
  std::uint8_t data_type = 0;
  double factor = 1.0;
  double offset = 0.0;
  friend bool operator==(const MessageChannel&, const MessageChannel&) = default;
};

// Received frames with identifiers id_low..id_high are forwarded.
struct GatewayRange {
  std::uint8_t bus = 0;
  std::uint32_t id_low = 0;
  std::uint32_t id_high = 0;
  bool extended = false;
  friend bool operator==(const GatewayRange&, const GatewayRange&) = default;
};

// What fills the payload of the message whose uid is message_uid.
struct MessageLink {
  std::uint16_t message_uid = 0;
  std::vector<ParameterGroup> params;
  std::vector<MessageChannel> channels;
  std::optional<GatewayRange> gateway;
  friend bool operator==(const MessageLink&, const MessageLink&) = default;
};

struct LinScheduleSlot {
  std::string frame;        // frame name
  std::uint16_t delay = 0;  // ms
  std::uint16_t id = 0;     // frame identifier
  std::uint8_t dlc = 0;
  friend bool operator==(const LinScheduleSlot&, const LinScheduleSlot&) = default;
};

// One LIN schedule table as the schedule editor keeps it.
struct LinScheduleDraft {
  std::string table_name;
  std::vector<LinScheduleSlot> slots;
  friend bool operator==(const LinScheduleDraft&, const LinScheduleDraft&) = default;
};

}  // namespace haldora_model::project
