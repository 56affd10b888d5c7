// XCP-on-CAN connections from hand-written IF_DATA blocks laid out after the
// published XCP and XCP-on-CAN interface descriptions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tree_helpers.hpp"

namespace {

using namespace a2l::import::tree;
using a2l_test::build_all;
using a2l_test::messages;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Pins the sign and overflow rules of parse_a2l_integer. A sign may stand before the number,
// before the 0x prefix or after it, and two signs multiply: "--5" gives 5 and "+-3" gives -3,
// while "---1" is refused.
TEST(ParseA2lInteger, Forms) {
  // The digits must fit INT64_MAX before any sign is applied, so "0xFFFFFFFFFFFFFFFF" gives none
  // instead of wrapping to -1, and "--9223372036854775808" fails too. The whole text has to be a
  // number: a leading space, trailing letters or a prefix without digits give none.
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"0", 0},
      {"42", 42},
      {"0x7", 7},
      {"0X1f", 31},
      {"-1", -1},
      {"+5", 5},
      {"--5", 5},
      {"+-3", -3},
      {"0x-5", -5},
      {"-0x10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775807", -INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"0xFFFFFFFFFFFFFFFF", std::nullopt},
      {"--9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"0x+", std::nullopt},
      {"1e3", std::nullopt},
      {" 1", std::nullopt},
      {"12ab", std::nullopt},
      {"0xg", std::nullopt},
      {"---1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_a2l_integer(text), expected) << text;
}

TEST(ParseTimeUnit, NamesAndSmallNumbers) {
  // The result is the power of ten that turns the unit into nanoseconds: 10 us is 10^4 ns, so
  // "unit_10us" gives 4, and 1 s gives 9. Names match in either case. A plain number is taken as
  // the exponent itself, with 9 accepted and 10 refused.
  const std::pair<std::string_view, std::optional<std::uint8_t>> cases[] = {
      {"UNIT_1NS", 0}, {"UNIT_1MS", 6}, {"unit_10us", 4}, {"UNIT_1S", 9}, {"9", 9},
      {"0x3", 3},      {"10", std::nullopt}, {"-1", std::nullopt}, {"UNIT_1H", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_time_unit(text), expected) << text;
}

TEST(CheckValueRange, MessagesNameTheValueAsWritten) {
  // One log serves all the calls, so the final list proves both the order of the errors and that
  // the two accepted values logged nothing.
  MessageLog log;
  // An absent value passes, since there is nothing to represent. That differs from the empty text
  // further down, which is present but unreadable and therefore fails.
  EXPECT_TRUE(check_value_range(std::nullopt, "MIN_DAQ", 255, log));
  EXPECT_TRUE(check_value_range("0xFF", "MIN_DAQ", 255, log));
  EXPECT_FALSE(check_value_range("256", "MIN_DAQ", 255, log));
  EXPECT_FALSE(check_value_range("-1", "MAX_DAQ", 4294967295u, log));
  // 0x100000000 is 4294967296, one above the limit. The message repeats the hexadecimal spelling,
  // so a user can search the A2L file for it.
  EXPECT_FALSE(check_value_range("0x100000000", "EVENT cycle", 4294967295u, log));
  // The empty text is quoted as it stands, which is why the expected message has two spaces after
  // MAX_ODT.
  EXPECT_FALSE(check_value_range("", "MAX_ODT", 255, log));
  EXPECT_THAT(messages(log),
              ElementsAre("E: MIN_DAQ 256 cannot be represented (supported range 0..255); connection ignored",
                          "E: MAX_DAQ -1 cannot be represented (supported range 0..4294967295); connection ignored",
                          "E: EVENT cycle 0x100000000 cannot be represented (supported range 0..4294967295); "
                          "connection ignored",
                          "E: MAX_ODT  cannot be represented (supported range 0..255); connection ignored"));
}

// One XCP IF_DATA block, its pieces replaceable per test.
struct XcpBlock {
  // Eight leading values (the version and seven timings) come before MAX_CTO and MAX_DTO, both 8
  // here. The values are positional, so a test that replaces this string must keep their count and
  // order.
  std::string layer =
      "0x0100 0x07D0 0x2710 0x00C8 0 0 0 0 0x08 0x08 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE "
      "OPTIONAL_CMD GET_COMM_MODE_INFO OPTIONAL_CMD GET_ID";
  // After DYNAMIC come MAX_DAQ (16), the number of event channels (2) and MIN_DAQ (0), again by
  // position. The 0x07 after the granularity keyword is the largest ODT entry size.
  std::string daq_head =
      "DYNAMIC 0x10 0x02 0x00 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
      "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0x07 OVERLOAD_INDICATION_PID";
  // An EVENT lists name, short name, channel, direction, MAX_DAQ_LIST, cycle, time unit and
  // priority. The second event thus repeats every 100 x 1 ms on channel 1.
  std::string daq_blocks =
      "/begin TIMESTAMP_SUPPORTED 0x01 SIZE_WORD UNIT_10US /end TIMESTAMP_SUPPORTED\n"
      "/begin EVENT \"10ms\" \"10ms\" 0x00 DAQ 0xFF 10 UNIT_1MS 0x00 /end EVENT\n"
      "/begin EVENT \"100ms\" \"100ms\" 0x01 DAQ 0xFF 100 UNIT_1MS 0x00 /end EVENT";
  std::string can = "CAN_ID_MASTER 0x700 CAN_ID_SLAVE 0x701 BAUDRATE 500000 TRANSPORT_LAYER_INSTANCE \"CAN1\"";
  std::string extra;  // more blocks inside the root

  // Joins the pieces into one IF_DATA block and leaves out the blocks whose piece is empty.
  // `extra` is followed directly by the closing /end, so it must end in white space or its last
  // word would run into that keyword.
  std::string text() const {
    std::string t = "/begin IF_DATA XCP\n";
    if (!layer.empty()) t += "/begin PROTOCOL_LAYER " + layer + " /end PROTOCOL_LAYER\n";
    // The DAQ block disappears only when both pieces are empty. A test that clears just the blocks
    // still gets its header checked.
    if (!daq_head.empty() || !daq_blocks.empty()) t += "/begin DAQ " + daq_head + "\n" + daq_blocks + "\n/end DAQ\n";
    if (!can.empty()) t += "/begin XCP_ON_CAN 0x0100 " + can + " /end XCP_ON_CAN\n";
    return t + extra + "/end IF_DATA\n";
  }
};

// Builds `count` events on consecutive channels, each with a 10 ms cycle. events(2) yields "e0" on
// channel 0 and "e1" on channel 1, so names in the expectations reveal which event was picked.
std::string events(int count, int first_channel = 0) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string ch = std::to_string(first_channel + i);
    out += "/begin EVENT \"e" + ch + "\" \"s" + ch + "\" " + ch + " DAQ 1 10 UNIT_1MS 0 /end EVENT\n";
  }
  return out;
}

TEST(XcpConnection, FullBlock) {
  const auto b = build_all(XcpBlock{}.text());
  EXPECT_THAT(b.log, IsEmpty());
  // This has to be an ASSERT: the next line indexes the vector, which would be undefined behaviour
  // if no record had been built. The later tests guard their indexing in the same way.
  ASSERT_EQ(b.records.size(), 1u);
  const XcpSettings& s = b.records[0];
  EXPECT_TRUE(s.IsXcp);
  EXPECT_EQ(s.Name, "CAN1");
  EXPECT_EQ(s.Cro, 0x700u);
  EXPECT_EQ(s.Dto, 0x701u);
  EXPECT_FALSE(s.IsExtended);
  EXPECT_EQ(s.Baudrate, 500000u);
  EXPECT_EQ(s.BaudrateFD, 0u);
  EXPECT_FALSE(s.IsCanFd);
  // MAX_DTO is 8 and one byte of each packet carries the identifier, which leaves 7 for data.
  EXPECT_EQ(s.OdtSize, 7);
  EXPECT_EQ(s.DaqType, grobuf::records::DaqType::Dynamic);
  EXPECT_EQ(s.MaxDaq, 16u);
  EXPECT_EQ(s.MaxEventChannels, 2u);
  EXPECT_EQ(s.MinDaq, 0);
  EXPECT_EQ(s.OdtEntrySize, 7);
  // MSB_LAST puts the most significant byte at the end, which is little-endian and therefore Intel
  // order.
  EXPECT_EQ(s.ByteOrder, dbc::model::DbcByteOrder::Intel);
  ASSERT_TRUE(s.Cmmds.has_value());
  EXPECT_THAT(*s.Cmmds, ElementsAre("GET_COMM_MODE_INFO", "GET_ID"));
  // The size is in bytes, 2 for SIZE_WORD. The resolution on the next line is the exponent that
  // parse_time_unit gives for UNIT_10US.
  EXPECT_EQ(s.Timestamp, 2);
  EXPECT_EQ(s.TimestampResolution, 4);
  ASSERT_EQ(s.Events.size(), 2u);
  EXPECT_EQ(s.Events[1].Name, "100ms");
  EXPECT_EQ(s.Events[1].Channel, 1);
  EXPECT_EQ(s.Events[1].MaxDaqList, 255);
  EXPECT_EQ(s.Events[1].TimeCycle, 100u);
  EXPECT_EQ(s.Events[1].TimeUnit, 6);
  ASSERT_EQ(s.Daqs.size(), 2u);
  EXPECT_EQ(s.Daqs[0].Name, "10ms");
  // Sampling is in nanoseconds: a cycle of 10 times 10^6 ns for UNIT_1MS.
  EXPECT_EQ(s.Daqs[0].Sampling, 10000000u);
  EXPECT_EQ(s.Daqs[0].SamplingStr, "10 msec");
  EXPECT_EQ(s.Daqs[1].DaqIndex, 1);
  // Without an identifier of its own, a list is received on the slave's CAN identifier.
  EXPECT_EQ(s.Daqs[1].Ident, 0x701u);
  EXPECT_EQ(s.Daqs[1].EventChannel, 1);
  // The block has no DAQ_MEMORY_CONSUMPTION, so 20 is the fallback ODT count. The 7 entries on the
  // next line match the 7 data bytes.
  EXPECT_EQ(s.Daqs[1].MaxOdt, 20);
  EXPECT_EQ(s.Daqs[1].MaxOdtEntries, 7);
  EXPECT_EQ(s.Daqs[1].SamplingStr, "100 msec");
}

// A PROTOCOL_LAYER nested in XCP_ON_CAN counts for that transport layer alone. Its word
// granularity drops only the connection "bad"; "CAN1" before it and "good" after it keep the
// shared layer and stay in file order.
TEST(XcpConnection, TwoTransportLayersOneFailing) {
  XcpBlock x;
  x.extra =
      "/begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x710 CAN_ID_SLAVE 0x711 TRANSPORT_LAYER_INSTANCE \"bad\" "
      "/begin PROTOCOL_LAYER 1 0 0 0 0 0 0 0 8 8 ADDRESS_GRANULARITY_WORD /end PROTOCOL_LAYER /end XCP_ON_CAN\n"
      "/begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x720 CAN_ID_SLAVE 0x721 TRANSPORT_LAYER_INSTANCE \"good\" "
      "/end XCP_ON_CAN\n";
  const auto b = build_all(x.text());
  ASSERT_EQ(b.records.size(), 2u);
  EXPECT_EQ(b.records[0].Name, "CAN1");
  EXPECT_EQ(b.records[1].Name, "good");
  EXPECT_EQ(b.records[1].Cro, 0x720u);
  EXPECT_THAT(messages(b.log),
              ElementsAre("E: ADDRESS_GRANULARITY_WORD is unsupported: byte-addressed XCP is required; "
                          "connection ignored"));
}

TEST(XcpConnection, WithoutXcpOnCan) {
  XcpBlock only_layer;
  only_layer.daq_head.clear();
  only_layer.daq_blocks.clear();
  only_layer.can.clear();
  only_layer.extra = "/begin XCP_ON_UDP_IP 0x0100 5555 ADDRESS \"1.2.3.4\" /end XCP_ON_UDP_IP\n";
  const auto b = build_all(only_layer.text());
  // A protocol layer is enough for a record even with no CAN transport. The CAN fields then stay
  // 0, while the ODT size still comes from MAX_DTO.
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].Cro, 0u);
  EXPECT_EQ(b.records[0].Dto, 0u);
  EXPECT_EQ(b.records[0].Baudrate, 0u);
  EXPECT_EQ(b.records[0].OdtSize, 7);
  EXPECT_TRUE(b.records[0].Daqs.empty());

  // The copy still holds the UDP block, which shows that this transport alone produces no record.
  XcpBlock nothing = only_layer;
  nothing.layer.clear();
  EXPECT_TRUE(build_all(nothing.text()).records.empty());
  // A PROTOCOL_LAYER under another IF_DATA name is not taken for XCP.
  EXPECT_TRUE(build_all("/begin IF_DATA CANAPE_EXT /begin PROTOCOL_LAYER 1 /end PROTOCOL_LAYER /end IF_DATA")
                  .records.empty());
}

