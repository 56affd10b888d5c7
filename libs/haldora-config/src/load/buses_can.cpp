// CAN log-all entries with their downsampling, and the hardware, identifier
// and J1939 filters of the project's CAN buses.

#include <algorithm>
#include <variant>

#include "haldora_config/load/buses.hpp"
#include "load_reads.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load::can {

namespace blocks = zvd::blocks;
using haldora_model::buses::BusDatabase;
using haldora_model::buses::BusSettings;
using haldora_model::buses::HardwareFilter;
using haldora_model::buses::J1939Filter;

namespace {

namespace kind = zvd::blocks::schema::kind;

// This and the next two values are handed to push_bus_database to say what sort of entry a bus
// gets, and has_entry() looks for them in an entry's flag.
constexpr std::uint8_t kAllMessagesEntry = 0;
constexpr std::uint8_t kFilteredEntry = 18;
constexpr std::uint8_t kJ1939FilteredEntry = 19;
// Also bounds the list of downsampling delays, which therefore never grows past three elements
// here.
constexpr std::uint64_t kHighestPartition = 3;
// Serves twice: as the end identifier that marks a receive-all message, and as an ID2 that leaves
// a hardware filter's range open at the top.
constexpr std::uint32_t kAllIdentifiers = 0xFFFFFFFF;
// The largest 11-bit CAN identifier; the next constant is the largest 29-bit one.
constexpr std::uint32_t kLastStandardId = 0x7FF;
constexpr std::uint32_t kLastExtendedId = 0x1FFFFFFF;
// The name the build gives the receive-all companion of hardware filters.
constexpr std::string_view kHwFilterCompanion = "Log All HW Filters";

// Keeps only the low 16 bits, so a stored 65541 becomes 5. Where a larger value must not match a
// block, the callers read the full number and compare it with 0xFFFF first.
std::uint16_t read_uid(const blocks::ConfigBlock& block, std::string_view name) {
  return static_cast<std::uint16_t>(reads::number(block, name));
}
template <reads::Name N>
std::uint16_t read_uid(const blocks::ConfigBlock& block) {
  return static_cast<std::uint16_t>(reads::number<N>(block));
}

// A 64-bit value that a 16-bit UID can equal marks that UID.
void mark(std::vector<bool>& set, std::uint64_t value) {
  // Larger values are dropped, not wrapped. The set needs 65536 elements, as the index is not
  // checked against its size.
  if (value <= 0xFFFF) set[value] = true;
}

ConfigBuildError missing(std::uint16_t uid) { return ConfigBuildError(error::MissingBlock{uid}); }

// The bus a UID's interface chain reaches, or none when it does not resolve.
std::optional<std::uint8_t> bus_of(const LoadRun& run, std::uint16_t uid) {
  // uid_index() gives the position plus one, with 0 for an unknown UID, hence the "at - 1" below.
  // An interface whose bus was marked unknown counts as unresolved too.
  const std::uint32_t at = run.config->uid_index(uid);
  if (at == 0 || at > run.bus_table.size() || run.bus_table[at - 1].unknown) return std::nullopt;
  return run.bus_table[at - 1].bus;
}

// A message's bus: the number must lie below the interface count first.
Result<ProjectInterface*> message_bus(const LoadRun& run, Project& project, std::uint8_t bus) {
  // A null pointer means "no such CAN bus here" and is not an error: callers skip the message or
  // the step. An error from find_can_bus() is passed on.
  if (bus >= project.interfaces.size()) return nullptr;
  return find_can_bus(run.compat, project, bus);
}

bool has_entry(const std::vector<BusDatabase>& entries, std::uint8_t kind) {
  return std::any_of(entries.begin(), entries.end(), [&](const BusDatabase& e) { return e.flag == kind; });
}

// Gives the bus of a receive-all message without downsampling its all-messages entry, at most once
// per bus. An interface that does not resolve is an error, unlike in downsampled_log_all().
Result<> plain_log_all(const LoadRun& run, Project& project, const blocks::ConfigBlock& message) {
  const std::uint16_t u = read_uid(message, "InterfaceUID");
  const auto bus = bus_of(run, u);
  if (!bus) return std::unexpected(missing(u));
  const blocks::ConfigBlock* interface = run.config->find_block(u);
  if (!interface) return std::unexpected(missing(u));
  // A resolved bus is not enough, since a chain can start at another kind of block; the message
  // must name the CAN interface itself.
  if (interface->kind != kind::kCanInterface) {
    return std::unexpected(ConfigBuildError(error::NotCanInterface{interface->uid}));
  }
  // The companion of hardware filters: the filter step takes that bus.
  if (!run.compat && blocks::get_bytes(message.props, "Name") == kHwFilterCompanion &&
      reads::number(*interface, "FilterCount") != 0) {
    return {};
  }
  auto found = message_bus(run, project, *bus);
  if (!found) return std::unexpected(std::move(found.error()));
  // Transmitted messages are dropped only after the checks above, so one with an unresolved
  // interface still fails the load.
  if (!*found || reads::number(message, "Direction") != 0) return {};
  auto& can = std::get<BusSettings>((*found)->settings);
  // A second receive-all message on the same bus ends here, so log_all doubles as the guard
  // against a duplicate entry.
  if (can.log_all != 0) return {};
  haldora_model::buses::push_bus_database((*found)->databases, kAllMessagesEntry);
  can.log_all = 1;
  return {};
}

// Records a delay for a backup partition by following message, SD message and SD interface to the
// partition number. The caller ensures that d is not zero.
Result<> downsampled_log_all(const LoadRun& run, const BlockLinks& links, Project& project,
                             const blocks::ConfigBlock& message, std::uint64_t d) {
  auto& storage = project.storage;
  // Set before any check, so it stays set even if a later step returns an error.
  storage.downsampling = 1;
  if (const auto bus = bus_of(run, read_uid(message, "InterfaceUID"))) {
    auto found = message_bus(run, project, *bus);
    if (!found) return std::unexpected(std::move(found.error()));
    // The bus is flagged only if the fixed list has a place for its index; otherwise the delay is
    // still stored.
    if (*found && (*found)->index < storage.downsample_buses.size()) storage.downsample_buses[(*found)->index] = 1;
  }
  const blocks::ConfigBlock* sd_message = links.sd_message_for(message.uid);
  if (!sd_message) return std::unexpected(missing(message.uid));
  const std::uint64_t sd_uid = reads::number(*sd_message, "InterfaceUID");
  // The range check comes before the cast: without it 65541 would find the block with UID 5.
  const blocks::ConfigBlock* sd = sd_uid <= 0xFFFF ? run.config->find_block(static_cast<std::uint16_t>(sd_uid)) : nullptr;
  if (!sd || sd->kind != kind::kSdInterface) return std::unexpected(missing(static_cast<std::uint16_t>(sd_uid)));
  // Only the backup partitions 1 to 3 take a copy; a number beyond them is
  // refused whole rather than growing the list to it.
  const std::uint64_t p = reads::number(*sd, "PartitionID");
  if (p == 0 || p > kHighestPartition) return std::unexpected(ConfigBuildError(error::NoPartition{p}));
  auto& delays = storage.downsampling_delays;
  // The list grows just far enough, with 0 for partitions not seen yet. With p = 3 and d = 500 an
  // empty list becomes 0, 0, 500; a later message for partition 3 overwrites the 500.
  if (delays.size() < p) delays.resize(p, 0);
  delays[p - 1] = static_cast<std::uint32_t>(d);
  return {};
}

// Turns the parallel filter lists of one CAN interface into filters of its bus. The interface is
// found by physical number, and here a missing bus is an error, not a reason to skip.
Result<> hardware_filters(const LoadRun& run, Project& project, const blocks::ConfigBlock& interface) {
  const auto n = static_cast<std::uint8_t>(reads::number(interface, "PhysicalNumber"));
  const std::uint64_t count = reads::number(interface, "FilterCount");
  // Returns before the bus look-up, so an interface without filters does not need a matching bus
  // in the project.
  if (count == 0) return {};
  auto found = find_can_bus(run.compat, project, n);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(ConfigBuildError(error::NotCanBus{n}));
  ProjectInterface& bus = **found;
  auto& can = std::get<BusSettings>(bus.settings);

  // Element i of each list describes filter i.
  const auto id1 = read_list(interface, "ID1");
  const auto id2 = read_list(interface, "ID2");
  const auto accept = read_list(interface, "Accept");
  const auto extended = read_list(interface, "Extended");
  const auto filter_type = read_list(interface, "FilterType");
  // One entry covers all filters of the bus. The check keeps a second interface block with the
  // same physical number from adding another.
  if (!run.compat && !has_entry(bus.databases, kFilteredEntry)) {
    haldora_model::buses::push_bus_database(bus.databases, kFilteredEntry);
  }
  // The count drives the loop only as far as the lists reach: the first
  // short list ends it.
  for (std::uint64_t i = 0; i < count; ++i) {
    // message_filter() reads this flag and then adds no identifier filters to the bus. Filters
    // stored before a short list is met remain in the project.
    can.hardware_filtering = 1;
    if (i >= id1.size()) return std::unexpected(ConfigBuildError(error::Short{"ID1"}));
    const auto from = static_cast<std::uint32_t>(id1[i]);
    if (i >= extended.size()) return std::unexpected(ConfigBuildError(error::Short{"Extended"}));
    const bool ext = extended[i] != 0;
    std::uint32_t to = from;
    // Only type 0 uses ID2 as the end of a range. Another type, a list that ends early or compat
    // mode leaves a single identifier, with the end equal to the start; a short FilterType list is
    // therefore no error.
    if (!run.compat && i < filter_type.size() && filter_type[i] == 0) {
      if (i >= id2.size()) return std::unexpected(ConfigBuildError(error::Short{"ID2"}));
      to = static_cast<std::uint32_t>(id2[i]);
      // An open end is cut to the highest valid identifier: from 0x100 it becomes 0x7FF, or
      // 0x1FFFFFFF for an extended filter. The maximum keeps a standard range from ending below
      // its start: 0x900 stays 0x900.
      if (to == kAllIdentifiers) to = ext ? kLastExtendedId : std::max(from, kLastStandardId);
    }
    if (i >= accept.size()) return std::unexpected(ConfigBuildError(error::Short{"Accept"}));
    const bool acc = accept[i] != 0;
    HardwareFilter filter;
    // The number is the filter's position in the bus's list, counted from 0 and carried on over
    // further interface blocks.
    filter.number = static_cast<std::uint32_t>(can.hardware_filters.size());
    filter.from_id = from;
    filter.to_id = to;
    filter.enabled = 1;
    filter.reject = acc ? 0 : 1;
    filter.accept = acc ? 1 : 0;
    filter.extended = ext ? 1 : 0;
    can.hardware_filters.push_back(std::move(filter));
  }
  return {};
}

// Adds one received message to its bus as an identifier filter or, for J1939, as a filter on
// group, source and destination. A message whose bus is not a CAN bus of the project is skipped.
Result<> message_filter(const LoadRun& run, const BlockLinks& links, Project& project,
                        const blocks::ConfigBlock& message) {
  const std::uint16_t u = read_uid(message, "InterfaceUID");
  const auto bus = bus_of(run, u);
  if (!bus) return std::unexpected(missing(u));
  auto found = message_bus(run, project, *bus);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return {};
  ProjectInterface& interface = **found;
  auto& can = std::get<BusSettings>(interface.settings);
  if (reads::number(message, "isJ1939") == 0) {
    // A bus with hardware filters takes no identifier filters.
    if (can.hardware_filtering != 0) return {};
    // The entry goes in together with the first filter, so this test has to come before the
    // push_back below; later messages find the list filled and add no second entry.
    if (can.hardware_filters.empty()) haldora_model::buses::push_bus_database(interface.databases, kFilteredEntry);
    HardwareFilter filter;
    filter.number = static_cast<std::uint32_t>(can.hardware_filters.size());
    filter.from_id = static_cast<std::uint32_t>(reads::number(message, "MessageIdentStart"));
    filter.to_id = static_cast<std::uint32_t>(reads::number(message, "MessageIdentEnd"));
    filter.enabled = 1;
    filter.accept = 1;
    can.hardware_filters.push_back(std::move(filter));
    return {};
  }
  // The message of a DM1 trigger condition is the trigger step's.
  if (links.feeds_dm1(message.uid)) return {};
  // Same pattern as above, with the J1939 list as the sign that the entry exists. Hardware filters
  // do not stop this branch.
  if (can.j1939_filters.empty()) haldora_model::buses::push_bus_database(interface.databases, kJ1939FilteredEntry);
  J1939Filter filter;
  filter.pgn = static_cast<std::uint32_t>(reads::number(message, "MessageIdentStart"));
  filter.source = static_cast<std::uint8_t>(reads::number(message, "J1939Source"));
  filter.destination = static_cast<std::uint8_t>(reads::number(message, "J1939Destination"));
  filter.enabled = 1;
  can.j1939_filters.push_back(filter);
  return {};
}

}  // namespace

