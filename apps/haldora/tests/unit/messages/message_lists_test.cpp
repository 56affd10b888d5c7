/*
 * Checks the list operations behind the message panes on plain rows, with no window. The relink
 * tests build rows from uids and child marks, relink them in place and read back the repaired uids
 * and the chain fields. The link test flattens one message's stored link into the rows a panel
 * shows, and the label tests cover the texts for sources and identifier ranges. The tests share no
 * state, only the two small helpers for building and reading rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/messages/list_operations.hpp"

namespace message_lists_test {

namespace msg = haldora::editors::messages;
namespace mp = haldora_model::project;
namespace cs = haldora_model::project::channel_source;
using msg::OutputMessage;
using U16s = std::vector<std::uint16_t>;

// `children` may be shorter than `uids`; the rows past its end are not children.
std::vector<OutputMessage> rows_with(const U16s& uids, const std::vector<bool>& children = {}) {
  std::vector<OutputMessage> rows(uids.size());
  for (std::size_t i = 0; i < uids.size(); ++i) {
    rows[i].uid = uids[i];
    rows[i].is_child = i < children.size() && children[i];
  }
  return rows;
}

U16s uids_of(const std::vector<OutputMessage>& rows) {
  U16s out;
  for (const auto& r : rows) out.push_back(r.uid);
  return out;
}

TEST(Relink, UidsAreMadeUnique) {
  struct Case {
    U16s in;
    U16s out;
  };
  // The first holder of a uid keeps it; zeros and later duplicates get new ones in row order,
  // counting up from the highest uid in the list. For {7, 2, 7, 2, 0} the highest is 7, so the
  // last three rows become 8, 9 and 10. Once 65535 is held, the search goes back to the lowest
  // free uid, which is why {65535, 0, 65535, 1} gives 2 and 3.
  const Case cases[] = {
      {{0, 0, 5}, {6, 7, 5}},
      {{3, 3}, {3, 4}},
      {{7, 2, 7, 2, 0}, {7, 2, 8, 9, 10}},
      // A duplicate must not take a uid that a later row holds.
      {{4, 4, 5}, {4, 6, 5}},
      // Past the top, the smallest free uids; never a second 65535.
      {{65535, 0, 65535, 1}, {65535, 2, 3, 1}},
      {{65534, 0, 0}, {65534, 65535, 1}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto rows = rows_with(c.in);
    msg::relink_messages(rows);
    EXPECT_EQ(uids_of(rows), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(Relink, AFullListGivesNoMoreUids) {
  // The first 65535 rows hold each uid from 1 to 65535. The two left over, a zero and a duplicate
  // 9, cannot be repaired and must stay as they are.
  std::vector<OutputMessage> rows(65537);
  for (std::size_t i = 0; i < 65535; ++i) rows[i].uid = static_cast<std::uint16_t>(i + 1);
  rows[65535].uid = 0;
  rows[65536].uid = 9;
  msg::relink_messages(rows);
  EXPECT_EQ(rows[65535].uid, 0);
  EXPECT_EQ(rows[65536].uid, 9);
  EXPECT_EQ(msg::next_free_uid(rows), std::nullopt);
}

TEST(Relink, NextFreeUid) {
  struct Case {
    U16s uids;
    std::optional<std::uint16_t> next;
  };
  // Zero means no uid, so {0} gives 1 like an empty list. With 65535 held there is no highest plus
  // one, and the first gap is taken: 3 in {65535, 1, 2, 4}.
  const Case cases[] = {{{}, 1}, {{0}, 1}, {{3, 9, 4}, 10}, {{65535}, 1}, {{65535, 1, 2, 4}, 3}};
  for (const auto& c : cases) EXPECT_EQ(msg::next_free_uid(rows_with(c.uids)), c.next) << ::testing::PrintToString(c.uids);
}

TEST(Relink, ChainFields) {
  // A, B (child), C (child), D.
  auto rows = rows_with({1, 2, 3, 4}, {false, true, true, false});
  // D follows a chain but belongs to none, so its old chain fields must be cleared, not just left
  // unset.
  rows[3].linked = true;  // stale
  rows[3].next_output_id = 77;
  msg::relink_messages(rows);
  // The head counts as linked too. Each row of the chain names the uid of the next one and the
  // last names 0: A gives 2, B gives 3, C gives 0.
  const bool linked[] = {true, true, true, false};
  const std::uint16_t next[] = {2, 3, 0, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].linked, linked[i]) << i;
    EXPECT_EQ(rows[i].next_output_id, next[i]) << i;
  }

  // A first row marked child loses the mark; it heads a chain only when the
  // second row is a child.
  auto first = rows_with({1, 2}, {true, false});
  msg::relink_messages(first);
  EXPECT_FALSE(first[0].is_child);
  EXPECT_FALSE(first[0].linked);
  // The second row has no uid yet, so the head can only name it if uids are handed out before the
  // chain fields are filled in.
  auto headed = rows_with({1, 0}, {true, true});
  msg::relink_messages(headed);
  EXPECT_FALSE(headed[0].is_child);
  EXPECT_TRUE(headed[0].linked);
  EXPECT_EQ(headed[0].next_output_id, 2);  // the child's new uid
  EXPECT_TRUE(headed[1].linked);
  EXPECT_EQ(headed[1].next_output_id, 0);
}

TEST(LinkRows, ParametersChannelsThenGateway) {
  // This link stands first in the list but belongs to another message, so a lookup that ignored
  // the uid would return it.
  mp::MessageLink other;
  other.message_uid = 4;
  other.gateway = mp::GatewayRange{1, 0, 0xFFFFFFFF, false};
  mp::MessageLink link;
  link.message_uid = 5;
  mp::ParameterGroup captioned;
  captioned.name = "Versions";
  captioned.parameters = {{0, 7, 0, 8, std::string("FW_Major"), 0, 0}, {0, 8, 8, 8, std::nullopt, 0, 0}};
  mp::ParameterGroup plain;
  plain.parameters = {{0, 12, 16, 24, std::string("Serial"), 0, 0}, {0, 15, 40, 16, std::nullopt, 0, 0}};
  mp::ParameterGroup empty_caption;
  // An empty caption is still a caption. It hides the parameter's own name "RTC", whereas a group
  // without any caption shows the name.
  empty_caption.name = "";
  empty_caption.parameters = {{0, 11, 56, 8, std::string("RTC"), 0, 0}};
  link.params = {captioned, plain, empty_caption};
  mp::MessageChannel adc;
  adc.source = cs::Analog{2};
  adc.name = "Speed";
  adc.start_bit = 0;
  adc.bit_count = 16;
  link.channels = {adc};
  link.gateway = mp::GatewayRange{2, 0x100, 0x1FF, false};
  // If links of the same uid were merged, its five parameters and its gateway would make 13 rows
  // instead of 7.
  mp::MessageLink second = link;  // only the first link of a uid counts
  second.channels.clear();
  const std::vector<mp::MessageLink> links{other, link, second};

  const auto rows = msg::link_rows_for_message(links, 5);
  ASSERT_EQ(rows.size(), 7u);
  struct Expect {
    const char* name;
    std::uint8_t kind;
    std::uint16_t start, bits;
  };
  // The group's caption wins over the parameter's name, which is used only when the group has
  // none. With neither, the name is empty.
  const Expect params[] = {{"Versions", 7, 0, 8}, {"Versions", 8, 8, 8}, {"Serial", 12, 16, 24}, {"", 15, 40, 16},
                           {"", 11, 56, 8}};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto* row = std::get_if<mp::MessageChannel>(&rows[i]);
    ASSERT_NE(row, nullptr) << i;
    EXPECT_EQ(row->name, params[i].name) << i;
    EXPECT_EQ(row->source, mp::ChannelSource(cs::Internal{params[i].kind})) << i;
    EXPECT_EQ(row->start_bit, params[i].start) << i;
    EXPECT_EQ(row->bit_count, params[i].bits) << i;
  }
  // The parameter kind keeps the layout of its source apart from the width.
  EXPECT_EQ(std::get<mp::MessageChannel>(rows[3]).data_type, 2);  // kinds 15 and 16 are floats
  EXPECT_EQ(std::get<mp::MessageChannel>(rows[2]).data_type, 0);
  EXPECT_EQ(std::get<mp::MessageChannel>(rows[5]), adc);
  EXPECT_EQ(std::get<mp::GatewayRange>(rows[6]), *link.gateway);

  EXPECT_TRUE(msg::link_rows_for_message(links, 6).empty());
  // A link with neither parameters nor channels still gives its gateway row.
  const auto gateway_only = msg::link_rows_for_message(links, 4);
  ASSERT_EQ(gateway_only.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<mp::GatewayRange>(gateway_only[0]));
}

TEST(Labels, Sources) {
  mp::CanSignalSource signal;
  signal.bus = 1;
  signal.ident = 0x18FEF1;
  signal.name = "Wheel speed";
  struct Case {
    mp::ChannelSource source;
    const char* label;
  };
  // A number without a known name is shown as the number, as with 40, Gyro 9 and GNSS 31. For an
  // axis the first number picks the sensor: 0 is Accel, 1 is Gyro, and both 2 and 7 come out as
  // Orientation.
  const Case cases[] = {
      {cs::Internal{0}, "Assembly_Number"},
      {cs::Internal{12}, "Serial_Number"},
      {cs::Internal{16}, "MCU_Temperature"},
      {cs::Internal{40}, "40"},
      {cs::Analog{3}, "ADC 3"},
      {cs::Digital{0}, "Digital 0"},
      {cs::Thermocouple{7}, "TC 7"},
      {cs::Axis{0, 0}, "Accel X"},
      {cs::Axis{0, 3}, "Accel IMPACT"},
      {cs::Axis{1, 2}, "Gyro Z"},
      {cs::Axis{1, 9}, "Gyro 9"},
      {cs::Axis{2, 0}, "Orientation PITCH"},
      {cs::Axis{7, 2}, "Orientation YAW"},
      {cs::Axis{2, 3}, "Orientation 3"},
      {cs::Gnss{4}, "GNSS Speed over ground"},
      {cs::Gnss{31}, "GNSS 31"},
      {signal, "CAN 1 0x18FEF1 Wheel speed"},
  };
  for (const auto& c : cases) EXPECT_EQ(msg::source_label(c.source), c.label);
}

TEST(Labels, IdentifierRanges) {
  struct Case {
    mp::GatewayRange range;
    const char* label;
  };
  // "All" needs the full range; one short of the top is written out. The flag gives eight digits,
  // otherwise at least three, and a wider value such as 0x12345 is not cut.
  const Case cases[] = {
      {{0, 0, 0xFFFFFFFF, false}, "All"},
      {{3, 0, 0xFFFFFFFF, true}, "All"},
      {{0, 5, 5, true}, "0x00000005"},
      {{0, 5, 5, false}, "0x005"},
      {{2, 0x100, 0x1FF, false}, "0x100\u20130x1FF"},
      {{0, 0, 0xFFFFFFFE, true}, "0x00000000\u20130xFFFFFFFE"},
      {{0, 0x12345, 0x12345, false}, "0x12345"},
  };
  for (const auto& c : cases) EXPECT_EQ(msg::id_range_label(c.range), c.label);
}

}  // namespace message_lists_test
