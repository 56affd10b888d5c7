// The configuration block's settings (interface count, name, GUID, sleep,
// wake-up, encryption) and the interface blocks (CAN, SD, LIN, CAN error,
// USB) taken back into the project.

#include <algorithm>
#include <chrono>
#include <variant>

#include "haldora_config/load.hpp"
#include "load_reads.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load {

namespace blocks = zvd::blocks;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::LinSettings;
using haldora_model::project::ProjectInterface;

namespace {

namespace kind = zvd::blocks::schema::kind;
// Marks the CAN error entry in a bus's database list. apply_can_errors() both searches for this
// value and adds it, so the two uses have to agree.
constexpr std::uint8_t kCanErrorEntry = 17;
// Configuration blocks below this version leave the project's encryption and lock settings
// untouched.
constexpr std::uint16_t kFirstEncryptionVersion = 7;

using reads::low;

// The last calendar day a project date can hold, as days since 1970.
std::uint64_t last_calendar_day() {
  using namespace std::chrono;
  // The largest chrono year is 32767, which makes this day 11248737.
  return static_cast<std::uint64_t>(
      sys_days{year_month_day{year::max(), December, day{31}}}.time_since_epoch().count());
}

// Seconds since 1970 as a date and seconds of the day; a count beyond the
// calendar the project holds leaves the time as it was.
void set_wake_time(Project& project, std::uint64_t seconds) {
  // Example: 90061 seconds is day 1 with 3661 seconds left, so 1970-01-02 at 01:01:01.
  const std::uint64_t days = seconds / 86400;
  // Has to come before the conversion, since a larger day count has no valid year_month_day.
  if (days > last_calendar_day()) return;
  auto& t = project.general.wake_time;
  t.date = std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{static_cast<std::int64_t>(days)}}};
  t.seconds_of_day = static_cast<std::uint32_t>(seconds % 86400);
  // The stored value has whole seconds only, so a fraction left from an earlier time must not stay
  // behind.
  t.nanoseconds = 0;
}

}  // namespace

// An absent property and one that is not a list both give an empty result. Each item yields
// exactly one number, so positions are kept and two lists can be paired by index.
std::vector<std::uint64_t> read_list(const blocks::ConfigBlock& block, std::string_view name) {
  std::vector<std::uint64_t> out;
  const blocks::PropValue* value = blocks::get_value(block.props, name);
  const auto* items = value ? value->get_if<blocks::ValueList>() : nullptr;
  if (!items) return out;
  out.reserve(items->size());
  for (const auto& item : *items) out.push_back(blocks::integer_view(item));
  return out;
}

// Three outcomes: an interface, null when the bus does not exist, or an error when compat mode
// finds something other than CAN at that position. With a LIN interface 0 followed by a CAN
// interface 0, bus 0 is an error in compat mode, which counts positions, and the second interface
// otherwise. The pointer leads into project.interfaces, so use it before adding interfaces.
Result<ProjectInterface*> find_can_bus(bool compat, Project& project, std::uint8_t bus) {
  if (compat) {
    if (bus >= project.interfaces.size()) return nullptr;
    ProjectInterface& at = project.interfaces[bus];
    if (!std::holds_alternative<BusSettings>(at.settings)) return std::unexpected(ConfigBuildError(error::NotCanBus{bus}));
    return &at;
  }
  for (auto& interface : project.interfaces) {
    if (std::holds_alternative<BusSettings>(interface.settings) && interface.index == bus) return &interface;
  }
  return nullptr;
}

// Unlike find_can_bus(), a missing bus is created here. That can grow project.interfaces, so do
// not hold pointers to its elements across a call.
ProjectInterface& ensure_lin_bus(Project& project, std::uint8_t bus) {
  for (auto& interface : project.interfaces) {
    if (std::holds_alternative<LinSettings>(interface.settings) && interface.index == bus) return interface;
  }
  return haldora_model::project::push_interface(project, InterfaceKind::Lin, bus);
}

