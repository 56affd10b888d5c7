// Trigger records: a new or loaded wizard state, the partition and LED
// rules, and storing a finished state into the project's trigger list.

#include "editors/triggers/records.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "editors/triggers/checks.hpp"
#include "editors/triggers/operands.hpp"
#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_core/unicode.hpp"

namespace haldora::editors::triggers {

namespace {

namespace source = haldora_model::project::trigger_source;
using haldora_model::project::TriggerBus;
using haldora_model::project::TriggerSource;

// Moves triggers between the project's stored records and the wizard's working state. A new
// trigger starts from new_trigger_row; an existing one is loaded over that same row by
// wizard_state_from_trigger, with load_condition filling the condition fields. The way back is
// store_trigger, which checks the state, builds a record with condition_source and store_led, and
// replaces the list and storage settings as its last act. The load and store halves mirror each
// other, so a field changed in one needs the same change in the other. Several triggers can share
// a partition, and the partition rules keep one initial state for each.
std::string number_text(double value) { return fenwyr_core::netfmt::format_general(value, 15); }

bool editing(const TriggerWizardState& state) { return state.mode == 1; }

// Whether list entry i is the trigger the state edits.
bool is_edited(const TriggerWizardState& state, std::size_t i) { return editing(state) && state.edit_index == i; }

TriggerBus bus_of(const TriggerCondition& condition) { return {condition.interface_kind, condition.interface_index}; }

// A CAN bus index kept by the wizard from a stored bus: only the two CAN
// interface kinds carry one.
void load_can_bus(ConditionFields& fields, const TriggerBus& bus) {
  if (bus.kind == 0 || bus.kind == 1) fields.can_bus = bus.number;
}

}  // namespace

// The number in the name comes from the count, so a list of two triggers gives "Trigger 3".
// wizard_state_from_trigger also starts from this row, so a default set here shows up in an edited
// trigger wherever the stored record does not overwrite it.
TriggerWizardState new_trigger_row(std::size_t trigger_count, std::uint8_t master_state) {
  TriggerWizardState state;
  state.name = "Trigger " + std::to_string(trigger_count + 1);
  state.initial_state = master_state;
  ConditionFields& c = state.condition;
  c.trigger_type = TriggerType::ByCANId;
  c.can_bus = 0;
  // Moved in: g++ 12 warns falsely on assigning short literals here.
  c.can_id_text = std::string("0x");
  // All four value boxes start as "0", so a condition type that loads no values leaves readable
  // numbers in them.
  for (std::string* text : {&c.value1_text, &c.value2_text, &c.internal_value1_text, &c.internal_value2_text}) {
    *text = std::string(1, '0');
  }
  return state;
}

// Visits the stored variant and sets the trigger type plus the fields that belong to it. Fields of
// the other condition types keep what they had, which is why the caller hands in a freshly made
// row.
void load_condition(ConditionFields& fields, const TriggerSource& stored) {
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // The empty alternative is split off at compile time, so the code below may read s.bus
        // from the remaining alternatives.
        if constexpr (std::is_same_v<S, source::None>) {
          return;
        } else {
          load_can_bus(fields, s.bus);
          if constexpr (std::is_same_v<S, source::CanMessage>) {
            fields.trigger_type = TriggerType::ByCANId;
            fields.can_id_text = can_id_text(s.can_id);
            // Without a database name the message was given by its identifier alone, so just the
            // text is filled and no message counts as picked.
            if (s.database_name) fields.picked_message = MessageRef{*s.database_name, s.can_id, s.frame_kind};
          } else if constexpr (std::is_same_v<S, source::CanSignal> || std::is_same_v<S, source::RawSignal>) {
            fields.trigger_type = TriggerType::ByParameter;
            if constexpr (std::is_same_v<S, source::CanSignal>) {
              fields.parameter = SignalRef{s.database_name, s.can_id, s.frame_kind, s.signal_name};
            } else {
              // The stored signal carries no name of its own.
              fields.parameter = BareName{};
            }
            fields.parameter_operator = s.operator_;
            fields.value1_text = number_text(s.lower);
            fields.value2_text = number_text(s.upper);
          } else if constexpr (std::is_same_v<S, source::Dm1>) {
            fields.trigger_type = TriggerType::ByDM1;
            fields.dm1_condition = s.operator_;
            // A stored source address of 0xFF means that no address is checked: the box is then
            // off and its text untouched. 0x21, for example, switches it on and is shown as text.
            fields.source_address_enabled = s.source_address != 0xFF;
            if (fields.source_address_enabled) fields.source_address_text = can_id_text(s.source_address);
          } else if constexpr (std::is_same_v<S, source::Digital>) {
            fields.trigger_type = TriggerType::ByDigital;
            fields.digital_channel = s.input_number;
            fields.digital_condition = s.operator_;
          } else if constexpr (std::is_same_v<S, source::Internal>) {
            fields.trigger_type = TriggerType::ByInternalChannel;
            // The stored byte is compared with the last enumerator before the cast, so a number
            // past GNSS becomes None and does not turn into an enum value without a name.
            fields.internal_type = s.channel_kind <= static_cast<std::uint8_t>(InternalChannelType::GNSS)
                                       ? static_cast<InternalChannelType>(s.channel_kind)
                                       : InternalChannelType::None;
            fields.internal_channel = s.channel_index;
            fields.internal_operator = s.operator_;
            fields.internal_value1_text = number_text(s.lower);
            fields.internal_value2_text = number_text(s.upper);
          }
        }
      },
      stored);
}

