// The decoding database of a bus's ECU modules: every answer a module asks
// for (UDS 0x22/0x23/0x2A, XCP/CCP DAQ lists and short uploads) described as
// DBC messages, so the logger's recordings decode like any other bus traffic.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fenwyr_core/common.hpp"
#include "fenwyr_files/dbc_modes.hpp"
#include "fenwyr_files/module_commands.hpp"
#include "fenwyr_files/xcp_short_upload.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora_model/library.hpp"
#include "haldora_model/project_manager.hpp"

namespace haldora_model::library {

using namespace dbc::model;
using fenwyr_files::dbc_modes::UdsItem;
using fenwyr_files::xml_net::ModuleByteOrder;
using fenwyr_files::xml_net::ModuleConversionKind;
using fenwyr_files::xml_net::ModulePollingItem;
using fenwyr_files::xml_net::ModuleService;
using fenwyr_files::xml_net::ModuleXml;

namespace {

// Start bits are stored in 16 bits. The builders compute them in 32 bits and compare with this
// limit before narrowing where the value can exceed it.
constexpr std::uint32_t kMaxStartBit = 0xFFFF;
constexpr std::uint32_t kMaxDlc = 0xFF;

// The identifier is shifted up to free the low byte for the type, so one CAN identifier used with
// two types gives two messages. Identifier 0x7E8 with type 1 becomes 0x7E801.
std::uint64_t message_key(std::uint32_t can_id, DbcMsgType type) {
  return (std::uint64_t{can_id} << 8) | static_cast<std::uint8_t>(type);
}

// Name, start bit, length, mode and type decide whether two signals are the same. Units, limits
// and conversion are not part of the key, so signals that differ only in those count as
// duplicates. The zero byte marks where the name ends.
std::string signal_key(const DbcSignal& s) {
  std::string key = s.Name;
  key.push_back('\0');
  key += fmt::format("{}:{}:{}:{}", s.StartBit, s.BitCount, s.Mode, static_cast<unsigned>(s.Type));
  return key;
}

// A conversion that is absent or does not apply leaves the default SignalConversion. Otherwise the
// six coefficients are taken over in order, index 0 to A up to index 5 to F.
SignalConversion signal_conversion(const fenwyr_files::xml_net::ModuleConversion& c) {
  SignalConversion out;
  if (c.kind == ModuleConversionKind::None || !c.applies) return out;
  ConversionFormula f;
  f.CoeffA = c.coefficients[0];
  f.CoeffB = c.coefficients[1];
  f.CoeffC = c.coefficients[2];
  f.CoeffD = c.coefficients[3];
  f.CoeffE = c.coefficients[4];
  f.CoeffF = c.coefficients[5];
  out.Formula = f;
  out.Type = ConversionType::Formula;
  return out;
}

// What the UDS mode messages read of a polling item. Module XML carries no
// comment, logging flag or item type, so those keep their defaults.
UdsItem uds_item(const ModulePollingItem& item) {
  UdsItem u;
  u.service_kind = static_cast<std::uint8_t>(item.service);
  u.uds_service = item.signal.uds_service_id;
  u.rx_ident = item.rx_ident;
  u.service_ident = item.signal.service_ident;
  u.name = item.signal.name;
  u.units = item.signal.units;
  u.conversion = signal_conversion(item.signal.conversion);
  u.maximum = item.signal.maximum;
  u.minimum = item.signal.minimum;
  u.start_bit = item.signal.start_bit;
  u.bit_count = item.signal.bit_count;
  u.endian = static_cast<std::uint8_t>(item.signal.endian);
  u.data_type = static_cast<std::uint8_t>(item.signal.data_type);
  return u;
}

// Fills in what the item and its message decide. StartBit, Mode and Type depend on the frame
// layout and are set by the caller afterwards. An endian value of 1 means Motorola, and other
// values become Intel.
DbcSignal item_signal(const UdsItem& item, const DbcMessage& message) {
  DbcSignal s;
  s.Name = item.name.value_or(std::string());
  s.Units = item.units.value_or(std::string());
  s.Comment = item.comment;
  s.Conversion = item.conversion;
  s.MinValue = item.minimum;
  s.MaxValue = item.maximum;
  s.BitCount = item.bit_count;
  s.ByteOrder = item.endian == 1 ? DbcByteOrder::Motorola : DbcByteOrder::Intel;
  s.Log = item.log;
  s.ValueType = static_cast<DbcValueType>(item.data_type);
  s.ItemType = item.item_type;
  s.Ident = static_cast<std::int32_t>(message.CANID);
  return s;
}

// Builds the eight-bit selector whose value tells which ModeDependent signals a frame carries:
// they match it through their Mode. StartBit is not set here and keeps its default.
DbcSignal switch_signal(std::string name, const DbcMessage& message) {
  DbcSignal s;
  s.Name = std::move(name);
  s.Conversion.Formula = linear_formula(1.0, 0.0);
  s.Conversion.Type = ConversionType::Formula;
  s.Ident = static_cast<std::int32_t>(message.CANID);
  s.BitCount = 8;
  s.Type = DbcSignalType::Mode;
  return s;
}

// The length starts at 8 bytes, and raise_dlc_bits can only increase it.
DbcMessage new_message(std::string name, std::uint32_t can_id, DbcMsgType type) {
  DbcMessage m;
  m.Name = std::move(name);
  m.CANID = can_id;
  m.MsgType = type;
  m.DLC = 8;
  return m;
}

// Raises the message length to hold `bits` bits from byte 0, computed wide and
// stopped at the one-byte maximum.
void raise_dlc_bits(DbcMessage& message, std::uint64_t bits) {
  // Rounds up to whole bytes: 80 bits give 10, while 13 bits give 2 and leave a length of 8 as it
  // is.
  const std::uint64_t bytes = std::min<std::uint64_t>((bits + 7) / 8, kMaxDlc);
  message.DLC = static_cast<std::uint8_t>(std::max<std::uint64_t>(message.DLC, bytes));
}

std::uint16_t narrow_start(std::uint32_t start) { return static_cast<std::uint16_t>(start); }

// Service 0x2A: one message per response identifier; byte 0 is the frame
// number, the values are packed into bytes 1 to 8 in ORDER.
DbcDatabase periodic_database(const ModuleXml& module, const std::vector<UdsItem>& items) {
  DbcDatabase db = fenwyr_files::dbc_modes::new_database();
  for (const auto& group : fenwyr_files::dbc_modes::group_by_response_id(items, 0x2A)) {
    DbcMessage msg = new_message("Mode 2A2C", group.front().get().rx_ident, DbcMsgType::Standard);
    msg.Items.push_back(switch_signal("mode 2A2C", msg));

    struct Slot {
      std::uint32_t ident;
      std::uint8_t order;
      std::uint16_t bit_count;
    };
    std::vector<Slot> slots;
    for (const UdsItem& item : group) {
      // Several items may read the same identifier, for instance different bits of one value. The
      // value is transmitted once, so only the first such item reserves a slot.
      if (std::any_of(slots.begin(), slots.end(), [&](const Slot& s) { return s.ident == item.service_ident; }))
        continue;
      // The group holds references into `items`, so the pointer difference is the item's index
      // there. The same index is valid in polling_item_list because module_database builds `items`
      // from it one for one. Copying items into the groups would break this.
      const auto index = static_cast<std::size_t>(&item - items.data());
      slots.push_back({item.service_ident, module.polling_item_list[index].order, item.bit_count});
    }
    // Stable, so slots with equal order keep the sequence in which they were listed.
    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.order < b.order; });
    std::unordered_map<std::uint32_t, std::pair<std::uint64_t, std::uint32_t>> layout;
    std::uint64_t frame = 0;
    std::uint32_t offset = 1;
    for (const Slot& slot : slots) {
      const std::uint32_t length = slot.bit_count / 8u;
      // A value must end by byte 7, as byte 0 holds the frame number. Slots of 4, 2 and 4 bytes go
      // to frame 0 at byte 1, frame 0 at byte 5 (offset is then 7) and, since 7 + 4 is not below
      // 9, frame 1 at byte 1.
      if (offset + length < 9) {
        layout.emplace(slot.ident, std::pair{frame, offset});
        offset += length;
      } else {
        ++frame;
        layout.emplace(slot.ident, std::pair{frame, 1u});
        offset = 1 + length;
      }
    }
    for (const UdsItem& item : group) {
      // at() finds an entry for each item here, because the first loop over the same group gave
      // every identifier a slot.
      const auto [item_frame, byte] = layout.at(item.service_ident);
      // The item's start bit counts from the beginning of its value. A value at byte 5 with start
      // bit 3 lands on bit 43.
      const std::uint32_t start = byte * 8 + item.start_bit;
      if (start > kMaxStartBit) continue;
      DbcSignal s = item_signal(item, msg);
      s.Mode = item_frame;
      s.StartBit = narrow_start(start);
      s.Type = DbcSignalType::ModeDependent;
      raise_dlc_bits(msg, std::uint64_t{start} + item.bit_count);
      msg.Items.push_back(std::move(s));
    }
    db.Messages.push_back(std::move(msg));
  }
  return db;
}