TEST(XcpConnection, ProtocolLayerChecks) {
  struct Case {
    std::string layer;
    std::vector<std::string> messages;
  };
  // The eight leading values with the timings at 0, so each row starts at MAX_CTO.
  const std::string t = "0x0100 0 0 0 0 0 0 0 ";
  // A MAX_CTO of 7 is refused, but -1 passes without a message. The last row breaks two rules and
  // expects both errors, the granularity first, so checking must not stop at the first problem.
  const Case cases[] = {
      {t + "8 8 ADDRESS_GRANULARITY_WORD",
       {"E: ADDRESS_GRANULARITY_WORD is unsupported: byte-addressed XCP is required; connection ignored"}},
      {t + "8 8 address_granularity_byte", {}},
      {t + "0x07 8", {"E: MAX_CTO below 8 cannot carry the generated XCP commands; connection ignored"}},
      {t + "8 8", {}},
      {t + "-1 8", {}},
      {t + "0x07 8 ADDRESS_GRANULARITY_DWORD",
       {"E: ADDRESS_GRANULARITY_DWORD is unsupported: byte-addressed XCP is required; connection ignored",
        "E: MAX_CTO below 8 cannot carry the generated XCP commands; connection ignored"}},
  };
  for (const Case& c : cases) {
    XcpBlock x;
    x.layer = c.layer;
    const auto b = build_all(x.text());
    EXPECT_EQ(messages(b.log), c.messages) << c.layer;
    // An error ignores the connection, so the record count follows from the messages: one record
    // when the list is empty, otherwise none.
    EXPECT_EQ(b.records.size(), c.messages.empty() ? 1u : 0u) << c.layer;
  }
}

