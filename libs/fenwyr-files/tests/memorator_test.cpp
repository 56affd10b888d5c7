/*
 * Compares the text log from write_memorator_log with exact expected lines. The bytes are turned
 * into text and cut up by the CSV module's split_lines, then the header block and four rows of
 * differing data length are checked by position.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fenwyr_files/output_messages.hpp"
#include "fenwyr_files/output_messages/csv_kvaser.hpp"

namespace fenwyr_files::output_messages {
namespace {

using namespace std::chrono;

std::vector<std::string> lines_of(const std::vector<std::uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(text.ends_with("\r\n"));
  std::vector<std::string> out;
  // The pieces are views into the local text, so they are copied into strings before it goes out
  // of scope.
  for (const auto l : csv_kvaser::split_lines(text)) out.emplace_back(l);
  return out;
}

TEST(MemoratorLog, HeaderAndRows) {
  MessageRow a;
  a.identifier = 0x123;
  a.byte_count = 3;
  a.data = {1, 2, 3};
  MessageRow b;
  b.identifier = 0x18FEF100;
  b.byte_count = 12;
  b.data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  MessageRow c;
  c.identifier = 0x7;
  c.byte_count = 0;
  MessageRow d;  // fewer data bytes than its byte count
  d.identifier = 0x8;
  d.byte_count = 2;
  d.data = {0xEE};
  // Local time, so the header shows the same clock reading in whatever zone the test runs; the 678
  // ms are not printed.
  const auto created = local_days{2024y / 1 / 2} + 3h + 4min + 5s + 678ms;
  const auto lines = lines_of(write_memorator_log({a, b, c, d}, created));
  // Fourteen header lines plus four rows; stopping here on a mismatch keeps the indexing below in
  // range.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], std::string(30, ' ') + "Kvaser Memorator Log");
  EXPECT_EQ(lines[1], std::string(30, ' ') + std::string(20, '='));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Memorator Binary logfile created at: 2024-01-02 03:04:05");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "Settings:");
  EXPECT_EQ(lines[9], "   Timestamp Offset:     0.000000           s");
  EXPECT_EQ(lines[10], "   CAN channel:          1 2 3 4 5");
  EXPECT_EQ(lines[12].size(), 87u);
  EXPECT_TRUE(lines[12].ends_with("Data" + std::string(27, ' ') + "Counter"));
  EXPECT_EQ(lines[13], std::string(84, '='));
  // Data fills at least 24 columns, three per byte: 9 used plus 15 blank here. Times start at 1.01
  // s and step by 0.01 s per row.
  EXPECT_EQ(lines[14], "  1.010000   1       123  Tx   3  01 02 03 " + std::string(15, ' ') + "       1");
  EXPECT_EQ(lines[14].size(), 66u);
  // Twelve bytes take 36 columns, pushing the counter 12 to the right.
  EXPECT_EQ(lines[15], "  1.020000   1  18FEF100  Tx  12  00 01 02 03 04 05 06 07 08 09 0A 0B        2");
  EXPECT_EQ(lines[16], "  1.030000   1         7  Tx   0  " + std::string(24, ' ') + "       3");
  // The missing second byte is left as three blanks, not written as 00.
  EXPECT_EQ(lines[17], "  1.040000   1         8  Tx   2  EE    " + std::string(18, ' ') + "       4");
}

}  // namespace
}  // namespace fenwyr_files::output_messages
