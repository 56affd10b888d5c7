#include "fenwyr_files/export/selection.hpp"

#include <gtest/gtest.h>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace fenwyr_files::export_;
using dbc::model::ConversionType;
using dbc::model::DbcByteOrder;
using dbc::model::DbcDatabase;
using dbc::model::DbcMessage;
using dbc::model::DbcMsgType;
using dbc::model::DbcSignal;
using dbc::model::DbcSignalType;
using dbc::model::DbcValueType;
using fenwyr_core::binary_data::decode_physical;
using fenwyr_core::binary_data::extract_raw;

struct LayoutCase {
  std::uint16_t start;
  std::uint16_t count;
  bool little;
  std::size_t offset;
  unsigned shift;
  std::size_t bytes;
  std::uint64_t mask;
  std::uint64_t sign;
};

TEST(SignalConverter, LayoutFromStartBitAndByteOrder) {
  const LayoutCase cases[] = {
      {7, 8, false, 0, 0, 1, 0xFF, 0x80},             // Motorola byte 0
      {7, 16, false, 0, 0, 2, 0xFFFF, 0x8000},        // Motorola bytes 0 and 1
      {2, 8, false, 0, 3, 2, 0xFF, 0x80},             // Motorola across a byte boundary
      {0, 1, false, 0, 0, 1, 0x1, 0x1},               // start - count + 1 = 0
      {3, 12, true, 0, 3, 2, 0xFFF, 0x800},           // Intel inside bytes 0 and 1
      {12, 4, true, 1, 4, 1, 0xF, 0x8},               // Intel in byte 1
      {0, 64, true, 0, 0, 8, ~0ull, 1ull << 63},      // full width
      {4, 64, true, 0, 4, 9, ~0ull, 1ull << 63},      // 64 bits starting inside a byte
  };
  for (const auto& c : cases) {
    SignalCoding coding{c.start, c.count, c.little, 0, 0, 1.0, 0.0, {}};
    auto layout = signal_converter(coding);
    ASSERT_TRUE(layout) << c.start << "/" << c.count;
    EXPECT_EQ(layout->byte_offset, c.offset) << c.start << "/" << c.count;
    EXPECT_EQ(layout->shift, c.shift) << c.start << "/" << c.count;
    EXPECT_EQ(layout->byte_count, c.bytes) << c.start << "/" << c.count;
    EXPECT_EQ(layout->mask, c.mask) << c.start << "/" << c.count;
    EXPECT_EQ(layout->sign_mask, c.sign) << c.start << "/" << c.count;
    EXPECT_EQ(layout->little_endian, c.little);
    EXPECT_EQ(layout->start_bit, c.start);
    EXPECT_EQ(layout->bit_count, c.count);
  }
}

