// Triggers: each trigger's condition blocks, its Trigger block, the SD
// message that records its events, its LED, and at the end the enable and
// disable lists of every partition's SD interface block.

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/inputs.hpp"
#include "haldora_config/build/project_fields.hpp"
#include "haldora_config/rx.hpp"
#include "haldora_model/library.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
namespace source = haldora_model::project::trigger_source;
using blocks::PropValue;
using haldora_model::buses::BusSettings;
using haldora_model::project::LedSettings;
using haldora_model::project::ProjectTrigger;
using haldora_model::project::TriggerBus;

namespace {

constexpr std::uint16_t kTriggerVersion = 4;
// Used when a trigger needs a CAN interface that has no block yet; can_link then makes one with
// this version.
constexpr std::uint16_t kCanInterfaceVersion = 5;
constexpr std::uint16_t kVersion1 = 1;
constexpr std::uint8_t kDm1Type = 1;
// Operators above this compare with two limits.
constexpr std::uint8_t kLastSingleLimitOperator = 10;

// The None source has no bus member, so the choice must be made at compile time with if constexpr;
// a plain if would not compile. A new source type without a bus needs a branch of its own here.
std::optional<TriggerBus> bus_of(const haldora_model::project::TriggerSource& operand) {
  return std::visit(
      [](const auto& s) -> std::optional<TriggerBus> {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, source::None>) {
          return std::nullopt;
        } else {
          return s.bus;
        }
      },
      operand);
}

// Digital and internal sources carry a bus as well, but their conditions do not read a CAN
// message. They are left out here, so outside compat mode they do not need a CAN interface.
bool on_can_bus(const haldora_model::project::TriggerSource& operand) {
  return std::holds_alternative<source::CanMessage>(operand) || std::holds_alternative<source::CanSignal>(operand) ||
         std::holds_alternative<source::RawSignal>(operand) || std::holds_alternative<source::Dm1>(operand);
}

// What a condition needs to know of its CAN bus. Both fields stay 0 when trigger_blocks looks up
// no link.
struct CanLink {
  std::uint16_t interface_uid = 0;
  std::uint8_t fd_option = 0;
};

// The interface block of CAN bus n, made now when the bus step made none
// (no message of the bus needed one).
Result<CanLink> can_link(BuildContext& context, const Project& project, std::uint8_t n) {
  // The first interface that holds bus settings and has number n wins. Interfaces with another
  // kind of settings are passed over even if their number matches.
  const BusSettings* bus = nullptr;
  for (const auto& interface : project.interfaces) {
    const auto* settings = std::get_if<BusSettings>(&interface.settings);
    if (settings && fields::bus_number(interface) == n) {
      bus = settings;
      break;
    }
  }
  CanLink link;
  // Any nonzero can_fd becomes 1. A bus without settings in the project counts as 0, which matters
  // when its block already exists and is used below.
  link.fd_option = bus ? (bus->can_fd != 0 ? 1 : 0) : 0;
  // Looking for an existing block first keeps a second trigger on the same bus from making a
  // second interface: the first call adds it, and the next one finds it by "PhysicalNumber".
  if (const auto found = first_with(context, kind::kCanInterface, "PhysicalNumber", n)) {
    link.interface_uid = context.uids[*found];
    return link;
  }
  // An existing block is enough without project settings, but a new one cannot be made without
  // them, so the build stops with the bus number.
  if (!bus) return std::unexpected(ConfigBuildError(error::MissingInterface{n}));
  // The UID is taken separately because the block is moved into add_can_interface, while the link
  // still needs the number afterwards.
  auto uid = rx::next_uid(context, kind::kCanInterface);
  if (!uid) return std::unexpected(std::move(uid.error()));
  auto added = add_can_interface(context, rx::new_block(kind::kCanInterface, kCanInterfaceVersion, *uid),
                                 fields::can_bus_settings(*bus, false), n);
  if (!added) return std::unexpected(std::move(added.error()));
  link.interface_uid = *uid;
  return link;
}

