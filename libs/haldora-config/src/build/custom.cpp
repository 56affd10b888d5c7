// The custom interface's branch of the interface walk and the closing step
// that fills its output messages.

#include "haldora_config/build/custom.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/inputs.hpp"
#include "haldora_config/build/requests.hpp"
#include "haldora_config/rx.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using haldora_model::buses::custom::CustomSettings;
using haldora_model::project::CanSignalSource;
using haldora_model::project::MessageChannel;
using haldora_model::project::MessageLink;
using haldora_model::project::MessageParameter;
namespace source = haldora_model::project::channel_source;

namespace {

constexpr std::uint8_t kTimeStamp = 13;
constexpr std::uint8_t kRtc = 11;
constexpr std::uint8_t kImuTemperature = 15;
constexpr std::uint8_t kMcuTemperature = 16;

Result<> fail(ConfigBuildError e) { return std::unexpected(std::move(e)); }

bool on_bus(const OutputMessageRow& row, std::size_t k) {
  const std::array<bool, 4> flags{row.can0, row.can1, row.can2, row.can3};
  return flags[k];
}


// Gives the block at `position` the next UID in place of the one it was
// added with; the context's indexes follow, so no lookup sees the old UID.
Result<std::uint16_t> take_second_uid(BuildContext& context, std::size_t position) {
  auto uid = rx::next_uid(context, context.blocks[position].kind);
  if (!uid) return uid;
  if (context.uid_index.contains(*uid)) return std::unexpected(ConfigBuildError(error::DuplicateUid{*uid}));
  context.uid_index.erase(context.uids[position]);
  context.uid_index.emplace(*uid, position);
  context.uids[position] = *uid;
  context.blocks[position].uid = *uid;
  return uid;
}

// A triggered message pair: the trigger the logger listens for and the
// message it then sends with the channels, on the CAN interface
// `interface_uid` (none: the schema's default stays).
Result<> triggered_pair(BuildContext& context, const InternalParameterMessage& message,
                        std::optional<std::uint16_t> interface_uid) {
  const std::string name = message.name.value_or("");
  auto m1 = new_can_message(context);
  if (!m1) return std::unexpected(std::move(m1.error()));
  if (auto r = rx::set_props(context.blocks[*m1], {{"Direction", PropValue::u8(0)},
                                                   {"MessageIdentStart", PropValue::u32(message.trigger_identifier)},
                                                   {"MessageIdentEnd", PropValue::u32(message.trigger_identifier)},
                                                   {"Name", PropValue::text(name)},
                                                   {"NameSize", rx::text_size(name)}});
      !r) {
    return r;
  }
  auto m1_uid = take_second_uid(context, *m1);
  if (!m1_uid) return std::unexpected(std::move(m1_uid.error()));

  auto m2 = new_can_message(context);
  if (!m2) return std::unexpected(std::move(m2.error()));
  auto m2_uid = take_second_uid(context, *m2);
  if (!m2_uid) return std::unexpected(std::move(m2_uid.error()));
  if (auto r = rx::set_props(context.blocks[*m2], {{"TriggeringMessageUniqueID", PropValue::u16(*m1_uid)},
                                                   {"Direction", PropValue::u8(1)},
                                                   {"MessageIdentStart", PropValue::u32(message.identifier)},
                                                   {"MessageIdentEnd", PropValue::u32(message.identifier)},
                                                   {"Period", PropValue::u32(0)},
                                                   {"Name", PropValue::text(name)},
                                                   {"NameSize", rx::text_size(name)}});
      !r) {
    return r;
  }
  if (interface_uid) {
    if (auto r = rx::set_prop(context.blocks[*m2], "InterfaceUID", PropValue::u16(*interface_uid)); !r) return r;
    if (auto r = rx::set_prop(context.blocks[*m1], "InterfaceUID", PropValue::u16(*interface_uid)); !r) return r;
  }
  for (const auto& channel : message.channels) {
    if (auto r = internal_parameter_channel(context, channel, *m2_uid); !r) return std::unexpected(r.error());
  }
  return {};
}

// A message flagged for several buses is a pair on each of them, in bus
// order: the logger answers the trigger on every bus the user ticked. One
// without a bus flag (but with identifiers) keeps one pair on no interface.
Result<> triggered_pairs(BuildContext& context, const InternalParameterMessage& message) {
  const std::array<bool, 4> flags{message.can0, message.can1, message.can2, message.can3};
  bool any = false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!flags[k]) continue;
    any = true;
    if (auto r = triggered_pair(context, message, context.can_interface_uids[k]); !r) return r;
  }
  if (!any) return triggered_pair(context, message, std::nullopt);
  return {};
}

