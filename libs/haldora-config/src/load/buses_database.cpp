// The bus database rebuilt from a configuration's CAN receive messages and
// their signals, and the message and signal tables later steps read.

#include <algorithm>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

#include "haldora_config/load/buses.hpp"
#include "load_reads.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::load {

namespace blocks = zvd::blocks;
using dbc::model::DbcByteOrder;
using dbc::model::DbcMessage;
using dbc::model::DbcMsgType;
using dbc::model::DbcSignal;
using dbc::model::DbcValueType;

namespace {

namespace kind = zvd::blocks::schema::kind;



DbcMsgType message_type(std::uint64_t extended, std::uint64_t fd, std::uint64_t j1939) {
  const DbcMsgType plain = j1939 != 0 ? DbcMsgType::J1939PG : DbcMsgType::Standard;
  if (extended == 0) return fd == 1 ? DbcMsgType::CanFDStandard : plain;
  if (fd == 1) return DbcMsgType::CanFDExtended;
  return fd == 0 ? DbcMsgType::Extended : plain;
}

// A receive message of the bus database: a real identifier, not J1939, not
// transmitted and not the trigger of another message.
bool is_database_message(const blocks::ConfigBlock& block, const std::vector<bool>& triggering) {
  return reads::number<"MessageIdentStart">(block) != 0 && reads::number<"isJ1939">(block) == 0 && reads::number<"Direction">(block) == 0 &&
         !triggering[block.uid];
}

}  // namespace

BusDatabaseLoad start_bus_database(const Project& project, bool skip_database) {
  BusDatabaseLoad load;
  load.database = fenwyr_files::dbc_modes::new_database();
  if (!skip_database) {
    load.database.FileNameSerialized = project.name;
    load.database.FileName = project.name + ".vsf";
    // The trigger step names the database as the build and the library
    // look-ups do: by its name, not its file name (a trigger on a CAN signal
    // would otherwise not find its database when built again).
    load.database_name = load.database.FileNameSerialized;
  }
  return load;
}

DbcMessage read_dbc_message(const blocks::ConfigBlock& block) {
  DbcMessage m;
  m.Name = reads::text<"Name">(block);
  m.CANID = static_cast<std::uint32_t>(reads::number<"MessageIdentStart">(block));
  m.MsgType = message_type(reads::number<"IsExtended">(block), reads::number<"CANFD_Option">(block), reads::number<"isJ1939">(block));
  m.DLC = static_cast<std::uint8_t>(reads::number<"DLC">(block));
  return m;
}

DbcSignal read_dbc_signal(const blocks::ConfigBlock& block) {
  DbcSignal s;
  s.Name = reads::text<"Name">(block);
  s.StartBit = static_cast<std::uint16_t>(reads::number<"StartBit">(block));
  s.BitCount = static_cast<std::uint16_t>(reads::number<"BitCount">(block));
  s.ByteOrder = reads::number<"Endian">(block) == 1 ? DbcByteOrder::Intel : DbcByteOrder::Motorola;
  const std::uint64_t type = reads::number<"SignalType">(block);
  s.ValueType = type < 4 ? static_cast<DbcValueType>(type) : DbcValueType::Unsigned;
  s.Conversion.Formula = dbc::model::linear_formula(reads::real<"ParA">(block), reads::real<"ParB">(block));
  s.Conversion.Type = dbc::model::ConversionType::Formula;
  return s;
}

