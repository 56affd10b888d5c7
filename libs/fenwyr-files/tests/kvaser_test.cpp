/*
 * Checks the Kvaser CSV writer and reader, separately and against each other. Exact text pins down
 * what write_rows produces, and rows passed through write_rows and read_rows must come back equal.
 * Hand-written input then shows that read_rows tolerates blank, missing and malformed cells, while
 * an out-of-range type or DLC fails the read with a message naming the line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenwyr_files/output_messages/csv_kvaser.hpp"

namespace fenwyr_files::output_messages::csv_kvaser {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(KvaserSplitLines, LineEnds) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("a\n\nb"), (V{"a", "", "b"}));
  // A closing line end opens no further empty line, and \r\n is one end. The reversed \n\r below
  // counts as two, hence its empty middle entry.
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\rb"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\rb"), (V{"a", "", "b"}));
  EXPECT_EQ(split_lines("\n"), (V{""}));
}

MessageRow sample_row() {
  MessageRow r;
  r.identifier = 0x123;
  r.period = 100;
  r.can = {true, true, false, false};
  r.byte_count = 3;
  // Holds exactly byte_count bytes, because read_rows pads or cuts data to that length and a
  // mismatch would not survive the round trip.
  r.data = {1, 2, 3};
  return r;
}

TEST(KvaserCsvWrite, LinesAndLinkedRows) {
  MessageRow head = sample_row();
  head.chain = true;
  MessageRow linked;
  linked.identifier = 0x5;
  linked.period = 50;  // not written for a linked row
  linked.delay = 20;
  // Two channels are set, yet the expected text leaves all four CAN cells of a linked row blank.
  linked.can = {true, false, false, true};
  linked.chain = true;
  linked.linked = true;
  linked.type_code = 2;
  linked.brs = true;
  linked.byte_count = 0;
  const std::string text = write_rows({head, linked});
  EXPECT_EQ(text,
            "Ident,Linked,Period,Delay,CAN 0,CAN 1,CAN 2,CAN 3,Type,BRS,DLC,Data\r\n"
            "0x123,,100,,1,1,,,,,3,01 02 03\r\n"
            "0x05,1,,20,,,,,2,1,0,\r\n");
}

TEST(KvaserCsv, RoundTrip) {
  MessageRow a = sample_row();
  a.chain = true;
  MessageRow b;
  b.identifier = 0x18FEF100;
  b.delay = 5;
  // No column carries chain: a comes back chained because b is linked, and b does too although c
  // is not.
  b.chain = true;
  b.linked = true;
  b.type_code = 3;
  b.byte_count = 12;
  b.data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xA, 0xFF};
  MessageRow c;
  c.identifier = 0x7FF;
  c.period = 1000;
  c.can = {false, false, true, true};
  c.byte_count = 8;
  c.data.assign(8, 0xAA);
  const auto back = read_rows(write_rows({a, b, c}));
  ASSERT_TRUE(back) << back.error();
  // What the file does not carry comes back as the reader's defaults: a
  // linked row's period and an unlinked row's delay.
  b.period = 100;
  EXPECT_EQ(*back, (std::vector<MessageRow>{a, b, c}));
}

TEST(KvaserCsvRead, Cells) {
  const auto rows = read_rows(
      "header\r\n"
      "0x10,,,,,,,,,\r\n"            // 10 fields: defaults, byte count 8
      "0x11,,,,,,,,\r\n"             // 9 fields: skipped
      "17,,,,,,,,255,x,3,0x12 34\r\n"  // type 255 kept as 7; a piece with its own 0x reads 0
      "0x12,,,,,,,,,,4,01  02\r\n"     // two blanks: an extra zero byte
      "zz,1,,7,1,,,,,,1,AB CD\r\n");   // malformed identifier 0; linked chains the row before
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 4u);
  const auto& r = *rows;
  EXPECT_EQ(r[0].identifier, 0x10u);
  EXPECT_EQ(r[0].period, 100u);
  EXPECT_EQ(r[0].byte_count, 8);
  EXPECT_EQ(r[0].data, Bytes(8, 0));
  EXPECT_EQ(r[1].identifier, 17u);
  EXPECT_EQ(r[1].type_code, 7);
  EXPECT_TRUE(r[1].brs);
  // DLC 3 sets the length: the two pieces give 0 and 0x34, then a zero fills the third byte. In
  // r[3], DLC 1 keeps AB and drops CD.
  EXPECT_EQ(r[1].data, (Bytes{0, 0x34, 0}));
  EXPECT_EQ(r[2].data, (Bytes{1, 0, 2, 0}));
  EXPECT_TRUE(r[2].chain);
  EXPECT_FALSE(r[2].linked);
  EXPECT_EQ(r[3].identifier, 0u);
  EXPECT_TRUE(r[3].linked);
  EXPECT_EQ(r[3].delay, 7u);
  EXPECT_EQ(r[3].can, (std::array<bool, 4>{true, false, false, false}));
  EXPECT_EQ(r[3].data, (Bytes{0xAB}));
  EXPECT_EQ(r[3].name, "");
}

TEST(KvaserCsvRead, NoRowsWithoutAHeaderLine) {
  // With an empty first line the read succeeds but returns nothing, not even the well-formed row
  // below it.
  for (const char* text : {"", "\r\n0x10,,,,,,,,,,1,01\r\n"}) {
    const auto rows = read_rows(text);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty()) << text;
  }
}

TEST(KvaserCsvRead, OutOfRangeFailsTheWholeRead) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"h\n0x1,,,,,,,,256,\n", "Error parsing csv: line 2: type 256 is not 0 to 255."},
      {"h\n0x1,,,,,,,,1,\n\n0x2,,,,,,,,0,,65\n", "Error parsing csv: line 4: DLC 65 is not 0 to 64."},
      {"h\n0x1,,,,,,,,0,,-1\n", "Error parsing csv: line 2: DLC -1 is not 0 to 64."},
      {"h\n0x1,,,,,,,,-3,\n", "Error parsing csv: line 2: type -3 is not 0 to 255."},
  };
  for (const auto& c : cases) {
    const auto rows = read_rows(c.text);
    ASSERT_FALSE(rows) << c.text;
    EXPECT_EQ(rows.error(), c.error);
  }
}

}  // namespace
}  // namespace fenwyr_files::output_messages::csv_kvaser
