/*
 * Checks the rules for a single message row and its cells without drawing anything. Message types
 * set the identifier limit, the digits and the data lengths, and changing the type adjusts a row
 * to fit. Data text is parsed and formatted, and the identifier box is tested as a pure function
 * from memory, field and typed text to a new pass. The last two tests map grid column names to
 * cell rules, first by name alone and then narrowed by the row and the grid it stands in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editors/messages/identifier_box.hpp"
#include "editors/messages/message_cell.hpp"
#include "editors/messages/rows.hpp"

namespace message_rows_test {

namespace msg = haldora::editors::messages;
using msg::CellRule;
using msg::OutputMessage;
using Bytes = std::vector<std::uint8_t>;

// The largest 11-bit and 29-bit CAN identifiers.
constexpr std::uint32_t kStandard = 0x7FF, kExtended = 0x1FFFFFFF;

TEST(MessageTypes, LimitsDigitsAndLengths) {
  struct Case {
    std::uint8_t type;
    std::uint32_t limit;
    int digits;
    bool fd;
    std::size_t lengths;
  };
  // Nine lengths are 0 to 8. The sixteen of CAN FD add 12, 16, 20, 24, 32, 48 and 64. Type 4 has
  // the limits of type 1, and only four types are offered although five are handled.
  const Case cases[] = {{0, kStandard, 3, false, 9}, {1, kExtended, 8, false, 9}, {2, kStandard, 3, true, 16},
                        {3, kExtended, 8, true, 16}, {4, kExtended, 8, false, 9}};
  // The cast makes the failure text show a number; a `uint8_t` would print as a character.
  for (const auto& c : cases) {
    EXPECT_EQ(msg::identifier_limit(c.type), c.limit) << int(c.type);
    EXPECT_EQ(msg::identifier_digits(c.type), c.digits) << int(c.type);
    EXPECT_EQ(msg::is_fd_type(c.type), c.fd) << int(c.type);
    EXPECT_EQ(msg::offered_lengths(c.type).size(), c.lengths) << int(c.type);
  }
  EXPECT_EQ(msg::offered_lengths(3).back(), 64);
  ASSERT_EQ(msg::offered_types().size(), 4u);
  EXPECT_EQ(msg::offered_types()[2].text, "CAN FD Standard");
  EXPECT_EQ(msg::offered_types()[3].value, 3);
}

// The `dlc` field holds the length in bytes, not the CAN FD length code. The 0xAA filling tells
// kept bytes apart from the zeros that padding adds.
OutputMessage row_of(std::uint8_t type, std::uint8_t dlc, bool brs = false) {
  OutputMessage row;
  row.can_msg_type = type;
  row.dlc = dlc;
  row.data.assign(dlc, 0xAA);
  row.brs = brs;
  return row;
}

TEST(MessageTypes, ApplyingAType) {
  // Extended 0x18FEF100 to Standard: cut to the limit, the response
  // identifier kept.
  OutputMessage ext = row_of(1, 8);
  ext.can_id = 0x18FEF100;
  ext.rx_ident = 0x18DAF100;
  // The identifier is clamped, not masked: keeping the low 11 bits of 0x18FEF100 would give 0x100.
  // The true result says that the row was changed.
  EXPECT_TRUE(msg::apply_message_type(ext, 0));
  EXPECT_EQ(ext.can_id, 0x7FFu);
  EXPECT_EQ(ext.rx_ident, 0x18DAF100u);

  struct Case {
    const char* name;
    OutputMessage row;
    std::uint8_t to;
    std::uint8_t dlc;
    bool brs;
  };
  // Going to a classic type cuts the length to 8 and clears BRS. Going to FD rounds the length up
  // to one that FD has, so 10 becomes 12, 40 becomes 48 and 49 becomes 64. A length that already
  // fits is kept.
  const Case cases[] = {
      {"FD 64 with BRS to Standard", row_of(2, 64, true), 0, 8, false},
      {"classic 8 to FD keeps 8", row_of(0, 8), 2, 8, false},
      {"classic 10 to FD", row_of(0, 10), 3, 12, false},
      {"classic 40 to FD", row_of(1, 40), 2, 48, false},
      {"classic 49 to FD", row_of(0, 49), 2, 64, false},
      {"FD 20 keeps its length and BRS", row_of(2, 20, true), 3, 20, true},
      {"classic 5 to Extended", row_of(0, 5), 1, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutputMessage row = c.row;
    EXPECT_TRUE(msg::apply_message_type(row, c.to));
    EXPECT_EQ(row.can_msg_type, c.to);
    EXPECT_EQ(row.dlc, c.dlc);
    EXPECT_EQ(row.brs, c.brs);
    ASSERT_EQ(row.data.size(), c.dlc);
    // Bytes kept, zero bytes appended.
    for (std::size_t i = 0; i < row.data.size(); ++i) EXPECT_EQ(row.data[i], i < c.row.dlc ? 0xAA : 0x00) << i;
  }

  // And back: FD 64 to Standard to FD stays at 8.
  OutputMessage fd = row_of(2, 64, true);
  msg::apply_message_type(fd, 0);
  msg::apply_message_type(fd, 2);
  // The cut to 8 bytes is final. Going back to FD restores neither the old length nor the bit rate
  // switch.
  EXPECT_EQ(fd.dlc, 8);
  EXPECT_FALSE(fd.brs);

  // The type the row has: nothing changes, not even a stored odd row.
  OutputMessage same = row_of(0, 10, true);
  const OutputMessage before = same;
  // A classic row with 10 bytes and BRS breaks the rules of its type, but choosing the same type
  // again must not rewrite stored data.
  EXPECT_FALSE(msg::apply_message_type(same, 0));
  EXPECT_EQ(same, before);

  // A stored row whose data is shorter than its length is mended.
  OutputMessage short_data = row_of(0, 8);
  short_data.data = {1, 2};
  // The length 8 is valid for both types, so the data must be brought to the length even when the
  // length itself does not change.
  msg::apply_message_type(short_data, 2);
  EXPECT_EQ(short_data.data, (Bytes{1, 2, 0, 0, 0, 0, 0, 0}));
}

TEST(MessageData, FormatAndParse) {
  EXPECT_EQ(msg::format_items({1, 162, 255}), "01 A2 FF");
  EXPECT_EQ(msg::format_items({}), "");
  struct Case {
    const char* text;
    std::uint8_t length;
    std::optional<Bytes> bytes;
  };
  const Bytes one_two_three{1, 2, 3, 0, 0, 0, 0, 0};
  // White space is removed before the digits are paired, so "01 0 2 03" reads as 010203. The bytes
  // are then padded with zeros to the length, and an empty text gives all zeros. More bytes than
  // the length, an odd digit or a sign refuses the whole text instead of keeping part of it.
  const Case cases[] = {
      {"01 02 03", 8, one_two_three},
      {"01 0 2 03", 8, one_two_three},  // blanks anywhere
      {"01\u30000203", 8, one_two_three},
      {"01\u00A002\t03", 8, one_two_three},
      {"\u20090102\u202803\u0085", 8, one_two_three},
      {"0102030", 8, std::nullopt},  // odd digit count
      {"01 02 03 04 05 06 07 08 09", 8, std::nullopt},
      {"01 02 03 04 05 06 07 08", 8, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
      {"0g", 8, std::nullopt},
      {"0x01", 8, std::nullopt},
      {"-1", 8, std::nullopt},
      {"", 3, Bytes{0, 0, 0}},
      {"aB", 1, Bytes{0xAB}},
      {"\u200B01", 8, std::nullopt},  // a zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(msg::parse_data_bytes(c.text, c.length), c.bytes) << c.text;
}

TEST(MessageData, SetDataLength) {
  OutputMessage row = row_of(2, 12);
  msg::set_data_length(row, 4);
  EXPECT_EQ(row.dlc, 4);
  EXPECT_EQ(row.data, (Bytes{0xAA, 0xAA, 0xAA, 0xAA}));
  // Growing after a cut gives zeros: the bytes lost in going from 12 to 4 do not come back.
  msg::set_data_length(row, 6);
  EXPECT_EQ(row.data, (Bytes{0xAA, 0xAA, 0xAA, 0xAA, 0, 0}));
  msg::set_data_length(row, 0);
  EXPECT_TRUE(row.data.empty());
}

TEST(IdentifierBox, Reducer) {
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    // What the last pass left: the text shown, the field value and the limit it was judged by. It
    // is out of step once the field has moved.
    std::optional<msg::IdentifierMemory> memory;
    std::uint32_t field;
    std::uint8_t type;
    // The text typed in this pass; none when the user did not touch the box.
    std::optional<std::string> edited;
    std::string text;
    bool valid;
    std::uint32_t field_after;
  };
  // A refused text stays in the box while the field keeps its last good value: "800" is above
  // 0x7FF, so 0x7F stays. A stored value above the limit is shown in full and marked invalid, not
  // cut. When only the limit moves, the kept text is judged again, so "800" reaches the field as
  // 0x800 without any typing.
  const Case cases[] = {
      {"shown padded", std::nullopt, 0x7F, 0, none, "0x07F", true, 0x7F},
      {"extended padded", std::nullopt, 0x100, 1, none, "0x00000100", true, 0x100},
      {"wider than its digits", std::nullopt, 0x18FEF100, 0, none, "0x18FEF100", false, 0x18FEF100},
      {"above the limit", std::nullopt, 0x7F, 0, "800", "800", false, 0x7F},
      {"lower case prefix", std::nullopt, 0x7F, 0, "0x1ff", "0x1ff", true, 0x1FF},
      {"blanks around", std::nullopt, 0x7F, 0, " 1FF ", " 1FF ", true, 0x1FF},
      {"empty", std::nullopt, 0x7F, 0, "", "", false, 0x7F},
      {"prefix alone", std::nullopt, 0x7F, 0, "0x", "0x", false, 0x7F},
      {"inner blank", std::nullopt, 0x7F, 0, "1 F", "1 F", false, 0x7F},
      {"29 bits exceeded", std::nullopt, 0x100, 1, "20000000", "20000000", false, 0x100},
      {"29 bits", std::nullopt, 0x100, 1, "1FFFFFFF", "1FFFFFFF", true, 0x1FFFFFFF},
      {"memory kept while in step", msg::IdentifierMemory{"800", 0x7F, kStandard}, 0x7F, 0, none, "800", false, 0x7F},
      {"memory dropped when the field moved", msg::IdentifierMemory{"800", 0x7F, kStandard}, 0x123, 0, none, "0x123",
       true, 0x123},
      // The type moved the limit: the kept text is read again.
      {"limit raised", msg::IdentifierMemory{"800", 0x7F, kStandard}, 0x7F, 1, none, "800", true, 0x800},
      {"limit lowered, text refused", msg::IdentifierMemory{"800", 0x7F, kExtended}, 0x7F, 0, none, "800", false, 0x7F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pass = msg::reduce_identifier(c.memory, c.field, msg::identifier_limit(c.type),
                                             msg::identifier_digits(c.type), c.edited);
    EXPECT_EQ(pass.text, c.text);
    EXPECT_EQ(pass.valid, c.valid);
    EXPECT_EQ(pass.field, c.field_after);
    EXPECT_EQ(pass.changed, c.field_after != c.field);
    // The new memory has to match what this pass showed, or the next one would wrongly take the
    // field or the limit as moved.
    EXPECT_EQ(pass.memory, (msg::IdentifierMemory{c.text, c.field_after, msg::identifier_limit(c.type)}));
  }
}

TEST(MessageCells, ColumnRules) {
  struct Case {
    const char* column;
    CellRule rule;
  };
  // Names match in any letter case, as COLREPRX shows, but otherwise exactly: a trailing blank
  // gives no rule. `ColTxIdent` gets none because that name is not known, not because of its
  // capital.
  const Case cases[] = {
      {"colIdent", CellRule::TxIdentifier},  {"colRepTx", CellRule::TxIdentifier},
      {"colRxIdent", CellRule::RxIdentifier}, {"COLREPRX", CellRule::RxIdentifier},
      {"colType", CellRule::Type},           {"colRepMsgType", CellRule::Type},
      {"colBRS", CellRule::Brs},             {"colRepBrs", CellRule::Brs},
      {"colDLC", CellRule::Length},          {"colRepDlc", CellRule::Length},
      {"colData", CellRule::Data},           {"colRepData", CellRule::Data},
      {"colPeriod", CellRule::Period},       {"colDelay", CellRule::Delay},
      {"colRepDelay", CellRule::Delay},      {"colTimeOut", CellRule::Timeout},
      {"colRepTImeout", CellRule::Timeout},  {"colAttempt", CellRule::Attempts},
      {"colRepAttempt", CellRule::Attempts}, {"colCan0", CellRule::Can0},
      {"colCan1", CellRule::Can1},           {"colCAN2", CellRule::Can2},
      {"colCAN3", CellRule::Can3},           {"colLogTx", CellRule::LogTx},
      {"colLinked", CellRule::Linked},       {"colName", CellRule::Name},
      {"colRepName", CellRule::Name},        {"colRespMask", CellRule::ResponseText},
      {"colRepRespMask", CellRule::ResponseText},
      {"ColTxIdent", CellRule::None},        {"colAdvanced", CellRule::None},
      {"colIdent ", CellRule::None},         {"", CellRule::None},
  };
  for (const auto& c : cases) EXPECT_EQ(msg::column_rule(c.column), c.rule) << c.column;
}

// Which cells the grids leave empty, by row kind and grid.
TEST(MessageCells, DelayPeriodBusAndLinkedRules) {
  struct Case {
    const char* column;
    bool is_child;
    bool event_grid;
    CellRule rule;
  };
  // A child has no period and no bus of its own in these cases. In the periodic grid a message
  // that is not a child has no delay, but only under the exact name `colDelay`; `coldelay` and
  // `colRepDelay` still get the rule. `colLinked` applies to children, so other rows leave it
  // empty.
  const Case cases[] = {
      {"colDelay", false, false, CellRule::None},
      {"colDelay", true, false, CellRule::Delay},
      {"colDelay", false, true, CellRule::Delay},
      {"coldelay", false, false, CellRule::Delay},  // only the periodic grid's own spelling
      {"colRepDelay", false, false, CellRule::Delay},
      {"colRepDelay", false, true, CellRule::Delay},
      {"colPeriod", false, false, CellRule::Period},
      {"colPeriod", true, false, CellRule::None},
      {"colPeriod", true, true, CellRule::None},
      {"colCan0", true, false, CellRule::None},
      {"colCAN3", true, true, CellRule::None},
      {"colCan1", false, false, CellRule::Can1},
      {"colCAN2", false, true, CellRule::Can2},
      {"colLinked", true, false, CellRule::Linked},
      {"colLinked", false, false, CellRule::None},
      {"colLinked", false, true, CellRule::None},
      {"colLogTx", true, true, CellRule::LogTx},
      {"colIdent", true, false, CellRule::TxIdentifier},
  };
  for (const auto& c : cases) {
    OutputMessage row;
    row.is_child = c.is_child;
    EXPECT_EQ(msg::cell_rule(c.column, row, c.event_grid), c.rule)
        << c.column << " child " << c.is_child << " event " << c.event_grid;
  }
}

}  // namespace message_rows_test