// Starts from a new trigger's row and overwrites it with the stored fields. load_condition comes
// last and leaves the two picked file names set here alone.
TriggerWizardState wizard_state_from_trigger(std::span<const ProjectTrigger> triggers, std::size_t index,
                                             std::uint8_t master_state) {
  TriggerWizardState state = new_trigger_row(triggers.size(), master_state);
  const ProjectTrigger& t = triggers[index];
  state.mode = 1;
  state.edit_index = index;
  // An unnamed trigger is named after its own position: index 1 gives "Trigger 2", whatever number
  // new_trigger_row put there.
  state.name = t.name ? *t.name : "Trigger " + std::to_string(index + 1);
  state.action = t.action;
  state.partition = t.partition_id;
  // For a Master trigger the row's master_state stays, because store_trigger writes 0 into
  // initial_enable on Master and keeps the real value in the storage settings.
  if (t.partition_id != 0) state.initial_state = t.initial_enable;
  state.log_time = t.post_log_time;
  state.pre_trigger_time = t.pre_log_time;
  state.after_last = t.post_time_from_trigger;
  state.debounce_time = t.hold_off;
  state.new_log = t.new_log != 0;
  state.condition.picked_file_name = t.database_file_name.value_or(std::string());
  // Either stored copy of the serialized name will do; text_3 is used when database_name is
  // absent.
  state.condition.picked_file_name_serialized = t.database_name ? *t.database_name : t.text_3.value_or(std::string());
  state.use_led = t.led.linked != 0;
  if (state.use_led) {
    const bool stop = t.action == kActionStop;
    state.led_number = t.led.number;
    state.led_default = static_cast<LedState>(t.led.when_not_active);
    // A stop trigger keeps its lit state and time in the inactive and off fields, as store_led
    // writes them. Reading the active fields here would show the default state and a time of 0.
    state.led_when_active = static_cast<LedState>(stop ? t.led.when_inactive : t.led.when_active);
    state.led_time = stop ? t.led.off_time : t.led.on_time;
  }
  load_condition(state.condition, t.source);
  return state;
}

// The reverse of load_condition: each operand type of a checked condition becomes one stored
// alternative. The results are built by position, so their order must match the member order of
// the stored types.
TriggerSource condition_source(const TriggerCondition& condition) {
  const TriggerBus bus = bus_of(condition);
  return std::visit(
      [&](const auto& o) -> TriggerSource {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, operand::Parameter>) {
          if (const auto* ref = std::get_if<SignalRef>(&o.signal)) {
            return source::CanSignal{bus, ref->file_name_serialized, ref->can_id, ref->message_type, ref->signal_name,
                                     o.op, o.value1, o.value2};
          }
          // A signal that is not a SignalRef has no database reference to store, so it becomes a
          // RawSignal, which load_condition turns back into a BareName.
          return source::RawSignal{bus, o.op, o.value1, o.value2};
        } else if constexpr (std::is_same_v<O, operand::CanIdentifier>) {
          source::CanMessage m;
          m.bus = bus;
          m.can_id = o.can_id;
          // With no picked message the frame kind and database name keep their defaults, and
          // load_condition later shows just the identifier.
          if (o.message) {
            m.frame_kind = o.message->message_type;
            m.database_name = o.message->file_name_serialized;
          }
          return m;
        } else if constexpr (std::is_same_v<O, operand::Dm1>) {
          return source::Dm1{bus, o.source_address, o.condition};
        } else if constexpr (std::is_same_v<O, operand::Digital>) {
          return source::Digital{bus, o.input, o.condition};
        } else {
          return source::Internal{bus, static_cast<std::uint8_t>(o.type), o.channel, o.op, o.value1, o.value2};
        }
      },
      condition.operand);
}

