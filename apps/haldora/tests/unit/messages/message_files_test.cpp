#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/messages/file_formats/file_formats.hpp"
#include "editors/messages/list_operations.hpp"
#include "fenwyr_core/common.hpp"
#include "fenwyr_files/output_messages.hpp"
#include "fenwyr_files/output_messages/csv_kvaser.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace message_files_test {

namespace ff = haldora::editors::messages::file_formats;
namespace msg = haldora::editors::messages;
using msg::OutputMessage;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kHeader = "Ident,Linked,Period,Delay,CAN 0,CAN 1,CAN 2,CAN 3,Type,BRS,DLC,Data\r\n";

std::string csv(std::string_view body) { return std::string(kHeader) + std::string(body); }

// A log as the program writes it, with `frames` below the long rule.
std::string kvaser(std::string_view frames, bool counter = true) {
  std::string text = std::string(30, ' ') + "Kvaser Memorator Log\r\n" + std::string(30, ' ') + std::string(20, '=') +
                     "\r\n\r\nMemorator Binary logfile created at: 2026-01-02 03:04:05\r\n\r\n\r\nSettings:\r\n";
  text += "        Time Chan   Identifier Flags        DLC  Data";
  text += counter ? std::string(27, ' ') + "Counter\r\n" : "\r\n";
  text += std::string(84, '=') + "\r\n";
  return text + std::string(frames);
}

