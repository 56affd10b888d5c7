/*
 * Checks values the import works out from a number or from several statements together: identifier
 * width, frame format, bit rate switch, joined attributes, rescaled table keys and bus type. The
 * tests feed small DBC texts to parse_ok or parse_error and compare fields of the result or the
 * failure text, where an empty text stands for no failure. Most run a table of independent cases
 * and print the case's input when a comparison fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbc/attrs.hpp"
#include "parse_helpers.hpp"

using dbc_test::parse_error;
using dbc_test::parse_ok;
using dbc_test::signal_named;

namespace {

// The identifier is the low 29 bits of the number. Bit 31 makes a message extended without a
// warning, while bits 29 and 30 are cut with one. The 0x7FF limit is applied after the cut:
// 536870912 is bit 29 alone, leaves 0 and stays standard, whereas 2048 becomes extended by its
// size.
TEST(IdentifierWidth, PromotionAndCut) {
  struct Case {
    std::string lines;
    std::uint32_t id;
    int frame_format;
    std::string warning;
  };
  const Case cases[] = {
      // bit 31 marks an extended identifier
      {"BO_ 2147483939 M: 8 E", 0x123, 1, ""},
      // bit 30 is not part of any identifier: cut with a warning
      {"BO_ 1073742115 M: 8 E", 0x123, 0,
       "Message M has ID 0x40000123, which is wider than 29 bits; 0x123 is used."},
      {"BO_ 2047 M: 8 E", 0x7FF, 0, ""},
      {"BO_ 2048 M: 8 E", 0x800, 1, ""},
      {"BO_ 536870912 M: 8 E", 0, 0, "Message M has ID 0x20000000, which is wider than 29 bits; 0x0 is used."},
      {"BO_ 4294967295 M: 8 E", 0x1FFFFFFF, 1,
       "Message M has ID 0xFFFFFFFF, which is wider than 29 bits; 0x1FFFFFFF is used."},
      // CAN FD standard by attribute, number above 0x7FF: CAN FD extended
      {"BO_ 2048 M: 8 E\nBA_ \"VFrameFormat\" BO_ 2048 14;", 0x800, 3, ""},
      {"BO_ 2047 M: 8 E\nBA_ \"VFrameFormat\" BO_ 2047 14;", 0x7FF, 2, ""},
  };
  for (const auto& c : cases) {
    auto p = parse_ok(c.lines);
    ASSERT_EQ(p.messages.size(), 1u) << c.lines;
    EXPECT_EQ(p.messages[0].id, c.id) << c.lines;
    EXPECT_EQ(p.messages[0].frame_format, c.frame_format) << c.lines;
    // An empty expected text means that the case must give no warning at all, not that the text is
    // left unchecked.
    if (c.warning.empty()) {
      EXPECT_TRUE(p.warnings.empty()) << c.lines;
    } else {
      ASSERT_EQ(p.warnings.size(), 1u) << c.lines;
      EXPECT_EQ(p.warnings[0], c.warning);
    }
  }
}

// The attribute's value is an index into the enumeration, not the resulting number: index 14 gives
// format 2, 15 gives 3 and 3 gives 4. A value that names no format, such as 99, falls back to what
// the identifier says, which is 0 for identifier 1. A message's own attribute wins over the
// default.
TEST(FrameFormat, FromAttributesAndDefaults) {
  // The fillers r4 to r13 put StandardCAN_FD at index 14 and ExtendedCAN_FD at 15, counted from 0.
  // These are the meanings the same numbers have in the cases without a definition.
  const std::string def =
      "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\",\"r4\",\"r5\","
      "\"r6\",\"r7\",\"r8\",\"r9\",\"r10\",\"r11\",\"r12\",\"r13\",\"StandardCAN_FD\",\"ExtendedCAN_FD\";\n";
  struct Case {
    std::string lines;
    int frame_format;
  };
  const Case cases[] = {
      {def + "BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 14;", 2},
      {def + "BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 15;", 3},
      {def + "BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 1;", 1},
      // index 2 names "reserved", which is no frame format: the text decides
      {def + "BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 2;", 0},
      {"BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 14;", 2},
      {"BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 3;", 4},
      {"BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 Lin;", 5},
      {"BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 \"14\";", 0},  // message values keep their quotes
      {"BO_ 1 M: 8 E\nBA_ \"VFrameFormat\" BO_ 1 99;", 0},
      // default applies to every message without its own attribute
      {"BA_DEF_DEF_ \"VFrameFormat\" \"StandardCAN_FD\";\nBO_ 1 A: 8 E", 2},
      {"BA_DEF_DEF_ \"VFrameFormat\" \"StandardCAN_FD\";\nBO_ 4096 A: 8 E", 3},
      {"BA_DEF_DEF_ \"VFrameFormat\" \"reserved\";\nBO_ 1 A: 8 E", 7},
      {"BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\nBO_ 2147483649 A: 8 E", 4},
      {def + "BA_DEF_DEF_ \"VFrameFormat\" \"StandardCAN\";\nBO_ 1 A: 8 E\nBA_ \"VFrameFormat\" BO_ 1 15;", 3},
      // the attribute name is matched ignoring case
      {"BO_ 1 M: 8 E\nBA_ \"vframeformat\" BO_ 1 15;", 3},
  };
  for (const auto& c : cases) {
    auto p = parse_ok(c.lines);
    ASSERT_EQ(p.messages.size(), 1u) << c.lines;
    EXPECT_EQ(p.messages[0].frame_format, c.frame_format) << c.lines;
  }
}

// 2147483649 is identifier 1 with bit 31 set, so the J1939 default applies. The message receives
// the attribute as the index "3", the same form a BA_ line would give, and not as the name
// J1939PG.
TEST(FrameFormat, J1939SetsTheAttribute) {
  auto p = parse_ok("BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\nBO_ 2147483649 A: 8 E");
  ASSERT_EQ(p.messages.size(), 1u);
  auto text = dbc::attrs::attribute_text(p.messages[0].attributes, "VFrameFormat");
  EXPECT_EQ(text, "3");
}

// An unknown name in the default fails the whole import, unlike an unknown value on a single
// message, which falls back to the identifier.
TEST(FrameFormat, UnknownDefaultFails) {
  EXPECT_EQ(parse_error("BA_DEF_DEF_ \"VFrameFormat\" \"Foo\";\nBO_ 1 A: 8 E"),
            "invalid DBC: VFrameFormat Not Recognized:Foo");
  // without messages nothing is looked at
  EXPECT_EQ(parse_error("BA_DEF_DEF_ \"VFrameFormat\" \"Foo\";"), "");
}

// Only the exact text 1 turns the switch on: 01 leaves it off, so the value is compared as text
// and not as a number. A message's own 0 overrides a default of 1.
TEST(BitRateSwitch, AttributeAndDefault) {
  struct Case {
    std::string lines;
    bool brs;
  };
  const Case cases[] = {
      {"BA_DEF_DEF_ \"CANFD_BRS\" \"1\";\nBO_ 1 A: 8 E", true},
      {"BA_DEF_DEF_ \"CANFD_BRS\" \"0\";\nBO_ 1 A: 8 E", false},
      {"BO_ 1 A: 8 E\nBA_ \"CANFD_BRS\" BO_ 1 1;", true},
      {"BO_ 1 A: 8 E\nBA_ \"CANFD_BRS\" BO_ 1 01;", false},
      {"BA_DEF_DEF_ \"CANFD_BRS\" \"1\";\nBO_ 1 A: 8 E\nBA_ \"CANFD_BRS\" BO_ 1 0;", false},
      {"BO_ 1 A: 8 E", false},
  };
  for (const auto& c : cases) {
    auto p = parse_ok(c.lines);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].brs, c.brs) << c.lines;
  }
  auto p = parse_ok("BA_DEF_DEF_ \"CANFD_BRS\" \"1\";\nBO_ 1 A: 8 E");
  // The default is also written into the message's attributes, so a reader of the attributes sees
  // the same value as the brs field.
  EXPECT_EQ(dbc::attrs::attribute_text(p.messages[0].attributes, "CANFD_BRS"), "1");
}

TEST(Attributes, RepeatedValuesJoinAndNamesIgnoreCase) {
  auto p = parse_ok("BO_ 1 A: 8 E\nBA_ \"Note\" BO_ 1 a;\nBA_ \"NOTE\" BO_ 1 b;\nBA_ \"Caf\xC3\x89\" BO_ 1 c;\n"
                    "BA_ \"caf\xC3\xA9\" BO_ 1 d;");
  ASSERT_EQ(p.messages.size(), 1u);
  const auto& attrs = p.messages[0].attributes;
  // Four lines make two attributes. The second pair differs only in É and é (0xC9 and 0xE9), so
  // ignoring case has to reach beyond ASCII. The first spelling is kept as the name, and values
  // join with a comma in file order.
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[0].name, "Note");
  EXPECT_EQ(dbc::net::joined_value(attrs[0]), "a,b");
  EXPECT_EQ(dbc::net::joined_value(attrs[1]), "c,d");
}

// The precision p multiplies each key of the numeric table by ten to the power p: with -1 the keys
// 10 and 20 become 1 and 2, with 2 they become 1000 and 2000. A value that is not a number, such
// as x or the empty text, leaves the keys alone.
TEST(KeyPrecision, RescalesNumericKeys) {
  const std::string vals = "VAL_ 100 S 10 \"1.5\" 20 \"2.5\";\n";
  struct Case {
    std::string lines;
    std::vector<double> keys;
  };
  const Case cases[] = {
      {vals + "BA_ \"TableKeyPrecision\" SG_ 100 S -1;", {1, 2}},
      {vals + "BA_ \"TableKeyPrecision\" SG_ 100 S 2;", {1000, 2000}},
      {vals + "BA_ \"TableKeyPrecision\" SG_ 100 S 0;", {10, 20}},
      {vals + "BA_ \"TableKeyPrecision\" SG_ 100 S x;", {10, 20}},
      // from the definition's default when the signal has no own value
      {"BA_DEF_ SG_ \"TableKeyPrecision\" INT 0 10;\nBA_DEF_DEF_ \"TableKeyPrecision\" -1;\n" + vals, {1, 2}},
      // an own value wins, even an empty one
      {"BA_DEF_ SG_ \"TableKeyPrecision\" INT 0 10;\nBA_DEF_DEF_ \"TableKeyPrecision\" -1;\n" + vals +
           "BA_ \"TableKeyPrecision\" SG_ 100 S \"\";",
       {10, 20}},
  };
  for (const auto& c : cases) {
    auto p = parse_ok(dbc_test::with_signal(c.lines));
    const auto* s = signal_named(p, "M", "S");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->numeric_table.has_value()) << c.lines;
    std::vector<double> keys;
    for (const auto& e : *s->numeric_table) keys.push_back(e.key);
    EXPECT_EQ(keys, c.keys) << c.lines;
    // value descriptions are never rescaled
    ASSERT_TRUE(s->value_descriptions.has_value());
    EXPECT_EQ((*s->value_descriptions)[0].key, 10);
  }
}

// Ten to the power -400 is too small for a double, so keys 1 and 2 both scale to 0 and collide. In
// the second text 15 and 15.4 scale to 150 and 154; cutting the keys to whole numbers before
// scaling would make them collide.
TEST(KeyPrecision, CollidingKeysFail) {
  EXPECT_EQ(parse_error(dbc_test::with_signal("VAL_ 100 S 1 \"5\" 2 \"6\";\n"
                                              "BA_ \"TableKeyPrecision\" SG_ 100 S -400;")),
            "invalid DBC: duplicate scaled table key 0 for S");
  EXPECT_EQ(parse_error(dbc_test::with_signal("VAL_ 100 S 15 \"5\" 15.4 \"6\";\n"
                                              "BA_ \"TableKeyPrecision\" SG_ 100 S 1;")),
            "");
}

// ProtocolType refines the bus type: CAN with J1939 gives 5 and with KanCan gives 8, while an
// unknown protocol leaves CAN's own 2. Names are matched with their case, so "can" gives 1, the
// same result as a text without attributes. Defaults combine in the same way as values set on the
// network.
TEST(BusType, FromNetworkAttributesAndDefaults) {
  struct Case {
    std::string lines;
    int bus_type;
  };
  const Case cases[] = {
      {"", 1},
      {"BA_ \"BusType\" \"CAN\";", 2},
      {"BA_ \"BusType\" \"CAN FD\";", 3},
      {"BA_ \"BusType\" \"LIN\";", 4},
      {"BA_ \"BusType\" \"CAN\";\nBA_ \"ProtocolType\" \"J1939\";", 5},
      {"BA_ \"BusType\" \"CAN\";\nBA_ \"ProtocolType\" \"KanCan\";", 8},
      {"BA_ \"BusType\" \"CAN\";\nBA_ \"ProtocolType\" \"Other\";", 2},
      {"BA_ \"BusType\" \"can\";", 1},
      {"BA_DEF_ \"BusType\" STRING;\nBA_DEF_DEF_ \"BusType\" \"CAN FD\";", 3},
      {"BA_DEF_ \"BusType\" STRING;\nBA_DEF_DEF_ \"BusType\" \"CAN\";\n"
       "BA_DEF_ \"ProtocolType\" STRING;\nBA_DEF_DEF_ \"ProtocolType\" \"J1939\";",
       5},
      // a default entered before its definition is not the definition's default
      {"BA_DEF_DEF_ \"BusType\" \"CAN FD\";\nBA_DEF_ \"BusType\" STRING;", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok(c.lines).bus_type, c.bus_type) << c.lines;
}

}  // namespace
