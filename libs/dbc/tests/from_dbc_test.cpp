/*
 * Checks how from_dbc turns a parsed DBC file into the model database. Most tests go through
 * import, which hands DBC text to parse_ok and the result to from_dbc, so they depend on the
 * parser as well. The multiplexer table instead fills a ParsedDbc by hand and exercises the
 * conversion alone. The list sizes are checked with ASSERT, which ends the test before an indexed
 * read could run past a list that came out too short.
 */
#include "dbc/from_dbc.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parse_helpers.hpp"

namespace m = dbc::model;
using dbc_test::parse_ok;
using fenwyr_files::dbc_modes::from_dbc;

namespace {

m::DbcDatabase import(const std::string& text) { return from_dbc(parse_ok(text)); }

TEST(FromDbc, MultiplexerTexts) {
  struct Case {
    const char* mux;
    m::DbcSignalType type;
    std::uint64_t mode;
  };
  // A bare m or M gives Mode, and a letter with a number gives ModeDependent. Negative numbers
  // wrap modulo 2^32: m-1 becomes 4294967295 and m-2147483648 becomes 0x80000000. Text left over
  // (m3M), a sign without digits (m+) or a number that is too large (m99999999999) falls back to
  // Standard with mode 0.
  const Case cases[] = {
      {"", m::DbcSignalType::Standard, 0},        {"M", m::DbcSignalType::Mode, 0},
      {"m", m::DbcSignalType::Mode, 0},           {"m0", m::DbcSignalType::ModeDependent, 0},
      {"m+7", m::DbcSignalType::ModeDependent, 7}, {"m-1", m::DbcSignalType::ModeDependent, 4294967295u},
      {"M5", m::DbcSignalType::ModeDependent, 5}, {"m3M", m::DbcSignalType::Standard, 0},
      {"m+", m::DbcSignalType::Standard, 0},      {"m99999999999", m::DbcSignalType::Standard, 0},
      {"x", m::DbcSignalType::Standard, 0},       {"m-2147483648", m::DbcSignalType::ModeDependent, 0x80000000u},
  };
  for (const auto& c : cases) {
    // The signal line can only carry M, m and digits; set the text directly.
    dbc::net::ParsedDbc p;
    dbc::net::ParsedDbcMessage msg;
    msg.name = "M";
    dbc::net::ParsedDbcSignal sig;
    sig.name = "S";
    sig.multiplexer = c.mux;
    msg.signals.push_back(sig);
    p.messages.push_back(msg);
    auto db = from_dbc(p);
    ASSERT_EQ(db.Messages.size(), 1u);
    EXPECT_EQ(db.Messages[0].Items[0].Type, c.type) << c.mux;
    EXPECT_EQ(db.Messages[0].Items[0].Mode, c.mode) << c.mux;
  }
  // and through the parser
  auto db = import("BO_ 1 A: 8 E\n SG_ Sw M : 0|8@1+ (1,0) [0|1] \"\" E\n SG_ D m12 : 8|8@1+ (1,0) [0|1] \"\" E");
  ASSERT_EQ(db.Messages[0].Items.size(), 2u);
  EXPECT_EQ(db.Messages[0].Items[0].Type, m::DbcSignalType::Mode);
  EXPECT_EQ(db.Messages[0].Items[1].Type, m::DbcSignalType::ModeDependent);
  EXPECT_EQ(db.Messages[0].Items[1].Mode, 12u);
}

TEST(FromDbc, MessagesAndSignals) {
  // 2147484672 is 0x80000400: the top bit marks an extended ID and is removed, which leaves 0x400.
  // The VECTOR__INDEPENDENT_SIG_MSG message is dropped with its signal, while the lower-case
  // spelling stays, so six BO_ lines give five messages.
  auto db = import(
      "BU_: A B\n"
      "BO_ 2147484672 Engine: 64 ECU1\n"
      " SG_ Speed : 7|16@0- (0.5,-10) [-10|117.5] \"km/h\" B\n"
      "CM_ BO_ 2147484672 \"engine\";\n"
      "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
      " SG_ Loose : 0|8@1+ (1,0) [0|1] \"\" B\n"
      "BO_ 5 vector__independent_sig_msg: 1 X\n"
      "BO_ 1 Mode_0x22: 8 E\n SG_ U : 0|8@1+ (1,0) [0|1] \"\" E\n"
      "BO_ 2 Mode_0x23: 8 E\n SG_ U : 0|8@1+ (1,0) [0|1] \"\" E\n"
      "BO_ 3 mode_0x22: 8 E\n SG_ U : 0|8@1+ (1,0) [0|1] \"\" E\n"
      "BA_ \"BusType\" \"CAN FD\";\n");
  // The nodes A and B from the BU_ line are not taken over; the database keeps its own single
  // node.
  ASSERT_EQ(db.Nodes, (std::vector<std::string>{"Fenwyr_Logger"}));
  EXPECT_EQ(db.FileType, m::DbcFileType::CANFD);
  ASSERT_EQ(db.Messages.size(), 5u);
  const auto& e = db.Messages[0];
  EXPECT_EQ(e.Name, "Engine");
  EXPECT_EQ(e.CANID, 0x400u);
  EXPECT_EQ(e.MsgType, m::DbcMsgType::Extended);
  EXPECT_EQ(e.DLC, 64);
  EXPECT_EQ(e.Transmitter, "ECU1");
  EXPECT_EQ(e.Comment, "engine");
  EXPECT_FALSE(e.Log);
  const auto& s = e.Items[0];
  EXPECT_EQ(s.Name, "Speed");
  EXPECT_EQ(s.Units, "km/h");
  EXPECT_EQ(s.StartBit, 7);
  EXPECT_EQ(s.BitCount, 16);
  EXPECT_EQ(s.ByteOrder, m::DbcByteOrder::Motorola);
  EXPECT_EQ(s.ValueType, m::DbcValueType::Signed);
  EXPECT_EQ(s.MinValue, -10);
  EXPECT_EQ(s.MaxValue, 117.5);
  EXPECT_EQ(s.Conversion.Type, m::ConversionType::Formula);
  // The factor 0.5 and the offset -10 land in the second and third coefficients; the closing 1 is
  // the constant that leaves the linear result undivided.
  EXPECT_EQ(s.Conversion.Formula, (m::ConversionFormula{std::nullopt, 0, 0.5, -10, 0, 0, 1}));
  EXPECT_FALSE(s.Comment.has_value());
  EXPECT_EQ(s.UDS, 0);
  EXPECT_EQ(db.Messages[1].Name, "vector__independent_sig_msg");
  // The UDS number comes from the message name, Mode_0x22 giving 0x22. The match is
  // case-sensitive, so mode_0x22 further down gives 0.
  EXPECT_EQ(db.Messages[2].Items[0].UDS, 0x22);
  EXPECT_EQ(db.Messages[3].Items[0].UDS, 0x23);
  EXPECT_EQ(db.Messages[4].Items[0].UDS, 0);
  EXPECT_EQ(db.Messages[2].Items[0].ByteOrder, m::DbcByteOrder::Intel);
}

TEST(FromDbc, Tables) {
  auto db = import(dbc_test::with_signal("VAL_ 100 S 2 \"20\" 1 \"10\";\n") +
                   "BO_ 200 N: 8 E\n SG_ V : 0|8@1+ (1,0) [0|1] \"\" E\nVAL_ 200 V 1 \"On\" 0 \"Off\";");
  ASSERT_EQ(db.Messages.size(), 2u);
  const auto& numeric = db.Messages[0].Items[0].Conversion;
  EXPECT_EQ(numeric.Type, m::ConversionType::FormulaAndTableNumeric);
  // Value texts that are all numbers become a numeric table, sorted by raw value although the VAL_
  // line lists 2 before 1.
  EXPECT_EQ(numeric.TableNumeric, (std::vector<m::NumericPoint>{{1, 10}, {2, 20}}));
  EXPECT_FALSE(numeric.TableVerbal.has_value());
  const auto& verbal = db.Messages[1].Items[0].Conversion;
  EXPECT_EQ(verbal.Type, m::ConversionType::FormulaAndTableVerbal);
  ASSERT_TRUE(verbal.TableVerbal.has_value());
  EXPECT_EQ(verbal.TableVerbal->Entries, (std::vector<m::VerbalEntry>{{0, "Off"}, {1, "On"}}));
  // A DBC import fills just the sorted Entries and leaves Pairs empty.
  EXPECT_TRUE(verbal.TableVerbal->Pairs.empty());
}

TEST(FromDbc, KanCanIdentifiers) {
  const std::string net = "BA_ \"BusType\" \"CAN\";\nBA_ \"ProtocolType\" \"KanCan\";\n";
  auto db = import(net + "BO_ 305419896 A: 8 E\n");  // 0x12345678
  EXPECT_EQ(db.FileType, m::DbcFileType::KanCan);
  ASSERT_EQ(db.Messages.size(), 1u);
  // With both network attributes set, 0x12345678 loses its top hex digit and its low 16 bits,
  // leaving 0x02340000. The same message without the attributes keeps its full ID, as checked
  // below.
  EXPECT_EQ(db.Messages[0].CANID, 0x02340000u);
  EXPECT_EQ(db.Messages[0].MsgType, m::DbcMsgType::KanCan);
  auto plain = import("BO_ 305419896 A: 8 E\n");
  EXPECT_EQ(plain.Messages[0].CANID, 0x12345678u);
}

TEST(FromDbc, WarningsCarryOverInOrder) {
  // 1073741825 is 0x40000001, so C is cut down to 0x1 as well. That still yields two warnings, not
  // three: C is not reported as another repeat of B.
  auto db = import("BO_ 1 A: 8 E\nBO_ 1 B: 8 E\nBO_ 1073741825 C: 8 E\n");
  ASSERT_EQ(db.ImportWarnings.size(), 2u);
  EXPECT_EQ(db.ImportWarnings[0], "Message B repeats the ID of A (0x1); only B is kept.");
  EXPECT_EQ(db.ImportWarnings[1], "Message C has ID 0x40000001, which is wider than 29 bits; 0x1 is used.");
  EXPECT_TRUE(db.FileName.empty());
}

}  // namespace