TEST(ImportCsvMessages, EachFailureText) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "Error parsing csv: no messages found."},
      {"\r\n0x10,,,,,,,,,,8,", "Error parsing csv: no messages found."},
      {std::string(kHeader), "Error parsing csv: no messages found."},
      {csv("1,2,3\r\n"), "Error parsing csv: no messages found."},
      {csv("0x10,,,,,,,,,,8,\r\n0x11,,,,,,,,,,8,\r\n0x12,,,,,,,,300,,8,\r\n"),
       "Error parsing csv: line 4: type 300 is not 0 to 255."},
      {csv("0x10,,,,,,,,-1,,8,\r\n"), "Error parsing csv: line 2: type 4294967295 is not 0 to 255."},
      {csv("0x10,,,,,,,,,,65,\r\n"), "Error parsing csv: line 2: DLC 65 is not 0 to 64."},
      {csv("0x10,,,,,,,,5,,8,\r\n"), "Message 1: not a CAN message type."},
      {csv("0x7FF,,,,,,,,0,,8,\r\n0x800,,,,,,,,0,,8,\r\n"), "Message 2: ID 0x800 is too big for its type."},
      {csv("0x10,,,,,,,,2,,10,\r\n"), "Message 1: DLC 10 is not valid for its type."},
  };
  for (const auto& c : cases) {
    const auto got = ff::import_csv_messages(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
}

TEST(ImportCsvMessages, CellsAndLines) {
  struct Case {
    std::string body;
    std::vector<std::uint32_t> ids;
    std::uint8_t dlc;     // of the first row
    Bytes data;           // of the first row
  };
  const Case cases[] = {
      // The third line is empty: the reading ends there.
      {"0x10,,,,,,,,,,2,\r\n\r\n0x11,,,,,,,,,,2,\r\n", {0x10}, 2, {0, 0}},
      // 10 fields: DLC 8, no data; 9 fields: skipped.
      {"0x10,,,,,,,,,\r\n0x11,,,,,,,,\r\n", {0x10}, 8, Bytes(8, 0)},
      // 11 fields: the DLC but no data.
      {"0x12,,,,,,,,,,3\r\n", {0x12}, 3, {0, 0, 0}},
      {"2047,,,,,,,,,,4,01 02\r\n", {2047}, 4, {1, 2, 0, 0}},
      {"0x13,,,,,,,,,,3,01  02\r\n", {0x13}, 3, {1, 0, 2}},
      {"0x14,,,,,,,,,,4,1f 1FF zz\r\n", {0x14}, 4, {0x1F, 0xFF, 0, 0}},
      {" 0x10,,,,,,,,,,1,\r\n", {0}, 1, {0}},
      {"0x15,,,,,,,,,,,\r\n", {0x15}, 8, Bytes(8, 0)},
      {"0x16,,,,,,,,2,,12,\r\n", {0x16}, 12, Bytes(12, 0)},
      {"0x7FF,,,,,,,,0,,1,AA,extra,fields\n0x1,,,,,,,,,,0\n", {0x7FF, 1}, 1, {0xAA}},
  };
  for (const auto& c : cases) {
    const auto got = ff::import_csv_messages(csv(c.body));
    ASSERT_TRUE(got) << c.body << ": " << got.error();
    std::vector<std::uint32_t> ids;
    for (const auto& row : *got) ids.push_back(row.can_id);
    EXPECT_EQ(ids, c.ids) << c.body;
    EXPECT_EQ(got->front().dlc, c.dlc) << c.body;
    EXPECT_EQ(got->front().data, c.data) << c.body;
  }
}

TEST(ImportCsvMessages, LinkedCellsMakeChainsAndTheRowsAreNumbered) {
  const auto got = ff::import_csv_messages(csv("0x1,1,200,,,,,,,,0,\r\n0x2,,,,1,,,1,,,0,\r\n0x3,1,,30,,,,,,,0,\r\n"));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 3u);
  const auto& rows = *got;
  // The first row cannot follow anything; the third follows the second.
  EXPECT_FALSE(rows[0].is_child);
  EXPECT_FALSE(rows[0].linked);
  EXPECT_TRUE(rows[1].linked);
  EXPECT_TRUE(rows[2].is_child);
  EXPECT_EQ(rows[1].next_output_id, rows[2].uid);
  EXPECT_EQ((std::vector<std::uint16_t>{rows[0].uid, rows[1].uid, rows[2].uid}),
            (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(rows[0].period, 200u);
  EXPECT_EQ(rows[1].period, 100u);  // a head with no period of its own
  EXPECT_EQ(rows[2].period, 0u);    // a child's period is left out by the writer
  EXPECT_EQ(rows[2].delay, 30u);
  EXPECT_TRUE(rows[1].can0 && rows[1].can3 && !rows[1].can1 && !rows[1].can2);
}

TEST(ImportCsvMessages, AnExportReadsBackWithEveryFieldTheFileCarries) {
  std::vector<OutputMessage> rows(4);
  const std::uint8_t types[] = {0, 1, 3, 2};
  const std::uint8_t lengths[] = {3, 8, 64, 0};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& r = rows[i];
    r.uid = static_cast<std::uint16_t>(i + 1);
    r.can_msg_type = types[i];
    r.can_id = i == 1 ? 0x1FFFFFFFu : static_cast<std::uint32_t>(0x100 + i);
    r.dlc = lengths[i];
    for (std::uint8_t b = 0; b < r.dlc; ++b) r.data.push_back(static_cast<std::uint8_t>(b * 7 + i));
    r.brs = i == 2;
    r.can1 = i != 2;
    r.can2 = i == 0;
    r.period = i == 2 ? 0 : 250 + static_cast<std::uint32_t>(i);
    r.delay = i == 2 ? 15 : 0;
  }
  rows[2].is_child = true;  // follows row 2
  msg::relink_messages(rows);
  rows[2].can1 = false;  // a linked row is sent with its head
  const std::string text = fenwyr_files::output_messages::csv_kvaser::write_rows(ff::to_message_rows(rows));
  const auto back = ff::import_csv_messages(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, rows);
}

TEST(ImportKvaserLog, EachFailureText) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "No frames found in the Kvaser log."},
      // Frames above the long rule are not read; the short rule does not start them.
      {std::string(30, ' ') + std::string(20, '=') + "\n1.0 1 123 Tx 1 AA\n", "No frames found in the Kvaser log."},
      {kvaser("1.010000  1  7E0  Tx   8  01 02 03 04 05 06 07        1\r\n"), "Line 10: 8 data bytes expected."},
      {kvaser("1.0 1 7E0 Tx 3 01 02 G0 1\r\n"), "Line 10: invalid data byte 3."},
      {kvaser("1.0 1 7E0 Tx 9 01 02 03 04 05 06 07 08 09 1\r\n"), "Message 1: DLC 9 is not valid for its type."},
      {kvaser("1.0 1 7E0 Tx 2 01 02 1\r\n1.0 1 20000000x Tx 1 01 2\r\n"),
       "Message 2: ID 0x20000000 is too big for its type."},
  };
  for (const auto& c : cases) {
    const auto got = ff::import_kvaser_log(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
}

TEST(ImportKvaserLog, FrameLines) {
  struct Case {
    std::string line;
    bool counter;
    std::optional<std::uint32_t> id;  // none: the line is skipped
    std::uint8_t type = 0;
    Bytes data = {};
  };
  const Case cases[] = {
      {"1.010000  1  123  Tx   3  01 02 03        1", true, 0x123, 0, {1, 2, 3}},
      {"1.0 1 1ABx Tx 1 0A 7", true, 0x1AB, 1, {0x0A}},
      {"1.0 1 800 1 0A", false, 0x800, 1, {0x0A}},
      {"1.0 +2 +7DF Err Tx +2 +0f 00FF", false, 0x7DF, 0, {0x0F, 0xFF}},
      {"1.0 1 7E0 Tx 12 00 01 02 03 04 05 06 07 08 09 0A 0B", false, 0x7E0, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"1e-3 1 7E0 Tx 2 01 02 03 04", false, 0x7E0, 0, {1, 2}},
      {"1.0 1 7E0 Tx 70 01", false, std::nullopt},
      {"x.0 1 7E0 Tx 1 01", false, std::nullopt},
      {"1.0 256 7E0 Tx 1 01", false, std::nullopt},
      {"1.0 1 7G0 Tx 1 01", false, std::nullopt},
      {"1.0 1 100000000 Tx 1 01", false, std::nullopt},
      {"1.0 1 7E0 Tx", false, std::nullopt},
      {"1.0 1 7E0", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // A frame after the case keeps the log from being empty.
    const auto got = ff::import_kvaser_log(kvaser(c.line + "\r\n\r\n" + std::string(84, '=') + "\r\n2.0 1 5 Tx 0 9\r\n", c.counter));
    ASSERT_TRUE(got) << c.line << ": " << got.error();
    ASSERT_EQ(got->size(), c.id ? 2u : 1u) << c.line;
    if (!c.id) continue;
    const auto& row = got->front();
    EXPECT_EQ(row.can_id, *c.id) << c.line;
    EXPECT_EQ(row.can_msg_type, c.type) << c.line;
    EXPECT_EQ(row.data, c.data) << c.line;
    EXPECT_EQ(row.dlc, c.data.size()) << c.line;
    EXPECT_EQ(row.period, 100u);
    EXPECT_TRUE(row.can0 && !row.can1 && !row.can2 && !row.can3);
    EXPECT_EQ(row.uid, 1u);
  }
}

TEST(ImportKvaserLog, ReadsTheLogTheProgramWrites) {
  std::vector<fenwyr_files::output_messages::MessageRow> rows(3);
  rows[0].identifier = 0x123;
  rows[0].byte_count = 3;
  rows[0].data = {1, 2, 3};
  rows[1].identifier = 0x18DAF100;
  rows[1].type_code = 1;
  rows[1].byte_count = 8;
  rows[1].data = {9, 8, 7, 6, 5, 4, 3, 2};
  rows[2].identifier = 0x7DF;
  rows[2].byte_count = 0;
  const auto bytes = fenwyr_files::output_messages::write_memorator_log(rows, {});
  const auto got = ff::import_kvaser_log(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*got)[i].can_id, rows[i].identifier);
    EXPECT_EQ((*got)[i].can_msg_type, rows[i].type_code);
    EXPECT_EQ((*got)[i].data, rows[i].data);
  }
}