// The parameter blocks of records sent in no message are noted in
// `plain`: only those are the logger's own clock and temperature records.
Result<> internal_parameter_messages(BuildContext& context, const CustomSettings& custom,
                                     std::vector<std::size_t>& plain) {
  for (const auto* list : {&custom.triggered_messages, &custom.internal_parameter_messages}) {
    for (const auto& message : *list) {
      const bool any_bus = message.can0 || message.can1 || message.can2 || message.can3;
      if (!any_bus && message.identifier == 0 && message.trigger_identifier == 0) {
        for (const auto& channel : message.channels) {
          auto position = internal_parameter_block(context, channel);
          if (!position) return std::unexpected(position.error());
          plain.push_back(*position);
        }
        continue;
      }
      if (auto r = triggered_pairs(context, message); !r) return r;
    }
  }
  return {};
}

// The clock and temperature parameters go to USB and to the SD card: those
// the logger keeps as records of their own. A parameter copied into an
// output or triggered message is sent there and is not recorded apart (a
// load would otherwise find a record the project never had).
Result<> stream_parameters(BuildContext& context, const std::vector<std::size_t>& plain) {
  for (const std::size_t position : plain) {
    const auto type = blocks::get_u64(context.blocks[position].props, "Parameter_Type");
    if (type != kImuTemperature && type != kMcuTemperature && type != kRtc) continue;
    const std::uint16_t parameter_uid = context.uids[position];
    if (const auto usb = rx::positions_of(context, kind::kUsbInterface); !usb.empty()) {
      const std::uint16_t usb_uid = context.uids[usb.front()];
      auto message = new_usb_message(context);
      if (!message) return std::unexpected(std::move(message.error()));
      context.usb_streamed_inputs.insert(parameter_uid);
      if (auto r = rx::set_props(context.blocks[*message], {{"InterfaceUID", PropValue::u16(usb_uid)},
                                                            {"InputUID", PropValue::u16(parameter_uid)}});
          !r) {
        return r;
      }
    }
    if (const auto sd = rx::positions_of(context, kind::kSdInterface); !sd.empty()) {
      const std::uint16_t sd_uid = context.uids[sd.front()];
      auto message = new_sd_message(context);
      if (!message) return std::unexpected(std::move(message.error()));
      if (auto r = rx::set_props(context.blocks[*message], {{"InterfaceUID", PropValue::u16(sd_uid)},
                                                            {"InputMessageUID", PropValue::u16(parameter_uid)}});
          !r) {
        return r;
      }
    }
  }
  return {};
}

// Keys of rows that went out on no bus and share their key with another
// row move to the largest key no row uses, row by row in list order.
void renumber_unbuilt_keys(std::vector<OutputMessageRow>& rows, const std::vector<bool>& built) {
  std::vector<std::uint32_t> uses(65536, 0);
  for (const auto& row : rows) ++uses[row.uid];
  // Keys only ever join the set in use, so the largest free key only falls.
  std::uint32_t free_key = 65535;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (built[i] || uses[rows[i].uid] < 2) continue;
    while (free_key > 0 && uses[free_key] != 0) --free_key;
    if (free_key == 0) return;  // every key from 1 to 65535 is taken
    --uses[rows[i].uid];
    rows[i].uid = static_cast<std::uint16_t>(free_key);
    ++uses[free_key];
  }
}

// The source block of a mapping whose value comes from a logger input.
std::optional<std::size_t> input_source(const BuildContext& context, const MessageChannel& mapping) {
  return std::visit(
      [&](const auto& s) -> std::optional<std::size_t> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, source::Analog>) {
          return first_with(context, kind::kAdc, "PhysicalNumber", s.number);
        } else if constexpr (std::is_same_v<T, source::Digital>) {
          return first_with(context, kind::kDigitalInput, "PhysicalNumber", s.number);
        } else if constexpr (std::is_same_v<T, source::Thermocouple>) {
          return first_with(context, kind::kThermocouple, "PhysicalNumber", s.number);
        } else if constexpr (std::is_same_v<T, source::Axis>) {
          switch (s.group) {
            case 0: return first_with(context, kind::kAccelerometer, "Axis", s.axis);
            case 1: return first_with(context, kind::kGyro, "Axis", s.axis);
            case 2: return first_with(context, kind::kOrientation, "Angle", s.axis);
            default: return std::nullopt;
          }
        } else if constexpr (std::is_same_v<T, source::Gnss>) {
          return first_with(context, kind::kGnssMessage, "Type", s.item);
        } else {
          return std::nullopt;
        }
      },
      mapping.source);
}

