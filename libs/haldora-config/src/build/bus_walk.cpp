// The CAN and LIN interfaces of the assembly's walk over the project's
// interfaces.

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/custom.hpp"
#include "haldora_config/build/inputs.hpp"
#include "haldora_config/build/project_fields.hpp"
#include "haldora_config/build/requests.hpp"
#include "haldora_config/rx.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using haldora_model::buses::BusSettings;
using haldora_model::buses::CustomSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;

namespace {

// Schema versions handed to rx::new_block or rx::push_new_block with the block kind. A block's
// defaults are laid out for its kind and version together, so changing one of these can change
// which properties exist, and rx::set_prop skips a name the schema lacks without an error.
constexpr std::uint16_t kCanInterfaceVersion = 5;
constexpr std::uint16_t kCanErrorVersion = 1;
constexpr std::uint16_t kLinInterfaceVersion = 1;

// Picks the flag that belongs to bus n. Custom messages carry flags for buses 0 to 3 only, so a
// higher number matches nothing.
bool on_bus(bool can0, bool can1, bool can2, bool can3, std::uint8_t n) {
  switch (n) {
    case 0: return can0;
    case 1: return can1;
    case 2: return can2;
    case 3: return can3;
    default: return false;
  }
}

// Decides whether can_interface_step writes the bus at all. The search goes outward from the
// interface's own databases and hardware filters to the rest of the project, because a custom
// message, a snapshot or an ECU command elsewhere may need the bus as well. It ends at the first
// hit.
bool bus_in_use(const Project& project, const ProjectInterface& interface, const BusSettings& settings,
                std::uint8_t n) {
  if (!interface.databases.empty() || !settings.hardware_filters.empty()) return true;
  // Rows and triggered messages can only name buses 0 to 3, so for a higher number the scan could
  // find nothing and is left out.
  if (n <= 3) {
    for (const auto& other : project.interfaces) {
      const auto* custom = std::get_if<CustomSettings>(&other.settings);
      if (!custom) continue;
      for (const auto& row : custom->messages) {
        if (on_bus(row.can0, row.can1, row.can2, row.can3, n)) return true;
      }
      for (const auto& message : custom->triggered_messages) {
        if (on_bus(message.can0, message.can1, message.can2, message.can3, n)) return true;
      }
    }
  }
  // Snapshot items name a bus by number, without the limit of 3 that the custom rows have: an item
  // with bus 5 keeps bus 5 in use.
  for (const auto& snapshot : project.snapshot_files) {
    for (const auto& item : snapshot.items) {
      if (item.bus == n) return true;
    }
  }
  // ECU commands are read from the first CAN interface with this number, which need not be the
  // interface passed in when two of them share a number.
  const auto first = std::find_if(project.interfaces.begin(), project.interfaces.end(), [&](const ProjectInterface& i) {
    return i.kind == InterfaceKind::Can && fields::bus_number(i) == n;
  });
  if (first != project.interfaces.end()) {
    const auto* bus = std::get_if<BusSettings>(&first->settings);
    if (bus && (!bus->ecu_commands_a.empty() || !bus->ecu_commands_b.empty())) return true;
  }
  return custom_uses_can_bus(project.interfaces, n);
}

// A receive-all "Log All" message on the bus.
Result<std::size_t> log_all_message(BuildContext& context, std::uint16_t interface_uid, std::uint8_t can_fd) {
  // Blocks are handled by position, not by reference: the position still names the same block
  // after later steps append more, while a reference into the list might not.
  auto position = new_can_message(context);
  if (!position) return position;
  // Only the upper end is widened to the full 32 bits; the lower end keeps what new_can_message
  // gave it. InterfaceUID is what ties the message to its bus.
  if (auto r = rx::set_props(context.blocks[*position], {{"InterfaceUID", PropValue::u16(interface_uid)},
                                                         {"CANFD_Option", PropValue::u8(can_fd)},
                                                         {"Name", PropValue::text("Log All")},
                                                         {"MessageIdentEnd", PropValue::u32(0xFFFFFFFF)}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  return position;
}

// Adds the receive-all message of a bus and, when downsampling is on for that bus, one thinned
// copy per partition. The full message is noted as logged. A copy is not: it reaches its partition
// through an SD message whose InputMessageUID names it.
Result<> log_all_blocks(BuildContext& context, const Project& project, std::uint8_t n, std::uint16_t interface_uid,
                        std::uint8_t can_fd) {
  auto log_all = log_all_message(context, interface_uid, can_fd);
  if (!log_all) return std::unexpected(std::move(log_all.error()));
  note_logged_uid(context, *log_all);
  const auto& storage = project.storage;
  // The index is held at 3 or below, so a bus numbered 5 reads the same downsampling switch as bus
  // 3.
  if (!fields::downsampling_used(project) || storage.downsample_buses[std::min<std::uint8_t>(n, 3)] == 0) return {};
  const auto delays = fields::partition_downsampling(project);
  const std::size_t copies = std::min<std::size_t>(delays.size(), 3);
  for (std::size_t i = 0; i < copies; ++i) {
    // Delay i belongs to SD block i + 1, so block 0 never receives a copy from here. With two
    // delays, the first goes to sd_blocks[1] and the second to sd_blocks[2]; the cap of three
    // copies keeps the highest index at 3.
    const auto sd_block = context.sd_blocks[i + 1];
    // A partition without its SD interface has nowhere to take a copy.
    if (!sd_block) continue;
    // The SD message is made before the copy it will carry and so takes the earlier UID. Its
    // InputMessageUID can be filled in only at the end of the round, once the copy has a UID.
    // Swapping the two would change the numbering of the blocks.
    auto sd = new_sd_message(context);
    if (!sd) return std::unexpected(std::move(sd.error()));
    if (auto r = rx::set_prop(context.blocks[*sd], "InterfaceUID", PropValue::u16(context.uids[*sd_block])); !r) {
      return r;
    }
    // Pairs the full message, not the thinned copy, with the partition's SD block; both are
    // positions in context.blocks, not UIDs.
    context.log_all_copies.emplace_back(*log_all, *sd_block);
    auto copy = log_all_message(context, interface_uid, can_fd);
    if (!copy) return std::unexpected(std::move(copy.error()));
    if (auto r = rx::set_prop(context.blocks[*copy], "Downsampling", PropValue::u32(delays[i])); !r) return r;
    if (auto r = rx::set_prop(context.blocks[*sd], "InputMessageUID", PropValue::u16(context.uids[*copy])); !r) {
      return r;
    }
  }
  return {};
}

// Writes one receive message per J1939 filter. The parameter group number goes into both ends of
// the range, so a filter for 61444 gives start 61444 and end 61444, with source and destination in
// properties of their own. IsExtended is fixed to true because J1939 uses 29-bit identifiers.
// Names count from zero: the third filter is "J1939Filter 2".
Result<> j1939_filter_blocks(BuildContext& context, const BusSettings& settings, std::uint16_t interface_uid) {
  for (std::size_t i = 0; i < settings.j1939_filters.size(); ++i) {
    const auto& filter = settings.j1939_filters[i];
    auto position = new_can_message(context);
    if (!position) return std::unexpected(std::move(position.error()));
    auto& block = context.blocks[*position];
    // "Active" has no place in the message's schema: it goes with the
    // block's extra properties, which the block stream never carries.
    if (auto r = blocks::add_prop(block.extra, "Active", blocks::Mode::Scalar, blocks::kU8,
                                  blocks::CountSpec::none(), PropValue::u8(0));
        !r) {
      // add_prop reports its own kind of error; its text is wrapped as a Limit error for this
      // block so that callers see one error type.
      return std::unexpected(rx::limit(block, r.error().text()));
    }
    if (auto r = rx::set_props(block, {{"InterfaceUID", PropValue::u16(interface_uid)},
                                       {"CANFD_Option", PropValue::u8(0)},
                                       {"isJ1939", PropValue::boolean(true)},
                                       {"MessageIdentStart", PropValue::u32(filter.pgn)},
                                       {"MessageIdentEnd", PropValue::u32(filter.pgn)},
                                       {"J1939Source", PropValue::u8(filter.source)},
                                       {"J1939Destination", PropValue::u8(filter.destination)},
                                       {"IsExtended", PropValue::boolean(true)},
                                       {"Name", PropValue::text("J1939Filter " + std::to_string(i))}});
        !r) {
      return r;
    }
    note_logged_uid(context, *position);
  }
  return {};
}

// Turns the signals marked for logging into blocks. A message with at least one marked signal gets
// a receive message for exactly its identifier; a message with none adds nothing. With eight
// signals of which two are marked, there is one receive message, and database_signal_block is
// asked twice.
Result<> database_blocks(BuildContext& context, const ProjectInterface& interface, std::uint16_t interface_uid,
                         std::uint8_t can_fd) {
  for (const auto& entry : interface.databases) {
    if (!entry.database) continue;
    for (const auto& message : entry.database->Messages) {
      const bool marked = std::any_of(message.Items.begin(), message.Items.end(), [](const auto& s) { return s.Log; });
      if (!marked) continue;
      auto position = new_can_message(context);
      if (!position) return std::unexpected(std::move(position.error()));
      if (auto r = rx::set_props(context.blocks[*position], {{"InterfaceUID", PropValue::u16(interface_uid)},
                                                             {"CANFD_Option", PropValue::u8(can_fd)},
                                                             {"MessageIdentStart", PropValue::u32(message.CANID)},
                                                             {"MessageIdentEnd", PropValue::u32(message.CANID)},
                                                             {"Name", PropValue::text(message.Name)}});
          !r) {
        return r;
      }
      note_logged_uid(context, *position);
      // The UID is read once here, before the signal steps go on to work on the assembly, and
      // links every signal below to this message.
      const std::uint16_t message_uid = context.uids[*position];
      // Taken by reference because the address is passed on: it must be that of the project's own
      // signal, not of a copy that ends with the loop round.
      for (const auto& signal : message.Items) {
        if (!signal.Log) continue;
        auto block = database_signal_block(context, &signal);
        if (!block) return std::unexpected(std::move(block.error()));
        // InputType and MessageUID are written on whatever position database_signal_block
        // returned, so the link to the message is made here and not in that function.
        if (auto r = rx::set_props(context.blocks[*block],
                                   {{"InputType", PropValue::u8(1)}, {"MessageUID", PropValue::u16(message_uid)}});
            !r) {
          return r;
        }
      }
    }
  }
  return {};
}

// Fills the message fields that the receive-all frame and the schedule slots need; any other field
// of LinMessage keeps its default. Equal identifiers at both ends give a single frame, different
// ones a range.
LinMessage frame(std::optional<std::string> name, std::uint8_t ident_start, std::uint8_t ident_end, std::uint8_t dlc,
                 std::uint16_t delay, std::uint16_t schedule_position) {
  LinMessage m;
  m.name = std::move(name);
  m.ident_start = ident_start;
  m.ident_end = ident_end;
  m.dlc = dlc;
  m.delay = delay;
  m.schedule_position = schedule_position;
  return m;
}

// Adds one LIN message and ties it to its interface by UID, so the interface block must already
// have one. With `noted` false the message is written but not entered among the logged UIDs, which
// is how schedule slots are treated.
Result<> lin_frame_on(BuildContext& context, const LinMessage& message, std::uint16_t lin_uid, bool noted) {
  auto position = lin_message_block(context, message);
  if (!position) return std::unexpected(std::move(position.error()));
  if (auto r = rx::set_prop(context.blocks[*position], "InterfaceID", PropValue::u16(lin_uid)); !r) return r;
  if (noted) note_logged_uid(context, *position);
  return {};
}

}  // namespace

// Writes everything that belongs to one CAN bus: the interface block first, then the messages that
// point at it. An interface without BusSettings is passed over with no UID taken.
Result<> can_interface_step(BuildContext& context, Project& project, std::size_t position) {
  auto& interface = project.interfaces[position];
  auto* settings = std::get_if<BusSettings>(&interface.settings);
  if (!settings) return {};
  const std::uint8_t n = fields::bus_number(interface);
  // The UID is taken before the check for use, and stays taken when the bus is then left out. If
  // the counter stands at 7, an unused bus gets 8, no block carries 8, and the next block gets 9.
  // Moving the check up would shift all later UIDs.
  auto uid = rx::next_uid(context, kind::kCanInterface);
  if (!uid) return std::unexpected(std::move(uid.error()));
  const std::uint16_t u = *uid;
  // The UID is kept in the project and, for buses 0 to 3, in the context, also when no block
  // follows. Code that finds a UID there cannot conclude that the block exists.
  settings->block_uid = u;
  if (n <= 3) context.can_interface_uids[n] = u;
  if (!bus_in_use(project, interface, *settings, n)) return {};

  // Copied after block_uid was set. The steps below read this copy while module_messages is handed
  // the project's interfaces themselves.
  const BusSettings bus = *settings;
  const bool log_all = bus.log_all != 0;
  const auto can_settings = fields::can_bus_settings(bus, log_all);
  // The block is created with the UID already reserved above; rx::push_new_block would take a
  // second one. It must be added before the filters, since the hardware filters look it up by its
  // physical number.
  if (auto r = add_can_interface(context, rx::new_block(kind::kCanInterface, kCanInterfaceVersion, u),
                                 can_settings, n);
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (log_all) {
    if (auto r = log_all_blocks(context, project, n, u, bus.can_fd); !r) return r;
  }
  if (bus.log_can_errors != 0) {
    auto error_block = rx::push_new_block(context, kind::kCanError, kCanErrorVersion);
    if (!error_block) return std::unexpected(std::move(error_block.error()));
    if (auto r = rx::set_prop(context.blocks[*error_block], "InterfaceID", PropValue::u16(u)); !r) return r;
    note_logged_uid(context, *error_block);
  }
  if (!can_settings.can_filters.empty()) {
    if (auto r = can_filter_blocks(context, can_settings, n, u, bus.can_fd); !r) return r;
  }
  if (auto r = j1939_filter_blocks(context, bus, u); !r) return r;
  if (auto r = database_blocks(context, project.interfaces[position], u, bus.can_fd); !r) return r;
  if (auto r = module_messages(context, project.interfaces, position, u); !r) return r;
  return usb_to_can_forward(context, u);
}

// Writes one LIN bus: its interface block, then the receive-all frame, the configured frames and
// the schedule. The first two kinds are noted as logged, the schedule slots are not.
Result<> lin_interface_step(BuildContext& context, Project& project, std::size_t position) {
  auto& interface = project.interfaces[position];
  auto* settings = std::get_if<LinSettings>(&interface.settings);
  if (!settings) return {};
  const std::uint8_t n = fields::bus_number(interface);
  // Only buses 0 and 1 have a schedule, and it counts only in master mode. On any other bus the
  // pointer is null, which the test for `scheduled` checks before it looks inside.
  const auto* schedule = n == 0   ? &project.lin_schedule_draft_1
                         : n == 1 ? &project.lin_schedule_draft_2
                                  : nullptr;
  const bool scheduled = settings->master_mode == 1 && schedule && schedule->has_value();
  // Leaves before a UID is taken, so an idle LIN bus makes no gap in the numbering, unlike an
  // unused CAN bus.
  if (!scheduled && settings->log_all == 0 && settings->frames.empty()) return {};

  auto lin = rx::push_new_block(context, kind::kLinInterface, kLinInterfaceVersion);
  if (!lin) return std::unexpected(std::move(lin.error()));
  const std::uint16_t lin_uid = context.uids[*lin];
  if (auto r = rx::set_props(context.blocks[*lin], {{"BitRate", PropValue::u16(settings->lin_bit_rate)},
                                                    {"ProtocolVersion", PropValue::u8(settings->protocol_version)},
                                                    {"Time_Base", PropValue::u16(settings->time_base)},
                                                    {"Time_Jitter", PropValue::u16(settings->time_jitter)},
                                                    {"MasterMode", PropValue::u8(settings->master_mode)},
                                                    {"PhysicalNumber", PropValue::u8(n)}});
      !r) {
    return r;
  }
  if (settings->log_all != 0) {
    if (auto r = lin_frame_on(context, frame("Log All", 0, 64, 8, 0, 0), lin_uid, true); !r) return r;
  }
  for (auto& message : settings->frames) {
    // The older mode sends no default data: the project keeps what it sent.
    if (context.compat) message.data.assign(message.dlc, 0);
    if (auto r = lin_frame_on(context, message, lin_uid, true); !r) return r;
  }
  if (scheduled) {
    // `scheduled` guarantees that the optional schedule has a value here.
    const auto& slots = (*schedule)->slots;
    for (std::size_t p = 0; p < slots.size(); ++p) {
      const auto& slot = slots[p];
      const auto ident = static_cast<std::uint8_t>(slot.id);
      // Slots are numbered from 1 in schedule order: slot 0 of the list gets position 1. The
      // receive-all frame above carries 0. Reordering the list therefore changes the positions the
      // logger gets.
      const auto message = frame(slot.frame, ident, ident, slot.dlc, slot.delay, static_cast<std::uint16_t>(p + 1));
      if (auto r = lin_frame_on(context, message, lin_uid, false); !r) return r;
    }
  }
  return {};
}

// Sends each interface to the step for the settings it holds; an interface with another type of
// settings adds nothing. The project's order decides the order of blocks and UIDs. The first error
// ends the walk, and blocks added before it stay in the context, so a failed assembly is not to be
// continued.
Result<> can_and_lin_interfaces(BuildContext& context, Project& project) {
  for (std::size_t i = 0; i < project.interfaces.size(); ++i) {
    const auto& settings = project.interfaces[i].settings;
    if (std::holds_alternative<BusSettings>(settings)) {
      if (auto r = can_interface_step(context, project, i); !r) return r;
    } else if (std::holds_alternative<LinSettings>(settings)) {
      if (auto r = lin_interface_step(context, project, i); !r) return r;
    } else if (std::holds_alternative<CustomSettings>(settings)) {
      if (auto r = custom_interface_step(context, project, i); !r) return r;
    } else if (std::holds_alternative<haldora_model::buses::InputSettings>(settings)) {
      if (auto r = channel_bus_step(context, project, i); !r) return r;
    }
  }
  return {};
}

}  // namespace haldora_config::build