TEST(NextDataByte, Words) {
  struct Case {
    const char* word;
    std::optional<std::uint8_t> byte;
  };
  for (const Case& c : {Case{"00", 0}, Case{"ff", 0xFF}, Case{"+0A", 0x0A}, Case{"000F", 0x0F}, Case{"100", std::nullopt},
                        Case{"G0", std::nullopt}, Case{"", std::nullopt}, Case{"+", std::nullopt},
                        Case{"0x1", std::nullopt}, Case{"-1", std::nullopt}}) {
    EXPECT_EQ(ff::next_data_byte(c.word), c.byte) << c.word;
  }
}

TEST(MessageRowCrossing, LinkedIsTheChildFlagAndChainTheLinkedFlag) {
  OutputMessage row;
  row.name = "Tester";
  row.data = {1, 2};
  row.can_id = 0x7E0;
  row.period = 100;
  row.delay = 5;
  row.rx_ident = 0x7E8;
  row.timeout = 50;
  row.uid = 9;
  row.next_output_id = 10;
  row.attempts = 3;
  row.brs = true;
  row.can1 = true;
  row.can3 = true;
  row.linked = true;
  row.is_child = false;
  row.log_tx = true;
  row.protocol_type = 2;
  row.can_msg_type = 3;
  row.dlc = 2;
  const auto file_row = ff::to_message_row(row);
  EXPECT_TRUE(file_row.chain);
  EXPECT_FALSE(file_row.linked);
  EXPECT_EQ(file_row.can, (std::array<bool, 4>{false, true, false, true}));
  EXPECT_EQ(file_row.rx_identifier, 0x7E8u);
  EXPECT_EQ(file_row.protocol, 2);
  // Uids belong to the list they are in and do not cross.
  OutputMessage expected = row;
  expected.uid = 0;
  expected.next_output_id = 0;
  EXPECT_EQ(ff::to_output_message(file_row), expected);
  row.is_child = true;
  row.linked = false;
  EXPECT_TRUE(ff::to_message_row(row).linked);
  EXPECT_FALSE(ff::to_message_row(row).chain);
}