// Compares the identifier alone, not the type, and returns the first match. The pointer becomes
// invalid once a message is appended to db.Messages.
DbcMessage* find_by_id(DbcDatabase& db, std::uint32_t can_id) {
  auto it = std::find_if(db.Messages.begin(), db.Messages.end(),
                         [&](const DbcMessage& m) { return m.CANID == can_id; });
  return it == db.Messages.end() ? nullptr : &*it;
}

// The upload request of a short-upload item: CCP's UPLOAD (0F) or XCP's
// SHORT_UPLOAD (F4), the address in the module's byte order.
std::array<std::uint8_t, 8> upload_request(const ModulePollingItem& item, ModuleByteOrder order) {
  if (item.service != ModuleService::CCP) return fenwyr_files::module_commands::short_upload_request(item, order);
  std::array<std::uint8_t, 8> cmd{};
  const std::uint16_t bits = item.signal.bit_count;
  cmd[0] = 0x0F;
  // Bits are rounded up to whole bytes, so 12 bits request 2 bytes.
  cmd[2] = static_cast<std::uint8_t>(bits / 8 + (bits % 8 != 0 ? 1 : 0));
  const std::uint32_t address = item.signal.service_ident;
  for (int k = 0; k < 4; ++k) {
    // The address fills bytes 4 to 7. Address 0x12345678 is written as 12 34 56 78 for Motorola
    // and as 78 56 34 12 otherwise.
    const int shift = order == ModuleByteOrder::Motorola ? 24 - 8 * k : 8 * k;
    cmd[4 + k] = static_cast<std::uint8_t>(address >> shift);
  }
  return cmd;
}

