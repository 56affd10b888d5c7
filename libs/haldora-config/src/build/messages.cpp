// Message blocks: the three base builders with their shared defaults, the
// USB-to-CAN pass-through and the gateway input messages; and the routing
// of logged and streamed sources to the SD and USB interfaces.

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "haldora_config/build/blocks.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using rx::PropWrite;

namespace {

// These are the block versions given to push_new_block. The USB message version is used both by
// new_message and by usb_message_for_input, so the two ways of making such a block stay on one
// layout.
constexpr std::uint16_t kCanMessageVersion = 10;
constexpr std::uint16_t kSdMessageVersion = 1;
constexpr std::uint16_t kUsbMessageVersion = 1;
constexpr std::uint16_t kUsbInterfaceVersion = 1;

// A list of n zero bytes; the callers pass 8, the same number as the default DLC.
PropValue zero_bytes(std::size_t n) { return PropValue::list(blocks::ValueList(n, PropValue::u8(0))); }


// A new message block with the defaults every builder starts from; the
// receive-all range ends at `ident_end`.
Result<std::size_t> new_message(BuildContext& context, std::uint16_t kind, std::uint16_t version,
                                std::uint32_t ident_end, std::uint8_t direction) {
  auto position = rx::push_new_block(context, kind, version);
  if (!position) return position;
  std::vector<PropWrite> writes{
      {"MessageIdentStart", PropValue::u32(0)}, {"MessageIdentEnd", PropValue::u32(ident_end)},
      {"Direction", PropValue::u8(direction)},  {"DefaultHex", zero_bytes(8)},
      {"DLC", PropValue::u8(8)},                {"IsExtended", PropValue::boolean(false)},
      {"Period", PropValue::u32(0)},
  };
  // CAN and SD messages start with no triggering message; USB message blocks are not given this
  // property.
  if (kind != kind::kUsbMessage) writes.push_back({"TriggeringMessageUniqueID", PropValue::u16(0)});
  // Only CAN messages carry the custom arrays. Their InputMessageUID starts at 0, meaning no
  // source, until a caller such as usb_to_can_forward links one.
  if (kind == kind::kCanMessage) {
    for (const char* name : {"CustomAlgorithm", "CustomBytePosition", "CustomDataSize"}) {
      writes.push_back({name, zero_bytes(8)});
    }
    writes.push_back({"InputMessageUID", PropValue::u16(0)});
  }
  // Callers write their own values over these defaults afterwards, so the defaults have to be in
  // place before the position is returned.
  if (auto r = rx::set_props(context.blocks[*position], std::move(writes)); !r) return std::unexpected(r.error());
  return position;
}

// Gives nothing when the build has no block of the kind, which callers use to make one or to skip
// the step.
std::optional<std::size_t> first_of(const BuildContext& context, std::uint16_t kind) {
  const auto positions = rx::positions_of(context, kind);
  if (positions.empty()) return std::nullopt;
  return positions.front();
}

// The kinds whose blocks may be copied to SD or USB, by number. A new kind that should be logged
// has to be added here as well as noted; otherwise its notes are passed over in silence.
bool routable(std::uint16_t kind) {
  switch (kind) {
    case 3: case 10: case 15: case 21: case 24: case 25: case 27: case 33: case 43: return true;
    default: return false;
  }
}

}  // namespace

// Returns the position of the first block of the kind whose property equals the value; if several
// match, the later ones are ignored.
std::optional<std::size_t> first_with(const BuildContext& context, std::uint16_t kind, std::string_view prop,
                                      std::uint64_t value) {
  for (const std::size_t position : rx::positions_of(context, kind)) {
    if (blocks::get_u64(context.blocks[position].props, prop) == value) return position;
  }
  return std::nullopt;
}

// The ident range is 0 to 0 and the Direction 0, so a caller that wants more than ident 0 must set
// MessageIdentEnd itself.
Result<std::size_t> new_can_message(BuildContext& context) {
  return new_message(context, kind::kCanMessage, kCanMessageVersion, 0, 0);
}

// Starts with the whole range, 0 to 0xFFFFFFFF. InterfaceUID and InputMessageUID are left to the
// caller.
Result<std::size_t> new_sd_message(BuildContext& context) {
  return new_message(context, kind::kSdMessage, kSdMessageVersion, 0xFFFFFFFF, 2);
}

// Same range and Direction as an SD message, but the source goes into InputUID rather than
// InputMessageUID.
Result<std::size_t> new_usb_message(BuildContext& context) {
  return new_message(context, kind::kUsbMessage, kUsbMessageVersion, 0xFFFFFFFF, 2);
}