// What others read of our files: Python's csv module reads the CSV export,
// a small script checks the text log's layout, and `codecs` writes the
// UTF-16 and byte-order-mark forms the import job decodes.
TEST(MessageFilesInterop, PythonReadsOurFilesAndWritesTheEncodingsWeRead) {
  std::vector<OutputMessage> rows(2);
  rows[0].can_id = 0x1AB;
  rows[0].dlc = 2;
  rows[0].data = {0xAB, 0x01};
  rows[0].period = 100;
  rows[0].can0 = true;
  rows[1].can_id = 0x5;
  rows[1].dlc = 1;
  rows[1].data = {0xFF};
  rows[1].period = 10;
  const auto file_rows = ff::to_message_rows(rows);
  testkit::TempDir temp;
  const auto csv_path = temp.write("list.csv", fenwyr_files::output_messages::csv_kvaser::write_rows(file_rows));
  const auto log_bytes = fenwyr_files::output_messages::write_memorator_log(file_rows, {});
  const auto log_path = temp.write("log.txt", std::string(log_bytes.begin(), log_bytes.end()));
  const auto script = temp.write("check.py", R"PY(import codecs, csv, sys
raw = open(sys.argv[1], 'rb').read()
assert raw.startswith(b'Ident,Linked,Period,Delay,CAN 0,CAN 1,CAN 2,CAN 3,Type,BRS,DLC,Data\r\n'), raw[:80]
assert raw.count(b'\r\n') == raw.count(b'\n') == 3, raw
table = list(csv.reader(open(sys.argv[1], newline='')))
assert all(len(r) == 12 for r in table), table
assert [r[0] for r in table[1:]] == ['0x1AB', '0x05'], table
assert table[1][11] == 'AB 01' and table[2][2] == '10', table
lines = open(sys.argv[2], 'rb').read().split(b'\r\n')
assert lines[0] == b' ' * 30 + b'Kvaser Memorator Log', lines[0]
assert lines[1] == b' ' * 30 + b'=' * 20, lines[1]
rule = lines.index(b'=' * 84)
assert lines[rule - 1].split()[0] == b'Time' and lines[rule - 1].split()[-1] == b'Counter'
assert int(lines[rule + 1].split()[2], 16) == 0x1AB
text = open(sys.argv[1], newline='').read()
open(sys.argv[3], 'wb').write(codecs.BOM_UTF16_LE + text.encode('utf-16-le'))
open(sys.argv[4], 'wb').write(codecs.BOM_UTF8 + text.encode('utf-8'))
print('ok')
)PY");
  const auto utf16 = temp / "list16.csv";
  const auto bom = temp / "list8.csv";
  const auto run = testkit::run_python(script, {csv_path.string(), log_path.string(), utf16.string(), bom.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  for (const auto& path : {utf16, bom}) {
    const auto decoded = fenwyr_core::common::decode_text(testkit::TempDir::read(path));
    const auto back = ff::import_csv_messages(decoded);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].data, rows[0].data);
    EXPECT_EQ((*back)[1].period, 10u);
  }
}

}  // namespace message_files_test