// XCP and CCP: the command object, one DTO message per DAQ list with its
// packet identifier in byte 0, and one response message per short-upload
// identifier whose signals are told apart by their request's key.
DbcDatabase xcp_database(const ModuleXml& module, const std::vector<UdsItem>& items) {
  const auto& xcp = module.config_ccpxcp;
  // The two flags add up to 0 to 3 and are cast directly, so this depends on the numeric values of
  // DbcMsgType. Extended CAN FD gives 3.
  const auto type = static_cast<DbcMsgType>((xcp.is_extended ? 1 : 0) + (xcp.is_canfd ? 2 : 0));
  DbcDatabase db = fenwyr_files::dbc_modes::new_database();
  db.Messages.push_back(new_message("CRO", xcp.cro, type));

  const auto& polling = module.polling_item_list;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < polling.size(); ++i) {
    if (polling[i].service == ModuleService::UDS || polling[i].short_upload) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      // For DAQ items uds_service_id holds the number of the DAQ list. Items are grouped by it,
      // with groups in the order in which the numbers first appear.
      return polling[g.front()].signal.uds_service_id == polling[i].signal.uds_service_id;
    });
    if (it == groups.end()) {
      groups.push_back({i});
    } else {
      it->push_back(i);
    }
  }
  for (const auto& group : groups) {
    const std::uint8_t number = polling[group.front()].signal.uds_service_id;
    const auto daq = std::find_if(xcp.daq_list.begin(), xcp.daq_list.end(),
                                  [&](const auto& d) { return d.daq_index == number; });
    // The configured list supplies the identifier. When no list has this number, the response
    // identifier of the group's first item stands in.
    const std::uint32_t ident = daq != xcp.daq_list.end() ? daq->ident : polling[group.front()].rx_ident;
    // Lists sent on the same identifier share one message and one DTOPID selector; the message
    // keeps the name of the list that created it.
    DbcMessage* msg = find_by_id(db, ident);
    if (msg == nullptr) {
      DbcMessage fresh = new_message(fmt::format("DTO_{}", number), ident, type);
      fresh.Items.push_back(switch_signal("DTOPID", fresh));
      db.Messages.push_back(std::move(fresh));
      // Taken only after push_back, which may move the messages in memory.
      msg = &db.Messages.back();
    }
    std::uint64_t first_odt = polling[group.front()].signal.mode;
    // The smallest mode in the group marks the first ODT, whose data the time stamp pushes back.
    for (std::size_t i : group) first_odt = std::min(first_odt, polling[i].signal.mode);
    for (std::size_t i : group) {
      const auto& sig = polling[i].signal;
      std::uint32_t start = sig.start_bit;
      // The first ODT of an XCP DAQ list carries the time stamp before the data.
      if (xcp.is_xcp && sig.mode == first_odt) start += std::uint32_t{xcp.timestamp} * 8;
      // The length must be computed before the Motorola step, while `start` is still the lowest
      // bit of the signal.
      raise_dlc_bits(*msg, std::uint64_t{start} + sig.bit_count);
      if (sig.endian == ModuleByteOrder::Motorola) {
        if (sig.bit_count != 0) {
          // Motorola signals are stored by the most significant bit in their first byte. Start 10
          // with 4 bits gives 8 + (10 + 4 - 1) % 8 = 13. The raw start_bit suffices in the modulo
          // because the time stamp shifts by whole bytes.
          start = (start & ~7u) + (std::uint32_t{sig.start_bit} + sig.bit_count - 1) % 8;
        } else {
          start += 7;
        }
      }
      if (start > kMaxStartBit) continue;
      DbcSignal s = item_signal(items[i], *msg);
      s.StartBit = narrow_start(start);
      s.Mode = sig.mode;
      s.Type = DbcSignalType::ModeDependent;
      msg->Items.push_back(std::move(s));
    }
  }

  for (std::size_t i = 0; i < polling.size(); ++i) {
    const auto& item = polling[i];
    if (item.service == ModuleService::UDS || !item.short_upload) continue;
    const auto request = upload_request(item, xcp.byte_order);
    if (request[0] != 0x0F && request[0] != 0xF4) continue;
    const std::uint64_t key = fenwyr_files::xcp_short_upload::request_key(request);
    // A short upload answered on the identifier of an existing message joins that message.
    DbcMessage* msg = find_by_id(db, item.rx_ident);
    if (msg == nullptr) {
      db.Messages.push_back(
          new_message(fmt::format("{}_RES_{}", xcp.is_xcp ? "XCP" : "CCP", item.rx_ident), item.rx_ident, type));
      msg = &db.Messages.back();
    }
    // A CCP answer starts with three header bytes, an XCP one with one.
    const std::uint32_t data = request[0] == 0x0F ? 24 : 8;
    const auto& sig = item.signal;
    std::uint32_t start = data;
    const bool motorola = sig.endian == ModuleByteOrder::Motorola;
    // Bit fields keep their position within the first byte. An XCP item with start bit 10 and 4
    // bits begins at 8 + 2 = 10, or at 8 + 5 = 13 in Motorola order. Whole-byte values ignore
    // start_bit and begin with the first data byte.
    if (sig.bit_count % 8 != 0) {
      start = data + sig.start_bit % 8;
      raise_dlc_bits(*msg, std::uint64_t{start} + sig.bit_count);
      if (motorola) start = data + (sig.start_bit % 8 + sig.bit_count - 1) % 8;
    } else {
      raise_dlc_bits(*msg, std::uint64_t{sig.bit_count} + data);
      if (motorola) start = data + 7;
    }
    DbcSignal s = item_signal(items[i], *msg);
    s.StartBit = narrow_start(start);
    // Answers to different requests overlap in the same message. The key in Mode, together with
    // the service in UDS, keeps them apart, so Type remains Standard.
    s.Mode = key;
    s.Type = DbcSignalType::Standard;
    s.UDS = fenwyr_files::xcp_short_upload::kShortUploadService;
    msg->Items.push_back(std::move(s));
  }
  return db;
}