// A Constant block holding the value; its UID.
Result<std::uint16_t> constant(BuildContext& context, double value) {
  // Each call pushes a new block, so two triggers with the same limit get separate constants with
  // separate UIDs.
  auto position = rx::push_new_block(context, kind::kConstant, kVersion1);
  if (!position) return std::unexpected(std::move(position.error()));
  if (auto r = rx::set_prop(context.blocks[*position], "Value", PropValue::f64(value)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return context.uids[*position];
}

// The limits of a condition: "InputUID2" the lower, "InputUID3" the upper
// when the operator takes two.
Result<> limits(BuildContext& context, blocks::ConfigBlock& trigger, std::uint8_t op, double lower, double upper) {
  auto c1 = constant(context, lower);
  if (!c1) return std::unexpected(std::move(c1.error()));
  if (auto r = rx::set_prop(trigger, "InputUID2", PropValue::u16(*c1)); !r) return r;
  // Operator 10 ends here with one constant, and operator 11 goes on to make the second. With one
  // limit, "InputUID3" keeps the 0 that trigger_blocks wrote and the upper value is ignored.
  if (op <= kLastSingleLimitOperator) return {};
  auto c2 = constant(context, upper);
  if (!c2) return std::unexpected(std::move(c2.error()));
  return rx::set_prop(trigger, "InputUID3", PropValue::u16(*c2));
}

// The trigger fires on the message itself, so the message block is its one input.
// "OperatorCondition" is not touched and keeps the 0 from trigger_blocks.
Result<> can_message_condition(BuildContext& context, blocks::ConfigBlock& trigger, const CanLink& link,
                               std::uint32_t identifier) {
  auto m = new_can_message(context);
  if (!m) return std::unexpected(std::move(m.error()));
  // The same identifier at both ends narrows the range to one message: 0x123 to 0x123 lets through
  // just 0x123.
  if (auto r = rx::set_props(context.blocks[*m], {{"InterfaceUID", PropValue::u16(link.interface_uid)},
                                                  {"CANFD_Option", PropValue::u8(link.fd_option)},
                                                  {"MessageIdentStart", PropValue::u32(identifier)},
                                                  {"MessageIdentEnd", PropValue::u32(identifier)}});
      !r) {
    return r;
  }
  return rx::set_prop(trigger, "InputUID1", PropValue::u16(context.uids[*m]));
}

// The database signal a CAN-signal trigger names: only the first database
// of that name is searched.
const dbc::model::DbcSignal* find_signal(const Project& project, const source::CanSignal& s,
                                         const dbc::model::DbcMessage** message) {
  *message = nullptr;
  const auto* library = haldora_model::library::find_dbc(project.dbc_databases, s.database_name);
  if (!library) return nullptr;
  for (const auto& m : library->record.Messages) {
    // Number and frame kind must both match, so two messages with the same number but different
    // types are kept apart.
    if (m.CANID != s.can_id || static_cast<std::uint8_t>(m.MsgType) != s.frame_kind) continue;
    *message = &m;
    for (const auto& signal : m.Items) {
      if (signal.Name == s.signal_name) return &signal;
    }
    // The first matching message settles the search; a later one with the same number and type is
    // not tried for the signal.
    return nullptr;
  }
  return nullptr;
}

// Builds a chain: the trigger reads a signal block, which reads a message block, and constants
// hold the limits. A null named stands for a raw signal, for which no database is searched. The
// trigger block is the caller's and is not pushed here.
Result<> can_signal_condition(BuildContext& context, blocks::ConfigBlock& trigger, const CanLink& link,
                              const Project& project, const source::CanSignal* named, std::uint8_t op, double lower,
                              double upper) {
  auto m = new_can_message(context);
  if (!m) return std::unexpected(std::move(m.error()));
  // The upper end starts at the largest 32-bit value, so the range stays wide when no database
  // message is found. A found message replaces both ends below.
  if (auto r = rx::set_props(context.blocks[*m], {{"MessageIdentEnd", PropValue::u32(0xFFFFFFFF)},
                                                  {"InterfaceUID", PropValue::u16(link.interface_uid)},
                                                  {"CANFD_Option", PropValue::u8(link.fd_option)}});
      !r) {
    return r;
  }
  // Three outcomes are possible: message and signal found, message alone, or neither. With the
  // message alone, the identifier range is still narrowed and the signal block goes without bit
  // position and scaling.
  const dbc::model::DbcMessage* message = nullptr;
  const dbc::model::DbcSignal* signal = named ? find_signal(project, *named, &message) : nullptr;
  if (message) {
    if (auto r = rx::set_props(context.blocks[*m], {{"MessageIdentStart", PropValue::u32(message->CANID)},
                                                    {"MessageIdentEnd", PropValue::u32(message->CANID)},
                                                    {"Name", PropValue::text(message->Name)}});
        !r) {
      return r;
    }
  }
  // The UID is kept now because the signal block made further down has to name this message.
  const std::uint16_t message_uid = context.uids[*m];
  auto c1 = constant(context, lower);
  if (!c1) return std::unexpected(std::move(c1.error()));
  auto s = database_signal_block(context, signal);
  if (!s) return std::unexpected(std::move(s.error()));
  // "InputType" 1 goes with "MessageUID": the signal takes its bits from the message block made
  // above. database_signal_block leaves both to its caller.
  if (auto r = rx::set_props(context.blocks[*s],
                             {{"InputType", PropValue::u8(1)}, {"MessageUID", PropValue::u16(message_uid)}});
      !r) {
    return r;
  }
  // The first input is the signal, not the message, and the second is the lower limit.
  if (auto r = rx::set_props(trigger, {{"InputUID1", PropValue::u16(context.uids[*s])},
                                       {"InputUID2", PropValue::u16(*c1)},
                                       {"OperatorCondition", PropValue::u8(op)}});
      !r) {
    return r;
  }
  // The same split as in limits: an operator up to 10 needs no upper constant, and "InputUID3"
  // then stays 0.
  if (op <= kLastSingleLimitOperator) return {};
  auto c2 = constant(context, upper);
  if (!c2) return std::unexpected(std::move(c2.error()));
  return rx::set_prop(trigger, "InputUID3", PropValue::u16(*c2));
}

// The diagnostic block and the message it reads are tied together by UID. The diagnostic UID is
// reserved first so that the trigger can name it, but the block stays local until its message
// exists, because its "InputUID" needs that message's UID.
Result<> dm1_condition(BuildContext& context, blocks::ConfigBlock& trigger, const CanLink& link,
                       const source::Dm1& dm1) {
  auto d = rx::next_uid(context, kind::kJ1939Dm);
  if (!d) return std::unexpected(std::move(d.error()));
  blocks::ConfigBlock dm = rx::new_block(kind::kJ1939Dm, kVersion1, *d);
  if (auto r = rx::set_props(dm, {{"DMType", PropValue::u8(kDm1Type)}, {"Source", PropValue::u8(dm1.source_address)}});
      !r) {
    return r;
  }
  // No constants are made for this source; both inputs name the same diagnostic block, and the
  // operator comes from the source.
  if (auto r = rx::set_props(trigger, {{"InputUID1", PropValue::u16(*d)},
                                       {"InputUID2", PropValue::u16(*d)},
                                       {"OperatorCondition", PropValue::u8(dm1.operator_)}});
      !r) {
    return r;
  }
  auto m = new_can_message(context);
  if (!m) return std::unexpected(std::move(m.error()));
  // The range is a single parameter group, and "J1939Source" limits it to the address the trigger
  // names. 255 is the J1939 global address. "CANFD_Option" is 0 here whatever the link says, so of
  // the link just the interface UID is used.
  if (auto r = rx::set_props(context.blocks[*m], {{"InterfaceUID", PropValue::u16(link.interface_uid)},
                                                  {"CANFD_Option", PropValue::u8(0)},
                                                  {"isJ1939", PropValue::boolean(true)},
                                                  {"IsExtended", PropValue::boolean(true)},
                                                  {"MessageIdentStart", PropValue::u32(kDm1Pgn)},
                                                  {"MessageIdentEnd", PropValue::u32(kDm1Pgn)},
                                                  {"J1939Source", PropValue::u8(dm1.source_address)},
                                                  {"J1939Destination", PropValue::u8(255)},
                                                  {"Name", PropValue::text("J1939Filter For Trigger DM1")}});
      !r) {
    return r;
  }
  note_logged_uid(context, *m);
  // With the last property in place, the diagnostic block can be moved into the context; it must
  // not be used after the push.
  if (auto r = rx::set_prop(dm, "InputUID", PropValue::u16(context.uids[*m])); !r) return r;
  auto added = rx::push_block(context, std::move(dm));
  if (!added) return std::unexpected(std::move(added.error()));
  return {};
}

// The block kind and the property compared with the channel number, by
// internal channel kind.
struct ChannelKind {
  std::uint16_t kind;
  std::string_view property;
};
// channel_kind is the index, and kChannelTexts follows the same order, so an entry added or moved
// here must change there too. For example, kind 2 with channel index 1 looks for the accelerometer
// block whose "Axis" is 1.
constexpr std::array<ChannelKind, 5> kChannelKinds = {{{kind::kAdc, "PhysicalNumber"},
                                                       {kind::kOrientation, "Angle"},
                                                       {kind::kAccelerometer, "Axis"},
                                                       {kind::kGyro, "Axis"},
                                                       {kind::kGnssMessage, "Type"}}};

// How the user knows an input a condition names, for the refusal.
std::string input_text(std::string_view what, std::uint8_t number) {
  return std::string(what) + " " + std::to_string(number);
}
constexpr std::array<std::string_view, 5> kChannelTexts = {"analog input", "orientation angle", "accelerometer axis",
                                                           "gyroscope axis", "GNSS value"};

// Puts the trigger's name beside the input text, so the user can tell which trigger has to be
// changed.
ConfigBuildError missing_input(const ProjectTrigger& t, std::string input) {
  return ConfigBuildError(error::TriggerInputMissing{t.name, std::move(input)});
}

// The channel's block is looked up, not made, so the input blocks must be in the context before
// the triggers are built. New here are just the constants for the limits.
Result<> internal_condition(BuildContext& context, blocks::ConfigBlock& trigger, const ProjectTrigger& t,
                            const source::Internal& channel) {
  // This check guards the indexing of both tables. Kind 7 is refused with the text "logger channel
  // of kind 7".
  if (channel.channel_kind >= kChannelKinds.size()) {
    return std::unexpected(missing_input(t, input_text("logger channel of kind", channel.channel_kind)));
  }
  const auto& k = kChannelKinds[channel.channel_kind];
  const auto found = first_with(context, k.kind, k.property, channel.channel_index);
  if (!found) {
    // Here the kind is known but its block is absent; kind 0 with channel index 2 reads "analog
    // input 2".
    return std::unexpected(missing_input(t, input_text(kChannelTexts[channel.channel_kind], channel.channel_index)));
  }
  if (auto r = rx::set_props(trigger, {{"InputUID1", PropValue::u16(context.uids[*found])},
                                       {"OperatorCondition", PropValue::u8(channel.operator_)}});
      !r) {
    return r;
  }
  return limits(context, trigger, channel.operator_, channel.lower, channel.upper);
}

// Like an internal channel, a digital input must already have its block. There is no limit to
// compare with, so the input's UID fills both inputs and "InputUID3" stays 0.
Result<> digital_condition(BuildContext& context, blocks::ConfigBlock& trigger, const ProjectTrigger& t,
                           const source::Digital& digital) {
  const auto found = first_with(context, kind::kDigitalInput, "PhysicalNumber", digital.input_number);
  if (!found) return std::unexpected(missing_input(t, input_text("digital input", digital.input_number)));
  const std::uint16_t uid = context.uids[*found];
  return rx::set_props(trigger, {{"InputUID1", PropValue::u16(uid)},
                                 {"InputUID2", PropValue::u16(uid)},
                                 {"OperatorCondition", PropValue::u8(digital.operator_)}});
}

// Picks the builder by the source's type. The link matters to the CAN sources alone; the digital
// and internal builders get the trigger instead, whose name goes into a refusal.
Result<> condition(BuildContext& context, blocks::ConfigBlock& trigger, const Project& project,
                   const ProjectTrigger& t, const CanLink& link) {
  return std::visit(
      [&](const auto& s) -> Result<> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, source::CanMessage>) {
          return can_message_condition(context, trigger, link, s.can_id);
        } else if constexpr (std::is_same_v<S, source::CanSignal>) {
          return can_signal_condition(context, trigger, link, project, &s, s.operator_, s.lower, s.upper);
        } else if constexpr (std::is_same_v<S, source::RawSignal>) {
          // A raw signal names no database entry, so it takes the same path as a CAN signal with a
          // null pointer.
          return can_signal_condition(context, trigger, link, project, nullptr, s.operator_, s.lower, s.upper);
        } else if constexpr (std::is_same_v<S, source::Dm1>) {
          return dm1_condition(context, trigger, link, s);
        } else if constexpr (std::is_same_v<S, source::Digital>) {
          return digital_condition(context, trigger, t, s);
        } else if constexpr (std::is_same_v<S, source::Internal>) {
          return internal_condition(context, trigger, t, s);
        } else {
          // Nothing is added, so the trigger keeps the zero inputs and the operator that
          // trigger_blocks wrote.
          return {};
        }
      },
      t.source);
}

