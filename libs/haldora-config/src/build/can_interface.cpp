// A CAN bus's interface block and its identifier filters: one receive
// message per filter, or the filter table of the port's controller.

#include <algorithm>
#include <utility>

#include "haldora_config/build.hpp"
#include "haldora_config/build/blocks.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using rx::PropWrite;

namespace {

// A single zero makes the whole set incomplete: {13, 2, 2, 0} fails because its prescaler is 0.
bool all_set(const std::array<std::uint8_t, 4>& values) {
  return std::all_of(values.begin(), values.end(), [](std::uint8_t v) { return v != 0; });
}

// Whether the explicit bit timing is written: asked for, and complete
// (the older mode writes it as given).
bool timing_written(const CanBusSettings& s, bool compat) {
  // Outside the older mode an incomplete set is dropped as a whole and UseBitTiming is then
  // written as false. The FD set is looked at only when the bus has CAN FD on, so zeros there do
  // not disturb a classic bus.
  if (s.use_bit_timing != 1) return false;
  if (compat) return true;
  return all_set(s.timing) && (s.can_fd == 0 || all_set(s.fd_timing));
}

// Queues four writes whose names are put together at run time, such as "TSeg1FD". PropWrite holds
// only a view of its name, so the strings live in the caller's array and must last until the
// writes have been applied.
void timing_writes(std::vector<PropWrite>& writes, const std::array<std::uint8_t, 4>& t, std::string_view suffix,
                   std::array<std::string, 4>& names) {
  const std::array<std::string_view, 4> base{"TSeg1", "TSeg2", "SJW", "Prescaler"};
  for (std::size_t i = 0; i < 4; ++i) {
    names[i] = std::string(base[i]) + std::string(suffix);
    writes.push_back({names[i], PropValue::u8(t[i])});
  }
}

// One receive message per filter, limited to the filter's range and noted as logged. Names count
// from zero, so the first is "Filter 0".
Result<> software_filters(BuildContext& context, const CanBusSettings& settings, std::uint16_t interface_uid,
                          std::uint8_t can_fd) {
  for (std::size_t i = 0; i < settings.can_filters.size(); ++i) {
    const CanFilter& filter = settings.can_filters[i];
    auto position = new_can_message(context);
    if (!position) return std::unexpected(std::move(position.error()));
    if (auto r = rx::set_props(context.blocks[*position], {{"InterfaceUID", PropValue::u16(interface_uid)},
                                                           {"CANFD_Option", PropValue::u8(can_fd)},
                                                           {"MessageIdentStart", PropValue::u32(filter.from_id)},
                                                           {"MessageIdentEnd", PropValue::u32(filter.to_id)},
                                                           {"Name", PropValue::text("Filter " + std::to_string(i))}});
        !r) {
      return r;
    }
    note_logged_uid(context, *position);
  }
  return {};
}

// Puts the filters into the tables of the interface block itself. That block is searched for by
// physical number among the CAN interfaces already added, so add_can_interface must have run for
// this bus; otherwise the result is MissingInterface.
Result<> hardware_filters(BuildContext& context, const CanBusSettings& settings, std::uint8_t bus,
                          std::uint16_t interface_uid, std::uint8_t can_fd) {
  std::optional<std::size_t> interface;
  for (const std::size_t position : rx::positions_of(context, kind::kCanInterface)) {
    if (blocks::get_u64(context.blocks[position].props, "PhysicalNumber") == bus) {
      interface = position;
      break;
    }
  }
  if (!interface) return std::unexpected(ConfigBuildError(error::MissingInterface{bus}));

  // The tables sit on the interface and are not messages, so something still has to receive what
  // passes them. Without a receive-all message on the bus, one covering the full identifier range
  // is added here; a second beside an existing one would be redundant.
  if (!settings.log_all_added) {
    auto position = can_message_on_interface(context, interface_uid, can_fd);
    if (!position) return std::unexpected(std::move(position.error()));
    if (auto r = rx::set_props(context.blocks[*position], {{"MessageIdentStart", PropValue::u32(0)},
                                                           {"MessageIdentEnd", PropValue::u32(0xFFFFFFFF)},
                                                           {"Name", PropValue::text(std::string(hw_filter_name()))}});
        !r) {
      return r;
    }
    note_logged_uid(context, *position);
  }

  // Five parallel lists: each filter adds exactly one entry to each, so index i describes the same
  // filter in all of them. Skipping an entry in one list would shift the rest.
  blocks::ValueList id1, id2, accept, extended, type;
  for (const CanFilter& f : settings.can_filters) {
    const bool single = f.from_id == f.to_id;
    id1.push_back(PropValue::u32(f.from_id));
    // The condition groups as (compat or single). A filter 0x123 to 0x123 gives ID2 0xFFFFFFFF and
    // type 2; 0x100 to 0x1FF gives ID2 0x1FF and type 0. In the older mode the range also gets
    // 0xFFFFFFFF, still with type 0.
    id2.push_back(PropValue::u32(context.compat || single ? 0xFFFFFFFF : f.to_id));
    accept.push_back(PropValue::boolean(f.accept));
    // 0x7FF is the largest 11-bit identifier, so a range that ends at 0x800 is marked extended.
    // The older mode looks at the lower end alone and compares it with 0xFFF. The filter's own
    // flag can turn the mark on but never off.
    const bool wide = context.compat ? f.from_id > 0xFFF : std::max(f.from_id, f.to_id) > 0x7FF;
    extended.push_back(PropValue::boolean(wide || f.extended));
    type.push_back(PropValue::u8(single ? 2 : 0));
  }
  // The lists before the count that counts them, so that the count stands.
  const auto n = static_cast<std::uint32_t>(settings.can_filters.size());
  // Replaces the FilterCount of 0 that add_can_interface wrote. The count is passed as 32 bits so
  // that a number too large for the property is refused, not cut.
  return rx::set_props(context.blocks[*interface], {{"ID1", PropValue::list(std::move(id1))},
                                                    {"ID2", PropValue::list(std::move(id2))},
                                                    {"Accept", PropValue::list(std::move(accept))},
                                                    {"Extended", PropValue::list(std::move(extended))},
                                                    {"FilterType", PropValue::list(std::move(type))},
                                                    {"FilterCount", PropValue::u32(n)}});
}

}  // namespace