// Accepts both separators, so paths from either platform work. A path without one is returned
// whole, and a trailing separator gives an empty name.
std::string_view last_component(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool is_extended_type(DbcMsgType type) {
  return type == DbcMsgType::Extended || type == DbcMsgType::CanFDExtended || type == DbcMsgType::J1939PG;
}

// All five fields of a reference, texts byte for byte.
std::string ref_key(const project::SignalRef& ref) {
  // The size of the file name precedes the two joined texts, so file "ab" with signal "c" cannot
  // be confused with file "a" and signal "bc".
  std::string key = fmt::format("{}:{}:{}:{}:", ref.ref_kind, ref.bus_index, ref.message_id, ref.file_name.size());
  key += ref.file_name;
  key += ref.signal_name;
  return key;
}

}  // namespace

void merge_database(DbcDatabase& target, DbcDatabase source) {
  std::unordered_map<std::uint64_t, std::size_t> by_key;
  for (std::size_t i = 0; i < target.Messages.size(); ++i) {
    // try_emplace keeps the first index when the target already holds the same key twice.
    by_key.try_emplace(message_key(target.Messages[i].CANID, target.Messages[i].MsgType), i);
  }
  // Signal keys of the target messages this merge adds to, built on first use.
  std::unordered_map<std::size_t, std::unordered_set<std::string>> present;
  for (DbcMessage& message : source.Messages) {
    // The index offered is the size before the append, which is exactly where push_back puts a new
    // message. A later source message with the same key therefore merges into it.
    const auto [it, fresh] = by_key.try_emplace(message_key(message.CANID, message.MsgType), target.Messages.size());
    if (fresh) {
      target.Messages.push_back(std::move(message));
      continue;
    }
    DbcMessage& into = target.Messages[it->second];
    into.DLC = std::max(into.DLC, message.DLC);
    auto [keys, unbuilt] = present.try_emplace(it->second);
    // Built once per target message, so merging many messages into one does not compute its keys
    // again.
    if (unbuilt) {
      for (const DbcSignal& s : into.Items) keys->second.insert(signal_key(s));
    }
    for (DbcSignal& signal : message.Items) {
      // The key is computed before the signal is moved. For an equal key the target's signal
      // stays, with its own units, limits and conversion.
      if (keys->second.insert(signal_key(signal)).second) into.Items.push_back(std::move(signal));
    }
  }
}