// Seconds as the milliseconds the LED block holds; a time beyond 32 bits of
// milliseconds stops the build instead of wrapping to a short one.
Result<std::uint32_t> led_millis(const blocks::ConfigBlock& led, std::string_view name, std::uint32_t seconds) {
  // The product is formed in 64 bits so that the check sees its true size. 4294967 s gives
  // 4294967000 ms and fits; 4294968 s gives 4294968000 ms, above the limit of 4294967295, and is
  // refused.
  const std::uint64_t ms = std::uint64_t{seconds} * 1000;
  if (ms > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(rx::limit(led, std::string(name) + " cannot hold " + std::to_string(seconds) + " s"));
  }
  return static_cast<std::uint32_t>(ms);
}

// Both times are converted before anything is written, and the block is pushed last, so a time
// that does not fit leaves no LED block behind. The block is handed to led_millis for the refusal.
Result<> led_block(BuildContext& context, const LedSettings& led) {
  auto uid = rx::next_uid(context, kind::kLed);
  if (!uid) return std::unexpected(std::move(uid.error()));
  blocks::ConfigBlock block = rx::new_block(kind::kLed, kVersion1, *uid);
  auto on = led_millis(block, "ActiveTimeout", led.on_time);
  if (!on) return std::unexpected(std::move(on.error()));
  auto off = led_millis(block, "DeactiveTimeout", led.off_time);
  if (!off) return std::unexpected(std::move(off.error()));
  // Both trigger UIDs are copied from the settings, so trigger_blocks must store the new trigger's
  // UID there before the call.
  if (auto r = rx::set_props(block, {{"ActiveTimeout", PropValue::u32(*on)},
                                     {"PhysicalNumber", PropValue::u8(led.number)},
                                     {"AssignOption", PropValue::u8(1)},
                                     {"InputUIDActive", PropValue::u16(led.active_uid)},
                                     {"InputUIDDeactive", PropValue::u16(led.inactive_uid)},
                                     {"DeactiveTimeout", PropValue::u32(*off)},
                                     {"WhenActive", PropValue::u8(led.when_active)},
                                     {"WhenDeactive", PropValue::u8(led.when_inactive)},
                                     {"WhenNotActive", PropValue::u8(led.when_not_active)}});
      !r) {
    return r;
  }
  auto added = rx::push_block(context, std::move(block));
  if (!added) return std::unexpected(std::move(added.error()));
  return {};
}

