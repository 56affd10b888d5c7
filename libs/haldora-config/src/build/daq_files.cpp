// The DAQ upload files of the project's snapshots: per snapshot a DAQ block
// (the sampling), a DAQFILE block (the file's name and upload rate) and one
// DAQ item per bus signal or logger channel, pointing at the block that
// produces the value. Bus signals get their own message and signal blocks,
// one message block per bus and identifier across the whole build.

#include <algorithm>
#include <string>
#include <unordered_map>

#include "haldora_config/build/blocks.hpp"
#include "haldora_config/build/network.hpp"
#include "haldora_config/build/requests.hpp"
#include "haldora_config/rx.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using dbc::model::DbcMessage;
using dbc::model::DbcMsgType;

namespace {

constexpr std::uint16_t kDaqVersion = 1;
constexpr std::uint16_t kDaqFileVersion = 1;

// The logger channel a snapshot channel code reads, and the property of the
// source block its number matches.
struct ChannelSource {
  std::uint16_t kind;
  std::string_view match;
  std::string_view prefix;  // the item name's start; empty for GNSS values
  bool enumerated;          // the number is named by the schema
};
constexpr ChannelSource kChannelSources[] = {
    {24, "Axis", "Accel ", true},              // 0 acceleration axis
    {25, "Axis", "Gyro ", true},               // 1 angular-rate axis
    {43, "Angle", "Orientation ", true},       // 2 orientation angle
    {27, "Type", "", true},                    // 3 GNSS value
    {21, "PhysicalNumber", "Digital_", false}, // 4 digital input
    {10, "PhysicalNumber", "ADC_", false},     // 5 analog input
};

// The schema's name of an enumerated value of the block's property, or the
// value in decimal.
std::string value_name(const blocks::ConfigBlock& block, std::string_view property, std::uint8_t value) {
  if (const auto index = blocks::find_prop(block.props, property)) {
    const std::uint8_t number = block.props[*index].kind;
    if (number <= blocks::kLastEnumeration) {
      if (const auto name = blocks::schema::enum_item_name(number, value)) return std::string(*name);
    }
  }
  return std::to_string(value);
}

std::string channel_item_name(const ChannelSource& source, const blocks::ConfigBlock& block, std::uint8_t number) {
  if (!source.enumerated) return std::string(source.prefix) + std::to_string(number);
  std::string value = value_name(block, source.match, number);
  // GNSS values keep the schema's spelling; in the IMU names a value name's
  // spaces become "_" (the prefix keeps its own).
  if (!source.prefix.empty()) std::replace(value.begin(), value.end(), ' ', '_');
  return std::string(source.prefix) + value;
}

// The message of a snapshot's bus signal: the snapshot's own first, then
// the project's databases (a message there must carry a signal of that
// name), else a bare standard message of 8 bytes.
DbcMessage item_message(const Project& project, const haldora_model::project::SnapshotFile& snapshot,
                        const haldora_model::project::SnapshotSignal& item) {
  for (const DbcMessage& message : snapshot.item_groups)
    if (message.CANID == item.can_id) return message;
  for (const auto& library : project.dbc_databases) {
    for (const DbcMessage& message : library.record.Messages) {
      if (message.CANID != item.can_id) continue;
      for (const auto& signal : message.Items)
        if (signal.Name == item.signal.Name) return message;
    }
  }
  DbcMessage bare;
  bare.CANID = item.can_id;
  bare.MsgType = DbcMsgType::Standard;
  bare.DLC = 8;
  return bare;
}

bool is_extended(DbcMsgType type) {
  return type == DbcMsgType::Extended || type == DbcMsgType::CanFDExtended || type == DbcMsgType::J1939PG;
}
bool is_fd(DbcMsgType type) { return type == DbcMsgType::CanFDStandard || type == DbcMsgType::CanFDExtended; }

Result<std::uint16_t> message_block(BuildContext& context, const DbcMessage& message, std::uint8_t bus) {
  std::uint16_t interface_uid = 0;
  for (const std::size_t position : rx::positions_of(context, kind::kCanInterface)) {
    if (blocks::get_u64(context.blocks[position].props, "PhysicalNumber") == bus) {
      interface_uid = context.uids[position];
      break;
    }
  }
  auto position = new_can_message(context);
  if (!position) return std::unexpected(std::move(position.error()));
  auto& block = context.blocks[*position];
  // "DLC" after "DefaultHex": the default bytes would otherwise cut a
  // CAN FD message back to their own length.
  if (auto r = rx::set_props(block, {{"InterfaceUID", PropValue::u16(interface_uid)},
                                     {"MessageIdentStart", PropValue::u32(message.CANID)},
                                     {"MessageIdentEnd", PropValue::u32(message.CANID)},
                                     {"IsExtended", PropValue::boolean(is_extended(message.MsgType))},
                                     {"CANFD_Option", PropValue::u8(is_fd(message.MsgType) ? 1 : 0)},
                                     {"DefaultHex", PropValue::list(blocks::ValueList(8, PropValue::u8(0)))},
                                     {"DLC", PropValue::u8(message.DLC)},
                                     {"Direction", PropValue::u8(0)},
                                     {"Name", PropValue::text(message.Name)},
                                     {"isJ1939", PropValue::boolean(message.MsgType == DbcMsgType::J1939PG)}});
      !r) {
    return std::unexpected(r.error());
  }
  return context.uids[*position];
}

}  // namespace