// Sets only the interface and the CAN FD option; the range stays at 0 to 0 for the caller to fill
// in.
Result<std::size_t> can_message_on_interface(BuildContext& context, std::uint16_t interface_uid,
                                             std::uint8_t canfd_option) {
  auto position = new_can_message(context);
  if (!position) return position;
  if (auto r = rx::set_props(context.blocks[*position], {{"InterfaceUID", PropValue::u16(interface_uid)},
                                                         {"CANFD_Option", PropValue::u8(canfd_option)}});
      !r) {
    return std::unexpected(r.error());
  }
  return position;
}

// Links two messages: one taken in on the USB interface, and a CAN message on the given interface
// that names it as its input.
Result<> usb_to_can_forward(BuildContext& context, std::uint16_t can_interface_uid) {
  auto usb = new_usb_message(context);
  if (!usb) return std::unexpected(std::move(usb.error()));
  if (auto r = rx::set_prop(context.blocks[*usb], "Direction", PropValue::u8(0)); !r) return r;
  auto usb_interface = ensure_usb_interface(context);
  if (!usb_interface) return std::unexpected(std::move(usb_interface.error()));
  if (auto r = rx::set_prop(context.blocks[*usb], "InterfaceUID", PropValue::u16(*usb_interface)); !r) return r;
  const std::uint16_t usb_uid = context.uids[*usb];

  auto can = new_can_message(context);
  if (!can) return std::unexpected(std::move(can.error()));
  // The end of the range must be raised here, since new_can_message leaves it at 0. Direction 1
  // replaces its default of 0.
  return rx::set_props(context.blocks[*can], {{"MessageIdentEnd", PropValue::u32(0xFFFFFFFF)},
                                              {"Direction", PropValue::u8(1)},
                                              {"InputMessageUID", PropValue::u16(usb_uid)},
                                              {"InterfaceUID", PropValue::u16(can_interface_uid)}});
}

