// The trigger wizard's step logic.

#include "editors/triggers/wizard_steps.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "editors/triggers/checks.hpp"
#include "editors/triggers/operands.hpp"
#include "fenwyr_core/unicode.hpp"

namespace haldora::editors::triggers {

namespace {

// Mode 0 lets choose_action and switch_led propose LED values; in any other mode they leave the
// LED choice in the state alone.
bool is_new(const TriggerWizardState& state) { return state.mode == 0; }

// A message for the box, replacing any waiting one; the step stays.
bool stay(TriggerWizardState& state, std::string message) {
  state.error_message = std::move(message);
  return true;
}

// Clearing the message here keeps a refusal from an earlier press of Next from showing on the new
// page.
bool move_to(TriggerWizardState& state, std::uint8_t step) {
  state.error_message.reset();
  state.step = step;
  return true;
}

}  // namespace

std::string_view step_caption(const TriggerWizardState& state) {
  switch (state.step) {
    case 0: return "Select Trigger Action";
    case 1: return state.led_page ? "Customize LED" : "Select Trigger Type";
    case 2: return "Define Trigger Condition";
    default: return "Finish Trigger";
  }
}

// Picking the current action again returns early, so an LED number the user has chosen since is
// not overwritten.
void choose_action(TriggerWizardState& state, std::uint8_t action) {
  if (action == state.action) return;
  state.action = action;
  if (state.use_led && is_new(state)) state.led_number = action;
}

void choose_partition(TriggerWizardState& state, std::uint64_t partition, std::span<const ProjectTrigger> triggers,
                      std::uint8_t master_state) {
  if (partition == state.partition) return;
  state.partition = partition;
  state.initial_state = partition_initial_state(triggers, partition, master_state);
}

// The old value of use_led is read before it is overwritten: only a change from off to on fills in
// the proposal, so a repeated "on" keeps the user's edits.
void switch_led(TriggerWizardState& state, bool on) {
  const bool turned_on = on && !state.use_led;
  state.use_led = on;
  if (!turned_on || !is_new(state)) return;
  state.led_when_active = LedState::On;
  state.led_default = LedState::Off;
  state.led_time = 3;
  state.led_number = state.action == kActionStart || state.action == kActionStop ? state.action : 0;
}

bool digital_type_offered(const haldora_model::buses::InputSettings* inputs) {
  return inputs != nullptr && !inputs->digital.empty();
}

bool channel_type_offered(const haldora_model::buses::InputSettings* inputs) {
  return std::any_of(kInternalTypes.begin(), kInternalTypes.end(),
                     [&](InternalChannelType type) { return !operands::channel_names(inputs, type).empty(); });
}

void wizard_back(TriggerWizardState& state) {
  state.error_message.reset();
  if (state.step > 0) --state.step;
}

// Each refusal goes through stay, which leaves the step as it was; only a successful store_trigger
// returns false. A step's checks run each time it is left with Next, so they also cover edits made
// after going Back.
bool wizard_next(TriggerWizardState& state, const WizardTarget& target, const WizardLimits& limits) {
  switch (state.step) {
    case 0:
      if (fenwyr_core::unicode::trim(state.name).empty()) return stay(state, "Please enter trigger name");
      if (state.action != kActionStart && state.action != kActionStop) {
        return stay(state, "Please select trigger action");
      }
      return move_to(state, 1);
    case 1:
      if (state.use_led) {
        // LED numbers count from 0: with 4 LEDs, 3 passes and 4 is refused.
        if (state.led_number >= limits.leds) return stay(state, "Please select LED");
        // 4294967 s is 4294967000 ms and fits 32 bits, whose largest value is 4294967295; one
        // second more would not.
        if (state.led_time > kMaxLedTime) {
          return stay(state, fmt::format("Indication time must be at most {} s.", kMaxLedTime));
        }
        if (led_conflict(state, target.triggers)) return stay(state, "This LED is already used for another trigger.");
      }
      return move_to(state, 2);
    case 2: {
      auto condition = check_condition(state.condition, target.inputs);
      if (!condition) return stay(state, std::move(condition.error()));
      return move_to(state, 3);
    }
    default: {
      auto stored = store_trigger(state, target.triggers, target.storage, limits.trigger_maximum, target.inputs);
      if (!stored) return stay(state, std::move(stored.error()));
      // The target is const, but its members are references, so these writes reach the caller's
      // variables. They come after the store succeeded; a refusal leaves both untouched.
      target.modified = true;
      target.selected = *stored;
      return false;
    }
  }
}

ProjectTrigger current_trigger(const TriggerWizardState& state, const haldora_model::buses::InputSettings* inputs) {
  ProjectTrigger t;
  t.name.reset();
  // Clamped rather than cut: partition 300 becomes 255, where a plain cast would give 44.
  t.partition_id = static_cast<std::uint8_t>(std::min<std::uint64_t>(state.partition, 0xFF));
  t.post_log_time = state.log_time;
  t.pre_log_time = state.pre_trigger_time;
  t.post_time_from_trigger = state.after_last;
  t.action = state.action == kActionStop ? kActionStop : kActionStart;
  // Before the condition step, or when the check fails, the source keeps its default and no error
  // is reported.
  if (state.step >= 2) {
    if (auto condition = check_condition(state.condition, inputs)) t.source = condition_source(*condition);
  }
  return t;
}

}  // namespace haldora::editors::triggers