// One partition's list: its UIDs, or the single 0 the logger reads as none.
Result<> uid_list(blocks::ConfigBlock& sd, std::string_view count, std::string_view list,
                  const std::vector<std::uint16_t>& uids) {
  // An empty list is written with a count of 1 and the entry 0. A single trigger with UID 57 also
  // has a count of 1, so the entry itself tells the two apart.
  if (uids.empty()) {
    return rx::set_props(sd, {{count, PropValue::u8(1)}, {list, PropValue::list({PropValue::u16(0)})}});
  }
  blocks::ValueList items;
  for (const auto uid : uids) items.push_back(PropValue::u16(uid));
  // The count first: more UIDs than it can say stop the build.
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(uids.size(), 0xFFFFFFFF));
  // The size is clamped rather than cut to 32 bits, so a huge list cannot wrap round to a small
  // count that would fit.
  return rx::set_props(sd, {{count, PropValue::u32(n)}, {list, PropValue::list(std::move(items))}});
}

}  // namespace

// Makes one pass over the triggers to build their blocks and collect their UIDs, then writes the
// collected lists. The slots must point at SD blocks already in the context. The project is not
// const because linked LED settings receive trigger UIDs. The first failure ends the build.
Result<> trigger_blocks(BuildContext& context, Project& project, const PartitionSlots& slots) {
  // The array index equals the partition number: the master is 0 and the backups are 1 to 3.
  const std::array<std::optional<std::size_t>, 4> sd = {slots.master, slots.backup[0], slots.backup[1],
                                                         slots.backup[2]};
  // UIDs are gathered per partition in the order of the project's triggers, and the lists keep
  // that order.
  std::array<std::vector<std::uint16_t>, 4> enable, disable;

  for (auto& t : project.triggers) {
    const std::uint8_t p = fields::partition(t);
    // The range test must stand first, since it guards the array access. A trigger on partition 2
    // is refused when that slot is empty, even though 2 is a valid index.
    if (p >= sd.size() || !sd[p]) return std::unexpected(ConfigBuildError(error::NoPartition{p}));
    const auto bus = bus_of(t.source);
    // A trigger a load found on no block goes back on no block, as the
    // configuration it came from had it; any other trigger needs its
    // condition.
    const bool unresolved = !bus && t.unresolved != 0;
    if (!bus && !unresolved) return std::unexpected(ConfigBuildError(error::TriggerWithoutCondition{t.name}));
    // A bus kind of 255 counts as no bus chosen and is refused by trigger name, before its number
    // is used for a lookup.
    if (bus && bus->kind == 255) return std::unexpected(ConfigBuildError(error::TriggerWithoutBus{t.name}));

    CanLink link;
    // In compat mode a digital or internal trigger also needs its bus to resolve. Its condition
    // does not use the link, but the call can add the interface block or stop the build.
    if (bus && (on_can_bus(t.source) || context.compat)) {
      auto found = can_link(context, project, bus->number);
      if (!found) return std::unexpected(std::move(found.error()));
      link = *found;
    }

    auto uid = rx::next_uid(context, kind::kTrigger);
    if (!uid) return std::unexpected(std::move(uid.error()));
    const std::uint16_t trigger_uid = *uid;
    // The trigger stays a local block while condition pushes others, so the reference passed down
    // stays valid and the trigger lands after the blocks its condition makes.
    blocks::ConfigBlock trigger = rx::new_block(kind::kTrigger, kTriggerVersion, trigger_uid);
    // The inputs start at 0 and a condition overwrites those it uses. An unresolved trigger keeps
    // its stored operator, as no condition will set one; the rest start at 0.
    if (auto r = rx::set_props(trigger, {{"Name", PropValue::text(t.name.value_or(std::string()))},
                                         {"KeepActiveTime", PropValue::u32(0)},
                                         {"DoNotActivateTimeout", PropValue::u32(t.hold_off)},
                                         {"OperatorCondition", PropValue::u8(unresolved ? t.operator_ : 0)},
                                         {"InputUID1", PropValue::u16(0)},
                                         {"InputUID2", PropValue::u16(0)},
                                         {"InputUID3", PropValue::u16(0)}});
        !r) {
      return r;
    }
    if (auto r = condition(context, trigger, project, t, link); !r) return r;

    (t.action == haldora_model::project::kStopLogging ? disable : enable)[p].push_back(trigger_uid);
    // The block is moved away here, so the steps below work with trigger_uid.
    auto added = rx::push_block(context, std::move(trigger));
    if (!added) return std::unexpected(std::move(added.error()));

    auto events = new_sd_message(context);
    if (!events) return std::unexpected(std::move(events.error()));
    // The message ties the trigger to its own partition: a trigger on partition 2 is recorded
    // through the SD block in slot 2.
    if (auto r = rx::set_props(context.blocks[*events], {{"InterfaceUID", PropValue::u16(context.uids[*sd[p]])},
                                                         {"InputMessageUID", PropValue::u16(trigger_uid)}});
        !r) {
      return r;
    }

    // The UID goes to one side of the LED: a trigger that stops logging sets the inactive one,
    // another action the active one. The opposite side keeps what the settings held.
    if (t.led.linked != 0) {
      (t.action == haldora_model::project::kStopLogging ? t.led.inactive_uid : t.led.active_uid) = trigger_uid;
      if (auto r = led_block(context, t.led); !r) return r;
    }
  }

  // The lists can be written just once all triggers have their UIDs. A partition that has a slot
  // but no triggers still gets both lists, each with the single 0.
  for (std::size_t p = 0; p < sd.size(); ++p) {
    if (!sd[p]) continue;
    auto& block = context.blocks[*sd[p]];
    if (auto r = uid_list(block, "EnableUIDCount", "EnableUIDs", enable[p]); !r) return r;
    if (auto r = uid_list(block, "DisableUIDCount", "DisableUIDs", disable[p]); !r) return r;
  }
  return {};
}

}  // namespace haldora_config::build
