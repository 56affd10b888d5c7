#pragma once
// The periodic tables of the custom (output) buses kept beside the logger
// configuration: a table that holds a message not yet sent on any CAN bus
// would not survive a round trip through the configuration, so a save keeps
// such tables whole in a JSON member tied to the configuration text by its
// SHA-256, and an open puts them back when the tie still holds. Also the
// small record helpers the message editors share: the layout of a value taken
// from an input and the bits a value occupies.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "haldora_model/buses/custom.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/rows.hpp"

namespace haldora_model::project::periodic_drafts {

inline constexpr std::string_view kMemberName = "Screen/haldora-periodic-drafts.json";
// The slot kind of a bus's periodic-messages entry.
inline constexpr std::uint8_t kPeriodicSlotFlag = 24;

inline constexpr std::string_view kUnreadable =
    "Saved periodic editor drafts could not be read; logger configuration values were kept.";
inline constexpr std::string_view kMismatch =
    "Saved periodic editor drafts do not match this configuration and were ignored.";
inline constexpr std::string_view kUnavailableBus =
    "Saved periodic editor drafts refer to an unavailable output bus and were ignored.";

// One bus object of a member while it is read.
struct PeriodicBusDraft {
  std::uint8_t index = 0;
  std::vector<PeriodicMessage> messages;
  std::vector<MessageLink> links;
  friend bool operator==(const PeriodicBusDraft&, const PeriodicBusDraft&) = default;
};

// The member text for a save that writes `configuration_text`, or none when
// no custom bus holds an unassigned top-level message.
std::optional<std::string> periodic_drafts_json(const Project& project, std::string_view configuration_text);

// Checks the member against the project's configuration entry and puts the
// saved tables in place; every problem is one warning in open_warnings and
// leaves the project as it was.
void apply_periodic_drafts(Project& project, std::span<const std::uint8_t> member);

// The bus objects a save writes, in interface order.
std::vector<nlohmann::json> periodic_bus_drafts(const Project& project);

nlohmann::json message_to_json(const PeriodicMessage& message);
nlohmann::json link_to_json(const MessageLink& link);

// Each: the record, or none when a key is missing or a value is out of range.
std::optional<PeriodicMessage> message_from_json(const nlohmann::json& value);
std::optional<MessageLink> link_from_json(const nlohmann::json& value);
std::optional<ParameterGroup> parameter_group_from_json(const nlohmann::json& value);
std::optional<MessageParameter> parameter_from_json(const nlohmann::json& value);
std::optional<MessageChannel> channel_from_json(const nlohmann::json& value);
std::optional<CanSignalSource> can_signal_from_json(const nlohmann::json& value);
std::optional<GatewayRange> gateway_from_json(const nlohmann::json& value);

// The link of message `uid`; when there is none, an empty one appended.
MessageLink& link_for_message(buses::CustomSettings& settings, std::uint16_t uid);

// Appends a group named `name` holding one 32-bit parameter of that name
// (sampling rate 1000), every other number 0 and every flag false.
void push_parameter_group(std::vector<ParameterGroup>& groups, std::string_view name, std::uint8_t value_type,
                          std::uint8_t param_type);

namespace values {

// A value record for a periodic message laid out for its source.
MessageChannel input_signal_layout(const ChannelSource& source, std::string_view name, std::uint16_t start_bit);

// The bit positions the value occupies in a message of `message_length`
// bytes, in order; none for a value of no bits or one that does not fit.
std::optional<std::vector<std::uint16_t>> signal_bit_positions(const MessageChannel& value,
                                                               std::uint8_t message_length);

}  // namespace values

using values::input_signal_layout;
using values::signal_bit_positions;

}  // namespace haldora_model::project::periodic_drafts
