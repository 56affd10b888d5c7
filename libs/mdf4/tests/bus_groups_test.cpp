/*
 * Pins down the fixed channel groups for CAN and LIN traffic and the bytes of the records that go
 * with them. The layout tests build the groups and compare the channels, read back in chain order,
 * with tables of offsets and sizes. The record tests encode single records and check their size
 * and byte order. Both sides have to agree: a field moved in a group without the same move in
 * encode_record would make readers take the wrong bytes.
 */
#include <gtest/gtest.h>

#include "mdf4/io/builder.hpp"
#include "tree_helpers.hpp"

namespace {

using namespace mdf4::test;
using namespace mdf4::io::builder;
using mdf4::blocks::BlockKind;

// One channel as a reader finds it. Offsets count from the start of the record data, after any
// record id; type 0 is a little-endian unsigned integer and 10 a byte array.
struct Row {
  std::string name;
  int data_type;
  std::uint32_t byte;
  int bit;
  std::uint32_t bits;
};

Mdf4Builder header(bool compatible = true, std::uint8_t ts_bytes = 8) {
  Mdf4Builder b;
  b.data_block_limit = 1 << 20;
  b.compatible_layout = compatible;
  b.timestamp_precision = 1;
  b.timestamp_bytes = ts_bytes;
  b.build_hd(0);
  return b;
}

// Rows come in the order of the channel chain, time channel first, so a changed creation order
// fails the comparison even if the offsets are right.
std::vector<Row> layout(const Mdf4Builder& b, std::size_t cg) {
  std::vector<Row> rows;
  for (auto c : channels_of(b, cg)) {
    const auto& d = cn(b, c);
    rows.push_back({name_of(b, c), d.data_type, d.byte_offset, d.bit_offset, d.bit_count});
  }
  return rows;
}

void expect_layout(const Mdf4Builder& b, std::size_t cg, const std::vector<Row>& want) {
  auto got = layout(b, cg);
  // The sizes must match before rows are indexed. A failed ASSERT leaves only this helper; the
  // calling test goes on with the next group.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(want[k].name);
    EXPECT_EQ(got[k].name, want[k].name);
    EXPECT_EQ(got[k].data_type, want[k].data_type);
    EXPECT_EQ(got[k].byte, want[k].byte);
    EXPECT_EQ(got[k].bit, want[k].bit);
    EXPECT_EQ(got[k].bits, want[k].bits);
  }
}