// Indexes the links between blocks once, so later questions need no search. Each table has one
// slot per 16-bit UID, which makes look-ups by UID safe without a bounds check. The configuration
// is kept by pointer and must outlive this object.
BlockLinks::BlockLinks(const blocks::ZvdConfig& config)
    : config_(&config),
      sd_message_(65536, 0),
      feeds_output_(65536, false),
      feeds_dm1_(65536, false),
      feeds_trigger_(65536, false) {
  const auto& list = config.blocks();
  for (const auto& block : list) {
    if (block.kind != kind::kTrigger) continue;
    const std::uint64_t input = reads::number<"InputUID1">(block);
    const blocks::ConfigBlock* condition = input <= 0xFFFF ? config.find_block(static_cast<std::uint16_t>(input)) : nullptr;
    // A trigger can read a message directly or through one of its signals; both cases mark the
    // message.
    if (condition && condition->kind == kind::kCanMessage) feeds_trigger_[condition->uid] = true;
    if (condition && condition->kind == kind::kCanSignal) mark(feeds_trigger_, reads::number<"MessageUID">(*condition));
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& block = list[i];
    if (block.kind == kind::kSdMessage) {
      const std::uint64_t input = reads::number<"InputMessageUID">(block);
      // Stores the position plus one, because 0 means none: an SD message at position 0 is kept as
      // 1. If several name the same input, the first in block order wins.
      if (input <= 0xFFFF && sd_message_[input] == 0) sd_message_[input] = static_cast<std::uint32_t>(i + 1);
    } else if (block.kind == kind::kCanMessage && reads::number<"Direction">(block) != 0) {
      mark(feeds_output_, reads::number<"InputMessageUID">(block));
    } else if (block.kind == kind::kJ1939Dm) {
      mark(feeds_dm1_, reads::number<"InputUID">(block));
    }
  }
}