void module_database(std::vector<LibraryDbc>& dbc_databases, const ModuleXml& module,
                     std::vector<project::SignalRef>& signal_refs) {
  // One entry per polling item in the same order. periodic_database and xcp_database rely on equal
  // indexes in both lists.
  std::vector<UdsItem> items;
  items.reserve(module.polling_item_list.size());
  for (const auto& item : module.polling_item_list) items.push_back(uds_item(item));

  DbcDatabase merged = fenwyr_files::dbc_modes::new_database();
  // An address size whose header does not fit a byte describes no readable
  // answer: that module gets no 0x22/0x23 messages, the rest is still built.
  if (const auto header = fenwyr_files::dbc_modes::mode_header_bytes(module.address_size)) {
    for (const std::uint8_t service : {std::uint8_t{0x22}, std::uint8_t{0x23}}) {
      merge_database(merged, fenwyr_files::dbc_modes::mode_database(module.is_extended, module.is_canfd, items,
                                                                    service, *header));
    }
  }
  merge_database(merged, periodic_database(module, items));
  DbcDatabase xcp = xcp_database(module, items);
  // xcp_database always contains the CRO message. Without this test a module that has only UDS
  // items would receive it too, and `merged` could not be empty below.
  if (std::any_of(xcp.Messages.begin(), xcp.Messages.end(), [](const DbcMessage& m) { return !m.Items.empty(); })) {
    merge_database(merged, std::move(xcp));
  }
  if (merged.Messages.empty()) return;

  const std::string name = fmt::format("modulexml_can{}.dbc", module.can_bus);
  // Only the last path component counts, and ASCII case is ignored: "db/ModuleXML_CAN1.dbc" is the
  // database of bus 1. Modules on the same bus thus collect in one database.
  auto found = std::find_if(dbc_databases.begin(), dbc_databases.end(), [&](const LibraryDbc& entry) {
    return fenwyr_core::common::equals_ignore_ascii_case(last_component(entry.record.FileName), name);
  });
  std::string stored;
  if (found != dbc_databases.end()) {
    // Passes a copy, because the messages of `merged` are walked again below to create the
    // references.
    merge_database(found->record, merged);
    stored = found->record.FileNameSerialized;
  } else {
    LibraryDbc entry{merged, std::nullopt};
    entry.record.FileName = name;
    entry.record.FileNameSerialized = project_manager::module_file_name(name, std::nullopt, true);
    stored = entry.record.FileNameSerialized;
    dbc_databases.push_back(std::move(entry));
  }

  std::unordered_set<std::string> referenced;
  for (const auto& ref : signal_refs) referenced.insert(ref_key(ref));
  // Only this module's signals gain references, not the others already in the found database.
  // Repeating the call with the same module adds nothing, since signals and references are both
  // checked for duplicates.
  for (const DbcMessage& message : merged.Messages) {
    // Bit 31 marks an extended identifier in a reference: 0x18DAF110 becomes 0x98DAF110.
    const std::uint32_t id = message.CANID | (is_extended_type(message.MsgType) ? 0x80000000u : 0u);
    for (const DbcSignal& signal : message.Items) {
      project::SignalRef ref{0, module.can_bus, id, stored, signal.Name};
      // The key has no mode, so signals of one message that share a name yield a single reference.
      if (referenced.insert(ref_key(ref)).second) signal_refs.push_back(std::move(ref));
    }
  }
}

}  // namespace haldora_model::library
