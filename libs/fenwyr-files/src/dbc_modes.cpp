/*
 * Builds DBC databases from two sources. For UDS, mode_database groups the items of one service by
 * response identifier and makes each group a multiplexed message, in which the response header
 * selects the signals that apply; mode_header_bytes works out the length of such a header. For
 * ARXML, from_arxml merges the messages of all clusters into one database and reports those it has
 * to drop.
 */
#include "fenwyr_files/dbc_modes.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

namespace fenwyr_files::dbc_modes {

using namespace dbc::model;

// Groups appear in the order their identifier is first seen, and items keep their order within a
// group: 0x7E8, 0x7E9, 0x7E8 gives two groups, the first with two items. No group is empty, so
// callers may use front(). The result refers into `items`, which must outlive it.
std::vector<std::vector<std::reference_wrapper<const UdsItem>>> group_by_response_id(
    const std::vector<UdsItem>& items, std::uint8_t service) {
  std::vector<std::vector<std::reference_wrapper<const UdsItem>>> groups;
  for (const auto& item : items) {
    if (item.service_kind != kUdsServiceKind || item.uds_service != service) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.front().get().rx_ident == item.rx_ident; });
    if (it == groups.end()) {
      groups.push_back({std::cref(item)});
    } else {
      it->push_back(std::cref(item));
    }
  }
  return groups;
}

namespace {

// The response header read as a little-endian number: 0x62 and the data
// identifier high byte first, or 0x63 and the address from its most
// significant byte down.
std::uint64_t mode_value(std::uint8_t service, std::uint32_t ident) {
  if (service == 0x23) {
    // Needs 64 bits, as the last address byte lands in bits 32 to 39: address 0x12345678 gives
    // 0x7856341263.
    std::uint64_t v = 0x63;
    for (int k = 0; k < 4; ++k) {
      std::uint64_t byte = (ident >> (24 - 8 * k)) & 0xFF;
      v |= byte << (8 * (k + 1));
    }
    return v;
  }
  // Data identifier 0xF190 arrives as bytes 62 F1 90 and gives 0x90F162.
  return 0x62 + ((ident >> 8) & 0xFF) * 0x100 + (ident & 0xFF) * 0x10000;
}

}  // namespace

DbcDatabase mode_database(bool extended, bool can_fd, const std::vector<UdsItem>& items, std::uint8_t service,
                          std::uint8_t header_bytes) {
  DbcDatabase db = new_database();
  const std::uint32_t header_bits = std::uint32_t{header_bytes} * 8;
  // Relies on the numbering of DbcMsgType, where extended adds 1 and CAN FD adds 2.
  const auto msg_type = static_cast<DbcMsgType>((extended ? 1 : 0) + (can_fd ? 2 : 0));
  for (const auto& group : group_by_response_id(items, service)) {
    const std::uint32_t rx = group.front().get().rx_ident;
    DbcMessage msg;
    msg.Name = fmt::format("Mode 0x{:02X}", service);
    msg.CANID = rx;
    msg.MsgType = msg_type;
    msg.DLC = 8;

    // The selector signal: it spans the whole response header, and its raw value is what each
    // dependent signal's `Mode` is matched against.
    DbcSignal sw;
    sw.Name = fmt::format("mode{:02X}", service);
    sw.Conversion.Formula = linear_formula(1.0, 0.0);
    sw.Conversion.Type = ConversionType::Formula;
    sw.Ident = static_cast<std::int32_t>(rx);
    sw.BitCount = static_cast<std::uint16_t>(header_bits);
    sw.Type = DbcSignalType::Mode;
    sw.UDS = service;
    msg.Items.push_back(std::move(sw));

    std::uint32_t dlc = 8;
    for (const UdsItem& item : group) {
      // Item positions count from the first byte after the header, so with a 3-byte header start
      // bit 0 becomes 24.
      const std::uint32_t start = std::uint32_t{item.start_bit} + header_bits;
      // A start bit past the 16-bit field would wrap onto the header.
      if (start > 0xFFFF) continue;
      DbcSignal s;
      s.Name = item.name.value_or(std::string());
      s.Units = item.units.value_or(std::string());
      s.Comment = item.comment;
      s.Conversion = item.conversion;
      s.MinValue = item.minimum;
      s.MaxValue = item.maximum;
      s.Mode = mode_value(service, item.service_ident);
      s.Ident = static_cast<std::int32_t>(rx);
      s.StartBit = static_cast<std::uint16_t>(start);
      s.BitCount = item.bit_count;
      s.ByteOrder = item.endian == 1 ? DbcByteOrder::Motorola : DbcByteOrder::Intel;
      s.Log = item.log;
      s.Type = DbcSignalType::ModeDependent;
      s.ValueType = static_cast<DbcValueType>(item.data_type);
      s.ItemType = item.item_type;
      s.UDS = service;
      // Rounds the last used bit up to whole bytes: a 64-bit item starting at bit 24 needs (24 +
      // 64 + 7) / 8 = 11 bytes. The length never falls below 8.
      dlc = std::max(dlc, (start + item.bit_count + 7) / 8);
      msg.Items.push_back(std::move(s));
    }
    // DLC is one byte: a longer answer is described up to 255 bytes.
    msg.DLC = static_cast<std::uint8_t>(std::min<std::uint32_t>(dlc, 255));
    db.Messages.push_back(std::move(msg));
  }
  return db;
}

std::string text(ModeError e) {
  switch (e) {
    case ModeError::HeaderTooLong:
      return "the UDS response header is longer than 255 bytes (ADDRESS_SIZE too large)";
  }
  return {};
}

// One service byte precedes the address, so a size of 4 gives a 5-byte header. 0xFF is refused
// because adding 1 would wrap to 0.
std::expected<std::uint8_t, ModeError> mode_header_bytes(std::uint8_t address_size) {
  if (address_size == 0xFF) return std::unexpected(ModeError::HeaderTooLong);
  return static_cast<std::uint8_t>(address_size + 1);
}

DbcDatabase from_arxml(const fenwyr_files::arxml::ArxmlImport& import) {
  DbcDatabase db = new_database();
  db.FileType = DbcFileType::CAN;
  db.ImportWarnings = import.warnings;
  std::unordered_set<std::uint32_t> keys;
  for (const auto& cluster : import.clusters) {
    // A single CAN FD cluster makes the merged database CAN FD.
    if (cluster.database.FileType == DbcFileType::CANFD) db.FileType = DbcFileType::CANFD;
    for (const auto& msg : cluster.database.Messages) {
      bool ext = msg.MsgType == DbcMsgType::Extended || msg.MsgType == DbcMsgType::CanFDExtended ||
                 msg.MsgType == DbcMsgType::J1939PG;
      // Bit 31 separates the two identifier ranges, so standard 0x123 and extended 0x123 are both
      // kept.
      std::uint32_t key = msg.CANID | (ext ? 0x80000000u : 0u);
      // The first message with a key stays, so the order of the clusters decides which one
      // survives.
      if (!keys.insert(key).second) {
        // Two buses of one document may use one identifier for different
        // frames; the merged database can hold only one, so say which fell.
        db.ImportWarnings.push_back(
            fmt::format("frame {} (0x{:X}): identifier already used by another cluster, skipped", msg.Name,
                        msg.CANID));
        continue;
      }
      db.Messages.push_back(msg);
    }
  }
  return db;
}

}  // namespace fenwyr_files::dbc_modes
