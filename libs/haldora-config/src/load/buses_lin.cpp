// LIN frames and schedule tables taken back into the project's LIN buses.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <variant>

#include "haldora_config/load/buses.hpp"
#include "haldora_model/project/lin_schedules.hpp"
#include "load_reads.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load::lin {

namespace blocks = zvd::blocks;
using haldora_model::buses::LinFrame;
using haldora_model::buses::LinSettings;
using haldora_model::project::LinScheduleDraft;
using haldora_model::project::LinScheduleSlot;
namespace schedules = haldora_model::project::lin_schedules;

namespace {

namespace kind = zvd::blocks::schema::kind;
// Pushed together with log_all, when a bus first meets the range that means all frames.
constexpr std::uint8_t kLogAllFramesEntry = 29;
constexpr std::uint8_t kScheduleEntry = schedules::kScheduleSlotFlag;



// The LIN interface block a message points at, or none.
const blocks::ConfigBlock* lin_interface_of(const blocks::ZvdConfig& config, const blocks::ConfigBlock& message) {
  const blocks::ConfigBlock* interface = config.find_block(static_cast<std::uint16_t>(reads::number(message, "InterfaceID")));
  // The UID may name a block of some other kind, so the kind is checked too. Both loaders skip a
  // message for which this gives null.
  return interface && interface->kind == kind::kLinInterface ? interface : nullptr;
}

std::uint8_t bus_number(const blocks::ConfigBlock& interface) {
  return static_cast<std::uint8_t>(reads::number(interface, "PhysicalNumber"));
}

LinFrame read_frame(const blocks::ConfigBlock& block) {
  LinFrame frame;
  // The list starts empty, so the frame holds the DefaultHex bytes and nothing a new LinFrame may
  // come with.
  frame.data.clear();
  for (const std::uint64_t byte : read_list(block, "DefaultHex")) frame.data.push_back(static_cast<std::uint8_t>(byte));
  frame.name = reads::text(block, "Name");
  frame.delay = static_cast<std::uint16_t>(reads::number(block, "Delay"));
  // The caller has already passed over messages with a nonzero schedule position, so 0 is this
  // frame's own value.
  frame.schedule_position = 0;
  frame.input_uid = static_cast<std::uint16_t>(reads::number(block, "InputUID"));
  frame.ident_start = static_cast<std::uint8_t>(reads::number(block, "MessageIdentStart"));
  frame.ident_end = static_cast<std::uint8_t>(reads::number(block, "MessageIdentEnd"));
  frame.respond = static_cast<std::uint8_t>(reads::number(block, "Respond"));
  frame.dlc = static_cast<std::uint8_t>(reads::number(block, "DLC"));
  return frame;
}

// The identifier ranges a bus's frame list holds, one flag per (start, end)
// pair; made from the list the first time the bus takes a frame in a load.
using RangeSet = std::vector<bool>;
// Start goes in the high byte and end in the low one: 0x10 to 0x12 gives 0x1012. Both are 8-bit,
// so the key is at most 65535 and fits a RangeSet of 65536 flags.
std::size_t range_key(const LinFrame& f) { return static_cast<std::size_t>(f.ident_start) << 8 | f.ident_end; }

}  // namespace

void load_lin_messages(const blocks::ZvdConfig& config, bool compat, Project& project) {
  // A frame is added unless the bus already lists its identifier range, in
  // both modes: the older mode writes LIN frames by the same rule.
  (void)compat;
  std::unordered_map<std::size_t, RangeSet> ranges;  // by interface position
  for (const auto& block : config.blocks()) {
    if (block.kind != kind::kLinMessage) continue;
    const blocks::ConfigBlock* interface = lin_interface_of(config, block);
    if (!interface) continue;
    // The bus is made even for a frame that a schedule table takes.
    ProjectInterface& bus = ensure_lin_bus(project, bus_number(*interface));
    // A scheduled message is no entry of the frame list; load_lin_schedules turns it into a slot
    // of the bus's table.
    if (reads::number(block, "ScheduleTablePosition") != 0) continue;
    auto& lin = std::get<LinSettings>(bus.settings);
    LinFrame frame = read_frame(block);
    // LIN identifiers end at 63, so the range 0 to 64 is no ordinary frame: it switches on logging
    // of all frames. The switch and its database entry are set once, however many such blocks a
    // bus has.
    if (frame.ident_start == 0 && frame.ident_end == 64) {
      if (lin.log_all == 0) {
        lin.log_all = 1;
        haldora_model::buses::push_bus_database(bus.databases, kLogAllFramesEntry);
      }
      continue;
    }
    // The position is the key because a bus's address changes when the interfaces vector grows and
    // moves its elements.
    const auto position = static_cast<std::size_t>(&bus - project.interfaces.data());
    auto [it, made] = ranges.try_emplace(position);
    if (made) {
      it->second.assign(65536, false);
      // Frames the project held before the load count as listed, so a block with the same range is
      // not added beside them.
      for (const auto& listed : lin.frames) it->second[range_key(listed)] = true;
    }
    // The range alone decides. Of two blocks with the same start and end the first one stays, even
    // if their names or data differ.
    if (it->second[range_key(frame)]) continue;
    it->second[range_key(frame)] = true;
    lin.frames.push_back(std::move(frame));
  }
}

void load_lin_schedules(const blocks::ZvdConfig& config, Project& project) {
  // A bus without scheduled messages gets no further call below, so buses 0 and 1 are handed an
  // empty schedule before any table is set.
  schedules::set_lin_schedule(project, 0, std::nullopt);
  schedules::set_lin_schedule(project, 1, std::nullopt);

  struct Ref {
    std::uint64_t position;
    const blocks::ConfigBlock* block;
  };
  std::vector<Ref> refs;
  for (const auto& block : config.blocks()) {
    if (block.kind == kind::kLinMessage) refs.push_back({reads::number(block, "ScheduleTablePosition"), &block});
  }
  // Slots follow ScheduleTablePosition, not block order. The sort is stable, so messages that
  // share a position keep the order of their blocks.
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.position < b.position; });

  struct Group {
    std::uint8_t bus;
    LinScheduleDraft table;
  };
  std::vector<Group> groups;
  for (const auto& ref : refs) {
    if (ref.position == 0) continue;
    const blocks::ConfigBlock* interface = lin_interface_of(config, *ref.block);
    if (!interface) continue;
    const std::uint8_t n = bus_number(*interface);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.bus == n; });
    if (group == groups.end()) {
      // Table names count from 1: bus 0 gets "Table1".
      groups.push_back({n, {"Table" + std::to_string(n + 1), {}}});
      // The push may have moved the groups, so the iterator is taken afresh.
      group = groups.end() - 1;
    }
    const auto& block = *ref.block;
    group->table.slots.push_back(LinScheduleSlot{reads::text(block, "Name"), static_cast<std::uint16_t>(reads::number(block, "Delay")),
                                                 static_cast<std::uint16_t>(reads::number(block, "MessageIdentStart")),
                                                 static_cast<std::uint8_t>(reads::number(block, "DLC"))});
  }

  for (auto& group : groups) {
    schedules::set_lin_schedule(project, group.bus, std::move(group.table));
    ProjectInterface& bus = ensure_lin_bus(project, group.bus);
    // Looked up after the schedule is set and the bus made, so an entry present by then is not
    // doubled.
    const bool marked = std::any_of(bus.databases.begin(), bus.databases.end(),
                                    [](const auto& e) { return e.flag == kScheduleEntry; });
    if (!marked) haldora_model::buses::push_bus_database(bus.databases, kScheduleEntry);
  }
}

}  // namespace haldora_config::load::lin