std::uint8_t partition_initial_state(std::span<const ProjectTrigger> triggers, std::uint64_t partition,
                                     std::uint8_t master_state) {
  if (partition == 0) return master_state;
  // Looking at the first match is enough because store_trigger writes the same initial_enable to
  // every trigger on a backup partition.
  const auto first = std::find_if(triggers.begin(), triggers.end(),
                                  [&](const ProjectTrigger& t) { return t.partition_id == partition; });
  return first == triggers.end() ? kNotLogging : first->initial_enable;
}

// The edited trigger is skipped, so one that is alone on its partition does not count as sharing
// it. Master, partition 0, is treated like the others.
bool partition_used_by_others(const TriggerWizardState& state, std::span<const ProjectTrigger> triggers) {
  for (std::size_t i = 0; i < triggers.size(); ++i) {
    if (!is_edited(state, i) && triggers[i].partition_id == state.partition) return true;
  }
  return false;
}

void apply_action_initial_state(TriggerWizardState& state, std::span<const ProjectTrigger> triggers) {
  if (state.action != kActionStart && state.action != kActionStop) return;
  // The action's code is used directly as a logging state. When another trigger is already on the
  // partition, the state chosen for it stands.
  if (!partition_used_by_others(state, triggers)) state.initial_state = state.action;
}

bool led_conflict(const TriggerWizardState& state, std::span<const ProjectTrigger> triggers) {
  if (!state.use_led) return false;
  for (std::size_t i = 0; i < triggers.size(); ++i) {
    const ProjectTrigger& t = triggers[i];
    if (is_edited(state, i)) continue;
    // Two triggers may share an LED as long as their actions agree. With LED 2 linked to a start
    // trigger, a second start trigger on LED 2 passes, while a stop trigger on it is a conflict.
    if (t.led.linked != 0 && t.led.number == state.led_number && t.action != state.action) return true;
  }
  return false;
}

namespace {

// The LED fields of the record; a trigger without its LED keeps the other
// LED fields it had.
void store_led(const TriggerWizardState& state, haldora_model::project::LedSettings& led) {
  if (!state.use_led) {
    led.linked = 0;
    return;
  }
  const auto when_active = static_cast<std::uint8_t>(state.led_when_active);
  const auto fallback = static_cast<std::uint8_t>(state.led_default);
  led.number = state.led_number;
  led.linked = 1;
  led.when_not_active = fallback;
  // A stop trigger is stored the other way round. Lit On, default Off and 3 s become when_active
  // Off, when_inactive On, on_time 0 and off_time 3; for a start trigger the same input gives On,
  // Off, 3 and 0.
  if (state.action == kActionStop) {
    led.when_active = fallback;
    led.when_inactive = when_active;
    led.on_time = 0;
    led.off_time = state.led_time;
  } else {
    led.when_active = when_active;
    led.when_inactive = fallback;
    led.on_time = state.led_time;
    led.off_time = 0;
  }
}

// A CAN-message condition on the message the record already named keeps
// that message's name (the checked condition does not carry it).
void keep_message_name(const TriggerSource& before, TriggerSource& after) {
  const auto* old_message = std::get_if<source::CanMessage>(&before);
  auto* new_message = std::get_if<source::CanMessage>(&after);
  if (old_message == nullptr || new_message == nullptr) return;
  // Both the identifier and the database must match; otherwise the old name would end up on a
  // different message.
  if (old_message->can_id == new_message->can_id && old_message->database_name == new_message->database_name) {
    new_message->message_name = old_message->message_name;
  }
}

// Gives the operator that the record holds a second time beside its source. A CAN identifier
// condition has none and yields 0.
std::uint8_t operator_of(const TriggerCondition& condition) {
  return std::visit(
      [](const auto& o) -> std::uint8_t {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, operand::CanIdentifier>) {
          return 0;
        } else if constexpr (std::is_same_v<O, operand::Dm1> || std::is_same_v<O, operand::Digital>) {
          return o.condition;
        } else {
          return o.op;
        }
      },
      condition.operand);
}

// A parameter condition counts even when its signal is a bare name; a CAN identifier counts only
// when a message was picked from a database.
bool names_database(const TriggerCondition& condition) {
  if (std::holds_alternative<operand::Parameter>(condition.operand)) return true;
  const auto* message = std::get_if<operand::CanIdentifier>(&condition.operand);
  return message != nullptr && message->message.has_value();
}

}  // namespace