TEST(BusGroups, LayoutsOfTheFiveGroups) {
  auto b = header();
  auto g = add_bus_groups(b);

  // The frame channel spans its members: 1 + 1 + 1 + 4 + 1 + 64 = 72 bytes, or 576 bits, from byte
  // 8. The five single-bit members share byte 15.
  expect_layout(b, g[0].cg,
                {{"Timestamp", 0, 0, 0, 64},
                 {"CAN_DataFrame", 10, 8, 0, 576},
                 {"CAN_DataFrame.BusChannel", 0, 8, 0, 8},
                 {"CAN_DataFrame.DLC", 0, 9, 0, 8},
                 {"CAN_DataFrame.DataLength", 0, 10, 0, 8},
                 {"CAN_DataFrame.ID", 0, 11, 0, 32},
                 {"CAN_DataFrame.IDE", 0, 15, 0, 1},
                 {"CAN_DataFrame.SRR", 0, 15, 1, 1},
                 {"CAN_DataFrame.EDL", 0, 15, 2, 1},
                 {"CAN_DataFrame.BRS", 0, 15, 3, 1},
                 {"CAN_DataFrame.Dir", 0, 15, 4, 1},
                 {"CAN_DataFrame.DataBytes", 10, 16, 0, 512}});
  expect_layout(b, g[1].cg,
                {{"Timestamp", 0, 0, 0, 64},
                 {"CAN_ErrorFrame", 10, 8, 0, 32},
                 {"CAN_ErrorFrame.BusChannel", 0, 8, 0, 8},
                 {"CAN_ErrorFrame.Dir", 0, 9, 0, 1},
                 {"CAN_ErrorFrame.EDL", 0, 9, 1, 1},
                 {"CAN_ErrorFrame.ErrorType", 0, 10, 0, 8},
                 {"CAN_ErrorFrame.ErrorCount", 0, 11, 0, 8}});
  // DataLength and ReceivedDataByteCount both read byte 10, so the parent's 96 bits come from
  // where its last member ends, not from the sum of the members.
  expect_layout(b, g[2].cg,
                {{"Timestamp", 0, 0, 0, 64},
                 {"LIN_Frame", 10, 8, 0, 96},
                 {"LIN_Frame.BusChannel", 0, 8, 0, 8},
                 {"LIN_Frame.ID", 0, 9, 0, 8},
                 {"LIN_Frame.DataLength", 0, 10, 0, 8},
                 {"LIN_Frame.ReceivedDataByteCount", 0, 10, 0, 8},
                 {"LIN_Frame.Dir", 0, 11, 0, 1},
                 {"LIN_Frame.DataBytes", 10, 12, 0, 64}});
  expect_layout(b, g[3].cg,
                {{"Timestamp", 0, 0, 0, 64},
                 {"LIN_ChecksumError", 10, 8, 0, 96},
                 {"LIN_ChecksumError.BusChannel", 0, 8, 0, 8},
                 {"LIN_ChecksumError.ID", 0, 9, 0, 8},
                 {"LIN_ChecksumError.ReceivedDataByteCount", 0, 10, 0, 8},
                 {"LIN_ChecksumError.DataLength", 0, 10, 0, 8},
                 {"LIN_ChecksumError.Dir", 0, 11, 0, 1},
                 {"LIN_ChecksumError.DataBytes", 10, 12, 0, 64}});
  expect_layout(b, g[4].cg,
                {{"Timestamp", 0, 0, 0, 64},
                 {"LIN_TransmissionError", 10, 8, 0, 16},
                 {"LIN_TransmissionError.BusChannel", 0, 8, 0, 8},
                 {"LIN_TransmissionError.ID", 0, 9, 0, 8}});

  // Time stamp plus frame: 8 + 72, 8 + 4, 8 + 12, 8 + 12 and 8 + 2 bytes. The record id is not
  // part of this count.
  const std::uint32_t data_bytes[] = {80, 12, 20, 20, 10};
  const std::uint64_t ids[] = {0x8101, 0x8102, 0x8201, 0x8203, 0x8204};
  const char* si_names[] = {"CAN", "CAN", "LIN", "LIN", "LIN"};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(cg(b, g[k].cg).data_bytes, data_bytes[k]);
    EXPECT_EQ(cg(b, g[k].cg).record_id, ids[k]);
    EXPECT_EQ(cg(b, g[k].cg).flags, 6);
    auto si = *b.blocks[g[k].cg].links[3].target;
    const auto& s = std::get<mdf4::blocks::SiData>(b.blocks[si].data);
    EXPECT_EQ(s.source_type, 2);
    EXPECT_EQ(s.bus_type, k < 2 ? 2 : 3);
    EXPECT_EQ(text_at(b, *b.blocks[si].links[0].target), si_names[k]);
    for (auto c : channels_of(b, g[k].cg)) {
      // The time channel is left out because it does not belong to the bus frame and need not
      // carry the flag.
      if (name_of(b, c) != "Timestamp") {
        EXPECT_EQ(cn(b, c).flags, 0x400u) << name_of(b, c);
      }
    }
  }
  // Record-id size by layout.
  auto dg = b.data_groups().back();
  // The compatible layout stores no record ids in front of the records, though the channel groups
  // still have them; the other layout uses two bytes each.
  EXPECT_EQ(std::get<mdf4::blocks::DgData>(b.blocks[dg].data).record_id_size, 0);
  auto plain = header(false);
  add_bus_groups(plain);
  EXPECT_EQ(std::get<mdf4::blocks::DgData>(plain.blocks[plain.data_groups().back()].data).record_id_size, 2);
}