// One CAN message per distinct key: two requests for the same bus, range and ident format share a
// UID, while a change in any of them makes another block. The message is not noted here, so this
// function alone does not get it logged.
Result<std::uint16_t> gateway_input_message(BuildContext& context, GatewayCache& cache, const GatewayKey& key) {
  if (const auto cached = cache.find(key); cached != cache.end()) return cached->second;

  // The CAN interface blocks must exist before this is called; a bus with no matching
  // PhysicalNumber ends in MissingInterface with the bus number.
  const auto interface = first_with(context, kind::kCanInterface, "PhysicalNumber", key.bus);
  if (!interface) return std::unexpected(ConfigBuildError(error::MissingInterface{key.bus}));
  const std::uint16_t interface_uid = context.uids[*interface];
  // The message follows its interface: Type 1 gives CANFD_Option 1, any other type gives 0.
  const bool fd = blocks::get_u64(context.blocks[*interface].props, "Type") == 1;

  auto position = new_can_message(context);
  if (!position) return std::unexpected(std::move(position.error()));
  if (auto r = rx::set_props(context.blocks[*position], {{"InterfaceUID", PropValue::u16(interface_uid)},
                                                         {"CANFD_Option", PropValue::u8(fd ? 1 : 0)},
                                                         {"MessageIdentStart", PropValue::u32(key.start)},
                                                         {"MessageIdentEnd", PropValue::u32(key.end)},
                                                         {"IsExtended", PropValue::boolean(key.extended)},
                                                         {"Name", PropValue::text("Gateway")}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  const std::uint16_t uid = context.uids[*position];
  // Cached only after the writes succeed, so a failed attempt leaves no UID behind for later
  // calls.
  cache.emplace(key, uid);
  return uid;
}

// ---------------------------------------------------------------------------
// Routing

Result<std::uint16_t> ensure_usb_interface(BuildContext& context) {
  // Can be called repeatedly: after the first call the existing interface is found and its UID
  // returned. A block made here gets no further properties from this function.
  if (const auto position = first_of(context, kind::kUsbInterface)) return context.uids[*position];
  auto position = rx::push_new_block(context, kind::kUsbInterface, kUsbInterfaceVersion);
  if (!position) return std::unexpected(std::move(position.error()));
  return context.uids[*position];
}

// With check_existing an input that already streams is left alone; without it a message is made
// each time. Either way the input is remembered, so later checked calls see it.
Result<> usb_message_for_input(BuildContext& context, std::uint16_t input_uid, bool check_existing) {
  if (check_existing && context.usb_streamed_inputs.contains(input_uid)) return {};
  const auto usb_interface = first_of(context, kind::kUsbInterface);
  // No USB interface means there is nowhere to stream to, which counts as success with no block
  // made.
  if (!usb_interface) return {};
  const std::uint16_t interface_uid = context.uids[*usb_interface];
  auto position = rx::push_new_block(context, kind::kUsbMessage, kUsbMessageVersion);
  if (!position) return std::unexpected(std::move(position.error()));
  context.usb_streamed_inputs.insert(input_uid);
  return rx::set_props(context.blocks[*position],
                       {{"InterfaceUID", PropValue::u16(interface_uid)}, {"InputUID", PropValue::u16(input_uid)}});
}

// Has to run after all sources are noted and all interfaces exist. The copies it makes are not
// noted themselves, so they never become sources.
Result<> route_to_sd_and_usb(BuildContext& context, const std::array<std::optional<std::size_t>, 3>& backups) {
  // The sd flag picks both the list of sources and the name of the source property; backup turns
  // on the check against log_all_copies.
  struct Target {
    std::size_t position;
    bool sd;
    bool backup;
  };
  std::vector<Target> targets;
  if (const auto master = first_of(context, kind::kSdInterface)) targets.push_back({*master, true, false});
  if (const auto usb = first_of(context, kind::kUsbInterface)) targets.push_back({*usb, false, false});
  for (const auto& backup : backups) {
    if (backup) targets.push_back({*backup, true, true});
  }
  // Pairs of source position and target position, not UIDs. They are consulted only for backup
  // targets.
  const std::set<std::pair<std::size_t, std::size_t>> copies(context.log_all_copies.begin(),
                                                             context.log_all_copies.end());
  // (target UID, source UID) of every copy already made, by a builder or by
  // this pass: a source is recorded or streamed once per target, however
  // often it was noted (a GNSS message fed over USB already has its SD copy).
  std::unordered_set<std::uint32_t> routed;
  // The target goes in the upper 16 bits and the source in the lower: target 2 and source 5 give
  // 131077. Both must fit 16 bits, or different pairs could share a key.
  const auto pair_key = [](std::uint64_t target, std::uint64_t source) {
    return static_cast<std::uint32_t>(target << 16 | source);
  };
  for (std::size_t p = 0; p < context.blocks.size(); ++p) {
    const auto& block = context.blocks[p];
    if (block.kind != kind::kSdMessage && block.kind != kind::kUsbMessage) continue;
    const auto target = blocks::get_u64(block.props, "InterfaceUID");
    const auto source = blocks::get_u64(block.props, block.kind == kind::kSdMessage ? "InputMessageUID" : "InputUID");
    // Values that do not fit a UID are left out to keep the keys distinct, and a source of 0 means
    // the message has no input yet.
    if (target <= 0xFFFF && source <= 0xFFFF && source != 0) routed.insert(pair_key(target, source));
  }

  for (const Target& target : targets) {
    const std::uint16_t target_uid = context.uids[target.position];
    // Walked as a copy, so the list stays as it was when routing began.
    const std::vector<std::uint16_t> sources = target.sd ? context.sd_uids : context.usb_uids;
    for (const std::uint16_t source_uid : sources) {
      // A noted UID with no entry in the index is skipped rather than treated as an error.
      const auto found = context.uid_index.find(source_uid);
      if (!found) continue;
      const std::size_t source = *found;
      const std::uint16_t kind = context.blocks[source].kind;
      if (!routable(kind)) continue;
      if (target.backup && copies.contains({source, target.position})) continue;
      // This insert is both the test and the record, so a UID noted twice gets one copy per
      // target. It comes after the other checks so that only pairs about to be copied are
      // recorded.
      if (!routed.insert(pair_key(target_uid, source_uid)).second) continue;
      // Read out by value before the new message is added, because adding it changes the same
      // context.blocks.
      const auto start = blocks::get_u64(context.blocks[source].props, "MessageIdentStart");
      const auto end = blocks::get_u64(context.blocks[source].props, "MessageIdentEnd");

      auto position = target.sd ? new_sd_message(context) : new_usb_message(context);
      if (!position) return std::unexpected(std::move(position.error()));
      std::vector<PropWrite> writes{{"InterfaceUID", PropValue::u16(target_uid)},
                                    {target.sd ? "InputMessageUID" : "InputUID", PropValue::u16(source_uid)}};
      // A CAN or LIN copy takes over the range of its source: one covering 0x100 to 0x1FF is
      // copied with that range instead of the default 0 to 0xFFFFFFFF. Other kinds keep the
      // default.
      if (kind == kind::kCanMessage || kind == kind::kLinMessage) {
        // Both come from 32-bit (or narrower) properties of the source.
        writes.push_back({"MessageIdentStart", PropValue::u32(static_cast<std::uint32_t>(start))});
        writes.push_back({"MessageIdentEnd", PropValue::u32(static_cast<std::uint32_t>(end))});
      }
      if (auto r = rx::set_props(context.blocks[*position], std::move(writes)); !r) return r;
    }
  }
  return {};
}

}  // namespace haldora_config::build