TEST(XcpConnection, DaqChecks) {
  struct Case {
    std::string head;
    std::string blocks;
    std::vector<std::string> messages;
  };
  // Derived lists are numbered upwards from MIN_DAQ: seven events from 250 would reach 256 and are
  // refused, while six end exactly at 255. The words "X X" fill keyword places without causing a
  // message. Where a row breaks several limits, every error is expected, in the order shown.
  const Case cases[] = {
      {"DYNAMIC 1 2 256", "", {"E: MIN_DAQ 256 cannot be represented (supported range 0..255); connection ignored"}},
      {"DYNAMIC -1 2 0", "",
       {"E: MAX_DAQ -1 cannot be represented (supported range 0..4294967295); connection ignored"}},
      {"DYNAMIC 1 2 250", events(7),
       {"E: event-derived DAQ list numbers exceed 255 after MIN_DAQ; connection ignored"}},
      {"DYNAMIC 1 2 250", events(6), {}},
      {"DYNAMIC 1 2 0 X X IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD", "",
       {"E: IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE is unsupported by the absolute-byte DAQ decoder; connection "
        "ignored",
        "E: GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD is unsupported by the absolute-byte DAQ decoder; connection ignored"}},
      {"STATIC 1 2 0", "/begin DAQ_LIST 300 MAX_ODT 256 EVENT_FIXED /end DAQ_LIST",
       {"E: DAQ_LIST 300 cannot be represented (supported range 0..255); connection ignored",
        "E: MAX_ODT 256 cannot be represented (supported range 0..255); connection ignored"}},
      {"STATIC 1 2 0", "/begin EVENT \"e\" \"e\" 256 DAQ 300 0x100000000 UNIT_1H 0 /end EVENT",
       {"E: EVENT channel 256 cannot be represented (supported range 0..255); connection ignored",
        "E: MAX_DAQ_LIST 300 cannot be represented (supported range 0..255); connection ignored",
        "E: EVENT cycle 0x100000000 cannot be represented (supported range 0..4294967295); connection ignored",
        "E: EVENT time unit UNIT_1H is unsupported; connection ignored"}},
      {"STATIC 1 2 0", "/begin DAQ_MEMORY_CONSUMPTION 1 2 300 /end DAQ_MEMORY_CONSUMPTION",
       {"E: DAQ_MEMORY_CONSUMPTION MAX_ODT 300 cannot be represented (supported range 0..255); connection ignored"}},
  };
  for (const Case& c : cases) {
    XcpBlock x;
    x.daq_head = c.head;
    x.daq_blocks = c.blocks;
    const auto b = build_all(x.text());
    // Several rows share the same header, so the blocks are printed as well to tell them apart.
    EXPECT_EQ(messages(b.log), c.messages) << c.head << " / " << c.blocks;
    EXPECT_EQ(b.records.size(), c.messages.empty() ? 1u : 0u) << c.head;
  }
}

