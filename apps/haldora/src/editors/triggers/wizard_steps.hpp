#pragma once
// The trigger wizard's steps without drawing: what picking an action, a
// partition or the LED switch changes, Back and Next with the checks of
// each step, and the trigger the "Current Trigger" panel describes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "editors/triggers/records.hpp"

namespace haldora::editors::triggers {

// The largest LED indication time the wizard takes, in seconds: the
// configuration holds it in milliseconds in 32 bits.
inline constexpr std::uint32_t kMaxLedTime = 4294967;

// What the connected logger model allows.
struct WizardLimits {
  std::size_t trigger_maximum = kTriggerMaximum;
  std::uint8_t can_buses = 4;
  std::uint8_t leds = 4;
};

// Where a finished trigger goes.
struct WizardTarget {
  std::vector<ProjectTrigger>& triggers;
  ProjectStorage& storage;
  const haldora_model::buses::InputSettings* inputs = nullptr;
  std::optional<std::size_t>& selected;
  bool& modified;
};

// "Select Trigger Action", "Select Trigger Type" (or "Customize LED" on the
// LED page), "Define Trigger Condition", "Finish Trigger".
std::string_view step_caption(const TriggerWizardState& state);

// A different action picked: a new trigger with its LED on takes the LED
// of the action's number.
void choose_action(TriggerWizardState& state, std::uint8_t action);

// A different partition picked: its initial logging state comes with it.
void choose_partition(TriggerWizardState& state, std::uint64_t partition, std::span<const ProjectTrigger> triggers,
                      std::uint8_t master_state);

// The LED switch; turned on for a new trigger it proposes the action's LED
// showing "On" for 3 seconds over "Off".
void switch_led(TriggerWizardState& state, bool on);

// Whether the type page offers digital and internal-channel triggers.
bool digital_type_offered(const haldora_model::buses::InputSettings* inputs);
bool channel_type_offered(const haldora_model::buses::InputSettings* inputs);

// One step back (3 to 2, 2 to 1, 1 to 0), dropping any message.
void wizard_back(TriggerWizardState& state);

// Next (Finish on the last step): the step's checks, then the next step;
// a failed check leaves its message in the state. Returns whether the
// wizard stays open: false once Finish has stored the trigger, the
// target's selected row pointing at it and its modified flag set.
bool wizard_next(TriggerWizardState& state, const WizardTarget& target, const WizardLimits& limits);

// The trigger the "Current Trigger" panel describes: the state's action,
// partition and times, and from the condition step on its condition when
// the condition passes its check.
ProjectTrigger current_trigger(const TriggerWizardState& state, const haldora_model::buses::InputSettings* inputs);

}  // namespace haldora::editors::triggers