// The first three GUID groups are stored low byte first and are turned round here; the last eight
// bytes keep their order. Stored 33 22 11 00 55 44 77 66 becomes 00 11 22 33 44 55 66 77.
std::array<std::uint8_t, 16> uuid_from_stored(const blocks::Guid& s) {
  return {s[3], s[2], s[1], s[0], s[5], s[4], s[7], s[6], s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]};
}

void read_identity(LoadRun& run, Project& project) {
  const auto& props = run.config->config_block.props;
  const blocks::PropValue* count = blocks::get_value(props, "InterfaceCount");
  // A count that is not a number or does not fit 16 bits is ignored rather than cut: 65537 leaves
  // the project's value alone instead of becoming 1.
  if (count && blocks::is_numeric(*count) && blocks::integer_view(*count) < 65536) {
    project.loaded_interface_count = low<std::uint16_t>(blocks::integer_view(*count));
  }
  if (const auto name = blocks::get_bytes(props, "Name")) run.summary.name = std::string(*name);
  const blocks::PropValue* guid = blocks::get_value(props, "GUID");
  const auto* bytes = guid ? guid->get_if<blocks::Guid>() : nullptr;
  // Set in either case, so a GUID from an earlier run cannot linger. run.guid keeps the stored
  // byte order; only the summary gets the reordered form.
  run.guid = bytes ? *bytes : blocks::Guid{};
  run.summary.uuid = uuid_from_stored(run.guid);
}

void apply_sleep_wake_encryption(const blocks::ConfigBlock& config_block, Project& project) {
  auto& g = project.general;
  g.sleep_mode = low<std::uint8_t>(reads::number(config_block, "SleepMode"));
  // Divided before narrowing, so the 16-bit limit applies to the minutes and not to the stored
  // seconds: 150 gives 2, and 120000 gives 2000.
  g.can_sleep_minutes = low<std::uint16_t>(reads::number(config_block, "CANReceiveTimeout") / 60);

  // The two lists run in parallel: the parameter at position i belongs to the type at position i.
  const auto types = read_list(config_block, "WakeupSourceType");
  const auto parameters = read_list(config_block, "WakeupParameter");
  // The position in this array is the stored wake-up type, so the order is part of the format. The
  // bound of 5 in the loop has to follow its size.
  std::array<std::uint8_t*, 6> flags = {&g.wake_every_day, &g.wake_once, &g.wake_after_sleep,
                                        &g.wake_on_movement, &g.wake_on_can0, &g.wake_on_can1};
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::uint64_t type = types[i];
    if (type > 5) continue;
    *flags[type] = 1;
    // A type without a parameter still switches its source on; only its time or delay is left as
    // it was.
    if (i >= parameters.size()) continue;
    const std::uint64_t p = parameters[i];
    // Types 0 and 1 share one wake time, so when both are listed with usable times the later entry
    // wins.
    if (type <= 1) set_wake_time(project, p);
    if (type == 2) g.wake_after_sleep_minutes = low<std::uint32_t>(p / 60);
  }
  // Waking by movement or by CAN does not count as timed. The loop only ever sets flags, so one
  // that was already 1 in the project counts here too.
  if (g.wake_every_day || g.wake_once || g.wake_after_sleep) g.wake_timed = 1;

  if (config_block.version >= kFirstEncryptionVersion) {
    g.encrypt_type = low<std::uint8_t>(reads::number(config_block, "EncryptType"));
    const auto key = blocks::get_bytes(config_block.props, "EncryptKey");
    g.encryption_key = key ? std::string(*key) : std::string();
    g.lock_device = reads::number(config_block, "LockDevice") != 0 ? 1 : 0;
    g.encrypt_data_log = reads::number(config_block, "EncryptDataLog") != 0 ? 1 : 0;
  }
}