// The accepted edge of the numbering rule: 250 + 5 = 255 still fits the one-byte list number.
TEST(XcpConnection, MinDaqNumbersEventDerivedLists) {
  XcpBlock x;
  x.daq_head = "DYNAMIC 1 2 250";
  x.daq_blocks = events(6);
  const auto b = build_all(x.text());
  ASSERT_EQ(b.records.size(), 1u);
  ASSERT_EQ(b.records[0].Daqs.size(), 6u);
  EXPECT_EQ(b.records[0].Daqs[0].DaqIndex, 250);
  EXPECT_EQ(b.records[0].Daqs[5].DaqIndex, 255);
}

TEST(XcpConnection, CanIdentifiers) {
  struct Case {
    std::string can;
    std::uint32_t cro, dto;
    bool extended;
  };
  // Bit 31 marks an extended identifier and is removed, so 0x80000700 becomes 0x700 (1792). A
  // value above the 11-bit limit 0x7FF, such as 0x800, also means extended. One such identifier
  // marks the whole connection. Unreadable or negative texts give 0 and do not drop the
  // connection.
  const Case cases[] = {
      {"CAN_ID_MASTER 0x80000700 CAN_ID_SLAVE 0x701", 1792, 0x701, true},
      {"CAN_ID_MASTER 0x700 CAN_ID_SLAVE 0x800", 0x700, 0x800, true},
      {"CAN_ID_MASTER 0x7FF CAN_ID_SLAVE 0x80000001", 0x7FF, 1, true},
      {"CAN_ID_MASTER 0x7FF CAN_ID_SLAVE 0x7FE", 0x7FF, 0x7FE, false},
      {"CAN_ID_MASTER nonsense CAN_ID_SLAVE -5", 0, 0, false},
  };
  for (const Case& c : cases) {
    XcpBlock x;
    x.can = c.can;
    const auto b = build_all(x.text());
    ASSERT_EQ(b.records.size(), 1u) << c.can;
    EXPECT_EQ(b.records[0].Cro, c.cro) << c.can;
    EXPECT_EQ(b.records[0].Dto, c.dto) << c.can;
    EXPECT_EQ(b.records[0].IsExtended, c.extended) << c.can;
    // The default block has two events, so this loop does run. The lists must carry the identifier
    // with the flag bit already removed.
    for (const XcpDaqList& d : b.records[0].Daqs) EXPECT_EQ(d.Ident, c.dto) << c.can;
  }
}