// The CAN-signal sources made in one closing step, found again by value.
class CanSourceIndex {
 public:
  std::optional<std::uint16_t> find(const CanSignalSource& s) const {
    const auto [first, last] = index_.equal_range(key(s));
    for (auto it = first; it != last; ++it) {
      if (made_[it->second].first == s) return made_[it->second].second;
    }
    return std::nullopt;
  }
  void add(const CanSignalSource& s, std::uint16_t uid) {
    index_.emplace(key(s), made_.size());
    made_.emplace_back(s, uid);
  }

 private:
  static std::size_t key(const CanSignalSource& s) {
    const std::size_t h = std::hash<std::string>{}(s.name);
    return h ^ (std::size_t{s.ident} * 0x9E3779B97F4A7C15ULL) ^ (std::size_t{s.start_bit} << 40) ^
           (std::size_t{s.bus} << 56);
  }
  std::unordered_multimap<std::size_t, std::size_t> index_;
  std::vector<std::pair<CanSignalSource, std::uint16_t>> made_;
};

Result<std::uint16_t> can_signal_source(BuildContext& context, GatewayCache& cache, CanSourceIndex& made,
                                        const CanSignalSource& s) {
  if (const auto uid = made.find(s)) return *uid;
  auto message = gateway_input_message(context, cache, GatewayKey{s.ident, s.ident, s.bus, s.extended});
  if (!message) return message;
  auto signal = database_signal_block(context, nullptr);
  if (!signal) return std::unexpected(std::move(signal.error()));
  auto& block = context.blocks[*signal];
  if (auto r = rx::set_props(block, {{"InputType", PropValue::u8(1)},
                                     {"InputUID", PropValue::u16(0)},
                                     {"MessageUID", PropValue::u16(*message)}});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = set_signal_props(block, s.name, s.start_bit, s.bit_count, s.intel ? 1 : 0,
                                SignalConversion{s.factor, s.data_type, s.offset});
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  const std::uint16_t uid = context.uids[*signal];
  made.add(s, uid);
  return uid;
}

Result<std::uint16_t> mapping_source(BuildContext& context, GatewayCache& cache, CanSourceIndex& made,
                                     const MessageChannel& mapping) {
  if (const auto* can = std::get_if<CanSignalSource>(&mapping.source)) {
    return can_signal_source(context, cache, made, *can);
  }
  if (const auto* internal = std::get_if<source::Internal>(&mapping.source)) {
    const std::uint8_t c = internal->number;
    InternalParameterChannel channel;
    channel.parameter_type = c;
    channel.value_type = c == kImuTemperature || c == kMcuTemperature ? 6 : 4;
    channel.sampling_rate = c == kTimeStamp ? 1 : 1000;
    auto position = internal_parameter_block(context, channel);
    if (!position) return std::unexpected(std::move(position.error()));
    return context.uids[*position];
  }
  const auto position = input_source(context, mapping);
  if (!position) return std::unexpected(ConfigBuildError(error::MissingLinkedChannel{mapping.name}));
  return context.uids[*position];
}

}  // namespace

InternalParameterMessage internal_message_of(const ParameterGroup& group) {
  InternalParameterMessage message;
  for (const MessageParameter& p : group.parameters) {
    message.channels.push_back({p.name.value_or(""), p.start_bit, p.bit_count, p.input_uid, p.sampling_rate,
                                p.value_type, p.param_type});
  }
  message.name = group.name;
  message.identifier = group.can_id;
  message.trigger_identifier = group.input_can_id;
  message.can0 = group.can0;
  message.can1 = group.can1;
  message.can2 = group.can2;
  message.can3 = group.can3;
  return message;
}

ParameterGroup parameter_group_of(const InternalParameterMessage& message) {
  ParameterGroup group;
  for (const auto& c : message.channels) {
    MessageParameter p;
    p.value_type = c.value_type;
    p.param_type = c.parameter_type;
    p.start_bit = c.start_bit;
    p.bit_count = c.bit_count;
    p.name = c.name;
    p.input_uid = c.input_uid;
    p.sampling_rate = c.sampling_rate;
    group.parameters.push_back(std::move(p));
  }
  group.name = message.name;
  group.can_id = message.identifier;
  group.input_can_id = message.trigger_identifier;
  group.can0 = message.can0;
  group.can1 = message.can1;
  group.can2 = message.can2;
  group.can3 = message.can3;
  return group;
}

