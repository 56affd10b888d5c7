// Output rows, request chains, the custom interface's output messages and
// the logger's internal parameters, taken back from a configuration.

#include "haldora_config/load/messages.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <variant>

#include "haldora_config/build/custom.hpp"
#include "haldora_config/build/requests.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "load_reads.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load {

namespace blocks = zvd::blocks;
using blocks::ConfigBlock;
using haldora_model::buses::BusDatabase;
using haldora_model::buses::BusSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::buses::custom::InternalParameterChannel;
using reads::low;
using reads::number;
namespace source = haldora_model::project::channel_source;

namespace {

namespace kind = zvd::blocks::schema::kind;

// Flags of the entries these loaders add to an interface's database list. The requests entry goes
// on a CAN bus, the other three on the custom interface.
constexpr std::uint8_t kEntryRequests = 5;
constexpr std::uint8_t kEntryEvents = 24;
constexpr std::uint8_t kEntryTriggered = 25;
constexpr std::uint8_t kEntryInternal = 26;

// Values of Parameter_Type for the clock and the two temperatures. load_internal_parameters can
// give these three a record of their own; other types are loaded only through a triggered message.
constexpr std::uint8_t kRtc = 11;
constexpr std::uint8_t kImuTemperature = 15;
constexpr std::uint8_t kMcuTemperature = 16;

ConfigBuildError missing(std::uint16_t uid) { return ConfigBuildError(error::MissingBlock{uid}); }

// A number property that is there and is not 0.
bool has_nonzero(const ConfigBlock& block, std::string_view name) {
  // Absent, not numeric and 0 all count as no value. This is how the loaders tell a UID link that
  // leads somewhere from one that does not.
  const auto* v = blocks::get_value(block.props, name);
  return v && blocks::is_numeric(*v) && blocks::integer_view(*v) != 0;
}
// Unlike has_nonzero, this accepts 0. It matters for Direction, where 0 is a value of its own and
// differs from a block without the property.
bool has_number(const ConfigBlock& block, std::string_view name) {
  const auto* v = blocks::get_value(block.props, name);
  return v && blocks::is_numeric(*v);
}
// UIDs are 16 bits wide, so higher bits are dropped: 0x10002 reads as 2. The result can index a
// table of 65536 entries without a check.
std::uint16_t uid_prop(const ConfigBlock& block, std::string_view name) {
  return low<std::uint16_t>(number(block, name));
}

std::optional<std::uint8_t> bus_of(const LoadRun& run, std::uint16_t uid) {
  // uid_index counts from 1 and gives 0 for no block, so index 3 belongs to bus_table[2]. A block
  // without a known bus gives nullopt, which the callers in this file report as a missing block
  // with the interface's UID.
  const std::uint32_t at = run.config->uid_index(uid);
  if (at == 0 || at > run.bus_table.size() || run.bus_table[at - 1].unknown) return std::nullopt;
  return run.bus_table[at - 1].bus;
}

// Keeps at most one entry of a flag from repeated calls, so a loop may call it for each block it
// takes.
void ensure_entry(std::vector<BusDatabase>& entries, std::uint8_t kind) {
  const bool held = std::any_of(entries.begin(), entries.end(), [&](const BusDatabase& e) { return e.flag == kind; });
  if (!held) entries.push_back(BusDatabase{std::nullopt, std::nullopt, kind});
}

// Adds one flag and leaves the others as they are. A bus number above 3 sets none.
void set_bus_flag(OutputMessageRow& row, std::uint64_t bus) {
  switch (bus) {
    case 0: row.can0 = true; break;
    case 1: row.can1 = true; break;
    case 2: row.can2 = true; break;
    case 3: row.can3 = true; break;
    default: break;
  }
}

// An unlock file name as a configuration gives it: only its last path
// component is kept, and a name that could lead elsewhere or carries a
// control character is dropped, since it later names a file.
std::optional<std::string> safe_unlock_name(std::string_view stored) {
  std::string name = build::unlock_file_name(stored);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (std::any_of(name.begin(), name.end(), [](char c) {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and fall below
        // 0x20. The cast keeps names with UTF-8 letters.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
      })) {
    return std::nullopt;
  }
  return name;
}

// The position must come from custom_interface; std::get throws if the interface there holds other
// settings. The reference goes stale when project.interfaces grows.
CustomSettings& custom_settings(Project& project, std::size_t position) {
  return std::get<CustomSettings>(project.interfaces[position].settings);
}

}  // namespace

std::string read_name(const blocks::PropertyList& props) {
  const auto name = blocks::get_bytes(props, "Name");
  return name ? std::string(*name) : std::string();
}

// Gives the double whose decimal form is the shortest one that identifies the stored float. A
// float 0.1 widened directly would be 0.10000000149011612; written as "0.1" and read back it
// becomes 0.1. If either conversion fails, the widened float is returned. A missing or non-numeric
// value gives 0.
double read_scale(const blocks::PropertyList& props, std::string_view name) {
  const auto* v = blocks::get_value(props, name);
  const double wide = v && blocks::is_numeric(*v) ? blocks::float_view(*v) : 0.0;
  const auto narrow = static_cast<float>(wide);
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, narrow);
  double back = 0.0;
  if (written.ec != std::errc()) return narrow;
  const auto read = std::from_chars(text, written.ptr, back);
  if (read.ec != std::errc() || read.ptr != written.ptr) return narrow;
  return back;
}

// Returns a position, not a reference, because the interfaces vector can move when it grows. An
// interface must match by both kind and settings type, since the callers go on to std::get the
// settings. With no match, a new one is pushed and its position returned.
std::size_t custom_interface(Project& project) {
  for (std::size_t i = 0; i < project.interfaces.size(); ++i) {
    if (project.interfaces[i].kind == InterfaceKind::Custom &&
        std::holds_alternative<CustomSettings>(project.interfaces[i].settings)) {
      return i;
    }
  }
  haldora_model::project::push_interface(project, InterfaceKind::Custom, 0);
  return project.interfaces.size() - 1;
}