TEST(XcpConnection, CanFdAndOdtSize) {
  struct Case {
    std::string layer_tail;  // after the eight leading values; "" leaves out MAX_CTO and MAX_DTO
    std::string can;
    bool fd;
    std::uint32_t fd_rate;
    std::uint16_t odt_size;
  };
  const std::string head = "0x0100 0 0 0 0 0 0 0";
  // The ODT size is the smaller of MAX_DTO and the frame length, less one identifier byte. The
  // frame length is MAX_DLC if given, else 64 for CAN FD and 8 for classic CAN: MAX_DLC 32 gives
  // 31, and MAX_DTO 100 is capped to 64 and gives 63. MAX_DLC 0 must stay 0 and not wrap around. A
  // CAN_FD block or a non-zero data rate selects FD; without a data rate, BAUDRATE is used.
  const Case cases[] = {
      {"", "BAUDRATE 500000 /begin CAN_FD MAX_DLC 32 /end CAN_FD", true, 500000, 31},
      {" 8 8", "BAUDRATE 500000 /begin CAN_FD MAX_DLC 32 /end CAN_FD", true, 500000, 7},
      {"", "BAUDRATE 500000 /begin CAN_FD CAN_FD_DATA_TRANSFER_BAUDRATE 2000000 /end CAN_FD", true, 2000000, 63},
      {"", "BAUDRATE 500000 CAN_FD_DATA_TRANSFER_BAUDRATE 0", false, 0, 7},
      {"", "BAUDRATE 500000 CAN_FD_DATA_TRANSFER_BAUDRATE 1000000", true, 1000000, 63},
      {"", "BAUDRATE 500000 MAX_DLC 0", false, 0, 0},
      {" 8 100", "BAUDRATE 500000 /begin CAN_FD /end CAN_FD", true, 500000, 63},
      {"", "BAUDRATE 500000 MAX_DLC 6", false, 0, 5},
  };
  for (const Case& c : cases) {
    XcpBlock x;
    x.layer = head + c.layer_tail;
    x.can = c.can;
    const auto b = build_all(x.text());
    ASSERT_EQ(b.records.size(), 1u) << c.can;
    EXPECT_EQ(b.records[0].IsCanFd, c.fd) << c.can;
    EXPECT_EQ(b.records[0].BaudrateFD, c.fd_rate) << c.can;
    EXPECT_EQ(b.records[0].OdtSize, c.odt_size) << c.layer_tail << " / " << c.can;
  }
}

