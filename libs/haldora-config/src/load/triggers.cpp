// LEDs and triggers taken back from the configuration: a trigger's
// condition from the block its "InputUID1" names, its action and partition
// from the SD interface block that lists it, its LED from the LED block that
// names it.

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "haldora_config/load/inputs.hpp"
#include "haldora_model/library.hpp"
#include "load_reads.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load {

namespace blocks = zvd::blocks;
namespace source = haldora_model::project::trigger_source;
using haldora_model::buses::BusSettings;
using haldora_model::project::ProjectTrigger;
using haldora_model::project::TriggerBus;
using haldora_model::project::TriggerSource;

namespace {

namespace kind = zvd::blocks::schema::kind;

// Operator numbers run from 0 to 14; load_triggers_and_inputs() turns anything higher into 0.
constexpr std::uint8_t kLastOperator = 14;
constexpr std::uint32_t kUnlinkedOnTime = 3000;
// Valid partitions are 0 to 3, where 0 is the master.
constexpr std::uint64_t kLastPartition = 3;


// The bus number the block's "InterfaceUID" chain reaches.
Result<std::uint8_t> interface_bus(const LoadRun& run, const blocks::ConfigBlock& block) {
  // The block itself has to carry "InterfaceUID". For a signal or a diagnostic block, operand()
  // therefore first finds the message block and passes that in.
  const auto uid = reads::low<std::uint16_t>(reads::number(block, "InterfaceUID"));
  const std::uint32_t at = run.config->uid_index(uid);
  // An index of 0 means the UID is unknown. It is ruled out first, as is one past the table, so
  // that at - 1 is a valid position when the entry is read.
  if (at == 0 || at > run.bus_table.size() || run.bus_table[at - 1].unknown) {
    return std::unexpected(ConfigBuildError(error::MissingBlock{uid}));
  }
  return run.bus_table[at - 1].bus;
}

// A missing interface gives a default TriggerBus rather than an error, so a trigger whose bus the
// project lacks still loads.
TriggerBus bus_bytes(const haldora_model::project::ProjectInterface* interface) {
  if (!interface) return {};
  return {static_cast<std::uint8_t>(interface->kind), interface->index};
}

// The project's CAN bus for a bus number; in the older mode the interface
// at that position, whatever its kind.
TriggerBus can_bus(const LoadRun& run, const Project& project, std::uint8_t n) {
  // A position past the end gives the default bus. Unlike find_can_bus(), an interface of another
  // kind is accepted here without an error.
  if (run.compat) return n < project.interfaces.size() ? bus_bytes(&project.interfaces[n]) : TriggerBus{};
  for (const auto& interface : project.interfaces) {
    if (std::holds_alternative<BusSettings>(interface.settings) && interface.index == n) return bus_bytes(&interface);
  }
  return {};
}

TriggerBus channel_bus_bytes(Project& project) { return bus_bytes(reads::channel_bus(project)); }

// A limit that is missing, points nowhere or names a block other than a constant reads as 0.0, so
// the caller cannot tell it from a stored zero.
double constant_value(const blocks::ZvdConfig& config, const blocks::ConfigBlock& trigger, std::string_view name) {
  const auto* c = reads::block_at(config, reads::number(trigger, name));
  return c && c->kind == kind::kConstant ? reads::real(*c, "Value") : 0.0;
}

// The trigger's condition from the block c names.
Result<TriggerSource> operand(const LoadRun& run, Project& project, const blocks::ConfigBlock& trigger,
                              const blocks::ConfigBlock& c, const ProjectTrigger& t, const BusContents& contents) {
  const auto& config = *run.config;
  const std::uint8_t op = t.operator_;
  // The channel kinds passed in below are 0 analog, 1 orientation, 2 accelerometer, 3 gyroscope
  // and 4 GNSS. Snapshot channels number the same sensors differently (analog is 5 and the
  // accelerometer 0 there), so the two sets must not be mixed.
  const auto internal = [&](std::uint8_t channel_kind, std::string_view property) -> TriggerSource {
    auto s = channel_operand(config, trigger, channel_kind, reads::number(c, property), op);
    s.bus = channel_bus_bytes(project);
    return s;
  };
  switch (c.kind) {
    case kind::kCanMessage: {
      auto bus = interface_bus(run, c);
      if (!bus) return std::unexpected(std::move(bus.error()));
      source::CanMessage s;
      s.bus = can_bus(run, project, *bus);
      s.can_id = reads::low<std::uint32_t>(reads::number(c, "MessageIdentEnd"));
      // The names are filled in only when the trigger's database exists and holds a message with
      // this identifier. Otherwise the condition stays valid on bus and identifier alone.
      if (t.database_name) {
        if (const auto* library = haldora_model::library::find_dbc(std::span<const haldora_model::project::LibraryDbc>(project.dbc_databases), *t.database_name)) {
          const auto& messages = library->record.Messages;
          const auto m = std::find_if(messages.begin(), messages.end(), [&](const auto& x) { return x.CANID == s.can_id; });
          if (m != messages.end()) {
            s.database_name = t.database_name;
            s.message_name = m->Name;
            s.frame_kind = static_cast<std::uint8_t>(m->MsgType);
          }
        }
      }
      return s;
    }
    case kind::kCanSignal: {
      const auto message_uid = reads::low<std::uint16_t>(reads::number(c, "MessageUID"));
      const auto* message_block = config.find_block(message_uid);
      if (!message_block) return std::unexpected(ConfigBuildError(error::MissingBlock{message_uid}));
      auto bus = interface_bus(run, *message_block);
      if (!bus) return std::unexpected(std::move(bus.error()));
      const double lower = constant_value(config, trigger, "InputUID2");
      const double upper = constant_value(config, trigger, "InputUID3");
      // Without a database there are no signal names to refer to, so the condition keeps only bus,
      // operator and limits. Returning here also means the lookups in contents are not needed in
      // that mode.
      if (run.skip_database) return source::RawSignal{can_bus(run, project, *bus), op, lower, upper};
      // An empty callback is treated like a lookup that finds nothing, so both end in the error
      // below, naming the signal's UID.
      const auto* signal = contents.signal ? contents.signal(c.uid) : nullptr;
      if (!signal) return std::unexpected(ConfigBuildError(error::MissingBlock{c.uid}));
      const auto* message = contents.message ? contents.message(message_uid) : nullptr;
      if (!message) return std::unexpected(ConfigBuildError(error::MissingBlock{message_uid}));
      return source::CanSignal{can_bus(run, project, *bus),
                               contents.database_name.value_or(std::string()),
                               message->CANID,
                               static_cast<std::uint8_t>(message->MsgType),
                               signal->Name,
                               op,
                               lower,
                               upper};
    }
    case kind::kJ1939Dm: {
      // Two hops to the bus: "InputUID" names the message block, and that block's interface gives
      // the bus number.
      const auto input = reads::low<std::uint16_t>(reads::number(c, "InputUID"));
      const auto* message_block = config.find_block(input);
      if (!message_block) return std::unexpected(ConfigBuildError(error::MissingBlock{input}));
      auto bus = interface_bus(run, *message_block);
      if (!bus) return std::unexpected(std::move(bus.error()));
      return source::Dm1{can_bus(run, project, *bus), reads::low<std::uint8_t>(reads::number(c, "Source")), op};
    }
    case kind::kDigitalInput:
      return source::Digital{channel_bus_bytes(project), reads::low<std::uint8_t>(reads::number(c, "PhysicalNumber")),
                             op};
    case kind::kAdc: return internal(0, "PhysicalNumber");
    case kind::kOrientation: return internal(1, "Angle");
    case kind::kAccelerometer: return internal(2, "Axis");
    case kind::kGyro: return internal(3, "Axis");
    case kind::kGnssMessage: return internal(4, "Type");
    // A block of any other kind gives an empty condition, not an error. The trigger is then not
    // marked unresolved, since "InputUID1" did lead to a block.
    default: return source::None{};
  }
}

// The last LED block that names a UID as its active or inactive input,
// found without walking the blocks once per trigger.
class LedIndex {
 public:
  // Stores pointers into the list, which therefore has to outlive the index. Later blocks
  // overwrite earlier ones, which is how the last LED naming a UID wins.
  explicit LedIndex(std::span<const blocks::ConfigBlock> list) {
    for (const auto& block : list) {
      if (block.kind != kind::kLed) continue;
      for (const auto name : {"InputUIDActive", "InputUIDDeactive"}) {
        const std::uint64_t uid = reads::number(block, name);
        // Larger numbers are dropped, not cut, or 65541 would count as a mention of block 5.
        if (uid <= 0xFFFF) last_[static_cast<std::uint16_t>(uid)] = &block;
      }
    }
  }
  const blocks::ConfigBlock* last_naming(std::uint16_t uid) const {
    const auto found = last_.find(uid);
    return found == last_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::uint16_t, const blocks::ConfigBlock*> last_;
};

// A property of the trigger, read from the trigger block when it holds one
// and otherwise from the SD interface block that decides the trigger: the
// logging times live on the partition's block.
std::uint64_t trigger_or_sd(const blocks::ConfigBlock& trigger, const blocks::ConfigBlock& sd, std::string_view name) {
  // Presence decides, not the value: a trigger that stores 0 keeps its 0 and does not fall back to
  // the SD block.
  return blocks::get_value(trigger.props, name) ? reads::number(trigger, name) : reads::number(sd, name);
}

}  // namespace

LedSettings read_led(const blocks::PropertyList& props) {
  LedSettings led;
  const auto n = [&](std::string_view name) { return blocks::get_u64(props, name); };
  // Whole units of 1000, remainder dropped: 2500 gives 2.
  led.on_time = reads::low<std::uint32_t>(n("ActiveTimeout")) / 1000;
  led.off_time = reads::low<std::uint32_t>(n("DeactiveTimeout")) / 1000;
  led.active_uid = reads::low<std::uint16_t>(n("InputUIDActive"));
  led.inactive_uid = reads::low<std::uint16_t>(n("InputUIDDeactive"));
  led.number = reads::low<std::uint8_t>(n("PhysicalNumber"));
  led.assign_option = reads::low<std::uint8_t>(n("AssignOption"));
  led.when_active = reads::low<std::uint8_t>(n("WhenActive"));
  led.when_inactive = reads::low<std::uint8_t>(n("WhenDeactive"));
  led.when_not_active = reads::low<std::uint8_t>(n("WhenNotActive"));
  // Nothing in the LED block says whether a trigger uses it, so this starts at 0. The trigger
  // loader sets it to 1 after calling this function.
  led.linked = 0;
  return led;
}

void load_leds(std::span<const blocks::ConfigBlock> list, Project& project) {
  std::vector<LedSettings> leds;
  for (const auto& block : list) {
    if (block.kind == kind::kLed) leds.push_back(read_led(block.props));
  }
  // Replaces the project's list outright, so a configuration without LED blocks leaves it empty.
  project.aux_entries = std::move(leds);
}

// Each call resumes behind the block returned last, because the position moves on before the block
// is tested. A second call therefore tells whether another SD block lists the same trigger. A
// block naming it in both lists is returned once.
const blocks::ConfigBlock* SdListing::next() {
  while (at_ < blocks_.size()) {
    const auto& block = blocks_[at_++];
    if (block.kind != kind::kSdInterface) continue;
    if (reads::lists(block, "EnableUIDs", uid_) || reads::lists(block, "DisableUIDs", uid_)) return &block;
  }
  return nullptr;
}

// The bus is left at its default for the caller to fill in, as operand() does. Both limits are
// read whatever the operator, so an operator needing only one still gets 0.0 for an absent other.
source::Internal channel_operand(const blocks::ZvdConfig& config, const blocks::ConfigBlock& trigger,
                                 std::uint8_t channel_kind, std::uint64_t number, std::uint8_t op) {
  source::Internal s;
  s.channel_kind = channel_kind;
  s.channel_index = reads::low<std::uint8_t>(number);
  s.operator_ = op;
  s.lower = constant_value(config, trigger, "InputUID2");
  s.upper = constant_value(config, trigger, "InputUID3");
  return s;
}

// Triggers are added in block order, and the first error ends the load with the earlier ones
// already in the project. The caller has to discard the project or accept a partial one.
Result<> load_triggers_and_inputs(const LoadRun& run, Project& project, const blocks::ConfigBlock* sd,
                                  const BusContents& contents) {
  const auto& config = *run.config;
  const auto list = std::span<const blocks::ConfigBlock>(config.blocks());
  const LedIndex leds(list);
  for (const auto& block : list) {
    if (block.kind != kind::kTrigger) continue;
    const std::uint16_t u = block.uid;
    ProjectTrigger t;
    t.name = std::string();
    t.led.on_time = kUnlinkedOnTime;
    t.enabled = 1;
    if (!run.skip_database) t.database_name = contents.database_name;
    // Checked inside the loop on purpose: a configuration without triggers loads even when there
    // is no SD interface.
    if (!sd) return std::unexpected(ConfigBuildError(error::NoSdInterface{}));

    // The given SD block stays the choice in compat mode, and also when no SD block lists the
    // trigger.
    const blocks::ConfigBlock* chosen = sd;
    if (!run.compat) {
      auto listing = next_sd_listing(list, u);
      if (const auto* found = listing.next()) {
        // The second call looks for another SD block naming this trigger. A trigger has room for
        // one partition only, so a shared one cannot be represented.
        if (listing.next()) return std::unexpected(ConfigBuildError(error::SharedPartitionTrigger{u}));
        chosen = found;
        // The partition number is tested whole: 256 names no partition,
        // it is not the master's 0 in disguise.
        const std::uint64_t p = reads::number(*found, "PartitionID");
        // Partition 4 fails here, and so does 256, which would read as 0 after a cut to one byte.
        if (p > kLastPartition) return std::unexpected(ConfigBuildError(error::NoPartition{p}));
        // For partition 0 the trigger keeps its default partition fields, and the project's
        // storage state is not touched.
        if (p != 0) {
          t.partition_id = reads::low<std::uint8_t>(p);
          t.initial_enable = reads::number(*found, "InitialEnableState") != 0 ? 1 : 0;
          // apply_sd_interfaces() leaves the state of whichever SD block came last, which may be
          // this partition's, so the state of the given block is written again.
          project.storage.initial_enable_state = reads::number(*sd, "InitialEnableState") != 0 ? 1 : 0;
        }
      }
    }
    // A trigger listed both to enable and to disable counts as enabling.
    const bool enables = reads::lists(*chosen, "EnableUIDs", u);
    t.action = enables ? haldora_model::project::kStartLogging : haldora_model::project::kStopLogging;
    // Tells a real stop trigger from one that no list names: both get the stop action, but only
    // the first gets 1 here.
    t.listed_to_stop = !enables && reads::lists(*chosen, "DisableUIDs", u) ? 1 : 0;

    t.post_log_time = reads::low<std::uint32_t>(trigger_or_sd(block, *chosen, "PostLogTime"));
    t.pre_log_time = reads::low<std::uint32_t>(trigger_or_sd(block, *chosen, "PreLogTime"));
    if (const auto name = blocks::get_bytes(block.props, "Name")) t.name = std::string(*name);
    // The meaning is reversed on the way in: a stored 0, or a property missing from both blocks,
    // gives 1.
    t.post_time_from_trigger = trigger_or_sd(block, *chosen, "IsPostTimeFromEnableStart") == 0 ? 1 : 0;
    // Read from the trigger block alone, with no fallback to the SD block, unlike the times above.
    t.hold_off = reads::low<std::uint32_t>(reads::number(block, "DoNotActivateTimeout"));
    t.new_log = trigger_or_sd(block, *chosen, "IsEnableCreateNewLog") != 0 ? 1 : 0;
    const auto op = reads::low<std::uint8_t>(reads::number(block, "OperatorCondition"));
    // 14 is kept and 15 becomes 0. This has to be set before operand() runs, which copies the
    // operator from t into the condition; the same goes for the database name.
    t.operator_ = op > kLastOperator ? 0 : op;

    // A condition on no block is kept as unresolved (the summary lists the
    // trigger) with its LED, so that the project builds again to the same
    // logger behaviour and the user can give it a condition.
    if (const auto* c = reads::block_at(config, reads::number(block, "InputUID1"))) {
      auto condition = operand(run, project, block, *c, t, contents);
      if (!condition) return std::unexpected(std::move(condition.error()));
      t.source = std::move(*condition);
    } else {
      t.unresolved = 1;
    }
    if (const auto* led = leds.last_naming(u)) {
      // Overwrites the default LED settings whole, including the on-time given above, and linked
      // has to be set afterwards because read_led() clears it.
      t.led = read_led(led->props);
      t.led.linked = 1;
    }
    project.triggers.push_back(std::move(t));
  }
  // Reached only when every trigger has loaded, so the inputs step can count on the finished
  // trigger list.
  return load_inputs(run, project);
}

}  // namespace haldora_config::load