// Appends one channel, then overwrites the trigger, identifier and bus flags of the whole message.
// The signal gives the name and bit position, the parameter the input, rate and types. A caller
// that adds to an existing record must save the earlier flags itself, as load_internal_parameters
// does. An empty message_name leaves the current name in place.
void push_internal_channel(InternalParameterMessage& message, const ConfigBlock& parameter, const ConfigBlock& signal,
                           std::string_view message_name, std::uint32_t trigger_identifier, std::uint32_t identifier,
                           std::uint8_t bus) {
  InternalParameterChannel channel;
  channel.name = read_name(signal.props);
  channel.start_bit = low<std::uint16_t>(number(signal, "StartBit"));
  channel.bit_count = low<std::uint16_t>(number(signal, "BitCount"));
  channel.input_uid = low<std::uint16_t>(number(parameter, "InputUID"));
  channel.sampling_rate = low<std::uint16_t>(number(parameter, "SamplingRate"));
  channel.value_type = low<std::uint8_t>(number(parameter, "Value_Type"));
  channel.parameter_type = low<std::uint8_t>(number(parameter, "Parameter_Type"));
  message.channels.push_back(std::move(channel));
  message.trigger_identifier = trigger_identifier;
  message.identifier = identifier;
  message.can0 = bus == 0;
  message.can1 = bus == 1;
  message.can2 = bus == 2;
  message.can3 = bus == 3;
  if (!message_name.empty()) message.name = std::string(message_name);
}

void sort_by_next_output(std::vector<const ConfigBlock*>& candidates) {
  // Stable, so messages with the same next UID keep their block order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const ConfigBlock* a, const ConfigBlock* b) {
    return blocks::get_u64(a->props, "NextOutputMessageID") < blocks::get_u64(b->props, "NextOutputMessageID");
  });
}