// Undoes the plus one of the constructor. The pointer refers into the configuration's own block
// list.
const blocks::ConfigBlock* BlockLinks::sd_message_for(std::uint16_t uid) const {
  const std::uint32_t at = sd_message_[uid];
  return at == 0 ? nullptr : &config_->blocks()[at - 1];
}

// Collects the UIDs of messages that other blocks already use, so that next_filter_message() does
// not turn them into filters. Response messages go into a set of their own.
ClaimedUids claimed_uids(const blocks::ZvdConfig& config) {
  ClaimedUids claimed;
  for (const auto& block : config.blocks()) {
    switch (block.kind) {
      case kind::kTrigger: claimed.used[read_uid<"InputUID1">(block)] = true; break;
      case kind::kCanSignal: claimed.used[read_uid<"MessageUID">(block)] = true; break;
      case kind::kCanMessage: {
        claimed.used[read_uid<"TriggeringMessageUniqueID">(block)] = true;
        const std::uint64_t response = reads::number<"ResponseUID">(block);
        // Only a block with direction 1 claims its response, and 0 stands for no response.
        if (reads::number<"Direction">(block) == 1 && response != 0) mark(claimed.responses, response);
        break;
      }
      case kind::kXcp:
        for (const std::uint64_t uid : read_list(block, "DAQMessageUID")) mark(claimed.used, uid);
        break;
      default: break;
    }
  }
  return claimed;
}