// Works in numbered steps on copies and returns at the first failure, so a caller that gets a
// message still has its list and storage as they were. New checks belong before the final moves.
std::expected<std::size_t, std::string> store_trigger(const TriggerWizardState& state,
                                                      std::vector<ProjectTrigger>& triggers, ProjectStorage& storage,
                                                      std::size_t trigger_maximum,
                                                      const haldora_model::buses::InputSettings* inputs) {
  using Failed = std::unexpected<std::string>;
  // 1. The place the trigger goes to.
  if (editing(state)) {
    // The list may have become shorter since the wizard opened, so the index is tested before it
    // is used. The maximum applies to new triggers alone, which lets a full list still be edited.
    if (state.edit_index >= triggers.size()) return Failed("The trigger no longer exists.");
  } else if (triggers.size() >= trigger_maximum) {
    return Failed("You have reached the maximum allowed triggers");
  }
  // 2. The first trigger on a partition decides its initial state.
  TriggerWizardState copy = state;
  // Done on a copy because the caller's state is const. With no action chosen this changes
  // nothing, and the action check below then reports it.
  apply_action_initial_state(copy, triggers);
  // 3. What the user entered.
  const std::string name(fenwyr_core::unicode::trim(copy.name));
  if (name.empty()) return Failed("Please enter trigger name");
  if (copy.action != kActionStart && copy.action != kActionStop) return Failed("Please select trigger action");
  auto condition = check_condition(copy.condition, inputs);
  if (!condition) return Failed(std::move(condition.error()));
  // 4. The record.
  ProjectTrigger record = editing(copy) ? triggers[copy.edit_index] : ProjectTrigger{};
  record.name = name;
  record.enabled = 1;
  record.action = copy.action;
  if (copy.partition > kLastPartition) return Failed("Select a valid destination partition.");
  record.partition_id = static_cast<std::uint8_t>(copy.partition);
  // A Master trigger stores 0 here; its chosen state goes to the storage settings in step 5.
  record.initial_enable = copy.partition == 0 ? 0 : copy.initial_state;
  const bool start = copy.action == kActionStart;
  // Times, debounce and the new-log flag belong to start triggers. Clearing them for a stop
  // trigger drops values typed before the action was switched.
  record.post_log_time = start ? copy.log_time : 0;
  record.pre_log_time = start ? copy.pre_trigger_time : 0;
  // Without a log time there is nothing to count from the first or last trigger, so the choice is
  // stored as 0.
  record.post_time_from_trigger = start && copy.log_time != 0 ? copy.after_last : 0;
  record.hold_off = start ? copy.debounce_time : 0;
  record.new_log = start && copy.new_log ? 1 : 0;
  store_led(copy, record.led);
  TriggerSource watched = condition_source(*condition);
  // Must run before the next line, while record.source still holds the old condition.
  keep_message_name(record.source, watched);
  record.source = std::move(watched);
  record.operator_ = operator_of(*condition);
  record.unresolved = 0;
  if (names_database(*condition)) {
    record.database_file_name = copy.condition.picked_file_name;
    record.database_name = copy.condition.picked_file_name_serialized;
    record.text_3 = copy.condition.picked_file_name_serialized;
  } else {
    // An edited record may still name the database of its former condition, so the names are
    // removed.
    record.database_file_name.reset();
    record.database_name.reset();
    record.text_3.reset();
  }
  // edit_offered requires 0 here, so a trigger stored by the wizard can be opened again.
  record.custom_condition = 0;
  // The sentence is made from the record itself, so it comes after the fields above are set.
  record.description = operands::describe_trigger(record);
  // 5. The partitions' initial states, on copies until every step passed.
  std::vector<ProjectTrigger> list = triggers;
  ProjectStorage settings = storage;
  if (record.partition_id != 0) {
    // A backup partition has one initial state, so its other triggers take over the value of the
    // one being stored.
    for (ProjectTrigger& t : list) {
      if (t.partition_id == record.partition_id) t.initial_enable = record.initial_enable;
    }
    // The trigger is leaving Master. If it was the last one there, Master goes back to logging:
    // moving a lone Master trigger to Backup 2 sets initial_enable_state to 1. The old list is
    // searched, with the edited entry left out.
    if (editing(copy) && triggers[copy.edit_index].partition_id == 0) {
      bool master_left = false;
      for (std::size_t i = 0; i < triggers.size(); ++i) {
        if (i != copy.edit_index && triggers[i].partition_id == 0) master_left = true;
      }
      if (!master_left) settings.initial_enable_state = kLogging;
    }
  } else {
    settings.initial_enable_state = copy.initial_state;
  }
  // 6. Into the list.
  std::size_t index = 0;
  if (editing(copy)) {
    index = static_cast<std::size_t>(copy.edit_index);
    list[index] = std::move(record);
  } else {
    index = list.size();
    list.push_back(std::move(record));
  }
  // From here on nothing can return a message, so the list and the storage settings change
  // together.
  triggers = std::move(list);
  storage = std::move(settings);
  return index;
}

ProjectTrigger clone_trigger(const ProjectTrigger& trigger) { return trigger; }

}  // namespace haldora::editors::triggers