namespace messages {

// Reads what request rows, event rows and chained rows have in common. The bus flags, linked and
// is_child depend on the caller's walk and are set there.
Result<OutputMessageRow> read_output_row(const blocks::ZvdConfig& config, const ConfigBlock& block) {
  OutputMessageRow row;
  const auto fd = number(block, "CANFD_Option");
  const auto extended = number(block, "IsExtended");
  row.brs = fd == 2;
  // Bit 0 stands for an extended identifier and bit 1 for CAN FD. An extended message with
  // CANFD_Option 2 gives 3 and also sets brs; a standard one with option 0 gives 0.
  row.can_msg_type = static_cast<std::uint8_t>((extended != 0 ? 1 : 0) | (fd != 0 ? 2 : 0));
  row.name = read_name(block.props);
  row.can_id = low<std::uint32_t>(number(block, "MessageIdentStart"));
  row.dlc = low<std::uint8_t>(number(block, "DLC"));
  for (const auto byte : reads::numbers(block, "DefaultHex")) row.data.push_back(low<std::uint8_t>(byte));
  row.period = low<std::uint32_t>(number(block, "Period"));
  row.delay = low<std::uint32_t>(number(block, "Delay"));
  row.timeout = low<std::uint32_t>(number(block, "ResponseTimeout"));
  row.attempts = low<std::uint16_t>(number(block, "ResponseAttempts"));
  row.next_output_id = low<std::uint16_t>(number(block, "NextOutputMessageID"));
  const auto protocol = number(block, "Protocol_Type");
  // Compared before narrowing, so 257 gives 0 and not 1.
  row.protocol_type = protocol == 1 || protocol == 2 ? static_cast<std::uint8_t>(protocol) : 0;
  row.uid = block.uid;
  // A response UID that leads to no block is an error. If the block is there but is no CAN
  // message, or has no identifier, rx_ident keeps its default.
  if (has_nonzero(block, "ResponseUID")) {
    const std::uint16_t response_uid = uid_prop(block, "ResponseUID");
    const ConfigBlock* response = config.find_block(response_uid);
    if (!response) return std::unexpected(missing(response_uid));
    if (response->kind == kind::kCanMessage && blocks::get_value(response->props, "MessageIdentStart")) {
      row.rx_ident = low<std::uint32_t>(number(*response, "MessageIdentStart"));
    }
  }
  return row;
}

// Rebuilds the request lists of CAN buses 0 to 3. Requests with a response are collected first,
// and the UDS and XCP blocks tell which of them start a chain. Each chain is then followed through
// NextOutputMessageID; members of a loop go to ecu_commands_b, the others to ecu_commands_a.
Result<> load_request_chains(const blocks::ZvdConfig& config, bool /*compat*/, Project& project) {
  const auto& list = config.blocks();
  std::vector<const ConfigBlock*> requests;
  std::unordered_map<std::uint16_t, std::size_t> request_at;  // first collected request of a UID
  for (const auto& block : list) {
    // An absent Direction is kept apart from a stored one. Messages without a response are left
    // out here; load_output_messages takes them when an event's chain leads to them.
    if (block.kind != kind::kCanMessage || !has_number(block, "Direction") || number(block, "Direction") != 1) continue;
    if (!has_nonzero(block, "ResponseUID")) continue;
    request_at.try_emplace(block.uid, requests.size());
    requests.push_back(&block);
  }
  // One flag per possible UID, set for the messages a UDS or XCP block names as its first.
  std::vector<bool> first_message(65536, false);
  std::vector<const ConfigBlock*> xcp_blocks;
  for (const auto& block : list) {
    if (block.kind == kind::kUds) first_message[uid_prop(block, "FirstUDSMessageUID")] = true;
  }
  for (const auto& block : list) {
    if (block.kind != kind::kXcp) continue;
    first_message[uid_prop(block, "FirstMessageUID")] = true;
    xcp_blocks.push_back(&block);
  }
  // Finds a UID among the collected requests only, so a chain cannot run on into a message of
  // another sort.
  auto collected = [&](std::uint16_t uid) -> const ConfigBlock* {
    const auto found = request_at.find(uid);
    return found == request_at.end() ? nullptr : requests[found->second];
  };

  for (std::uint8_t b = 0; b < 4; ++b) {
    // The interface count stands for "not found". It is also the position a newly pushed interface
    // gets, so bus_position is right in both cases.
    std::size_t bus_position = project.interfaces.size();
    for (std::size_t i = 0; i < project.interfaces.size(); ++i) {
      const auto& interface = project.interfaces[i];
      if (interface.kind == InterfaceKind::Can && interface.index == b &&
          std::holds_alternative<BusSettings>(interface.settings)) {
        bus_position = i;
        break;
      }
    }
    if (bus_position == project.interfaces.size()) {
      haldora_model::project::push_interface(project, InterfaceKind::Can, b);
    }
    // These references are taken after the push, which may have moved the interfaces.
    auto& bus_interface = project.interfaces[bus_position];
    auto& bus = std::get<BusSettings>(bus_interface.settings);

    for (const ConfigBlock* request : requests) {
      // The interface is checked before the request is filtered by bus or by chain start, so a
      // request with a broken interface link fails the load even if no chain uses it.
      const std::uint16_t interface_uid = uid_prop(*request, "InterfaceUID");
      const ConfigBlock* interface = config.find_block(interface_uid);
      if (!interface) return std::unexpected(missing(interface_uid));
      if (interface->kind != kind::kCanInterface) return std::unexpected(ConfigBuildError(error::NotCanInterface{interface_uid}));
      if (number(*interface, "PhysicalNumber") != b) continue;
      // Only first messages start a walk. The later members are reached from them and would
      // otherwise be listed again as chains of their own.
      if (!first_message[request->uid]) continue;

      for (const ConfigBlock* xcp : xcp_blocks) {
        if (uid_prop(*xcp, "FirstMessageUID") != request->uid) continue;
        std::vector<std::string> unlock;
        const auto* names = blocks::get_value(xcp->props, "UnlockFileName");
        if (const auto* texts = names ? names->get_if<blocks::TextList>() : nullptr) {
          for (const auto& text : *texts) {
            if (auto name = safe_unlock_name(text)) unlock.push_back(std::move(*name));
          }
        }
        std::vector<std::uint32_t> daq;
        for (const auto uid : reads::numbers(*xcp, "DAQMessageUID")) {
          const ConfigBlock* message = config.find_block(low<std::uint16_t>(uid));
          // A DAQ UID that leads to no CAN message with a nonzero identifier is passed over
          // without an error.
          if (!message || message->kind != kind::kCanMessage || !has_nonzero(*message, "MessageIdentStart")) continue;
          const auto ident = low<std::uint32_t>(number(*message, "MessageIdentStart"));
          // Each identifier is kept once, in the order of its first appearance.
          if (std::find(daq.begin(), daq.end(), ident) == daq.end()) daq.push_back(ident);
        }
        // Assigned, not appended: when several XCP blocks match on one bus, the last one read
        // gives both lists.
        bus.seed_key_files = std::move(unlock);
        bus.daq_idents = std::move(daq);
      }

      // The members in sending order, each once. A round of the walk either ends it or adds one
      // block not yet in the list, so a loop of links cannot keep it going.
      std::vector<const ConfigBlock*> chain;
      auto in_chain = [&](const ConfigBlock* block) { return std::find(chain.begin(), chain.end(), block) != chain.end(); };
      const ConfigBlock* current = request;
      const ConfigBlock* last = nullptr;
      while (true) {
        // A member without a next message ends the chain, in both modes:
        // following a missing link as UID 0 would fail every chain that ends.
        if (!has_nonzero(*current, "NextOutputMessageID")) {
          last = current;
          break;
        }
        const std::uint16_t next_uid = uid_prop(*current, "NextOutputMessageID");
        const ConfigBlock* target = config.find_block(next_uid);
        if (!target) return std::unexpected(missing(next_uid));
        // The link leads back into the chain, so the current block closes a loop. With A to B to C
        // to B, the walk stops at C.
        if (in_chain(target)) {
          last = current;
          break;
        }
        chain.push_back(current);
        const ConfigBlock* next = collected(next_uid);
        // The next block exists but is no collected request, which is reported as a broken chain
        // and not as a missing block.
        if (!next) return std::unexpected(ConfigBuildError(error::BrokenChain{current->uid}));
        if (has_nonzero(*next, "NextOutputMessageID")) {
          current = next;
          continue;
        }
        last = next;
        break;
      }
      // A message that names itself as next is already in the chain when the walk ends, and must
      // not be added twice.
      if (!in_chain(last)) chain.push_back(last);

      // For a closed loop, back is the member the last one leads to; for a chain that ends, it is
      // the last member itself.
      const ConfigBlock* back = last;
      if (has_nonzero(*last, "NextOutputMessageID")) {
        back = collected(uid_prop(*last, "NextOutputMessageID"));
        if (!back) return std::unexpected(ConfigBuildError(error::BrokenChain{last->uid}));
      }
      const bool cyclic = has_nonzero(*back, "NextOutputMessageID");
      const auto back_at = std::find(chain.begin(), chain.end(), back);
      if (back_at == chain.end()) continue;
      // Members from here on repeat. For A to B to C to B this is 1: A goes to ecu_commands_a, B
      // and C to ecu_commands_b. For A to B with no further link, cyclic is false and both go to
      // ecu_commands_a.
      const auto loop_from = static_cast<std::size_t>(back_at - chain.begin());

      for (std::size_t j = 0; j < chain.size(); ++j) {
        auto row = read_output_row(config, *chain[j]);
        if (!row) return std::unexpected(std::move(row.error()));
        const std::uint16_t member_interface_uid = uid_prop(*chain[j], "InterfaceUID");
        const ConfigBlock* member_interface = config.find_block(member_interface_uid);
        if (!member_interface) return std::unexpected(missing(member_interface_uid));
        // The flag follows the member's own interface, while the row is stored on the bus where
        // its chain starts.
        set_bus_flag(*row, number(*member_interface, "PhysicalNumber"));
        auto& rows = cyclic && j >= loop_from ? bus.ecu_commands_b : bus.ecu_commands_a;
        rows.push_back(std::move(*row));
      }
    }
    // Tested once all chains of the bus are read, so the load adds one entry for the bus and not
    // one for each chain.
    if (!bus.ecu_commands_a.empty() || !bus.ecu_commands_b.empty()) {
      bus_interface.databases.push_back(BusDatabase{std::nullopt, std::nullopt, kEntryRequests});
    }
  }
  return {};
}

// Goes through the blocks once, so that the loaders can look up signals by UID without searching
// the configuration each time. The tables have a slot for each 16-bit UID and hold pointers into
// the configuration, which must outlive the index.
MessageIndex::MessageIndex(const blocks::ZvdConfig& config)
    : by_message_(65536), by_input_(65536), sd_inputs_(65536, false), usb_inputs_(65536, false),
      next_targets_(65536, false) {
  for (const auto& block : config.blocks()) {
    switch (block.kind) {
      case kind::kCanSignal: {
        // A value beyond 16 bits names no UID.
        const auto message = reads::number<"MessageUID">(block);
        // A missing property reads as 0, so a signal without an input is listed under UID 0.
        const auto input = reads::number<"InputUID">(block);
        // Signals are added in block order, and load_internal_parameters relies on that when it
        // takes the first one of an input.
        if (message <= 0xFFFF) by_message_[message].push_back(&block);
        if (input <= 0xFFFF) by_input_[input].push_back(&block);
        break;
      }
      case kind::kSdMessage:
        if (const auto uid = reads::number<"InputMessageUID">(block); uid <= 0xFFFF) sd_inputs_[uid] = true;
        break;
      case kind::kUsbMessage:
        if (const auto uid = reads::number<"InputUID">(block); uid <= 0xFFFF) usb_inputs_[uid] = true;
        break;
      case kind::kCanMessage:
        // Messages without a next one read as 0 here, so slot 0 says nothing about a real link.
        if (const auto uid = reads::number<"NextOutputMessageID">(block); uid <= 0xFFFF) next_targets_[uid] = true;
        break;
      default: break;
    }
  }
}

// The span is a view of the index's own list and is empty for a UID no signal names. Any 16-bit
// UID is a valid position.
std::span<const ConfigBlock* const> MessageIndex::signals_of_message(std::uint16_t uid) const {
  return by_message_[uid];
}
std::span<const ConfigBlock* const> MessageIndex::signals_of_input(std::uint16_t uid) const { return by_input_[uid]; }

namespace {

// The default is meant for kMcuTemperature: the caller has already limited the type to the clock
// and the two temperatures.
const char* parameter_message_name(std::uint8_t type) {
  switch (type) {
    case kImuTemperature: return "IMU Temperature";
    case kRtc: return "RTC";
    default: return "MCU Temperature";
  }
}
const char* parameter_channel_name(std::uint8_t type) {
  switch (type) {
    case kImuTemperature: return "IMU_Temperature";
    case kRtc: return "RTC";
    default: return "MCU_Temperature";
  }
}

// A clock or temperature parameter is loaded unless an output message reads
// it while nothing logs or streams it.
bool parameter_kept(const blocks::ZvdConfig& config, const MessageIndex& index, const ConfigBlock& parameter) {
  // Becomes true when a signal carries the parameter in a CAN message whose Direction is present
  // and not 0. With no such signal the parameter is kept; with one it is kept only if it is also
  // logged or streamed.
  bool sent = false;
  for (const ConfigBlock* signal : index.signals_of_input(parameter.uid)) {
    const ConfigBlock* message = config.find_block(uid_prop(*signal, "MessageUID"));
    if (!message || message->kind != kind::kCanMessage || !has_number(*message, "Direction")) continue;
    if (number(*message, "Direction") != 0) {
      sent = true;
      break;
    }
  }
  return !sent || index.logged(parameter.uid) || index.streamed(parameter.uid);
}

}  // namespace

// Sorts each internal parameter into one of two lists of the custom interface. A clock or
// temperature value may get a record of its own in internal_parameter_messages; the rest become
// channels of triggered_messages, found through the signal that sends them. Call it with an index
// made from the same configuration, since the block pointers and UIDs must match.
Result<> load_internal_parameters(const LoadRun& run, const MessageIndex& index, Project& project) {
  const std::size_t position = custom_interface(project);
  const auto& config = *run.config;
  // Per triggered record, the sent message its channels were read from: a
  // message flagged for several buses is built as one pair on each bus.
  std::unordered_map<std::size_t, std::uint16_t> read_from;
  for (const auto& block : config.blocks()) {
    if (block.kind != kind::kInternalParameter) continue;
    // An absent type stays empty and equals none of the constants, so such a parameter can only go
    // the triggered way.
    std::optional<std::uint8_t> type;
    if (has_number(block, "Parameter_Type")) type = low<std::uint8_t>(number(block, "Parameter_Type"));
    auto& interface = project.interfaces[position];
    auto& custom = custom_settings(project, position);

    // A clock or temperature value that an output message sends and that
    // nothing records on its own is that message's: a triggered message
    // takes it below, an event message's content took it already.
    const bool own_record = run.compat || parameter_kept(config, index, block);
    if (own_record && (type == kRtc || type == kImuTemperature || type == kMcuTemperature)) {
      ensure_entry(interface.databases, kEntryInternal);
      const auto value_type = low<std::uint8_t>(number(block, "Value_Type"));
      const auto rate = low<std::uint16_t>(number(block, "SamplingRate"));
      // One record for each type: a second block with the same type adds nothing, even if its rate
      // or value type differs.
      const bool held = std::any_of(
          custom.internal_parameter_messages.begin(), custom.internal_parameter_messages.end(), [&](const auto& m) {
            return std::any_of(m.channels.begin(), m.channels.end(),
                               [&](const InternalParameterChannel& c) { return c.parameter_type == *type; });
          });
      if (held) continue;
      InternalParameterMessage message;
      message.name = parameter_message_name(*type);
      // The input UID is the block's own; a build writes it back there.
      message.channels.push_back({parameter_channel_name(*type), 0, 32, low<std::uint16_t>(number(block, "InputUID")),
                                  rate, value_type, *type});
      custom.internal_parameter_messages.push_back(std::move(message));
      continue;
    }

    const auto signals = index.signals_of_input(block.uid);
    // Only the first signal in block order is followed when several signals send the same
    // parameter.
    const ConfigBlock* signal = signals.empty() ? nullptr : signals.front();
    if (signal) {
      const ConfigBlock* message = config.find_block(uid_prop(*signal, "MessageUID"));
      if (message && message->kind == kind::kCanMessage) {
        // Triggered messages have Direction 1. Events, with 2, get their content from
        // load_output_messages.
        if (number(*message, "Direction") != 1) continue;
        if (!run.compat && index.chained(message->uid)) continue;
      }
      // A clock or temperature value goes to a triggered message only.
      const bool clock = type == kRtc || type == kImuTemperature || type == kMcuTemperature;
      // A clock or temperature value in a message without a trigger adds neither a channel nor the
      // entry below.
      if (clock && (!message || uid_prop(*message, "TriggeringMessageUniqueID") == 0)) continue;
    } else if (type == kRtc || type == kImuTemperature || type == kMcuTemperature) {
      continue;
    }
    ensure_entry(interface.databases, kEntryTriggered);
    // A parameter no signal sends adds only the entry; the later parameters
    // are still read, in both modes.
    if (!signal) continue;
    // From here the message, its bus and its trigger must all be found. A failed lookup ends the
    // load with the UID that could not be resolved.
    const std::uint16_t message_uid = uid_prop(*signal, "MessageUID");
    const ConfigBlock* message = config.find_block(message_uid);
    if (!message) return std::unexpected(missing(message_uid));
    const std::uint16_t interface_uid = uid_prop(*message, "InterfaceUID");
    const auto bus = bus_of(run, interface_uid);
    if (!bus) return std::unexpected(missing(interface_uid));
    const std::uint16_t trigger_uid = uid_prop(*message, "TriggeringMessageUniqueID");
    const ConfigBlock* trigger = config.find_block(trigger_uid);
    if (!trigger) return std::unexpected(missing(trigger_uid));
    const auto t = low<std::uint32_t>(number(*trigger, "MessageIdentStart"));
    const auto ident = low<std::uint32_t>(number(*message, "MessageIdentStart"));
    auto& triggered = custom.triggered_messages;
    // Records are told apart by the trigger's identifier, not its UID, so the same trigger on two
    // buses leads to one record.
    auto found = std::find_if(triggered.begin(), triggered.end(),
                              [&](const InternalParameterMessage& m) { return m.trigger_identifier == t; });
    if (found != triggered.end()) {
      const std::size_t at = static_cast<std::size_t>(found - triggered.begin());
      const auto source = read_from.find(at);
      // For example, messages 40 on bus 0 and 41 on bus 1 both have identifier 0x300 and trigger
      // 0x100. Message 40 makes the record with its channels; message 41 then only sets can1.
      // Without this test the channels would be listed twice.
      if (source != read_from.end() && source->second != message_uid && found->identifier == ident) {
        // The same record's pair on another bus: its channels are read.
        std::array<bool*, 4> flags{&found->can0, &found->can1, &found->can2, &found->can3};
        if (*bus < flags.size()) *flags[*bus] = true;
        continue;
      }
    }
    // The position is worked out before emplace_back, when the size is still the position the new
    // record will get.
    const std::size_t at = found != triggered.end() ? static_cast<std::size_t>(found - triggered.begin())
                                                     : triggered.size();
    InternalParameterMessage& target = found != triggered.end() ? *found : triggered.emplace_back();
    // Saved because push_internal_channel replaces all four flags with the one bus it is given.
    const std::array<bool, 4> earlier{target.can0, target.can1, target.can2, target.can3};
    push_internal_channel(target, block, *signal, read_name(message->props), t, ident, *bus);
    // A record that this load has not yet read from keeps just the new bus; flags it had before
    // the load are not restored.
    if (read_from.contains(at)) {
      // Channels of one sent message: the buses read for it so far stay.
      target.can0 |= earlier[0];
      target.can1 |= earlier[1];
      target.can2 |= earlier[2];
      target.can3 |= earlier[3];
    }
    // emplace does not overwrite, so the first message read for a record remains its source.
    read_from.emplace(at, message_uid);
  }
  return {};
}

namespace {

// Where a mapped value comes from, by the kind of its source block; none
// for a kind that cannot feed an output message.
Result<std::optional<haldora_model::project::ChannelSource>> mapping_source(const LoadRun& run,
                                                                            const ConfigBlock& source_block) {
  using Source = haldora_model::project::ChannelSource;
  const auto byte = [&](std::string_view name) { return low<std::uint8_t>(number(source_block, name)); };
  // There are three outcomes: a source, an empty optional for a value that load_output_content
  // then leaves out, and an error when the signal's message has no known bus.
  switch (source_block.kind) {
    case kind::kCanSignal: {
      const ConfigBlock* message = run.config->find_block(uid_prop(source_block, "MessageUID"));
      if (!message || message->kind != kind::kCanMessage) return std::nullopt;
      const std::uint16_t interface_uid = uid_prop(*message, "InterfaceUID");
      const auto bus = bus_of(run, interface_uid);
      if (!bus) return std::unexpected(missing(interface_uid));
      // A CAN source is described by its content, not its UID: bus, identifier, position, byte
      // order, type and scale.
      haldora_model::project::CanSignalSource can;
      can.bus = *bus;
      can.ident = low<std::uint32_t>(number(*message, "MessageIdentStart"));
      can.extended = number(*message, "IsExtended") != 0;
      can.name = read_name(source_block.props);
      can.start_bit = low<std::uint16_t>(number(source_block, "StartBit"));
      can.bit_count = low<std::uint16_t>(number(source_block, "BitCount"));
      can.intel = number(source_block, "Endian") == 1;
      can.data_type = byte("SignalType");
      can.factor = read_scale(source_block.props, "ParA");
      can.offset = read_scale(source_block.props, "ParB");
      return Source{std::move(can)};
    }
    case kind::kInternalParameter: return Source{source::Internal{byte("Parameter_Type")}};
    case kind::kAdc: return Source{source::Analog{byte("PhysicalNumber")}};
    case kind::kDigitalInput: return Source{source::Digital{byte("PhysicalNumber")}};
    case kind::kThermocouple: return Source{source::Thermocouple{byte("PhysicalNumber")}};
    // The first number tells the sensors apart: 0 for the accelerometer, 1 for the gyro, 2 for the
    // orientation, whose second number comes from "Angle" and not "Axis".
    case kind::kAccelerometer: return Source{source::Axis{0, byte("Axis")}};
    case kind::kGyro: return Source{source::Axis{1, byte("Axis")}};
    case kind::kOrientation: return Source{source::Axis{2, byte("Angle")}};
    case kind::kGnssMessage: return Source{source::Gnss{byte("Type")}};
    default: return std::nullopt;
  }
}

// A signal that copies an internal parameter unchanged into the message.
bool plain_copy(const blocks::ZvdConfig& config, const ConfigBlock& signal) {
  const ConfigBlock* input = config.find_block(uid_prop(signal, "InputUID"));
  if (!input || input->kind != kind::kInternalParameter) return false;
  // A copy must have Endian 1 and SignalType 0. Anything else is loaded as a mapped channel, which
  // can hold these settings.
  if (number(signal, "Endian") != 1 || number(signal, "SignalType") != 0) return false;
  const auto* a = blocks::get_value(signal.props, "ParA");
  // The factor must be present and exactly 1, while a missing offset below counts as 0. With
  // factor 1 and offset 0 the signal becomes a parameter group; with factor 0.1 it becomes a
  // channel.
  if (!a || !blocks::is_numeric(*a) || blocks::float_view(*a) != 1.0) return false;
  const auto* b = blocks::get_value(signal.props, "ParB");
  return !b || !blocks::is_numeric(*b) || blocks::float_view(*b) == 0.0;
}

}  // namespace

// Fills the link record of one output row: a gateway range, parameter groups and mapped channels.
// The signals come from the message block and the results go to the row's UID. These can belong to
// different messages, because in the older mode an event's content is stored on the last row of
// its chain.
Result<> load_output_content(const LoadRun& run, bool compat, const MessageIndex& index, CustomSettings& custom,
                             const ConfigBlock& message, std::size_t row) {
  const auto& config = *run.config;
  const std::uint16_t u = custom.messages[row].uid;
  if (!compat) {
    const ConfigBlock* input = config.find_block(uid_prop(message, "InputMessageUID"));
    // Only a CAN message with Direction 0 makes a gateway. Any other input, or none, is passed
    // over without an error.
    if (input && input->kind == kind::kCanMessage && number(*input, "Direction") == 0) {
      const std::uint16_t interface_uid = uid_prop(*input, "InterfaceUID");
      const auto bus = bus_of(run, interface_uid);
      if (!bus) return std::unexpected(missing(interface_uid));
      haldora_model::project::periodic_drafts::link_for_message(custom, u).gateway = haldora_model::project::GatewayRange{
          *bus, low<std::uint32_t>(number(*input, "MessageIdentStart")),
          low<std::uint32_t>(number(*input, "MessageIdentEnd")), number(*input, "IsExtended") != 0};
    }
  }
  for (const ConfigBlock* signal : index.signals_of_message(message.uid)) {
    const std::uint16_t input_uid = uid_prop(*signal, "InputUID");
    // In the older mode every signal takes this branch: a missing input block is an error, and a
    // source that is no internal parameter is skipped.
    if (compat || plain_copy(config, *signal)) {
      const ConfigBlock* parameter = config.find_block(input_uid);
      if (!parameter) return std::unexpected(missing(input_uid));
      if (parameter->kind != kind::kInternalParameter) continue;
      // A temporary record that only carries the channel into parameter_group_of, so the trigger,
      // identifier and bus are given as 0.
      InternalParameterMessage copy;
      push_internal_channel(copy, *parameter, *signal, read_name(signal->props), 0, 0, 0);
      haldora_model::project::periodic_drafts::link_for_message(custom, u).params.push_back(build::parameter_group_of(copy));
      continue;
    }
    const ConfigBlock* source_block = config.find_block(input_uid);
    // A mapped signal without a source block is left out, while the branch above fails on a
    // missing parameter.
    if (!source_block) continue;
    auto source = mapping_source(run, *source_block);
    if (!source) return std::unexpected(std::move(source.error()));
    if (!*source) continue;
    haldora_model::project::MessageChannel mapping;
    mapping.source = std::move(**source);
    mapping.name = read_name(signal->props);
    mapping.start_bit = low<std::uint16_t>(number(*signal, "StartBit"));
    mapping.bit_count = low<std::uint16_t>(number(*signal, "BitCount"));
    mapping.intel = number(*signal, "Endian") == 1;
    mapping.data_type = low<std::uint8_t>(number(*signal, "SignalType"));
    mapping.factor = read_scale(signal->props, "ParA");
    mapping.offset = read_scale(signal->props, "ParB");
    haldora_model::project::periodic_drafts::link_for_message(custom, u).channels.push_back(std::move(mapping));
  }
  // log_tx is only ever set here; a message that is not logged leaves the row's value alone.
  if (index.logged(message.uid)) custom.messages[row].log_tx = true;
  return {};
}

namespace {

// One event row and the chain rows after it, as the walk appended them.
struct RowGroup {
  // Positions in custom.messages. They hold only as long as that list keeps its order, so
  // merge_bus_copies builds its new list beside the old one.
  std::size_t first = 0, count = 0;
  std::array<bool, 4> buses{};
  std::array<std::uint16_t, 4> event_uid{};  // per bus: the UID of the event message there
};

using haldora_model::project::MessageLink;
using LinkIndex = std::unordered_map<std::uint16_t, const MessageLink*>;

// Null means that the row has no link record, which same_rows treats as a difference when only one
// side has one.
const MessageLink* link_of(const LinkIndex& links, std::uint16_t uid) {
  const auto found = links.find(uid);
  return found == links.end() ? nullptr : found->second;
}

// The same rows and contents apart from what a copy on another bus changes:
// the UIDs and links of the blocks, and the bus.
bool same_rows(const CustomSettings& custom, const LinkIndex& links, const RowGroup& a, const RowGroup& b) {
  if (a.count != b.count) return false;
  for (std::size_t i = 0; i < a.count; ++i) {
    const auto& first = custom.messages[a.first + i];
    const auto& second = custom.messages[b.first + i];
    // The name and identifier are compared first, before any row is copied.
    if (first.name != second.name || first.can_id != second.can_id) return false;
    OutputMessageRow x = first;
    OutputMessageRow y = second;
    const MessageLink* lx = link_of(links, x.uid);
    const MessageLink* ly = link_of(links, y.uid);
    if ((lx == nullptr) != (ly == nullptr)) return false;
    if (lx && (lx->params != ly->params || lx->channels != ly->channels || lx->gateway != ly->gateway)) return false;
    // The copies are cleared of what may differ, so the comparison below covers all the other
    // fields, linked among them. An event with a next message therefore never equals one without.
    for (auto* row : {&x, &y}) {
      row->uid = row->next_output_id = 0;
      row->can0 = row->can1 = row->can2 = row->can3 = false;
    }
    if (x != y) return false;
  }
  return true;
}

// The build sends a row flagged for several buses once per bus: each copy
// loads as a row of its own. Copies that agree in everything but their bus
// become one row again, and the rows are put in an order in which every bus
// sends them as its blocks stand, so that the project builds to the same
// configuration (each bus keeps its blocks' order; across buses the walk's
// order decides).
void merge_bus_copies(CustomSettings& custom, std::size_t start) {
  std::vector<RowGroup> groups;
  for (std::size_t i = start; i < custom.messages.size(); ++i) {
    const auto& row = custom.messages[i];
    // An event row opens a group and the child rows that follow it join. Rows before start were in
    // the project earlier and stay as they are.
    if (!row.is_child || groups.empty()) {
      RowGroup g;
      g.first = i;
      // Only the first row's flags count for the group, since load_output_messages sets no bus on
      // child rows.
      const std::array<bool, 4> flags{row.can0, row.can1, row.can2, row.can3};
      for (std::size_t k = 0; k < 4; ++k) {
        if (flags[k]) {
          g.buses[k] = true;
          g.event_uid[k] = row.uid;
        }
      }
      groups.push_back(g);
    }
    ++groups.back().count;
  }
  // A single group has nothing to merge with and no order to settle.
  if (groups.size() < 2) return;
  LinkIndex links;
  for (const auto& link : custom.links) links.try_emplace(link.message_uid, &link);

  // Copies join the earliest group (by block UID) that agrees and lacks
  // their bus.
  const auto lowest_uid = [](const RowGroup& g) {
    // One more than the highest 16-bit UID, so a group without any bus sorts last.
    std::uint32_t low = 0x10000;
    for (std::size_t k = 0; k < 4; ++k) {
      if (g.buses[k]) low = std::min<std::uint32_t>(low, g.event_uid[k]);
    }
    return low;
  };
  std::vector<std::size_t> by_uid(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) by_uid[i] = i;
  std::stable_sort(by_uid.begin(), by_uid.end(),
                   [&](std::size_t a, std::size_t b) { return lowest_uid(groups[a]) < lowest_uid(groups[b]); });
  std::vector<std::optional<std::size_t>> merged_into(groups.size());
  std::vector<std::size_t> kept;
  for (const std::size_t g : by_uid) {
    const auto bus = std::find(groups[g].buses.begin(), groups[g].buses.end(), true);
    // Only a group on exactly one bus can be a copy. One without a bus is kept as it stands.
    const bool single = bus != groups[g].buses.end() && std::count(groups[g].buses.begin(), groups[g].buses.end(), true) == 1;
    if (single) {
      const auto k = static_cast<std::size_t>(bus - groups[g].buses.begin());
      for (const std::size_t h : kept) {
        // A group takes each bus once. If equal events have UID 10 on bus 0, 20 on bus 1 and 30 on
        // bus 0, then 20 joins 10, but 30 stays a group of its own, since bus 0 really sends the
        // event twice.
        if (groups[h].buses[k] || !same_rows(custom, links, groups[h], groups[g])) continue;
        groups[h].buses[k] = true;
        groups[h].event_uid[k] = groups[g].event_uid[k];
        merged_into[g] = h;
        break;
      }
    }
    if (!merged_into[g]) kept.push_back(g);
  }

  // Each bus sends its groups in the order of their blocks there: those
  // orders as edges, then the groups in an order that keeps every one
  // (lowest block UID first among the free ones).
  std::vector<std::vector<std::size_t>> after(groups.size());
  // For each group, the number of direct predecessors not yet placed, counted per bus. A group is
  // free at 0.
  std::vector<std::size_t> waiting(groups.size(), 0);
  for (std::size_t k = 0; k < 4; ++k) {
    std::vector<std::size_t> on_bus;
    for (const std::size_t g : kept) {
      if (groups[g].buses[k]) on_bus.push_back(g);
    }
    std::sort(on_bus.begin(), on_bus.end(),
              [&](std::size_t a, std::size_t b) { return groups[a].event_uid[k] < groups[b].event_uid[k]; });
    // Edges between neighbours are enough, since each bus's order follows from them step by step.
    // If bus 0 sends X then Y and bus 1 sends Y then Z, the result is X, Y, Z.
    for (std::size_t i = 1; i < on_bus.size(); ++i) {
      after[on_bus[i - 1]].push_back(on_bus[i]);
      ++waiting[on_bus[i]];
    }
  }
  std::vector<std::size_t> order;
  std::vector<bool> placed(groups.size(), false);
  // Each round places exactly one group, with the tie-break if needed, so the loop ends even when
  // the buses disagree.
  while (order.size() < kept.size()) {
    // `kept` is in block UID order: the first free group goes next; when
    // the orders of two buses disagree (no group is free), the first
    // unplaced one breaks the tie.
    std::optional<std::size_t> next;
    for (const std::size_t g : kept) {
      if (!placed[g] && waiting[g] == 0) {
        next = g;
        break;
      }
    }
    if (!next) {
      for (const std::size_t g : kept) {
        if (!placed[g]) {
          next = g;
          break;
        }
      }
    }
    placed[*next] = true;
    order.push_back(*next);
    for (const std::size_t h : after[*next]) {
      if (waiting[h] > 0) --waiting[h];
    }
  }

  std::vector<OutputMessageRow> rows(custom.messages.begin(), custom.messages.begin() + static_cast<std::ptrdiff_t>(start));
  std::vector<bool> dropped_uid(65536, false);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!merged_into[g]) continue;
    // The UIDs are collected while custom.messages still has its old order, which the groups'
    // positions refer to.
    for (std::size_t i = 0; i < groups[g].count; ++i) dropped_uid[custom.messages[groups[g].first + i].uid] = true;
  }
  for (const std::size_t g : order) {
    for (std::size_t i = 0; i < groups[g].count; ++i) {
      OutputMessageRow row = custom.messages[groups[g].first + i];
      // The merged buses go on the event row alone; the child rows are moved over unchanged.
      if (i == 0) {
        row.can0 = groups[g].buses[0];
        row.can1 = groups[g].buses[1];
        row.can2 = groups[g].buses[2];
        row.can3 = groups[g].buses[3];
      }
      rows.push_back(std::move(row));
    }
  }
  custom.messages = std::move(rows);
  // The links of merged copies go with their rows. The group they joined has links with equal
  // content. The pointers in the link index are stale after this, so it must not be used any
  // further.
  std::erase_if(custom.links, [&](const MessageLink& link) { return dropped_uid[link.message_uid]; });
}

}  // namespace