Result<> daq_file_blocks(BuildContext& context, const Project& project) {
  // Message blocks by "bus" + "identifier" in decimal, shared by every file.
  std::unordered_map<std::string, std::uint16_t> messages;
  for (const auto& snapshot : project.snapshot_files) {
    auto daq = rx::push_new_block(context, kind::kDaq, kDaqVersion);
    if (!daq) return std::unexpected(std::move(daq.error()));
    const std::uint16_t daq_uid = context.uids[*daq];
    if (auto r = rx::set_props(context.blocks[*daq], {{"Number", PropValue::u16(0)},
                                                      {"SamplingRate", PropValue::u32(snapshot.sampling_rate)}});
        !r) {
      return r;
    }

    auto file_uid = rx::next_uid(context, kind::kDaqFile);
    if (!file_uid) return std::unexpected(std::move(file_uid.error()));
    blocks::ConfigBlock file = rx::new_block(kind::kDaqFile, kDaqFileVersion, *file_uid);
    const std::uint64_t upload_ms = static_cast<std::uint64_t>(snapshot.upload_rate) * 1000;
    if (upload_ms > 0xFFFFFFFFull)
      return std::unexpected(rx::limit(file, "UploadRate cannot hold " + std::to_string(upload_ms) + " ms"));
    if (auto r = rx::set_props(file, {{"Name", PropValue::text(snapshot.name)},
                                      {"NameSize", rx::text_size(snapshot.name)},
                                      {"FileType", PropValue::u8(0)},
                                      {"InputTypeID", PropValue::u16(kind::kDaq)},
                                      {"InputUID", PropValue::u16(daq_uid)},
                                      {"UploadRate", PropValue::u32(static_cast<std::uint32_t>(upload_ms))}});
        !r) {
      return r;
    }
    if (auto r = rx::push_block(context, std::move(file)); !r) return std::unexpected(std::move(r.error()));

    for (const auto& item : snapshot.items) {
      const std::string key = std::to_string(item.bus) + std::to_string(item.can_id);
      auto found = messages.find(key);
      if (found == messages.end()) {
        auto uid = message_block(context, item_message(project, snapshot, item), item.bus);
        if (!uid) return std::unexpected(std::move(uid.error()));
        found = messages.emplace(key, *uid).first;
      }
      auto signal = database_signal_block(context, &item.signal);
      if (!signal) return std::unexpected(std::move(signal.error()));
      if (auto r = rx::set_props(context.blocks[*signal], {{"InputType", PropValue::u8(1)},
                                                           {"MessageUID", PropValue::u16(found->second)}});
          !r) {
        return r;
      }
      if (auto r = daq_item_block(context, item.signal.Name, daq_uid, context.uids[*signal]); !r) return r;
    }

    for (const auto& channel : snapshot.channels) {
      if (channel.code >= std::size(kChannelSources)) continue;
      const ChannelSource& source = kChannelSources[channel.code];
      for (const std::size_t position : rx::positions_of(context, source.kind)) {
        const auto& block = context.blocks[position];
        if (blocks::get_u64(block.props, source.match) != channel.number) continue;
        if (context.uids[position] != 0) {
          const std::string name = channel_item_name(source, block, channel.number);
          if (auto r = daq_item_block(context, name, daq_uid, context.uids[position]); !r) return r;
        }
        break;
      }
    }
  }
  return {};
}

}  // namespace haldora_config::build
