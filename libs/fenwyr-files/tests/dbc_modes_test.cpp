/*
 * Checks how UDS items become DBC messages with multiplexed signals. Items of one service are
 * grouped by response ID, and each group turns into a message led by a mode switch signal, which
 * covers the response header. The items follow as mode-dependent signals, moved behind that header
 * by its length in bytes. The last test covers how the header length is derived from an address
 * size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fenwyr_files/dbc_modes.hpp"

namespace {

using namespace dbc::model;
using namespace fenwyr_files::dbc_modes;

// The name uses the decimal identifier, so 0xF190 becomes "item61840".
UdsItem item(std::uint32_t rx, std::uint32_t ident, std::uint8_t service = 0x22, std::uint16_t start = 0,
             std::uint16_t bits = 8) {
  UdsItem i;
  i.uds_service = service;
  i.rx_ident = rx;
  i.service_ident = ident;
  i.start_bit = start;
  i.bit_count = bits;
  i.name = "item" + std::to_string(ident);
  return i;
}

TEST(DbcModes, GroupsByResponseIdInFirstSeenOrder) {
  std::vector<UdsItem> items = {item(0x7E8, 1), item(0x7E9, 2), item(0x7E8, 3), item(0x7E8, 4, 0x23),
                                item(0x7EA, 5)};
  items[4].service_kind = 1;  // not a UDS item
  // Items 1 and 3 share a response ID, and 2 stands alone; 4 belongs to another service and 5 is
  // excluded by its kind. The groups refer to the caller's items instead of copying them, as the
  // address checks show, so the vector must outlive them.
  auto groups = group_by_response_id(items, 0x22);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].size(), 2u);
  EXPECT_EQ(&groups[0][0].get(), &items[0]);
  EXPECT_EQ(&groups[0][1].get(), &items[2]);
  ASSERT_EQ(groups[1].size(), 1u);
  EXPECT_EQ(&groups[1][0].get(), &items[1]);

  auto db = mode_database(false, false, items, 0x22, 3);
  ASSERT_EQ(db.Messages.size(), 2u);
  EXPECT_EQ(db.Messages[0].CANID, 0x7E8u);
  EXPECT_EQ(db.Messages[1].CANID, 0x7E9u);
  // The switch signal comes first, followed by the group's two items.
  EXPECT_EQ(db.Messages[0].Items.size(), 3u);
  EXPECT_EQ(db.FileType, DbcFileType::None);
  EXPECT_TRUE(db.ImportWarnings.empty());
  EXPECT_TRUE(mode_database(false, false, items, 0x2E, 3).Messages.empty());
}

TEST(DbcModes, Service22Message) {
  UdsItem i = item(0x7E8, 0xF190, 0x22, 4, 16);
  i.units = "rpm";
  i.comment = "engine speed";
  i.conversion.Formula = linear_formula(0.25, 0);
  i.conversion.Type = ConversionType::Formula;
  i.minimum = -1;
  i.maximum = 1000;
  i.endian = 1;
  i.log = true;
  i.data_type = 1;
  i.item_type = 7;
  auto db = mode_database(false, true, {i}, 0x22, 3);
  ASSERT_EQ(db.Messages.size(), 1u);
  const auto& m = db.Messages[0];
  EXPECT_EQ(m.Name, "Mode 0x22");
  EXPECT_EQ(m.MsgType, DbcMsgType::CanFDStandard);
  EXPECT_EQ(m.DLC, 8);
  EXPECT_FALSE(m.Transmitter.has_value());
  EXPECT_FALSE(m.Comment.has_value());
  ASSERT_EQ(m.Items.size(), 2u);
  const auto& sw = m.Items[0];
  EXPECT_EQ(sw.Name, "mode22");
  EXPECT_EQ(sw.Type, DbcSignalType::Mode);
  EXPECT_EQ(sw.StartBit, 0);
  EXPECT_EQ(sw.BitCount, 24);
  EXPECT_EQ(sw.Ident, 0x7E8);
  EXPECT_EQ(sw.UDS, 0x22);
  EXPECT_EQ(*sw.Conversion.Formula, linear_formula(1, 0));
  const auto& s = m.Items[1];
  EXPECT_EQ(s.Name, "item61840");
  // A positive response to 0x22 starts with 0x62, followed by the identifier F1 90. These three
  // bytes read little-endian give 0x90F162.
  EXPECT_EQ(s.Mode, 0x90F162u);
  EXPECT_EQ(s.StartBit, 4 + 24);
  EXPECT_EQ(s.BitCount, 16);
  EXPECT_EQ(s.Type, DbcSignalType::ModeDependent);
  EXPECT_EQ(s.ByteOrder, DbcByteOrder::Motorola);
  EXPECT_EQ(s.ValueType, DbcValueType::Signed);
  EXPECT_EQ(s.ItemType, 7);
  EXPECT_TRUE(s.Log);
  EXPECT_EQ(s.Units, "rpm");
  EXPECT_EQ(s.Comment, "engine speed");
  EXPECT_EQ(s.Conversion, i.conversion);
  EXPECT_EQ(s.MinValue, -1);
  EXPECT_EQ(s.MaxValue, 1000);
  EXPECT_EQ(s.UDS, 0x22);
}

// The DLC is the header plus the item's bytes, at least 8 and at most 255. A 3-byte header with 64
// bits needs 3 + 8 = 11, while 5 + 1 = 6 is raised to 8.
TEST(DbcModes, Service23ModeAndLengths) {
  struct Case {
    bool extended, fd;
    std::uint8_t header;
    std::uint16_t start, bits;
    DbcMsgType type;
    int dlc;
  } cases[] = {
      {true, false, 5, 0, 8, DbcMsgType::Extended, 8},
      {false, false, 3, 0, 64, DbcMsgType::Standard, 11},
      {true, true, 3, 0, 40, DbcMsgType::CanFDExtended, 8},
      {false, false, 255, 0, 8, DbcMsgType::Standard, 255},  // 256 bytes needed, the byte holds 255
  };
  for (const auto& c : cases) {
    auto db = mode_database(c.extended, c.fd, {item(0x7E8, 0x12345678, 0x23, c.start, c.bits)}, 0x23, c.header);
    ASSERT_EQ(db.Messages.size(), 1u);
    const auto& m = db.Messages[0];
    EXPECT_EQ(m.Name, "Mode 0x23");
    EXPECT_EQ(m.MsgType, c.type);
    EXPECT_EQ(m.DLC, c.dlc) << int(c.header) << " " << c.bits;
    EXPECT_EQ(m.Items[0].Name, "mode23");
    EXPECT_EQ(m.Items[0].BitCount, c.header * 8);
    // 63 12 34 56 78 read little-endian, whatever the header length.
    EXPECT_EQ(m.Items[1].Mode, 0x7856341263ull);
  }
}

TEST(DbcModes, StartBitsBeyondSixteenBitsAreLeftOut) {
  // Behind the 3-byte header, start bit 65530 would become 65554, which 16 bits cannot hold. That
  // item is dropped, while the message keeps its switch and the other item.
  auto db = mode_database(false, false, {item(0x7E8, 1, 0x22, 65530, 8), item(0x7E8, 2, 0x22, 0, 8)}, 0x22, 3);
  ASSERT_EQ(db.Messages.size(), 1u);
  ASSERT_EQ(db.Messages[0].Items.size(), 2u);
  EXPECT_EQ(db.Messages[0].Items[1].Name, "item2");
}

// The header is one byte longer than the address size. 254 is the last size whose result fits in a
// byte; 255 gives an error instead of wrapping to 0.
TEST(DbcModes, HeaderLengthFromAddressSize) {
  EXPECT_EQ(mode_header_bytes(4), 5);
  EXPECT_EQ(mode_header_bytes(254), 255);
  auto overflow = mode_header_bytes(255);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(text(overflow.error()), "the UDS response header is longer than 255 bytes (ADDRESS_SIZE too large)");
}

}  // namespace