// True for a range from 0 to 0xFFFFFFFF. A missing end, or one stored under a tag not listed
// below, makes it false.
bool is_log_all_message(const blocks::ConfigBlock& block) {
  if (reads::number(block, "MessageIdentStart") != 0) return false;
  const blocks::PropValue* end = blocks::get_value(block.props, "MessageIdentEnd");
  if (!end) return false;
  switch (end->tag()) {
    case blocks::Tag::U32:
    case blocks::Tag::F32:
    case blocks::Tag::F64: return blocks::integer_view(*end) == kAllIdentifiers;
    default: return false;
  }
}

// True for a received message that feeds an output message and has no SD message, so nothing logs
// it. Compat mode does not make this distinction.
bool is_gateway_only_input(const BlockLinks& links, bool compat, const blocks::ConfigBlock& message) {
  if (compat || reads::number(message, "Direction") != 0) return false;
  if (links.sd_message_for(message.uid)) return false;
  return links.feeds_output(message.uid);
}

Result<> load_log_all_messages(const LoadRun& run, Project& project) {
  const BlockLinks links(*run.config);
  for (const auto& block : run.config->blocks()) {
    if (block.kind != kind::kCanMessage || !is_log_all_message(block)) continue;
    if (is_gateway_only_input(links, run.compat, block)) continue;
    // A receive-all message that only a trigger condition reads (a signal
    // trigger without database) logs nothing: its bus stays trigger-only.
    if (!run.compat && links.feeds_trigger(block.uid) && !links.sd_message_for(block.uid)) continue;
    // Zero means no downsampling and selects the plain path; any other value is the delay. The
    // first failure ends the loop, and changes made for earlier blocks stay in the project.
    const std::uint64_t d = reads::number(block, "Downsampling");
    auto r = d == 0 ? plain_log_all(run, project, block) : downsampled_log_all(run, links, project, block, d);
    if (!r) return r;
  }
  return {};
}

