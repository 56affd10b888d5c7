#pragma once
// The condition of a trigger while the wizard edits it (ConditionFields, all
// typed texts), and the checked condition it becomes (TriggerCondition).
//
// How a checked condition is stored in the project (the TriggerSource
// variant of haldora_model::project, which the configuration builder writes
// and the loader reads); nothing here changes what those fields mean:
//   interface (kind, index)          -> the variant's TriggerBus {kind, number}
//   Parameter with a SignalRef       -> trigger_source::CanSignal (database_name
//                                       = file_name_serialized, frame_kind =
//                                       message_type, lower/upper = value 1/2)
//   Parameter with a bare name       -> trigger_source::RawSignal (the name
//                                       itself is not part of that variant)
//   CanIdentifier                    -> trigger_source::CanMessage (database_name
//                                       and frame_kind from the MessageRef)
//   Dm1                              -> trigger_source::Dm1
//   Digital                          -> trigger_source::Digital
//   InternalChannel                  -> trigger_source::Internal (channel_kind =
//                                       the InternalChannelType code)

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "library/entry.hpp"
#include "library/tree/state.hpp"

namespace haldora::editors::triggers {

enum class TriggerType : std::uint8_t { ByParameter = 0, ByCANId = 1, ByDM1 = 2, ByDigital = 3, ByInternalChannel = 4 };

// A comparison or change code, 0 to 14; kNoOperator when none is chosen.
using TriggerOperator = std::uint8_t;
inline constexpr TriggerOperator kNoOperator = 0xFF;
inline constexpr TriggerOperator kEqual = 0;
inline constexpr TriggerOperator kIncreases = 7;
inline constexpr TriggerOperator kDecreases = 8;
inline constexpr TriggerOperator kChanges = 9;
inline constexpr TriggerOperator kLastOperator = 14;

// The texts of one operator. `list` is empty for the codes the operator
// lists do not offer, `help` empty where there is none. List and face texts
// keep two blanks between the sign and the words.
struct OperatorTexts {
  std::string_view name;
  std::string_view list;
  std::string_view face;
  std::string_view help;
};

// The texts of `code`, or null for a code above 14.
const OperatorTexts* operator_texts(TriggerOperator code);

// The codes the operator combos offer, in their order.
inline constexpr std::array<TriggerOperator, 10> kOfferedOperators = {0, 1, 2, 3, 4, 5, 11, 12, 13, 14};

// The range operators (11 to 14) compare with two limits; all others with
// one value.
constexpr bool takes_two_values(TriggerOperator code) { return code >= 11 && code <= 14; }

enum class InternalChannelType : std::uint8_t {
  ADC = 0,
  Orientation = 1,
  Accelerometer = 2,
  Gyroscope = 3,
  GNSS = 4,
  None = 0xFF,
};
inline constexpr std::array<InternalChannelType, 5> kInternalTypes = {
    InternalChannelType::ADC, InternalChannelType::Orientation, InternalChannelType::Accelerometer,
    InternalChannelType::Gyroscope, InternalChannelType::GNSS};
// "ADC", "Orientation", "Accelerometer", "Gyroscope", "GNSS"; empty for none.
std::string_view internal_type_text(InternalChannelType type);

// GNSS items 25 to 28 are the four geofences: 1 inside, 2 outside, 0 no
// position yet.
constexpr bool is_geofence(InternalChannelType type, std::uint8_t channel) {
  return type == InternalChannelType::GNSS && channel >= 25 && channel <= 28;
}

// "0x" and at least two upper-case hexadecimal digits: how identifiers and
// source addresses read in the condition's text boxes.
std::string can_id_text(std::uint32_t can_id);

// A database message picked in the library tree.
struct MessageRef {
  std::string file_name_serialized;
  std::uint32_t can_id = 0;
  std::uint8_t message_type = 0;
  friend bool operator==(const MessageRef&, const MessageRef&) = default;
};

// A database signal picked in the library tree.
struct SignalRef {
  std::string file_name_serialized;
  std::uint32_t can_id = 0;
  std::uint8_t message_type = 0;
  std::string signal_name;
  friend bool operator==(const SignalRef&, const SignalRef&) = default;
};

// A watched item named without a database (carried over from an edited
// trigger; the page never makes one).
struct BareName {
  std::string name;
  friend bool operator==(const BareName&, const BareName&) = default;
};

using ParameterPick = std::variant<std::monostate, SignalRef, BareName>;

// The condition fields of the wizard's state.
struct ConditionFields {
  TriggerType trigger_type = TriggerType::ByParameter;
  std::string can_id_text;
  std::string value1_text;
  std::string value2_text;
  std::string source_address_text;
  std::string internal_value1_text;
  std::string internal_value2_text;
  std::optional<MessageRef> picked_message;
  std::string picked_file_name;
  std::string picked_file_name_serialized;
  ParameterPick parameter;
  bool source_address_enabled = false;
  InternalChannelType internal_type = InternalChannelType::None;
  TriggerOperator dm1_condition = kIncreases;
  TriggerOperator digital_condition = kIncreases;
  TriggerOperator internal_operator = kEqual;
  TriggerOperator parameter_operator = kNoOperator;
  std::uint8_t can_bus = 0;
  std::uint8_t digital_channel = 0;
  std::uint8_t internal_channel = 0;
  friend bool operator==(const ConditionFields&, const ConditionFields&) = default;
};

namespace operand {
struct Parameter {
  std::variant<SignalRef, BareName> signal;
  TriggerOperator op = kEqual;
  double value1 = 0.0;
  double value2 = 0.0;
  friend bool operator==(const Parameter&, const Parameter&) = default;
};
struct CanIdentifier {
  std::uint32_t can_id = 0;  // at most 0x1FFFFFFF
  std::optional<MessageRef> message;
  friend bool operator==(const CanIdentifier&, const CanIdentifier&) = default;
};
struct Dm1 {
  TriggerOperator condition = kIncreases;
  std::uint8_t source_address = 0xFF;  // 0xFF: from any source
  friend bool operator==(const Dm1&, const Dm1&) = default;
};
struct Digital {
  TriggerOperator condition = kIncreases;
  std::uint8_t input = 0;
  friend bool operator==(const Digital&, const Digital&) = default;
};
struct InternalChannel {
  InternalChannelType type = InternalChannelType::ADC;
  std::uint8_t channel = 0;
  TriggerOperator op = kEqual;
  double value1 = 0.0;
  double value2 = 0.0;
  friend bool operator==(const InternalChannel&, const InternalChannel&) = default;
};
}  // namespace operand

using TriggerOperand = std::variant<operand::Parameter, operand::CanIdentifier, operand::Dm1, operand::Digital,
                                    operand::InternalChannel>;

// Interface kinds a condition reads: a CAN bus by its index, or the
// Channels interface with index 0.
inline constexpr std::uint8_t kInterfaceCan = 0;
inline constexpr std::uint8_t kInterfaceChannels = 5;

struct TriggerCondition {
  TriggerOperand operand;
  std::uint8_t interface_kind = kInterfaceCan;
  std::uint8_t interface_index = 0;
  friend bool operator==(const TriggerCondition&, const TriggerCondition&) = default;
};

// The page's database tree, kept by the host across frames: the tree's
// state (its find text and filter are the page's find strip) and the
// databases as tree entries, made again only when the databases change.
struct LibraryView {
  library::tree::LibraryTreeState tree;
  float scroll = 0.0f;  // points scrolled down the rows
  std::vector<library::LibraryEntry> entries;
  // What `entries` were made from: per database its message list and its
  // stored name.
  std::vector<std::tuple<const void*, std::size_t, std::string>> entries_from;
};

}  // namespace haldora::editors::triggers