TEST(XcpConnection, StimListsAndEvents) {
  XcpBlock x;
  x.daq_head = "STATIC 4 4 0";
  x.daq_blocks =
      "/begin DAQ_LIST 0 DAQ_LIST_TYPE STIM MAX_ODT 3 /end DAQ_LIST\n"
      "/begin EVENT \"stim\" \"s\" 0 STIM 1 10 UNIT_1MS 0 /end EVENT\n"
      "/begin EVENT \"both\" \"b\" 1 DAQ_STIM 1 10 UNIT_1MS 0 /end EVENT\n"
      "/begin EVENT \"daq\" \"d\" 2 daq 1 20 UNIT_1MS 0 /end EVENT\n";
  const auto b = build_all(x.text());
  ASSERT_EQ(b.records.size(), 1u);
  const XcpSettings& s = b.records[0];
  EXPECT_EQ(s.DaqType, grobuf::records::DaqType::Static);
  // The pure STIM event is dropped, since it sends data to the slave. DAQ_STIM also measures and
  // is kept, and the direction is matched in either case.
  ASSERT_EQ(s.Events.size(), 2u);
  EXPECT_EQ(s.Events[0].Name, "both");
  EXPECT_EQ(s.Events[1].Name, "daq");
  // Every list is a STIM list, so the DAQ lists come from the events.
  ASSERT_EQ(s.Daqs.size(), 2u);
  EXPECT_EQ(s.Daqs[0].Name, "both");
  EXPECT_EQ(s.Daqs[1].Name, "daq");
  // The list keeps the event's own channel number, 2, although it is now second in the list.
  EXPECT_EQ(s.Daqs[1].EventChannel, 2);
  EXPECT_EQ(s.Daqs[1].SamplingStr, "20 msec");
}