// Loads the event messages, each followed directly by the rows of its chain, and then their
// content. Outside the older mode, copies of an event on several buses are joined at the end. The
// rows of a chain must stay next to their event, because merge_bus_copies finds the groups by that
// order.
Result<> load_output_messages(const LoadRun& run, const MessageIndex& index, Project& project) {
  const std::size_t position = custom_interface(project);
  const auto& config = *run.config;
  std::vector<const ConfigBlock*> candidates;
  for (const auto& block : config.blocks()) {
    if (block.kind != kind::kCanMessage || !has_number(block, "Direction")) continue;
    const auto direction = number(block, "Direction");
    // Events have Direction 2. Messages with Direction 1 are taken only without a response, since
    // those with one belong to load_request_chains.
    if (direction == 2 || (direction == 1 && !has_nonzero(block, "ResponseUID"))) candidates.push_back(&block);
  }
  sort_by_next_output(candidates);
  std::unordered_map<std::uint16_t, const ConfigBlock*> candidate_of;
  for (const ConfigBlock* c : candidates) candidate_of.try_emplace(c->uid, c);

  auto& interface = project.interfaces[position];
  auto& custom = custom_settings(project, position);
  std::vector<bool> has_row(65536, false);
  // Rows already in the project count as taken, so a chain that leads to one of them stops there.
  for (const auto& row : custom.messages) has_row[row.uid] = true;
  const std::size_t interface_count = project.interfaces.size();
  // Marks where this load's rows begin; merging leaves the earlier ones alone.
  const std::size_t first_row = custom.messages.size();

  for (const ConfigBlock* event : candidates) {
    // Only events start a chain here. The other candidates become rows if an event leads to them.
    if (number(*event, "Direction") != 2) continue;
    ensure_entry(interface.databases, kEntryEvents);
    auto row = read_output_row(config, *event);
    if (!row) return std::unexpected(std::move(row.error()));
    row->linked = row->next_output_id != 0;
    const std::uint16_t interface_uid = uid_prop(*event, "InterfaceUID");
    const auto bus = bus_of(run, interface_uid);
    if (!bus) return std::unexpected(missing(interface_uid));
    if (*bus < interface_count) set_bus_flag(*row, std::min<std::uint8_t>(*bus, 3));
    custom.messages.push_back(std::move(*row));
    has_row[custom.messages.back().uid] = true;
    // Kept as a position, because the rows may move as the chain's members are appended.
    const std::size_t h = custom.messages.size() - 1;

    std::vector<std::pair<const ConfigBlock*, std::size_t>> noted;
    std::uint16_t n = uid_prop(*event, "NextOutputMessageID");
    while (n != 0) {
      // This also ends a loop. Event 5 with the links 7, 8 and 7 again gives the rows 5, 7 and 8,
      // then stops because 7 has a row. A next UID that is no candidate ends the chain too,
      // without an error.
      if (has_row[n]) break;
      const auto found = candidate_of.find(n);
      if (found == candidate_of.end()) break;
      const ConfigBlock* member = found->second;
      auto member_row = read_output_row(config, *member);
      if (!member_row) return std::unexpected(std::move(member_row.error()));
      member_row->linked = true;
      member_row->is_child = true;
      custom.messages.push_back(std::move(*member_row));
      has_row[n] = true;
      noted.emplace_back(member, custom.messages.size() - 1);
      n = uid_prop(*member, "NextOutputMessageID");
    }
    // The older mode puts the event's content on the last row of its chain: for rows 5, 7 and 8
    // that is 8. Otherwise the event keeps its own content, and each member's content is read
    // below.
    const std::size_t content_row = run.compat && !noted.empty() ? noted.back().second : h;
    if (auto r = load_output_content(run, run.compat, index, custom, *event, content_row); !r) return r;
    if (!run.compat) {
      for (const auto& [member, at] : noted) {
        if (auto r = load_output_content(run, false, index, custom, *member, at); !r) return r;
      }
    }
  }
  if (!run.compat) merge_bus_copies(custom, first_row);
  return {};
}

}  // namespace messages

}  // namespace haldora_config::load