Result<> load_bus_messages(const blocks::ZvdConfig& config, bool skip_database, BusDatabaseLoad& load) {
  const auto& list = config.blocks();
  for (const auto& block : list) {
    if (block.kind != kind::kCanMessage) continue;
    const std::uint64_t triggering = reads::number<"TriggeringMessageUniqueID">(block);
    // Only a value a 16-bit UID can equal names a message.
    if (triggering != 0 && triggering <= 0xFFFF) load.triggering_uids[triggering] = true;
  }

  // The message table, and per listed block the entry it gave (position + 1).
  std::vector<std::uint32_t> entry_of_block(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& block = list[i];
    if (block.kind != kind::kCanMessage || !is_database_message(block, load.triggering_uids)) continue;
    load.messages.push_back({block.uid, read_dbc_message(block)});
    entry_of_block[i] = static_cast<std::uint32_t>(load.messages.size());
  }

  // Each message's signals are noted as (entry, signal) in stored order and
  // copied in once their number is known, so that no message's signal list
  // grows (and moves its signals) one signal at a time.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> items;
  std::vector<std::uint32_t> item_count(load.messages.size(), 0);
  std::vector<bool> used(list.size(), false);
  load.signals.reserve(load.signals.size() + static_cast<std::size_t>(std::count_if(
                                                 list.begin(), list.end(), [](const blocks::ConfigBlock& block) {
                                                   return block.kind == kind::kCanSignal;
                                                 })));
  for (const auto& block : list) {
    if (block.kind != kind::kCanSignal || reads::number<"InputUID">(block) != 0) continue;
    DbcSignal signal = read_dbc_signal(block);
    if (!skip_database) {
      const auto m = static_cast<std::uint16_t>(reads::number<"MessageUID">(block));
      const std::uint32_t at = config.uid_index(m);
      if (at == 0) return std::unexpected(ConfigBuildError(error::MissingBlock{m}));
      if (list[at - 1].kind == kind::kCanMessage) {
        if (const std::uint32_t entry = entry_of_block[at - 1]) {
          items.emplace_back(entry - 1, static_cast<std::uint32_t>(load.signals.size()));
          ++item_count[entry - 1];
        }
        if (!used[at - 1]) {
          used[at - 1] = true;
          load.used_message_uids.push_back(m);
        }
      }
    }
    load.signals.push_back({block.uid, std::move(signal)});
  }
  for (std::size_t e = 0; e < item_count.size(); ++e) {
    auto& signals = load.messages[e].message.Items;
    signals.reserve(signals.size() + item_count[e]);
  }
  for (const auto& [entry, signal] : items) load.messages[entry].message.Items.push_back(load.signals[signal].signal);

  load.database.Messages.reserve(load.database.Messages.size() + load.used_message_uids.size());
  for (const std::uint16_t uid : load.used_message_uids) {
    const std::uint32_t entry = entry_of_block[config.uid_index(uid) - 1];
    if (entry != 0) load.database.Messages.push_back(load.messages[entry - 1].message);
  }
  return {};
}

void hand_over_bus_database(BusDatabaseLoad& load, bool skip_database, Project& project) {
  if (skip_database || load.database.Messages.empty()) return;
  project.dbc_databases.push_back({std::move(load.database), std::nullopt});
}

BusContents bus_contents(const BusDatabaseLoad& load, const blocks::ZvdConfig& config, bool skip_database) {
  // One index per table, shared by the two look-ups for the whole load, and
  // the records read from blocks outside the tables (kept at stable
  // addresses).
  struct Tables {
    std::unordered_map<std::uint16_t, const DbcMessage*> messages;
    std::unordered_map<std::uint16_t, const DbcSignal*> signals;
    std::deque<DbcMessage> other_messages;
    std::deque<DbcSignal> other_signals;
  };
  auto tables = std::make_shared<Tables>();
  tables->messages.reserve(load.messages.size());
  tables->signals.reserve(load.signals.size());
  for (const auto& entry : load.messages) tables->messages.emplace(entry.uid, &entry.message);
  for (const auto& entry : load.signals) tables->signals.emplace(entry.uid, &entry.signal);
  BusContents contents;
  contents.message = [tables, &config](std::uint16_t uid) -> const DbcMessage* {
    const auto found = tables->messages.find(uid);
    if (found != tables->messages.end()) return found->second;
    const blocks::ConfigBlock* block = config.find_block(uid);
    if (block == nullptr || block->kind != kind::kCanMessage) return nullptr;
    const DbcMessage* read = &tables->other_messages.emplace_back(read_dbc_message(*block));
    tables->messages.emplace(uid, read);
    return read;
  };
  contents.signal = [tables, &config](std::uint16_t uid) -> const DbcSignal* {
    const auto found = tables->signals.find(uid);
    if (found != tables->signals.end()) return found->second;
    const blocks::ConfigBlock* block = config.find_block(uid);
    if (block == nullptr || block->kind != kind::kCanSignal) return nullptr;
    const DbcSignal* read = &tables->other_signals.emplace_back(read_dbc_signal(*block));
    tables->signals.emplace(uid, read);
    return read;
  };
  if (!skip_database) contents.database_name = load.database_name;
  return contents;
}

}  // namespace haldora_config::load