TEST(XcpConnection, ListsDerivedFromEvents) {
  XcpBlock x;
  // MAX_DAQ is 0 here, yet two lists are expected: their number comes from the events. MIN_DAQ 2
  // makes the first list number 2.
  x.daq_head = "DYNAMIC 0 2 2";
  x.daq_blocks = events(2);
  auto b = build_all(x.text());
  ASSERT_EQ(b.records.size(), 1u);
  ASSERT_EQ(b.records[0].Daqs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const XcpDaqList& d = b.records[0].Daqs[i];
    EXPECT_EQ(d.DaqIndex, 2 + i);
    EXPECT_EQ(d.Name, "e" + std::to_string(i));
    EXPECT_EQ(d.MaxOdt, 20);
    EXPECT_EQ(d.MaxOdtEntries, 7);
    EXPECT_FALSE(d.EventFixed);
  }
  // A DAQ_MEMORY_CONSUMPTION block sets the ODT count.
  x.extra = "/begin DAQ_MEMORY_CONSUMPTION 100 5 0x2A /end DAQ_MEMORY_CONSUMPTION\n";
  // The memory block stands beside the DAQ block, not inside it, and is still found. Its third
  // value, 0x2A, replaces the fallback of 20.
  b = build_all(x.text());
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].Daqs[0].MaxOdt, 42);
}

TEST(XcpConnection, EventPeriods) {
  struct Case {
    std::string event;
    std::uint64_t sampling;
    std::string text;
  };
  // The period is cycle x 10^unit ns: 25 x 10^5 is 2500000, written as "2.5 msec" because the text
  // uses the largest unit that keeps the number at 1 or more. A cycle of 0 has no period and is
  // named after the channel plus one, so channel 4 reads "Synch Channel 5". A missing cycle counts
  // as 1.
  const Case cases[] = {
      {"\"a\" \"a\" 0 DAQ 1 10 UNIT_1MS 0", 10000000, "10 msec"},
      {"\"a\" \"a\" 4 DAQ 1 0 UNIT_1MS 0", 0, "Synch Channel 5"},
      {"\"a\" \"a\" 0 DAQ 1 25 UNIT_100US 0", 2500000, "2.5 msec"},
      {"\"a\" \"a\" 0 DAQ 1 250 UNIT_1US 0", 250000, "250 microsec"},
      {"\"a\" \"a\" 0 DAQ 1 2 UNIT_1S 0", 2000000000, "2 sec"},
      {"\"a\" \"a\" 0 DAQ 1 5 UNIT_1NS 0", 5, "5 nanosec"},
      {"\"a\" \"a\" 0 DAQ 1 7", 700000000, "700 msec"},  // no unit: 100 ms steps
      {"\"a\" \"a\" 0 DAQ", 100000000, "100 msec"},
  };
  for (const Case& c : cases) {
    XcpBlock x;
    // Replaces both default events, so exactly one derived list remains to be checked.
    x.daq_blocks = "/begin EVENT " + c.event + " /end EVENT";
    const auto b = build_all(x.text());
    ASSERT_EQ(b.records.size(), 1u) << c.event;
    ASSERT_EQ(b.records[0].Daqs.size(), 1u) << c.event;
    EXPECT_EQ(b.records[0].Daqs[0].Sampling, c.sampling) << c.event;
    EXPECT_EQ(b.records[0].Daqs[0].SamplingStr, c.text) << c.event;
  }
}

TEST(XcpConnection, DaqListsPairedWithEvents) {
  XcpBlock x;
  x.daq_head = "STATIC 3 2 0";
  x.daq_blocks =
      "/begin DAQ_LIST 0 DAQ_LIST_TYPE DAQ MAX_ODT 5 MAX_ODT_ENTRIES 6 FIRST_PID 0x10 EVENT_FIXED 9 /end DAQ_LIST\n"
      "/begin DAQ_LIST 1 MAX_ODT 4 EVENT_FIXED 0 /end DAQ_LIST\n"
      "/begin DAQ_LIST 2 /end DAQ_LIST\n" +
      events(2);
  const auto b = build_all(x.text());
  ASSERT_EQ(b.records.size(), 1u);
  const XcpSettings& s = b.records[0];
  ASSERT_EQ(s.Daqs.size(), 3u);
  // EVENT_FIXED 9 names no event, so the list is kept with an empty name, the 100 ms fallback
  // period and the channel as written. It must not fall back to the event at its position, "e0".
  EXPECT_EQ(s.Daqs[0].Name, "");
  EXPECT_EQ(s.Daqs[0].SamplingStr, "100 msec");
  EXPECT_EQ(s.Daqs[0].MaxOdt, 5);
  EXPECT_EQ(s.Daqs[0].MaxOdtEntries, 6);
  EXPECT_EQ(s.Daqs[0].FirstPid, 16);
  EXPECT_EQ(s.Daqs[0].EventChannel, 9);
  // The fixed channel decides, not the position: list 1 would otherwise be paired with "e1".
  EXPECT_EQ(s.Daqs[1].Name, "e0");
  EXPECT_EQ(s.Daqs[1].MaxOdt, 4);
  EXPECT_EQ(s.Daqs[2].Name, "");  // beyond the events
  // These are warnings, not errors, so the connection survives them.
  EXPECT_THAT(messages(b.log),
              ElementsAre("W: DAQ 0 references missing event 9", "W: 3 DAQ lists but only 2 events"));

  x.daq_blocks = "/begin DAQ_LIST 0 /end DAQ_LIST /begin DAQ_LIST 1 /end DAQ_LIST /begin DAQ_LIST 2 /end DAQ_LIST";
  const auto no_events = build_all(x.text());
  ASSERT_EQ(no_events.records.size(), 1u);
  EXPECT_EQ(no_events.records[0].Daqs.size(), 3u);
  // With no events at all there is nothing to pair, and the mismatch in numbers is not reported.
  EXPECT_THAT(no_events.log, IsEmpty());
}