Result<> custom_interface_step(BuildContext& context, Project& project, std::size_t position) {
  auto* custom = std::get_if<CustomSettings>(&project.interfaces[position].settings);
  if (!custom) return {};
  auto& rows = custom->messages;

  // Each row with the first content record of its key.
  std::unordered_map<std::uint16_t, std::size_t> first_link;
  for (std::size_t j = custom->links.size(); j-- > 0;) first_link[custom->links[j].message_uid] = j;
  std::vector<std::optional<std::size_t>> paired(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (const auto found = first_link.find(rows[i].uid); found != first_link.end()) paired[i] = found->second;
  }
  std::vector<std::vector<InternalParameterMessage>> internal(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!paired[i]) continue;
    for (const auto& group : custom->links[*paired[i]].params) internal[i].push_back(internal_message_of(group));
  }

  std::vector<bool> built(rows.size(), false);
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint16_t interface_uid = context.can_interface_uids[k];
    std::size_t parent = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows.front().is_child) return fail(error::ChildWithoutParent{});
      if (!rows[i].is_child) parent = i;
      if (!on_bus(rows[parent], k)) continue;
      auto block = output_message_block(context, rows[i], internal[i], interface_uid);
      if (!block) return std::unexpected(std::move(block.error()));
      if (auto r = link_output_message(context, *block, rows[i].is_child, project.interfaces,
                                       RowRef{RowList::CustomOutput, position, i});
          !r) {
        return r;
      }
      if (paired[i]) {
        const MessageLink& content = custom->links[*paired[i]];
        if (!content.channels.empty() || content.gateway) context.custom_outputs.emplace_back(*block, content);
      }
      built[i] = true;
    }
  }

  renumber_unbuilt_keys(rows, built);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (paired[i]) custom->links[*paired[i]].message_uid = rows[i].uid;
  }

  const bool any_parameter_message = !custom->triggered_messages.empty() || !custom->internal_parameter_messages.empty();
  std::vector<std::size_t> plain;
  if (auto r = internal_parameter_messages(context, *custom, plain); !r) return r;
  if (any_parameter_message) return stream_parameters(context, plain);
  return {};
}

Result<> custom_output_content(BuildContext& context) {
  if (context.custom_outputs.empty()) return {};
  GatewayCache cache;
  CanSourceIndex made;
  for (const auto& [position, content] : context.custom_outputs) {
    const std::uint16_t uid = context.uids[position];
    if (content.gateway) {
      const auto& input = *content.gateway;
      auto gateway = gateway_input_message(context, cache, GatewayKey{input.id_low, input.id_high, input.bus,
                                                                      input.extended});
      if (!gateway) return std::unexpected(std::move(gateway.error()));
      if (auto r = rx::set_props(context.blocks[position], {{"MessageIdentStart", PropValue::u32(input.id_low)},
                                                            {"MessageIdentEnd", PropValue::u32(input.id_high)},
                                                            {"IsExtended", PropValue::boolean(input.extended)},
                                                            {"InputMessageUID", PropValue::u16(*gateway)}});
          !r) {
        return r;
      }
    }
    for (const MessageChannel& mapping : content.channels) {
      auto source_uid = mapping_source(context, cache, made, mapping);
      if (!source_uid) return std::unexpected(std::move(source_uid.error()));
      auto signal = database_signal_block(context, nullptr);
      if (!signal) return std::unexpected(std::move(signal.error()));
      auto& block = context.blocks[*signal];
      if (auto r = rx::set_props(block, {{"InputType", PropValue::u8(0)},
                                         {"InputUID", PropValue::u16(*source_uid)},
                                         {"MessageUID", PropValue::u16(uid)}});
          !r) {
        return r;
      }
      if (auto r = set_signal_props(block, mapping.name, mapping.start_bit, mapping.bit_count, mapping.intel ? 1 : 0,
                                    SignalConversion{mapping.factor, mapping.data_type, mapping.offset});
          !r) {
        return r;
      }
      if (auto r = usb_message_for_input(context, uid, true); !r) return r;
    }
  }
  return {};
}

}  // namespace haldora_config::build
