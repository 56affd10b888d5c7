/*
 * Tests the text format for UDS command lists from its cell parsers up to whole files, and the
 * shared export function that also writes the Kvaser and Memorator forms. Rows built by command go
 * through write_command_file and read_command_file, which must be inverse to each other for valid
 * rows. For faulty input the reader is expected to go on: it substitutes a default or skips the
 * row, and adds a warning with the line number.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fenwyr_files/output_messages/csv_kvaser.hpp"
#include "fenwyr_files/uds_file.hpp"
#include "testkit/temp_dir.hpp"

namespace fenwyr_files::uds_file {
namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// A fixed local time, so the header text doesn't depend on the clock or the time zone of the
// machine. The seconds don't appear in the header.
const auto kNow = local_days{2025y / 6 / 7} + 8h + 9min + 10s;

// Builds a valid row whose receive id is the transmit id plus 8, as in 0x7E0 and 0x7E8. The byte
// count has to be taken before data is moved away.
MessageRow command(std::string name, std::uint32_t tx, Bytes data) {
  MessageRow r;
  r.name = std::move(name);
  r.identifier = tx;
  r.rx_identifier = tx + 8;
  r.byte_count = static_cast<std::uint8_t>(data.size());
  r.data = std::move(data);
  r.period = 100;
  return r;
}

// Hex needs a 0x prefix, which may be repeated, and decimal may have a plus sign. Empty, signed
// negative or partly numeric text gives no value, and neither does a number above 32 bits, while
// leading zeroes don't count against the length.
TEST(UdsCells, ParseNumber) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"0x7E0", 2016},       {"0X0x7e0", 2016},       {"2016", 2016},     {"+2016", 2016},
      {"0x", std::nullopt},  {"7E0", std::nullopt},   {"", std::nullopt}, {"+", std::nullopt},
      {"-1", std::nullopt},  {"0xFFFFFFFF", 0xFFFFFFFFu}, {"0x100000000", std::nullopt},
      {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"0x0000000012", 0x12}, {"1 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
}

TEST(UdsCells, FlagsNamesAndCleaning) {
  // Only a few words mean false, in either case; other text counts as true, even "off" and "n".
  for (const char* f : {"", "0", "no", "NO", "False"}) EXPECT_FALSE(parse_flag(f)) << f;
  for (const char* t : {"1", "off", "n", "yes"}) EXPECT_TRUE(parse_flag(t)) << t;
  EXPECT_TRUE(same_name("txid", "TxID"));
  EXPECT_FALSE(same_name("TxID", "TxID "));
  // A semicolon would split the cell and a line break would split the row, so they become a comma
  // and spaces. CR and LF each leave one space, and the ends are trimmed.
  EXPECT_EQ(clean_text("  a;b\tc\r\nd  "), "a,b c  d");
}

TEST(UdsTypes, ParseMessageType) {
  struct Case {
    const char* text;
    std::uint8_t code;
  };
  const Case cases[] = {{"can fd standard", 2}, {"CANExtended", 1}, {"CAN FD Extended", 3},
                        {"J1939 PG (ext. ID)", 5}, {"Lin", 5}, {"", 5}};
  for (const auto& c : cases) {
    MessageRow r;
    // Starting from 5 shows that unknown text leaves the code as it was.
    r.type_code = 5;
    output_messages::parse_message_type(r, c.text);
    EXPECT_EQ(r.type_code, c.code) << c.text;
  }
}

TEST(UdsWrite, AlignedTableWithHeaderLines) {
  // The semicolon in the name must come out as a comma, or the row would gain a column.
  MessageRow a = command("ReadVIN;part", 0x7E0, {0x22, 0xF1, 0x90});
  a.protocol = 1;
  a.log_tx = true;
  MessageRow b = command("Tester present", 0x7DF, {0x3E, 0x00});
  b.type_code = 2;
  b.brs = true;
  b.attempts = 3;
  b.timeout = 250;
  const std::string text = write_command_file({a}, {b}, std::string("Bench"), std::nullopt, kNow);
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  // Skips the three bytes of the UTF-8 byte order mark, which would otherwise be part of the first
  // line.
  const auto lines = output_messages::csv_kvaser::split_lines(std::string_view(text).substr(3));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(text.ends_with("\r\n"));
  // The first line feed must be the second half of a CR LF pair.
  EXPECT_EQ(text.find("\n", 0), text.find("\r\n") + 1);
  EXPECT_EQ(lines[0], "#Haldora UDS export v1");
  // No bus name was given, so its place stays empty while the label remains.
  EXPECT_EQ(lines[1], "# Project: Bench   Bus:    2025-06-07 08:09");
  EXPECT_EQ(lines[2], "# Row order is the command order. Lines starting with # are ignored.");
  EXPECT_EQ(lines[3],
            "List  ; Name          ; TxID ; RxID ; Type           ; BRS; DLC; Data    ; Period; Delay; Timeout; "
            "Attempts; Protocol; LogTx");
  EXPECT_EQ(lines[4],
            "Single; ReadVIN,part  ; 0x7E0; 0x7E8; CAN Standard   ;    ; 3  ; 22 F1 90; 100   ; 0    ; 0      ; "
            "0       ; UDS     ; 1");
  EXPECT_EQ(lines[5],
            "Repeat; Tester present; 0x7DF; 0x7E7; CAN FD Standard; 1  ; 2  ; 3E 00   ; 100   ; 0    ; 250    ; "
            "3       ; NO      ;");  // the empty last cell leaves its separator
}

TEST(UdsFile, RoundTrip) {
  // The rows cover a non-ASCII name with a comma, a 29-bit id, the largest 16-bit attempt count,
  // an empty name with no data, and the full 64 bytes.
  MessageRow a = command("Read, \xC3\xA9tat", 0x18DA10F1, {0x22, 0xF1, 0x90, 0, 0, 0, 0, 0});
  a.type_code = 1;
  a.protocol = 2;
  a.delay = 40;
  a.timeout = 1000;
  a.attempts = 65535;
  a.log_tx = true;
  MessageRow b = command("", 0x7E0, {});
  b.type_code = 3;
  b.brs = true;
  MessageRow c = command("Long", 0x7E1, Bytes(64, 0x5A));
  const auto file = read_command_file(write_command_file({a, c}, {b}, std::nullopt, std::string("CAN 1"), kNow));
  EXPECT_EQ(file.warnings, Strings{});
  EXPECT_TRUE(file.has_rows);
  // Order within a list matters, because row order is the command order.
  EXPECT_EQ(file.single, (std::vector<MessageRow>{a, c}));
  EXPECT_EQ(file.repeat, (std::vector<MessageRow>{b}));
}

TEST(UdsRead, OnlyCommentsOrNothing) {
  // A column header alone doesn't count as a row, so it ends in the same warning as an empty file.
  for (const char* text : {"", "# one\r\n  # two\r\n\r\n", "\xEF\xBB\xBF", "List;Name\r\n"}) {
    const auto file = read_command_file(text);
    EXPECT_FALSE(file.has_rows) << text;
    EXPECT_EQ(file.warnings, Strings{"The file contains no command rows."}) << text;
    EXPECT_TRUE(file.single.empty());
  }
}

TEST(UdsRead, MissingHeaderAssumesStandardOrder) {
  // With no header the first row that isn't a comment is already data and is read by position. The
  // list name matches in any case, and bare line feeds are accepted.
  const auto file = read_command_file("# c\nrepeat; Ping; 0x10; 0x18; ; ; 2; 01 02\n");
  EXPECT_EQ(file.warnings, Strings{"No column header found, assuming the standard column order."});
  ASSERT_EQ(file.repeat.size(), 1u);
  EXPECT_EQ(file.repeat[0].name, "Ping");
  EXPECT_EQ(file.repeat[0].identifier, 0x10u);
  EXPECT_EQ(file.repeat[0].data, (Bytes{1, 2}));
}

TEST(UdsRead, ReorderedAndPartialColumns) {
  // Columns are found by name in any case and order. NAME comes before the second Name, so the
  // first match wins, and an empty list cell means Single.
  const auto file = read_command_file(
      "list; data ; NAME; DLC; Name\n"
      "; 11-22 33; A; 8; ignored\n"
      "Repeat; ; B\n");
  ASSERT_EQ(file.single.size(), 1u);
  ASSERT_EQ(file.repeat.size(), 1u);
  const MessageRow& a = file.single[0];
  EXPECT_EQ(a.name, "A");
  // Three bytes with a DLC of 8 are padded with zeroes to eight; dashes and spaces both separate
  // bytes.
  EXPECT_EQ(a.data, (Bytes{0x11, 0x22, 0x33, 0, 0, 0, 0, 0}));
  EXPECT_EQ(a.identifier, 1u);
  EXPECT_EQ(a.period, 100u);
  EXPECT_EQ(file.repeat[0].data, Bytes(8, 0));
  // No TxID column: every row warns with an empty cell and keeps 1.
  EXPECT_EQ(file.warnings, (Strings{"Line 2: TxID  is not a number, using 1.", "Line 3: TxID  is not a number, using 1."}));
}

TEST(UdsRead, PerLineWarnings) {
  const auto file = read_command_file(
      "List;Name;TxID;Type;DLC;Data;Protocol;Attempts\r\n"
      "Once;X;0x1\r\n"
      "Single;Y;0x;J1939 PG (ext. ID);65;123;UDS,XCP;70000\r\n"
      "Single;Z;2;can fd standard;8;00 01 02 03 04 05 06 07 08;xcp\r\n"
      "Single;W;3;;2;zz;7\r\n"
      "Single;V;4;;;;00000000002\r\n"
      "Single;U;5;;;;-0\r\n");
  EXPECT_EQ(file.warnings, (Strings{
                               "Line 2: unknown list Once, expected Single or Repeat - row skipped.",
                               "Line 3: TxID 0x is not a number, using 1.",
                               "Line 3: unknown message type J1939 PG (ext. ID), using CAN Standard.",
                               "Line 3: DLC 65 is not a length between 0 and 64, using 8.",
                               "Line 3: data 123 is not a sequence of hex bytes, using zeroes.",
                               "Line 3: unknown protocol UDS,XCP, using NO.",
                               "Line 4: data holds 9 bytes but DLC is 8, the rest is dropped.",
                               "Line 5: data zz is not a sequence of hex bytes, using zeroes.",
                               "Line 5: unknown protocol 7, using NO.",
                           }));
  EXPECT_TRUE(file.has_rows);
  ASSERT_EQ(file.single.size(), 5u);
  // A protocol may be given as a number, and leading zeroes don't matter: 00000000002 is 2. The -0
  // in the next row reads as 0 without a warning, while 7 warns and falls back to 0.
  EXPECT_EQ(file.single[3].protocol, 2);
  EXPECT_EQ(file.single[4].protocol, 0);
  // 70000 exceeds the 16-bit field and is held at 65535, without a warning.
  EXPECT_EQ(file.single[0].attempts, 65535);
  EXPECT_EQ(file.single[0].type_code, 0);
  EXPECT_EQ(file.single[1].type_code, 2);
  EXPECT_EQ(file.single[1].protocol, 2);
  EXPECT_EQ(file.single[1].data, (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
  // Unreadable data becomes zeroes in the length the DLC asks for, here two.
  EXPECT_EQ(file.single[2].data, (Bytes{0, 0}));
}

TEST(MessageListExport, WritesEachFormOverTheTarget) {
  testkit::TempDir dir;
  MessageRow r = command("A", 0x123, {1, 2, 3});
  r.can[0] = true;
  const std::vector<std::pair<MessageListExport, std::string>> cases = {
      {KvaserCsv{{r}}, "kvaser.csv"},
      {MemoratorLog{{r}}, "log.txt"},
      {UdsCommands{{r}, {}, std::string("P"), std::string("B")}, "uds.txt"},
  };
  for (const auto& [what, name] : cases) {
    const auto path = dir.path() / name;
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the export replaces it.
    std::ofstream(path) << "old";
    ASSERT_TRUE(write_message_list(path, what, kNow)) << name;
    std::stringstream ss;
    // Binary mode keeps line endings untranslated, so the comparison is byte for byte.
    ss << std::ifstream(path, std::ios::binary).rdbuf();
    const Bytes expected = message_list_bytes(what, kNow);
    EXPECT_EQ(ss.str(), std::string(expected.begin(), expected.end())) << name;
  }
  // Exactly the three targets remain, so no temporary file was left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
  // A folder that does not exist: an error, nothing written.
  const auto missing = write_message_list(dir.path() / "none" / "x.csv", cases[0].first, kNow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace fenwyr_files::uds_file