// Each CAN block updates a bus the project already has; none is created. An error leaves the
// blocks handled before it applied.
Result<> apply_can_interfaces(LoadRun& run, Project& project) {
  for (const auto& block : run.config->blocks()) {
    if (block.kind != kind::kCanInterface) continue;
    auto found = find_can_bus(run.compat, project, low<std::uint8_t>(reads::number(block, "PhysicalNumber")));
    if (!found) return std::unexpected(std::move(found.error()));
    // Null means the project has no such bus, and the block is skipped instead of failing the
    // load.
    if (!*found) continue;
    // This get cannot throw: find_can_bus() returns only interfaces that hold BusSettings, in both
    // modes.
    auto& can = std::get<BusSettings>((*found)->settings);
    can.can_fd = reads::number(block, "Type") == 1 ? 1 : 0;
    can.fd_non_iso = reads::number(block, "CANFDNonISO") != 0 ? 1 : 0;
    can.silent_mode = reads::number(block, "SilentMode") != 0 ? 1 : 0;
    can.autodetect = reads::number(block, "Autodetect") != 0 ? 1 : 0;
    can.bit_rate = low<std::uint32_t>(reads::number(block, "CANBusSpeed"));
    can.fd_bit_rate = low<std::uint32_t>(reads::number(block, "CANFDBusSpeed"));
    can.bit_timing_mode = reads::number(block, "UseBitTiming") != 0 ? 1 : 0;
    // With bit timing off, the timing fields keep the project's values, so numbers stored without
    // the flag are not taken over.
    if (can.bit_timing_mode) {
      can.can_tseg1 = low<std::uint8_t>(reads::number(block, "TSeg1"));
      can.can_tseg2 = low<std::uint8_t>(reads::number(block, "TSeg2"));
      can.can_sjw = low<std::uint8_t>(reads::number(block, "SJW"));
      can.can_prescaler = low<std::uint8_t>(reads::number(block, "Prescaler"));
      can.fd_tseg1 = low<std::uint8_t>(reads::number(block, "TSeg1FD"));
      can.fd_tseg2 = low<std::uint8_t>(reads::number(block, "TSeg2FD"));
      can.fd_sjw = low<std::uint8_t>(reads::number(block, "SJWFD"));
      can.fd_prescaler = low<std::uint8_t>(reads::number(block, "PrescalerFD"));
    }
  }
  return {};
}

// Every SD block writes the same project.storage fields, so the last block decides them. With
// several blocks of partition 0 the last one becomes the master, and run.master_sd points into the
// configuration's block list, which has to outlive its use.
void apply_sd_interfaces(LoadRun& run, Project& project) {
  for (const auto& block : run.config->blocks()) {
    if (block.kind != kind::kSdInterface) continue;
    project.storage.max_log_size = low<std::uint32_t>(reads::number(block, "MaxLogSize"));
    project.storage.max_log_time = low<std::uint32_t>(reads::number(block, "MaxLogTime"));
    project.storage.initial_enable_state = reads::number(block, "InitialEnableState") != 0 ? 1 : 0;
    // Absent and non-number read 0 as well: all three make the master.
    if (reads::number(block, "PartitionID") == 0) run.master_sd = &block;
  }
}

void apply_lin_interfaces(LoadRun& run, Project& project) {
  for (const auto& block : run.config->blocks()) {
    if (block.kind != kind::kLinInterface) continue;
    const auto bus = low<std::uint8_t>(reads::number(block, "PhysicalNumber"));
    ProjectInterface* target = &ensure_lin_bus(project, bus);
    auto* lin = std::get_if<LinSettings>(&target->settings);
    if (!lin) continue;  // a "Lin" interface always carries LIN settings
    lin->lin_bit_rate = low<std::uint16_t>(reads::number(block, "BitRate"));
    lin->protocol_version = low<std::uint8_t>(reads::number(block, "ProtocolVersion"));
    lin->time_base = low<std::uint16_t>(reads::number(block, "Time_Base"));
    lin->time_jitter = low<std::uint16_t>(reads::number(block, "Time_Jitter"));
    lin->master_mode = low<std::uint8_t>(reads::number(block, "MasterMode"));
    // Changes nothing for an interface that was found; for one just added it pins the index to the
    // stored number.
    target->index = bus;
  }
}

