#pragma once
// The channels a project offers for each internal channel type, with their
// names: what the condition page lists and the condition check accepts.

#include <cstdint>
#include <string>
#include <vector>

#include "editors/triggers/condition.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::triggers::operands {

struct ChannelEntry {
  std::uint8_t channel = 0;
  std::string name;
  friend bool operator==(const ChannelEntry&, const ChannelEntry&) = default;
};

// The entries of `type` for the Channels interface's settings (null when
// the project has none: every list is then empty). `type` is one of the
// five codes; None gives an empty list.
std::vector<ChannelEntry> channel_names(const haldora_model::buses::InputSettings* inputs, InternalChannelType type);

// 0 "X", 1 "Y", 2 "Z".
std::vector<ChannelEntry> axis_names();

// The operator as a trigger's sentence reads it, with its own blanks; the
// digital texts ("Raises", "Falls") for digital inputs. Empty for a code
// above 14.
std::string_view operator_sentence_text(TriggerOperator code, bool digital);

// The trigger as one plain English sentence ("Start Logging continuously",
// "Stop Logging, use 3 seconds Pre-trigger when Oil > 2"); "Custom
// condition" for a condition the editors cannot show.
std::string describe_trigger(const haldora_model::project::ProjectTrigger& trigger);

}  // namespace haldora::editors::triggers::operands
