// The six channel groups for raw bus traffic, laid out as the MDF 4
// bus-logging convention describes them, and the encoding of one record.

#include <algorithm>
#include <cstring>
#include <string>

#include "mdf4/io/builder.hpp"

namespace mdf4::io::builder {

using namespace mdf4::blocks;

namespace {

constexpr std::uint32_t kBusEventFlag = 0x400;
constexpr std::uint16_t kCgBusEventFlags = 0x6;  // bus event, plain bus event
constexpr std::uint8_t kDataTypeUnsignedLe = 0;
constexpr std::uint8_t kDataTypeByteArray = 10;

const CnData& cn(const Mdf4Builder& b, std::size_t i) { return b.fixed<CnData>(i, "structure is a CN block"); }

// First byte after the structure's members, as the bus-logging layout
// counts it.
std::uint32_t after_members(const CnData& s) { return s.byte_offset + (s.bit_offset + s.bit_count) / 8; }

void grow_by_structure(Mdf4Builder& b, const BusGroup& g) {
  const auto& s = cn(b, g.structure);
  b.fixed<CgData>(g.cg, "bus group without channel group").data_bytes += bytes_covering(s.bit_offset, s.bit_count);
}

// DataBytes or ErrorType: starts on the byte after the one in which the
// members end.
void add_trailing_channel(Mdf4Builder& b, std::size_t structure, std::string_view prefix, std::string_view name,
                          std::uint8_t data_type, std::uint32_t bits) {
  const auto s = cn(b, structure);
  auto ch = b.add_channel(std::string(prefix) + std::string(name), data_type, after_members(s) + 1, 0, bits,
                          s.flags);
  b.add_to_composition(structure, ch);
}

}  // namespace

BusGroup add_bus_group(Mdf4Builder& b, std::string_view name, std::uint16_t record_id, std::uint8_t bus_type,
                       std::string_view si_name) {
  auto dg = b.add_data_group(b.compatible_layout ? 0 : 2);

  auto si_block = Mdf4Block::make(BlockKind::SI, 3);
  auto& si = std::get<SiData>(si_block.data);
  si.source_type = 2;  // bus
  si.bus_type = bus_type;
  auto si_index = b.push_placed(std::move(si_block));
  b.set_link(si_index, 0, b.add_text(si_name));

  auto cg = b.add_channel_group(dg, name, record_id, si_index);
  b.fixed<CgData>(cg, "bus group without channel group").flags |= kCgBusEventFlags;

  auto master = b.add_master_channel(cg, b.timestamp_bytes, b.timestamp_precision * 1e-6);
  const auto m = cn(b, master);

  auto st_block = Mdf4Block::make(BlockKind::CN, 8);
  auto& st = std::get<CnData>(st_block.data);
  st.data_type = kDataTypeByteArray;
  st.byte_offset = m.byte_offset + (m.bit_offset + m.bit_count) / 8;
  st.flags = kBusEventFlag;
  auto structure = b.push_placed(std::move(st_block));
  b.append_child(cg, structure);
  b.set_link(structure, 2, b.add_text(name));
  return {cg, structure};
}

void add_bus_members(Mdf4Builder& b, std::size_t structure, std::string_view prefix,
                     std::span<const BusMember> members) {
  for (const auto& member : members) {
    const auto s = cn(b, structure);
    std::uint32_t start = s.bit_offset + s.bit_count;
    auto ch = b.add_channel(std::string(prefix) + std::string(member.name), kDataTypeUnsignedLe,
                            s.byte_offset + start / 8, static_cast<std::uint8_t>(start % 8), member.bits, s.flags);
    b.add_to_composition(structure, ch);
  }
}

BusGroup add_lin_group(Mdf4Builder& b, std::string_view name, std::uint16_t record_id,
                       std::pair<std::string_view, std::string_view> pair) {
  auto g = add_bus_group(b, name, record_id, 3, "LIN");
  std::string prefix = std::string(name) + ".";
  const BusMember head[] = {{"BusChannel", 8}, {"ID", 8}};
  add_bus_members(b, g.structure, prefix, head);

  // Both names of the pair describe the same byte.
  const auto s = cn(b, g.structure);
  std::uint32_t start = s.bit_offset + s.bit_count;
  auto first = b.add_channel(prefix + std::string(pair.first), kDataTypeUnsignedLe, s.byte_offset + start / 8,
                             static_cast<std::uint8_t>(start % 8), 8, s.flags);
  auto second = b.add_channel(prefix + std::string(pair.second), kDataTypeUnsignedLe, s.byte_offset + start / 8,
                              static_cast<std::uint8_t>(start % 8), 8, s.flags);
  b.add_to_composition(g.structure, first, second);

  const BusMember dir[] = {{"Dir", 1}};
  add_bus_members(b, g.structure, prefix, dir);
  add_trailing_channel(b, g.structure, prefix, "DataBytes", kDataTypeByteArray, 64);
  grow_by_structure(b, g);
  return g;
}

std::array<BusGroup, 6> add_bus_groups(Mdf4Builder& b) {
  std::array<BusGroup, 6> out{};

  out[0] = add_bus_group(b, "CAN_DataFrame", kCanDataFrameId, 2, "CAN");
  const BusMember can_members[] = {{"BusChannel", 8}, {"DLC", 8}, {"DataLength", 8}, {"ID", 32}, {"IDE", 1},
                                   {"SRR", 1},        {"EDL", 1}, {"BRS", 1},        {"Dir", 1}};
  add_bus_members(b, out[0].structure, "CAN_DataFrame.", can_members);
  add_trailing_channel(b, out[0].structure, "CAN_DataFrame.", "DataBytes", kDataTypeByteArray, 512);
  grow_by_structure(b, out[0]);

  out[1] = add_bus_group(b, "CAN_ErrorFrame", kCanErrorFrameId, 2, "CAN");
  const BusMember error_members[] = {{"BusChannel", 8}, {"Dir", 1}, {"EDL", 1}};
  add_bus_members(b, out[1].structure, "CAN_ErrorFrame.", error_members);
  add_trailing_channel(b, out[1].structure, "CAN_ErrorFrame.", "ErrorType", kDataTypeUnsignedLe, 8);
  const BusMember error_count[] = {{"ErrorCount", 8}};
  add_bus_members(b, out[1].structure, "CAN_ErrorFrame.", error_count);
  grow_by_structure(b, out[1]);

  out[2] = add_lin_group(b, "LIN_Frame", kLinFrameId, {"DataLength", "ReceivedDataByteCount"});
  out[3] = add_lin_group(b, "LIN_ChecksumError", kLinChecksumErrorId, {"ReceivedDataByteCount", "DataLength"});

  out[4] = add_bus_group(b, "LIN_TransmissionError", kLinTransmissionErrorId, 3, "LIN");
  const BusMember tx_error_members[] = {{"BusChannel", 8}, {"ID", 8}};
  add_bus_members(b, out[4].structure, "LIN_TransmissionError.", tx_error_members);
  grow_by_structure(b, out[4]);

  // A remote frame asks for data and carries none: its own group, the data
  // frame's members without the data bytes, so that no reader takes it for
  // a data frame.
  out[5] = add_bus_group(b, "CAN_RemoteFrame", kCanRemoteFrameId, 2, "CAN");
  add_bus_members(b, out[5].structure, "CAN_RemoteFrame.", can_members);
  grow_by_structure(b, out[5]);
  return out;
}

void encode_record_into(const BusRecord& r, std::vector<std::uint8_t>& out, bool with_record_id) {
  encode_record_into(r, r.payload, r.payload.size(), out, with_record_id);
}

void encode_record_into(const BusRecord& r, std::span<const std::uint8_t> payload, std::size_t size,
                        std::vector<std::uint8_t>& out, bool with_record_id) {
  // One growth of the buffer for the whole record, which leaves it zeroed
  // (the payload's fill included), then the bytes written in place: this
  // runs for every record of a log.
  const std::size_t at = out.size();
  out.resize(at + encoded_size(r, size, with_record_id));
  (void)encode_record_to(r, payload, size, out.data() + at, with_record_id);
}

std::vector<std::uint8_t> encode_record(const BusRecord& record) {
  std::vector<std::uint8_t> out;
  out.reserve(18 + record.payload.size());
  encode_record_into(record, out);
  return out;
}

}  // namespace mdf4::io::builder
