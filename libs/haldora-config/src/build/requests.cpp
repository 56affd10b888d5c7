// Output messages, DAQ items and the UDS and XCP request chains of a CAN
// bus.

#include "haldora_config/build/requests.hpp"

#include <string>
#include <utility>
#include <variant>

#include "haldora_config/build/blocks.hpp"
#include "haldora_config/rx.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using haldora_model::buses::BusSettings;
using haldora_model::buses::CustomSettings;

namespace {

constexpr std::uint16_t kOutputMessageVersion = 10;
constexpr std::uint16_t kDaqItemVersion = 1;
constexpr std::uint16_t kUdsVersion = 1;
constexpr std::uint16_t kXcpVersion = 2;
constexpr std::uint8_t kXcp = 2;
constexpr std::uint32_t kResponseTimeoutMs = 1000;
// "DAQMessageCount" and the seed-and-key count are read as one byte.
constexpr std::size_t kMaxCountedItems = 255;

PropValue u16_list(const std::vector<std::uint16_t>& uids) {
  blocks::ValueList items;
  items.reserve(uids.size());
  for (const auto uid : uids) items.push_back(PropValue::u16(uid));
  return PropValue::list(std::move(items));
}

Result<> fail(ConfigBuildError e) { return std::unexpected(std::move(e)); }

// The name compared byte for byte with ASCII letters folded; none when the
// block has no text name.
std::optional<std::string> folded_name(const blocks::ConfigBlock& block) {
  const auto* value = blocks::get_value(block.props, "Name");
  const auto* name = value ? value->get_if<std::string>() : nullptr;
  if (!name) return std::nullopt;
  std::string out = *name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::uint8_t fd_option(const OutputMessageRow& row) {
  if (row.can_msg_type == 0 || row.can_msg_type == 1) return 0;
  return static_cast<std::uint8_t>(1 + (row.brs ? 1 : 0));
}

std::string unlock_file_name(std::string_view rest) {
  std::string_view text = trim(rest);
  if (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  const auto cut = text.find_last_of("\\/");
  if (cut != std::string_view::npos) text = text.substr(cut + 1);
  return std::string(text);
}

Result<std::size_t> output_message_block(
    BuildContext& context, const OutputMessageRow& row,
    std::span<const haldora_model::buses::custom::InternalParameterMessage> internal_messages,
    std::uint16_t interface_uid) {
  auto position = rx::push_new_block(context, kind::kCanMessage, kOutputMessageVersion);
  if (!position) return position;
  const std::uint16_t uid = context.uids[*position];
  blocks::ValueList data;
  data.reserve(row.data.size());
  for (const auto byte : row.data) data.push_back(PropValue::u8(byte));
  // The row's data before "DLC": the block counts its default bytes in
  // "DLC", so a shorter payload stays a frame of the row's length whose
  // first bytes are the data.
  if (auto r = rx::set_props(context.blocks[*position],
                             {{"Name", PropValue::text(row.name)},
                              {"InterfaceUID", PropValue::u16(interface_uid)},
                              {"MessageIdentStart", PropValue::u32(row.can_id)},
                              {"MessageIdentEnd", PropValue::u32(row.can_id)},
                              {"IsExtended", PropValue::boolean(row.can_msg_type == 1 || row.can_msg_type == 3)},
                              {"CANFD_Option", PropValue::u8(fd_option(row))},
                              {"DefaultHex", PropValue::list(std::move(data))},
                              {"DLC", PropValue::u8(row.dlc)},
                              {"Period", PropValue::u32(row.period)},
                              {"Delay", PropValue::u32(row.delay)},
                              {"ResponseTimeout", PropValue::u32(row.timeout)},
                              {"ResponseAttempts", PropValue::u16(row.attempts)},
                              {"Protocol_Type", PropValue::u8(row.protocol_type)}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }

  for (const auto& message : internal_messages) {
    for (const auto& channel : message.channels) {
      auto parameter = internal_parameter_channel(context, channel, uid);
      if (!parameter) return parameter;
      auto& block = context.blocks[*parameter];
      const std::uint16_t rate = blocks::get_u64(block.props, "Parameter_Type") == 13 ? 1 : 1000;
      if (auto r = rx::set_prop(block, "SamplingRate", PropValue::u16(rate)); !r) return std::unexpected(r.error());
    }
    if (context.compat) {
      if (auto r = usb_message_for_input(context, uid, false); !r) return std::unexpected(r.error());
    }
  }
  if (!internal_messages.empty() && !context.compat) {
    if (auto r = usb_message_for_input(context, uid, true); !r) return std::unexpected(r.error());
  }

  if (row.log_tx) {
    const auto sd = rx::positions_of(context, kind::kSdInterface);
    if (!sd.empty()) {
      const std::uint16_t sd_uid = context.uids[sd.front()];
      auto message = rx::push_new_block(context, kind::kSdMessage, 1);
      if (!message) return std::unexpected(std::move(message.error()));
      if (auto r = rx::set_props(context.blocks[*message], {{"InterfaceUID", PropValue::u16(sd_uid)},
                                                            {"InputMessageUID", PropValue::u16(uid)}});
          !r) {
        return std::unexpected(r.error());
      }
    }
  }
  return position;
}

Result<> link_output_message(BuildContext& context, std::size_t position, bool linked,
                             std::span<haldora_model::project::ProjectInterface> interfaces, const RowRef& row) {
  const std::uint16_t uid = context.uids.at(position);
  if (row.interface < interfaces.size()) {
    auto& settings = interfaces[row.interface].settings;
    std::vector<OutputMessageRow>* rows = nullptr;
    if (auto* bus = std::get_if<BusSettings>(&settings); bus && row.list != RowList::CustomOutput) {
      rows = row.list == RowList::Once ? &bus->ecu_commands_a : &bus->ecu_commands_b;
    } else if (auto* custom = std::get_if<CustomSettings>(&settings); custom && row.list == RowList::CustomOutput) {
      rows = &custom->messages;
    }
    if (rows && row.row < rows->size()) (*rows)[row.row].uid = uid;
  }
  if (auto r = rx::set_prop(context.blocks[position], "Direction", PropValue::u8(linked ? 1 : 2)); !r) return r;
  if (linked) {
    if (!context.last_output_message) return fail(error::ChildWithoutParent{});
    if (auto r = rx::set_prop(context.blocks[*context.last_output_message], "NextOutputMessageID",
                              PropValue::u16(uid));
        !r) {
      return r;
    }
  }
  context.last_output_message = position;
  return {};
}

Result<> daq_item_block(BuildContext& context, std::string_view name, std::uint16_t daq_uid, std::uint16_t input_uid) {
  auto block = rx::new_block(kind::kDaqItem, kDaqItemVersion, 0);
  if (auto r = rx::set_props(block, {{"Name", PropValue::text(std::string(name))},
                                     {"NameSize", rx::text_size(name)},
                                     {"DAQID", PropValue::u16(daq_uid)},
                                     {"InputUID", PropValue::u16(input_uid)}});
      !r) {
    return r;
  }
  auto uid = rx::next_uid(context, kind::kDaqItem);
  if (!uid) return std::unexpected(std::move(uid.error()));
  block.uid = *uid;
  if (auto r = rx::push_block(context, std::move(block)); !r) return std::unexpected(std::move(r.error()));
  return {};
}

Result<std::size_t> module_ident_message(BuildContext& context, std::uint32_t identifier,
                                         std::uint16_t interface_uid, std::uint8_t fd) {
  auto position = new_can_message(context);
  if (!position) return position;
  if (auto r = rx::set_props(context.blocks[*position], {{"InterfaceUID", PropValue::u16(interface_uid)},
                                                         {"CANFD_Option", PropValue::u8(fd)},
                                                         {"Name", PropValue::text("Module Ident")},
                                                         {"MessageIdentStart", PropValue::u32(identifier)},
                                                         {"MessageIdentEnd", PropValue::u32(identifier)}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  return position;
}

Result<std::uint16_t> module_response_message(BuildContext& context, std::uint32_t identifier,
                                              std::uint16_t interface_uid, std::uint8_t fd) {
  for (const std::size_t position : rx::positions_of(context, kind::kCanMessage)) {
    const auto& props = context.blocks[position].props;
    if (blocks::get_u64(props, "MessageIdentStart") == identifier &&
        blocks::get_u64(props, "InterfaceUID") == interface_uid && blocks::get_u64(props, "Direction") == 0) {
      return context.uids[position];
    }
  }
  auto position = module_ident_message(context, identifier, interface_uid, fd);
  if (!position) return std::unexpected(std::move(position.error()));
  return context.uids[*position];
}

Result<std::size_t> uds_block(BuildContext& context, std::uint16_t first_request_uid) {
  auto position = rx::push_new_block(context, kind::kUds, kUdsVersion);
  if (!position) return position;
  if (auto r = rx::set_props(context.blocks[*position], {{"Name", PropValue::text("UDS")},
                                                         {"FirstUDSMessageUID", PropValue::u16(first_request_uid)},
                                                         {"NoResponseTimeout", PropValue::u16(1000)}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  return position;
}

Result<std::size_t> xcp_block(BuildContext& context, std::uint16_t first_request_uid,
                              std::span<const std::uint32_t> daq_identifiers, std::uint16_t interface_uid,
                              std::uint8_t fd) {
  auto block = rx::new_block(kind::kXcp, kXcpVersion, 0);
  if (daq_identifiers.size() > kMaxCountedItems) {
    return std::unexpected(rx::limit(block, "DAQMessageCount cannot hold " +
                                                std::to_string(daq_identifiers.size()) + " DAQ identifiers (at most 255)"));
  }
  if (auto r = rx::set_props(block, {{"Name", PropValue::text("XCP")},
                                     {"FirstMessageUID", PropValue::u16(first_request_uid)},
                                     {"NoResponseTimeout", PropValue::u16(1000)}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (!daq_identifiers.empty()) {
    std::vector<std::uint16_t> uids;
    uids.reserve(daq_identifiers.size());
    for (const auto identifier : daq_identifiers) {
      auto message = module_ident_message(context, identifier, interface_uid, fd);
      if (!message) return message;
      if (auto r = rx::set_prop(context.blocks[*message], "Protocol_Type", PropValue::u8(kXcp)); !r) {
        return std::unexpected(std::move(r.error()));
      }
      uids.push_back(context.uids[*message]);
    }
    if (auto r = rx::set_props(block, {{"DAQMessageCount", PropValue::u8(static_cast<std::uint8_t>(uids.size()))},
                                       {"DAQMessageUID", u16_list(uids)}});
        !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  auto uid = rx::next_uid(context, kind::kXcp);
  if (!uid) return std::unexpected(std::move(uid.error()));
  block.uid = *uid;
  return rx::push_block(context, std::move(block));
}

Result<> link_module_tester(BuildContext& context, std::size_t module_position, std::uint16_t response_uid,
                            std::uint32_t request_identifier, std::uint16_t interface_uid, std::uint8_t fd) {
  if (blocks::get_u64(context.blocks[module_position].props, "TesterMessageUID") != 0) return {};
  if (auto r = rx::set_prop(context.blocks[module_position], "ModuleMessageUID", PropValue::u16(response_uid)); !r) {
    return r;
  }
  auto tester = module_response_message(context, request_identifier, interface_uid, fd);
  if (!tester) return std::unexpected(std::move(tester.error()));
  if (auto r = rx::set_prop(context.blocks[module_position], "TesterMessageUID", PropValue::u16(*tester)); !r) {
    return r;
  }
  const auto found = context.uid_index.find(*tester);
  if (!found) return fail(error::MissingBlock{*tester});
  return rx::set_props(context.blocks[*found],
                       {{"Direction", PropValue::u8(1)}, {"Name", PropValue::text("Tester Ident")}});
}

namespace {

// What one call of module_messages keeps while it walks a bus's requests.
struct ChainState {
  std::optional<std::size_t> uds;
  std::optional<std::size_t> xcp;
  std::uint16_t pending_seed = 0;
  std::string pending_file;
  std::vector<std::uint16_t> seeds;
  std::vector<std::uint16_t> keys;
  std::vector<std::string> files;
};

// The module block of the row's protocol, made for the request `uid` when
// the bus has none yet.
Result<std::size_t> ensure_module(BuildContext& context, ChainState& state, bool xcp, std::uint16_t uid,
                                  const BusSettings& bus, std::uint16_t interface_uid, std::uint8_t fd) {
  auto& slot = xcp ? state.xcp : state.uds;
  if (slot) return *slot;
  auto position = xcp ? xcp_block(context, uid, bus.daq_idents, interface_uid, fd) : uds_block(context, uid);
  if (!position) return position;
  slot = *position;
  return position;
}

// The seed-and-key bookkeeping of an XCP request of the once list.
Result<> seed_and_key(BuildContext& context, ChainState& state, std::size_t position) {
  const auto name = folded_name(context.blocks[position]);
  if (!name) return {};
  const std::uint16_t uid = context.uids[position];
  const auto usb = rx::positions_of(context, kind::kUsbInterface);
  if (*name == "send key" && !usb.empty()) {
    const std::uint16_t usb_uid = context.uids[usb.front()];
    auto in = new_usb_message(context);
    if (!in) return std::unexpected(std::move(in.error()));
    if (auto r = rx::set_props(context.blocks[*in],
                               {{"Direction", PropValue::u8(0)}, {"InterfaceUID", PropValue::u16(usb_uid)}});
        !r) {
      return r;
    }
    const std::uint16_t in_uid = context.uids[*in];
    if (auto r = rx::set_prop(context.blocks[position], "InputMessageUID", PropValue::u16(in_uid)); !r) return r;
    auto out = new_usb_message(context);
    if (!out) return std::unexpected(std::move(out.error()));
    const auto module_uid =
        static_cast<std::uint16_t>(blocks::get_u64(context.blocks[*state.xcp].props, "ModuleMessageUID"));
    if (auto r = rx::set_props(context.blocks[*out],
                               {{"InputUID", PropValue::u16(module_uid)}, {"InterfaceUID", PropValue::u16(usb_uid)}});
        !r) {
      return r;
    }
    // Seeds and keys pair by position: a key without a pending seed is
    // not listed, or every later pair would shift against its seed.
    if (state.pending_seed != 0) {
      if (state.seeds.size() == kMaxCountedItems) {
        return fail(rx::limit(context.blocks[*state.xcp], "SeedKeyCount cannot hold more than 255 pairs"));
      }
      state.seeds.push_back(state.pending_seed);
      state.keys.push_back(uid);
      // The unlock file sits in the same record as its seed and key, so a
      // pair without one keeps an empty name in its place.
      state.files.push_back(unlock_file_name(state.pending_file));
    }
    state.pending_seed = 0;
    state.pending_file.clear();
    return {};
  }
  constexpr std::string_view kGetSeed = "get_seed ";
  if (name->starts_with(kGetSeed)) {
    const auto* value = blocks::get_value(context.blocks[position].props, "Name");
    state.pending_file = std::string(value->get_if<std::string>()->substr(kGetSeed.size()));
    state.pending_seed = uid;
  }
  return {};
}

}  // namespace

Result<> module_messages(BuildContext& context, std::span<haldora_model::project::ProjectInterface> interfaces,
                         std::size_t bus_position, std::uint16_t interface_uid) {
  auto* settings = std::get_if<BusSettings>(&interfaces[bus_position].settings);
  if (!settings) return {};
  ChainState state;

  const std::size_t once_count = settings->ecu_commands_a.size();
  for (std::size_t k = 0; k < once_count; ++k) {
    settings = std::get_if<BusSettings>(&interfaces[bus_position].settings);
    settings->ecu_commands_a[k].is_child = k != 0;
    const OutputMessageRow row = settings->ecu_commands_a[k];
    const bool xcp = row.protocol_type == kXcp;
    const std::uint8_t fd = fd_option(row);
    auto position = output_message_block(context, row, {}, interface_uid);
    if (!position) return std::unexpected(std::move(position.error()));
    const std::size_t p = *position;
    const std::uint16_t u = context.uids[p];
    if (auto r = rx::set_props(context.blocks[p], {{"ResponseObligatory", PropValue::u8(1)},
                                                   {"ResponseTimeout", PropValue::u32(kResponseTimeoutMs)},
                                                   {"ResponseAttempts", PropValue::u16(5)}});
        !r) {
      return r;
    }
    auto module = ensure_module(context, state, xcp, u, *settings, interface_uid, fd);
    if (!module) return std::unexpected(std::move(module.error()));
    if (auto r = rx::set_prop(context.blocks[p], "Protocol_Type", PropValue::u8(xcp ? 2 : 1)); !r) return r;
    auto response = module_response_message(context, row.rx_ident, interface_uid, fd);
    if (!response) return std::unexpected(std::move(response.error()));
    if (auto r = rx::set_prop(context.blocks[p], "ResponseUID", PropValue::u16(*response)); !r) return r;
    if (auto r = link_output_message(context, p, row.is_child, interfaces, {RowList::Once, bus_position, k}); !r) {
      return r;
    }
    if (auto r = rx::set_prop(context.blocks[p], "Direction", PropValue::u8(1)); !r) return r;
    if (auto r = link_module_tester(context, *module, *response, row.can_id, interface_uid, fd); !r) return r;
    if (xcp) {
      if (auto r = seed_and_key(context, state, p); !r) return r;
    }
    note_logged_uid(context, p);
  }
  if (state.xcp) {
    if (auto r = rx::set_props(context.blocks[*state.xcp],
                               {{"SeedMessageUID", u16_list(state.seeds)},
                                {"KeyMessageUID", u16_list(state.keys)},
                                {"SeedKeyCount", PropValue::u32(static_cast<std::uint32_t>(state.seeds.size()))},
                                {"UnlockFileName", PropValue::text_list(state.files)}});
        !r) {
      return r;
    }
  }

  settings = std::get_if<BusSettings>(&interfaces[bus_position].settings);
  const std::size_t cyclic_count = settings->ecu_commands_b.size();
  std::uint16_t first_cyclic = 0;
  for (std::size_t k = 0; k < cyclic_count; ++k) {
    settings = std::get_if<BusSettings>(&interfaces[bus_position].settings);
    settings->ecu_commands_b[k].is_child = !(k == 0 && once_count == 0);
    const OutputMessageRow row = settings->ecu_commands_b[k];
    const bool xcp = row.protocol_type == kXcp;
    const std::uint8_t fd = fd_option(row);
    auto position = output_message_block(context, row, {}, interface_uid);
    if (!position) return std::unexpected(std::move(position.error()));
    const std::size_t p = *position;
    const std::uint16_t u = context.uids[p];
    if (auto r = rx::set_prop(context.blocks[p], "ResponseTimeout", PropValue::u32(kResponseTimeoutMs)); !r) return r;
    if (k == 0) {
      first_cyclic = u;
      if (once_count == 0) {
        if (auto m = ensure_module(context, state, xcp, u, *settings, interface_uid, fd); !m) {
          return std::unexpected(std::move(m.error()));
        }
      }
    }
    auto response = module_response_message(context, row.rx_ident, interface_uid, fd);
    if (!response) return std::unexpected(std::move(response.error()));
    if (auto r = rx::set_prop(context.blocks[p], "ResponseUID", PropValue::u16(*response)); !r) return r;
    if (auto r = link_output_message(context, p, row.is_child, interfaces, {RowList::Cyclic, bus_position, k}); !r) {
      return r;
    }
    if (auto r = rx::set_props(context.blocks[p], {{"Direction", PropValue::u8(1)},
                                                   {"Protocol_Type", PropValue::u8(row.protocol_type)}});
        !r) {
      return r;
    }
    if (k + 1 == cyclic_count) {
      if (auto r = rx::set_prop(context.blocks[p], "NextOutputMessageID", PropValue::u16(first_cyclic)); !r) return r;
    }
    settings = std::get_if<BusSettings>(&interfaces[bus_position].settings);
    auto module = ensure_module(context, state, xcp, u, *settings, interface_uid, fd);
    if (!module) return std::unexpected(std::move(module.error()));
    if (auto r = link_module_tester(context, *module, *response, row.can_id, interface_uid, fd); !r) return r;
    note_logged_uid(context, p);
  }
  return {};
}

}  // namespace haldora_config::build