TEST(SignalConverter, MotorolaValuesComeOutOfTheRightBits) {
  // Start bit 2, 8 bits: bits 2..0 of byte 0, then bits 7..3 of byte 1.
  const std::array<std::uint8_t, 2> data{0b0000'0101, 0b1010'0000};
  auto layout = signal_converter(SignalCoding{2, 8, false, 0, 0, 1.0, 0.0, {}});
  ASSERT_TRUE(layout);
  EXPECT_EQ(extract_raw(*layout, data), 0b1011'0100u);
  // Start bit 7, 16 bits: byte 0 most significant.
  auto wide = signal_converter(SignalCoding{7, 16, false, 0, 0, 1.0, 0.0, {}});
  const std::array<std::uint8_t, 2> two{0x12, 0x34};
  EXPECT_EQ(extract_raw(*wide, two), 0x1234u);
}

TEST(SignalConverter, ConversionKindsAndNotDecodable) {
  EXPECT_FALSE(signal_converter(SignalCoding{0, 8, true, kNotDecodable, 1, 2.0, 1.0, {}}));
  const std::array<std::uint8_t, 1> data{10};
  struct Case {
    std::uint8_t kind;
    double expect;
  };
  const InterpolationTable table({{0.0, 0.0}, {100.0, 1000.0}});
  const Case cases[] = {{0, 10.0}, {1, 21.0}, {5, 21.0}, {2, 100.0}, {3, 210.0}, {4, 10.0}, {9, 10.0}};
  for (const Case& c : cases) {
    auto layout = signal_converter(SignalCoding{0, 8, true, 0, c.kind, 2.0, 1.0, table});
    ASSERT_TRUE(layout);
    EXPECT_DOUBLE_EQ(*decode_physical(*layout, data), c.expect) << int(c.kind);
  }
  // A table kind without a table gets a new empty one (which gives NaN).
  auto empty = signal_converter(SignalCoding{0, 8, true, 0, 2, 1.0, 0.0, {}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::isnan(*decode_physical(*empty, data)));
  // The table is shared, not copied.
  auto shared = signal_converter(SignalCoding{0, 8, true, 0, 2, 1.0, 0.0, table});
  EXPECT_TRUE(shared->conversion.table.shares_points_with(table));
}

DbcSignal make_signal(std::string name, DbcSignalType type = DbcSignalType::Standard,
                      std::uint64_t mode = 0, std::uint8_t uds = 0) {
  DbcSignal s;
  s.Name = std::move(name);
  s.Type = type;
  s.Mode = mode;
  s.UDS = uds;
  s.StartBit = 0;
  s.BitCount = 8;
  return s;
}

TEST(DbcSignalCoding, FormulaTableAndValueTypes) {
  DbcSignal s = make_signal("S");
  s.StartBit = 7;
  s.BitCount = 12;
  s.ByteOrder = DbcByteOrder::Motorola;
  s.ValueType = DbcValueType::Signed;
  s.Conversion.Type = ConversionType::FormulaAndTableNumeric;
  s.Conversion.Formula = dbc::model::ConversionFormula{std::nullopt, 0, 3, 8, 0, 0, 2};
  s.Conversion.TableNumeric = std::vector<dbc::model::NumericPoint>{{0, 1}, {10, 2}};
  SignalCoding c = dbc_signal_coding(s);
  EXPECT_FALSE(c.little_endian);
  EXPECT_EQ(c.value_type, 1);
  // The numeric table maps raw values: it is looked up with the raw value.
  EXPECT_EQ(c.conversion, 2);
  EXPECT_DOUBLE_EQ(c.factor, 1.5);
  EXPECT_DOUBLE_EQ(c.offset, 4.0);
  ASSERT_TRUE(c.table);
  EXPECT_EQ(c.table->size(), 2u);

  s.ValueType = DbcValueType::ASCII;
  EXPECT_EQ(dbc_signal_coding(s).value_type, kNotDecodable);
  EXPECT_FALSE(signal_converter(s));
  s.ValueType = DbcValueType::BYTES;
  EXPECT_EQ(dbc_signal_coding(s).value_type, kNotDecodable);

  // A verbal table keeps the value; without coefficients the line is 1, 0.
  s.ValueType = DbcValueType::Unsigned;
  s.Conversion = {};
  s.Conversion.Type = ConversionType::TableVerbal;
  c = dbc_signal_coding(s);
  EXPECT_DOUBLE_EQ(c.factor, 1.0);
  EXPECT_DOUBLE_EQ(c.offset, 0.0);
  EXPECT_FALSE(c.table);
  s.Conversion.Type = ConversionType::Formula;
  EXPECT_DOUBLE_EQ(dbc_signal_coding(s).factor, 1.0);
  // A formula with f = 0 is read with f = 1.
  s.Conversion.Formula = dbc::model::ConversionFormula{std::nullopt, 0, 3, 8, 0, 0, 0};
  EXPECT_DOUBLE_EQ(dbc_signal_coding(s).factor, 3.0);
  EXPECT_DOUBLE_EQ(dbc_signal_coding(s).offset, 8.0);
}

DbcMessage make_message(std::uint32_t id, DbcMsgType type, std::vector<DbcSignal> items) {
  DbcMessage m;
  m.Name = "M" + std::to_string(id);
  m.CANID = id;
  m.MsgType = type;
  m.Items = std::move(items);
  return m;
}

TEST(ExportSelection, MultiplexorChosenAfterItsSignalsMovesToTheFront) {
  DbcMessage msg = make_message(0x100, DbcMsgType::Standard, {});
  std::vector<MessageEntry> messages;
  MessageEntry& e = message_entry(messages, 0, msg);
  add_message_channels(e, make_signal("A", DbcSignalType::ModeDependent, 3));
  add_message_channels(e, make_signal("B", DbcSignalType::ModeDependent, 5));
  add_message_channels(e, make_signal("Plain"));
  add_message_channels(e, make_signal("Mux", DbcSignalType::Mode));
  const SignalGroup* g = e.group(0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->members, (std::vector<std::size_t>{3, 0, 1, 2}));
  EXPECT_TRUE(g->has_multiplexor);
  EXPECT_EQ(g->multiplexor, 3u);
  EXPECT_TRUE(g->multiplexor_layout);
  EXPECT_EQ(g->value_order, (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(g->by_value.at(3), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(g->by_value.at(5), (std::vector<std::uint16_t>{2}));
}

TEST(ExportSelection, UdsModesGetGroupsOfTheirOwn) {
  DbcMessage msg = make_message(0x7E8, DbcMsgType::Standard, {});
  std::vector<MessageEntry> messages;
  MessageEntry& e = message_entry(messages, 1, msg);
  add_message_channels(e, make_signal("Mode_0x22", DbcSignalType::Mode, 0, 0x22));
  add_message_channels(e, make_signal("Speed", DbcSignalType::ModeDependent, 0xF190, 0x22));
  add_message_channels(e, make_signal("Mode_0x23", DbcSignalType::Mode, 0, 0x23));
  add_message_channels(e, make_signal("Mem", DbcSignalType::ModeDependent, 7, 0x23));
  ASSERT_EQ(e.groups.size(), 3u);
  EXPECT_EQ(e.groups[0].first, 0);
  EXPECT_TRUE(e.groups[0].second.members.empty());
  EXPECT_FALSE(e.groups[0].second.has_multiplexor);
  const SignalGroup* g22 = e.group(0x22);
  const SignalGroup* g23 = e.group(0x23);
  ASSERT_TRUE(g22 && g23);
  EXPECT_EQ(g22->multiplexor, 0u);
  EXPECT_EQ(g23->multiplexor, 2u);
  EXPECT_EQ(g22->by_value.at(0xF190), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(g23->by_value.at(7), (std::vector<std::uint16_t>{1}));
}

TEST(ExportSelection, BuildFromChoice) {
  DbcDatabase db;
  db.FileName = "body";
  db.Messages.push_back(make_message(0x123, DbcMsgType::Extended, {make_signal("X")}));
  db.Messages.push_back(make_message(0x200, DbcMsgType::Standard,
                                     {make_signal("Y"), make_signal("Z")}));
  dbc::model::LdfFile ldf;
  ldf.FileName = "lin";
  dbc::model::LdfMessage frame;
  frame.Name = "F";
  frame.ID = 0x21;
  dbc::model::LdfSignal ls;
  ls.Name = "L";
  frame.Items.push_back(ls);
  ldf.Messages.push_back(frame);
  DatabaseLists lists{{db}, {ldf}};

  const std::vector<SelectedSignal> choice = {
      {0, 0, 0, 0x123, "body", "X"},                // extended id without bit 31: no match
      {0, 0, 0, 0x8000'0123u, "body", "X"},         // matches
      {0, 0, 0, 0x200, "body", "Y"},
      {0, 1, 0, 0x200, "body", "Y"},                // same message, other bus
      {0, 0, 0, 0x200, "body", "Y"},                // chosen twice on one bus
      {0, 0, 0, 0x200, "other", "Y"},               // unknown database
      {0, 0, 0, 0x200, "body", "Nope"},             // unknown signal
      {1, 0, 0x21, 0, "lin", "L"},
      {1, 0, 0x22, 0, "lin", "L"},                  // unknown frame
      {7, 0, 0, 0x200, "body", "Y"},                // other kinds are ignored
  };
  ExportSelection sel;
  build_selection(sel, choice, lists);
  ASSERT_EQ(sel.messages.size(), 3u);
  EXPECT_EQ(sel.messages[0].identifier(), 0x123u);
  EXPECT_EQ(sel.messages[0].kind(), 1);
  EXPECT_EQ(sel.messages[1].bus, 0);
  EXPECT_EQ(sel.messages[1].selected.size(), 2u);
  EXPECT_EQ(sel.messages[1].group(0)->members, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(sel.messages[2].bus, 1);
  ASSERT_EQ(sel.frames.size(), 1u);
  EXPECT_EQ(sel.frames[0].identifier(), 0x21u);
  EXPECT_EQ(sel.frames[0].selected.size(), 1u);
}

TEST(UniqueNames, CountersSurviveBetweenCalls) {
  UniqueNames names;
  EXPECT_EQ(insert_unique_name("A", names), "A");
  EXPECT_EQ(insert_unique_name("A", names), "A_1");
  EXPECT_EQ(insert_unique_name("A", names), "A_2");
  EXPECT_EQ(insert_unique_name("A_1", names), "A_1_1");
  EXPECT_EQ(insert_unique_name("B", names), "B");
  // A name taken by another channel is stepped over.
  UniqueNames other;
  EXPECT_EQ(insert_unique_name("C_1", other), "C_1");
  EXPECT_EQ(insert_unique_name("C", other), "C");
  EXPECT_EQ(insert_unique_name("C", other), "C_2");
  EXPECT_EQ(insert_unique_name("C", other), "C_3");
}

TEST(DbcSignalCoding, NumericTableMapsRawValuesWhateverTheScaling) {
  // Value descriptions that read as numbers give a numeric table from raw x
  // to physical y; the signal's factor and offset must not move the lookup.
  auto parsed = dbc::parser::parse_text(
      "BO_ 100 M: 8 E\n"
      " SG_ S : 0|8@1+ (2,1) [0|511] \"\" E\n"
      "VAL_ 100 S 5 \"6\" 4 \"4.5\" 10 \"100\";\n");
  ASSERT_TRUE(parsed) << parsed.error().text();
  const auto db = fenwyr_files::dbc_modes::from_dbc(*parsed);
  ASSERT_EQ(db.Messages.size(), 1u);
  const DbcSignal& s = db.Messages[0].Items.at(0);
  ASSERT_EQ(s.Conversion.Type, ConversionType::FormulaAndTableNumeric);
  auto layout = signal_converter(s);
  ASSERT_TRUE(layout);
  struct Case {
    std::uint8_t raw;
    double physical;
  };
  // exact points, between points, beyond the last point
  const Case cases[] = {{5, 6.0}, {4, 4.5}, {10, 100.0}, {7, 6.0 + 2 * 94.0 / 5}, {12, 100.0 + 2 * 94.0 / 5}};
  for (const Case& c : cases) {
    const std::array<std::uint8_t, 8> data{c.raw};
    EXPECT_DOUBLE_EQ(*decode_physical(*layout, data), c.physical) << int(c.raw);
  }
}

}  // namespace
