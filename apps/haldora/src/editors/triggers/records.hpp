#pragma once
// The two records the trigger editors work on, and the moves between them
// and the project: the stored trigger (the project model's ProjectTrigger)
// and the wizard's working record while a trigger is made or edited.
//
// The stored record in the editors' terms (fields of ProjectTrigger):
//   name                          -> name
//   database FileNameSerialized   -> database_name (what the configuration
//                                    builder looks up) and text_3 (what the
//                                    project archive keeps)
//   database FileName             -> database_file_name
//   description                   -> description
//   condition                     -> source (with the operator also in
//                                    operator_), see condition.hpp
//   LED times, number, states     -> led.on_time / off_time (seconds),
//                                    led.number, led.when_active /
//                                    when_inactive / when_not_active
//   use LED                       -> led.linked
//   log time, pre-trigger time    -> post_log_time, pre_log_time
//   debounce time                 -> hold_off
//   active                        -> enabled
//   initial logging state         -> initial_enable
//   after last                    -> post_time_from_trigger
//   destination partition         -> partition_id
//   custom condition              -> custom_condition
// The Master partition's initial logging state is the storage settings'
// initial_enable_state.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editors/triggers/condition.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::triggers {

using haldora_model::project::ProjectStorage;
using haldora_model::project::ProjectTrigger;

// What an LED shows.
enum class LedState : std::uint8_t { Off = 0, On = 1, NormalBlink = 2, FastBlink = 3, SlowBlink = 4 };

inline constexpr std::uint8_t kActionStart = haldora_model::project::kStartLogging;
inline constexpr std::uint8_t kActionStop = haldora_model::project::kStopLogging;
inline constexpr std::uint8_t kActionNone = 2;
inline constexpr std::uint8_t kNotLogging = 0;
inline constexpr std::uint8_t kLogging = 1;
inline constexpr std::uint64_t kLastPartition = 3;
// How many triggers a project may hold.
inline constexpr std::size_t kTriggerMaximum = 5;

// The wizard's working record. No record means the wizard is closed.
struct TriggerWizardState {
  std::uint64_t mode = 0;        // 0 new trigger, 1 editing
  std::uint64_t edit_index = 0;  // with mode 1: the edited trigger's position
  std::uint8_t step = 0;         // 0 action, 1 type, 2 condition, 3 finish
  bool led_page = false;         // step 1 shows "Customize LED"
  std::optional<std::string> error_message;
  std::string name;
  std::uint8_t action = kActionNone;
  std::uint32_t log_time = 0;          // s
  std::uint32_t pre_trigger_time = 0;  // s
  std::uint32_t debounce_time = 0;     // ms
  bool new_log = false;
  std::uint8_t after_last = 0;
  std::uint64_t partition = 0;  // 0 Master, 1 to 3 Backup 1 to 3
  std::uint8_t initial_state = kNotLogging;
  bool use_led = false;
  std::uint8_t led_number = 0;
  LedState led_when_active = LedState::On;
  LedState led_default = LedState::Off;
  std::uint32_t led_time = 3;  // s
  ConditionFields condition;
  friend bool operator==(const TriggerWizardState&, const TriggerWizardState&) = default;
};

// A new trigger's state for a list of `trigger_count` triggers.
TriggerWizardState new_trigger_row(std::size_t trigger_count, std::uint8_t master_state);

// The state that edits the trigger at `index` (which must be inside the
// list).
TriggerWizardState wizard_state_from_trigger(std::span<const ProjectTrigger> triggers, std::size_t index,
                                             std::uint8_t master_state);

// The condition fields that show a stored condition; the fields of a
// trigger without one stay as they are.
void load_condition(ConditionFields& fields, const haldora_model::project::TriggerSource& source);

// The stored form of a checked condition.
haldora_model::project::TriggerSource condition_source(const TriggerCondition& condition);

// The logging state a partition starts in: Master's from the storage
// settings, a backup partition's from the first trigger on it, else "Not
// Logging".
std::uint8_t partition_initial_state(std::span<const ProjectTrigger> triggers, std::uint64_t partition,
                                     std::uint8_t master_state);

// Whether a trigger of the list other than the edited one writes to the
// state's partition.
bool partition_used_by_others(const TriggerWizardState& state, std::span<const ProjectTrigger> triggers);

// The first trigger on a partition decides its initial state: with an
// action chosen and no other trigger on the partition, the state becomes
// the action's code (Start Logging "Not Logging", Stop Logging "Logging").
void apply_action_initial_state(TriggerWizardState& state, std::span<const ProjectTrigger> triggers);

// Whether another trigger lights the state's LED for the other action.
bool led_conflict(const TriggerWizardState& state, std::span<const ProjectTrigger> triggers);

// Stores a finished state into the list: the index of the stored trigger,
// or the one message that stopped it, with the list, the storage settings
// and the state unchanged. `inputs` are the Channels interface's settings
// (null when the project has none).
std::expected<std::size_t, std::string> store_trigger(const TriggerWizardState& state,
                                                      std::vector<ProjectTrigger>& triggers, ProjectStorage& storage,
                                                      std::size_t trigger_maximum,
                                                      const haldora_model::buses::InputSettings* inputs);

// A full copy of a stored trigger.
ProjectTrigger clone_trigger(const ProjectTrigger& trigger);

}  // namespace haldora::editors::triggers