// Returns the next message that should become a filter, or null at the end of the list. Calling it
// again with the same cursor continues after the last result.
const blocks::ConfigBlock* next_filter_message(FilterCursor& cursor, std::uint16_t kind,
                                               const blocks::ZvdConfig& config, bool compat,
                                               const ClaimedUids& claimed, const BlockLinks& links) {
  const auto& list = config.blocks();
  while (cursor.position < list.size()) {
    // The cursor moves on before the tests, so a skipped block is not looked at again.
    const auto& block = list[cursor.position++];
    if (block.kind != kind) continue;
    // Outside compat mode a J1939 message counts even with a start of 0, which is a valid group
    // number; for other messages 0 means no identifier.
    const bool identified = reads::number(block, "MessageIdentStart") != 0 || (!compat && reads::number(block, "isJ1939") != 0);
    if (!identified || is_log_all_message(block) || reads::number(block, "Direction") != 0) continue;
    if (claimed.claims(block.uid) || is_gateway_only_input(links, compat, block)) continue;
    return &block;
  }
  return nullptr;
}

// Loads the filters in two passes whose order matters: message_filter() checks hardware_filtering,
// so the interfaces must all be done first. Otherwise a bus with hardware filters would also get
// identifier filters from its messages.
Result<> load_can_filters(const LoadRun& run, Project& project) {
  const auto& config = *run.config;
  for (const auto& block : config.blocks()) {
    if (block.kind != kind::kCanInterface) continue;
    if (auto r = hardware_filters(run, project, block); !r) return r;
  }
  const ClaimedUids claimed = claimed_uids(config);
  const BlockLinks links(config);
  std::vector<const blocks::ConfigBlock*> candidates;
  FilterCursor cursor;
  while (const auto* message = next_filter_message(cursor, kind::kCanMessage, config, run.compat, claimed, links)) {
    candidates.push_back(message);
  }
  for (const auto* message : candidates) {
    // Candidates are handled in block order, which fixes the numbers of the identifier filters.
    if (auto r = message_filter(run, links, project, *message); !r) return r;
  }
  return {};
}

}  // namespace haldora_config::load::can