// Only the start of the frame depends on the time stamp size: with 4 bytes instead of 8 the frame
// moves from byte 8 to 4, DataBytes from 16 to 12, and the record shrinks from 80 to 76 bytes.
TEST(BusGroups, FourByteTimeStampsMoveEverythingDown) {
  auto b = header(true, 4);
  auto g = add_bus_groups(b);
  auto rows = layout(b, g[0].cg);
  EXPECT_EQ(rows[1].byte, 4u);
  EXPECT_EQ(rows.back().byte, 12u);
  EXPECT_EQ(cg(b, g[0].cg).data_bytes, 76u);
}

// Creation order decides file positions, so it is part of the result. After DG and HL come the
// source with its name, the group with its name, the time channel with two texts and a conversion,
// and the frame channel with its name. The member channels are not made by add_bus_group.
TEST(BusGroups, CreationOrderOfOneGroup) {
  Mdf4Builder b;
  b.compress = true;
  b.compatible_layout = true;
  b.timestamp_bytes = 8;
  b.timestamp_precision = 1;
  b.build_hd(0);
  // Skips the blocks that build_hd has already registered.
  std::size_t before = b.registered.size();
  add_bus_group(b, "LIN_TransmissionError", kLinTransmissionErrorId, 3, "LIN");
  std::vector<std::string> kinds;
  for (std::size_t k = before; k < b.registered.size(); ++k)
    kinds.emplace_back(mdf4::blocks::id::letters(*b.blocks[b.registered[k]].kind()));
  EXPECT_EQ(kinds, (std::vector<std::string>{"DG", "HL", "SI", "TX", "CG", "TX", "CN", "TX", "TX", "CC", "CN", "TX"}));
}

TEST(BusRecords, EncodingPerKind) {
  // The time stamp has eight different bytes so that a wrong byte order shows.
  BusRecord can{kCanDataFrameId, 0x0102030405060708, 1, 2, 8, 8, 0x11, 0x1ABCDEF0, std::vector<std::uint8_t>(64, 0xAA)};
  auto bytes = encode_record(can);
  // Two bytes of record id and the 80 data bytes of the CAN frame group.
  ASSERT_EQ(bytes.size(), 82u);
  // Little-endian id and time stamp, then channel, DLC and length, the four-byte frame id, and
  // last the flags. 0x11 sets bits 0 and 4, which the layout names IDE and Dir.
  const std::vector<std::uint8_t> head = {0x01, 0x81, 8, 7, 6, 5, 4, 3, 2, 1, 2, 8, 8, 0xF0, 0xDE, 0xBC, 0x1A, 0x11};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 18), head);
  EXPECT_EQ(bytes[18], 0xAA);

  struct Case {
    std::uint8_t kind;
    std::size_t payload;
    std::size_t size;
  };
  // Sizes include 2 bytes of id and 8 of time. Kinds 3 and 4 add 4 fixed bytes and the payload, 2
  // + 8 + 4 + 8 = 22; kind 2 adds only the 4, kind 5 only 2, and kind 0 just its payload, 2 + 8 +
  // 3 = 13.
  for (const auto& c : std::vector<Case>{{3, 8, 22}, {4, 8, 22}, {2, 0, 14}, {5, 0, 12}, {0, 3, 13}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    BusRecord r{1, 5, c.kind, 9, 8, 7, 6, 0, std::vector<std::uint8_t>(c.payload, 0x55)};
    auto e = encode_record(r);
    EXPECT_EQ(e.size(), c.size);
    if (c.kind == 2 || c.kind == 3) {
      EXPECT_EQ(std::vector<std::uint8_t>(e.begin() + 10, e.begin() + 14), (std::vector<std::uint8_t>{9, 8, 7, 6}));
    }
    std::vector<std::uint8_t> without;
    // With the last argument false the id is left out, as a data group with a record id size of 0
    // needs it; the rest must stay byte for byte the same.
    encode_record_into(r, without, false);
    EXPECT_EQ(without, std::vector<std::uint8_t>(e.begin() + 2, e.end()));
  }
}

}  // namespace