TEST(XcpConnection, FixedIdentifiers) {
  XcpBlock x;
  x.daq_head = "STATIC 3 2 0";
  x.daq_blocks =
      "/begin DAQ_LIST 0 /end DAQ_LIST /begin DAQ_LIST 1 EVENT_FIXED 1 /end DAQ_LIST "
      "/begin DAQ_LIST 2 /end DAQ_LIST\n" +
      events(2);
  x.can =
      "CAN_ID_MASTER 0x700 CAN_ID_SLAVE 0x701 "
      "/begin EVENT_CAN_ID_LIST 1 EVENT_CAN_ID 0x333 FIXED 0x80000750 /end EVENT_CAN_ID_LIST "
      "/begin EVENT_CAN_ID_LIST 0 FIXED 0x740 /end EVENT_CAN_ID_LIST "
      "/begin DAQ_LIST_CAN_ID 2 FIXED 0x760 /end DAQ_LIST_CAN_ID";
  const auto b = build_all(x.text());
  ASSERT_EQ(b.records.size(), 1u);
  const XcpSettings& s = b.records[0];
  // Events are matched by channel number, as the blocks are written in the order 1, 0. FIXED wins
  // over the EVENT_CAN_ID value 0x333, and bit 31 is removed from 0x80000750.
  EXPECT_EQ(s.Events[1].Ident, 0x750u);
  EXPECT_EQ(s.Events[0].Ident, 0x740u);
  // A list takes the identifier of the event it is paired with, by position or by EVENT_FIXED.
  // List 2 has no event and gets its identifier from DAQ_LIST_CAN_ID.
  EXPECT_EQ(s.Daqs[0].Ident, 0x740u);  // position 0, event 0
  EXPECT_EQ(s.Daqs[1].Ident, 0x750u);  // fixed on channel 1
  EXPECT_EQ(s.Daqs[2].Ident, 0x760u);
}

TEST(XcpConnection, TimestampFields) {
  struct Case {
    std::string block;
    std::uint8_t size, unit;
  };
  // Size and unit are read independently: the unknown SIZE_QUAD gives size 0 while its unit is
  // still 9. A missing unit gives 0, the same value as UNIT_1NS, so the two cannot be told apart
  // in the record.
  const Case cases[] = {
      {"1 SIZE_WORD UNIT_10US", 2, 4},
      {"1 size_dword UNIT_1MS", 4, 6},
      {"1 SIZE_BYTE", 1, 0},
      {"1 SIZE_QUAD UNIT_1S", 0, 9},
      {"1", 0, 0},
  };
  for (const Case& c : cases) {
    XcpBlock x;
    x.daq_blocks = "/begin TIMESTAMP_SUPPORTED " + c.block + " /end TIMESTAMP_SUPPORTED";
    const auto b = build_all(x.text());
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0].Timestamp, c.size) << c.block;
    EXPECT_EQ(b.records[0].TimestampResolution, c.unit) << c.block;
  }
}

}  // namespace