// Completes a block that already has its UID and only then adds it, so a refused property leaves
// nothing half-written in the assembly. The result is the block's position.
Result<std::size_t> add_can_interface(BuildContext& context, blocks::ConfigBlock block,
                                      const CanBusSettings& settings, std::uint8_t bus) {
  // The rates are 32-bit on the logger; the low 32 bits are what it gets.
  std::vector<PropWrite> writes{
      {"Type", PropValue::u8(settings.can_fd)},
      {"PhysicalNumber", PropValue::u8(bus)},
      {"CANBusSpeed", PropValue::u32(static_cast<std::uint32_t>(settings.bit_rate))},
      {"CANFDBusSpeed", PropValue::u32(static_cast<std::uint32_t>(settings.fd_bit_rate))},
      {"CANFDNonISO", PropValue::boolean(settings.fd_non_iso)},
  };
  const bool timing = timing_written(settings, context.compat);
  // Declared outside the condition because the queued writes refer to these strings until
  // set_props has run. Two arrays are needed: reusing one would change the names of the first four
  // writes to their FD forms.
  std::array<std::string, 4> names, fd_names;
  if (timing) {
    timing_writes(writes, settings.timing, "", names);
    if (settings.can_fd != 0) timing_writes(writes, settings.fd_timing, "FD", fd_names);
  }
  // Outside the older mode, automatic detection is written only for buses 0 and 1; on bus 2 the
  // setting is ignored without an error.
  const bool autodetect = settings.autodetect == 1 && (bus <= 1 || context.compat);
  writes.push_back({"SilentMode", PropValue::boolean(settings.silent_mode)});
  writes.push_back({"Autodetect", PropValue::boolean(autodetect)});
  writes.push_back({"WakeUpOption", PropValue::u8(0)});
  writes.push_back({"SleepOption", PropValue::u8(0)});
  writes.push_back({"SleepNoActivityTime", PropValue::u16(0)});
  writes.push_back({"UseBitTiming", PropValue::boolean(timing)});
  // Starts at zero and stays so with software filters, which are messages of their own;
  // hardware_filters sets the real number later.
  writes.push_back({"FilterCount", PropValue::u8(0)});
  if (auto r = rx::set_props(block, std::move(writes)); !r) return std::unexpected(std::move(r.error()));
  return rx::push_block(context, std::move(block));
}

Result<> can_filter_blocks(BuildContext& context, const CanBusSettings& settings, std::uint8_t bus,
                           std::uint16_t interface_uid, std::uint8_t can_fd) {
  // Needed for the hardware path, which would otherwise add its receive message and write empty
  // tables even with no filter to apply.
  if (settings.can_filters.empty()) return {};
  return settings.hw_filters ? hardware_filters(context, settings, bus, interface_uid, can_fd)
                             : software_filters(context, settings, interface_uid, can_fd);
}

}  // namespace haldora_config::build