Result<> apply_can_errors(LoadRun& run, Project& project) {
  const auto& config = *run.config;
  for (const auto& block : config.blocks()) {
    if (block.kind != kind::kCanError) continue;
    const auto uid = low<std::uint16_t>(reads::number(block, "InterfaceID"));
    // The index counts from 1, with 0 for an unknown UID, and bus_table runs in step with it:
    // index 3 is bus_table[2].
    const std::uint32_t at = config.uid_index(uid);
    // The order matters: the first two tests keep at - 1 inside the table before the third one
    // reads from it.
    if (at == 0 || at > run.bus_table.size() || run.bus_table[at - 1].unknown) {
      return std::unexpected(ConfigBuildError(error::MissingBlock{uid}));
    }
    const std::uint8_t bus = run.bus_table[at - 1].bus;
    if (bus >= project.interfaces.size()) continue;
    auto found = find_can_bus(run.compat, project, bus);
    if (!found) return std::unexpected(std::move(found.error()));
    ProjectInterface* interface = *found;
    if (!interface) continue;
    auto& entries = interface->databases;
    // Several error blocks can name the same bus, and the project may list the entry already, so
    // it is added once at most.
    const bool listed = std::any_of(entries.begin(), entries.end(),
                                    [](const auto& e) { return e.flag == kCanErrorEntry; });
    if (!listed) haldora_model::buses::push_bus_database(entries, kCanErrorEntry);
    std::get<BusSettings>(interface->settings).log_can_errors = 1;
  }
  return {};
}

// Decided in two steps: a USB message that carries a logger input settles it, and without one the
// position of the USB interface block does, except in compat mode.
void apply_usb_streaming(const LoadRun& run, Project& project) {
  const auto& list = run.config->blocks();
  // Live data is a copy of something the logger receives or measures; the
  // copies a build makes of its own output messages and clock and
  // temperature parameters go out whether or not live data is on.
  const auto streamed_input = [&](const blocks::ConfigBlock& usb) {
    if (run.compat) return true;
    const std::uint64_t input = reads::number(usb, "InputUID");
    // A UID above 16 bits is not looked up, because the cut would hit an unrelated block: 65541
    // would find block 5. A message without a source counts as live data.
    const blocks::ConfigBlock* source = input <= 0xFFFF ? run.config->find_block(static_cast<std::uint16_t>(input)) : nullptr;
    if (!source) return true;
    if (source->kind == kind::kInternalParameter) return false;
    // CAN messages count only with Direction 0; every other kind that gets this far counts
    // whatever its direction.
    return source->kind != kind::kCanMessage || reads::number(*source, "Direction") == 0;
  };
  bool streaming = std::any_of(list.begin(), list.end(), [&](const blocks::ConfigBlock& b) {
    return b.kind == kind::kUsbMessage && reads::number(b, "Direction") == 2 && streamed_input(b);
  });
  // With no message to go by, the block order tells: a USB interface ahead of every CAN and GNSS
  // interface means live data is on, one after any of them means off. The last USB interface block
  // decides, and having none leaves it off.
  if (!streaming && !run.compat) {
    bool bus_before = false;
    for (const auto& block : list) {
      if (block.kind == kind::kCanInterface || block.kind == kind::kGnssInterface) bus_before = true;
      if (block.kind == kind::kUsbInterface) streaming = !bus_before;
    }
  }
  // Written in both cases, so a configuration without live data clears a flag the project already
  // had.
  project.general.live_all_can_to_usb = streaming ? 1 : 0;
}

}  // namespace haldora_config::load
