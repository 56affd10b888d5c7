// The typed readers over a fixture laid out after the published standard's
// examples, read through to items.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "a2l/import/items.hpp"
#include "a2l/parser/parse.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace a2l::parser;
using ::testing::ElementsAre;

// The counts checked below depend on this text, so an added object changes them. MOD_COMMON sets
// Motorola order and Speed overrides it; NoAddress has no ECU_ADDRESS. The HEADER, A2ML, IF_DATA
// and AXIS_DESCR blocks must be passed over without a diagnostic.
constexpr std::string_view kMain = R"(ASAP2_VERSION 1 71
/begin PROJECT P "project"
  /begin HEADER "header" VERSION "1" /end HEADER
  /begin MODULE ECU "engine"
    /begin A2ML struct { int; }; /end A2ML
    /begin MOD_COMMON "" BYTE_ORDER MSB_FIRST ALIGNMENT_BYTE 1 /end MOD_COMMON
    /begin COMPU_VTAB States "states" TAB_VERB 3
      0 "off" 1 "on" 2.9 "error"
      DEFAULT_VALUE "?"
    /end COMPU_VTAB
    /begin COMPU_METHOD Lin "linear" LINEAR "%6.2" "km/h" COEFFS_LINEAR 0.5 -10 /end COMPU_METHOD
    /begin COMPU_METHOD Rat "rational" RAT_FUNC "%8.3" "rpm" COEFFS 0 2 4 0 1 6 /end COMPU_METHOD
    /begin COMPU_METHOD Verb "verbal" TAB_VERB "%0.0" "" COMPU_TAB_REF States /end COMPU_METHOD
    /begin COMPU_METHOD Ident "identity" IDENTICAL "%3.0" "" /end COMPU_METHOD
    /begin COMPU_METHOD Formula "formula" FORM "%3.0" "" /begin FORMULA "X1*2" /end FORMULA /end COMPU_METHOD
    /begin COMPU_TAB Tab "table" TAB_INTP 2 0 0 100 1000 /end COMPU_TAB
    /begin COMPU_VTAB_RANGE Ranges "ranges" 1 0 10 "low" /end COMPU_VTAB_RANGE
    /begin COMPU_METHOD Interp "interpolated" TAB_INTP "%5.1" "bar" COMPU_TAB_REF Tab /end COMPU_METHOD
    /begin COMPU_METHOD Steps "stepped" TAB_NOINTP "%5.1" "bar" COMPU_TAB_REF Tab /end COMPU_METHOD
    /begin COMPU_METHOD ByRange "by range" TAB_VERB "%0.0" "" COMPU_TAB_REF Ranges /end COMPU_METHOD
    /begin MEASUREMENT Speed "vehicle speed" UWORD Lin 0 0 0 250
      ECU_ADDRESS 0x1000 MATRIX_DIM 2 3 BYTE_ORDER MSB_LAST
      /begin IF_DATA XCP /begin DAQ_EVENT FIXED_EVENT_LIST EVENT 1 /end DAQ_EVENT /end IF_DATA
    /end MEASUREMENT
    /begin MEASUREMENT Flags "flags" UBYTE Verb 0 0 0 255
      ECU_ADDRESS 0x2000 BIT_MASK 0x05 PHYS_UNIT "" ARRAY_SIZE 1 READ_WRITE FORMAT "%3.0"
    /end MEASUREMENT
    /begin MEASUREMENT NoAddress "no address" SLONG Rat 0 0 -1e3 1e3 /end MEASUREMENT
    /begin CHARACTERISTIC Gain "gain" VALUE 0x3000 RL_F32 0 Ident 0 10 EXTENDED_LIMITS 0 20 /end CHARACTERISTIC
    /begin CHARACTERISTIC Curve "curve" CURVE 0x3100 RL_F32 0 Ident 0 10
      /begin AXIS_DESCR STD_AXIS Speed Ident 8 0 250 /end AXIS_DESCR
    /end CHARACTERISTIC
    /begin RECORD_LAYOUT RL_F32 FNC_VALUES 1 FLOAT32_IEEE COLUMN_DIR DIRECT /end RECORD_LAYOUT
    /include "more.a2l"
  /end MODULE
/end PROJECT
)";

// Has no MODULE of its own, as its text is inserted inside the including one. No RECORD_LAYOUT is
// called SCALAR_SWORD, so the type must come from that name.
constexpr std::string_view kMore = R"(/begin CHARACTERISTIC Offset "offset" VALUE 0x3200 SCALAR_SWORD 0 Ident -5 5 /end CHARACTERISTIC
)";

TEST(Parse, RepresentativeFileIntoRecords) {
  testkit::TempDir dir;
  dir.write("more.a2l", kMore);
  // The include is found beside this file, so both must be written to the same directory before
  // parsing.
  const auto main = dir.write("main.a2l", kMain);
  const auto parsed = parse(kMain, main);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_TRUE(parsed->diagnostics.empty());
  // The parsed text is the expanded one, with the directive replaced by the file's contents.
  EXPECT_EQ(parsed->text.find("/include"), std::string::npos);
  ASSERT_EQ(parsed->modules.size(), 1u);
  const Module& m = parsed->modules[0];
  EXPECT_EQ(m.name, "ECU");
  EXPECT_EQ(m.mod_common_byte_order, dbc::model::DbcByteOrder::Motorola);
  // The COMPU_VTAB_RANGE block is not counted among the verbal tables.
  ASSERT_EQ(m.compu_vtabs.size(), 1u);
  EXPECT_EQ(m.compu_vtabs[0].pairs.size(), 3u);
  // The parser keeps the fraction; it is cut to an integer later, during the import.
  EXPECT_EQ(m.compu_vtabs[0].pairs[2].in, 2.9);
  ASSERT_EQ(m.compu_methods.size(), 8u);
  EXPECT_EQ(m.compu_methods[1].coeffs, (std::array<double, 6>{0, 2, 4, 0, 1, 6}));
  EXPECT_EQ(m.compu_methods[2].compu_tab_ref, "States");
  ASSERT_EQ(m.measurements.size(), 3u);
  EXPECT_THAT(m.measurements[0].matrix_dim, ElementsAre(2, 3));
  EXPECT_EQ(m.measurements[1].bit_mask, 5u);
  // The limit was written as -1e3, so exponent notation must be understood.
  EXPECT_EQ(m.measurements[2].lower_limit, -1000.0);
  // The parser keeps the CURVE; it is the import that leaves it out, giving two items further
  // down.
  ASSERT_EQ(m.characteristics.size(), 3u);
  EXPECT_EQ(m.characteristics[2].name, "Offset");
  ASSERT_EQ(m.record_layouts.size(), 1u);
  EXPECT_EQ(m.record_layouts[0].fnc_values_type, A2lType::FLOAT32_IEEE);

  namespace imp = a2l::import;
  imp::CompuMethodMap conversions;
  std::vector<imp::A2lItem> measurements, characteristics;
  std::vector<std::string> masks;
  imp::MessageLog log;
  // Runs first because the two item passes look their methods up in this map.
  imp::add_conversions(m, conversions, log);
  imp::add_measurements(m, conversions, imp::module_byte_order(m), measurements, masks, log);
  imp::add_characteristics(m, conversions, imp::module_byte_order(m), characteristics, masks, log);
  EXPECT_TRUE(log.empty());
  // Eight methods and the States table. The interpolation table and the range table get no entries
  // of their own.
  ASSERT_EQ(conversions.size(), 9u);
  EXPECT_EQ(conversions.find("Interp")->Type, imp::CompuMethodKind::TAB_INTP);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(conversions.find("Steps")->Content));
  // ByRange points to a range table, whose rows are not carried over, so its pair list is empty.
  EXPECT_EQ(std::get<grobuf::records::CompuVerbalPairs>(conversions.find("ByRange")->Content).pairs.size(), 0u);
  EXPECT_EQ(std::get<grobuf::records::CompuVerbalPairs>(conversions.find("Verb")->Content).pairs.size(), 3u);
  // Inverting raw = (2p + 4) / (p + 6) gives (3 raw - 2) / (-0.5 raw + 1), and 3 is the factor of
  // raw in the numerator.
  EXPECT_EQ(std::get<grobuf::records::CompuCoefficients>(conversions.find("Rat")->Content).coeffs[1], 3.0);
  ASSERT_EQ(measurements.size(), 7u);  // six elements of Speed and Flags
  EXPECT_EQ(measurements[5].Name, "Speed_[5]");
  // 0x1000 plus five elements of two bytes each.
  EXPECT_EQ(measurements[5].EcuAddress, 0x100Au);
  EXPECT_EQ(measurements[5].ByteOrder, dbc::model::DbcByteOrder::Intel);
  EXPECT_EQ(measurements[6].Name, "Flags");
  // Flags has no BYTE_ORDER and so takes the module's MSB_FIRST.
  EXPECT_EQ(measurements[6].ByteOrder, dbc::model::DbcByteOrder::Motorola);
  ASSERT_EQ(characteristics.size(), 2u);
  EXPECT_EQ(characteristics[0].DataType, imp::DataType::FLOAT32_IEEE);
  EXPECT_EQ(characteristics[1].DataType, imp::DataType::SWORD);
  // Of the measurements only Flags has a mask, and 0x05 leaves a gap at bit 1. No summary is made
  // in this test, which is why the log stays empty.
  EXPECT_THAT(masks, ElementsAre("Flags (0x5, UBYTE)"));
}

// Separates two outcomes: an unknown keyword is noted and reading goes on, while a missing or
// malformed value ends the parse with an error. Either way the text names the file and a line
// counted from 1.
TEST(Parse, FaultsAndDiagnostics) {
  struct Case {
    std::string_view text;
    std::string error;  // empty: parses
    std::vector<std::string> diagnostics;
  };
  // After WIBBLE its arguments 1 and 2 are skipped until the known keyword FORMAT. 0x100000000 is
  // one more than 32 bits can hold. The table announces 4000000000 pairs but has one, so reading
  // must stop at the end of the block. BYTE_ORDER is reported on its own line, 1, not on the line
  // of the /end after it.
  const Case cases[] = {
      {"/begin MODULE M \"\"\n/begin MEASUREMENT X \"\" UWORD C 0 0\n0 1 ECU_ADDRESS 0x10 WIBBLE 1 2 FORMAT \"%d\"\n"
       "/end MEASUREMENT /end MODULE",
       "",
       {"f:3: unknown keyword WIBBLE in MEASUREMENT X"}},
      {"/begin MODULE M \"\"\n/begin MEASUREMENT X \"\" UWORD C 0 0\n0 zero /end MEASUREMENT /end MODULE",
       "Parser error: f:3: upper limit of MEASUREMENT X is not a number: zero", {}},
      {"/begin MODULE M \"\"\n\n/begin MEASUREMENT X \"\" HALF C 0 0 0 1 /end MEASUREMENT /end MODULE",
       "Parser error: f:3: data type of MEASUREMENT X is malformed: HALF", {}},
      {"/begin MODULE M \"\"\n/begin MEASUREMENT X \"\" UWORD /end MEASUREMENT /end MODULE",
       "Parser error: f:2: MEASUREMENT X lacks its conversion", {}},
      {"/begin MODULE M \"\"\n/begin MEASUREMENT X \"\" UWORD C 0 0 0 1\nECU_ADDRESS 0x100000000 /end MEASUREMENT "
       "/end MODULE",
       "Parser error: f:3: ECU_ADDRESS of MEASUREMENT X is malformed: 0x100000000", {}},
      {"/begin MODULE M \"\"\n/begin COMPU_VTAB T \"\" TAB_VERB 4000000000 0 \"a\" /end COMPU_VTAB /end MODULE",
       "Parser error: f:2: COMPU_VTAB T lacks its in-value", {}},
      {"/begin MODULE M \"\" /begin MOD_COMMON \"\" BYTE_ORDER\n/end MOD_COMMON /end MODULE",
       "Parser error: f:1: BYTE_ORDER in MOD_COMMON lacks its arguments", {}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.text, "");
    // Runs the two stages separately so that a short file name can be given without a file on
    // disk. An error of the first stage is wrapped again, because the two stages return different
    // expected types.
    const auto with_name = [&] {
      auto tree = parse_blocks(c.text, "f");
      return tree ? read_modules(*tree, "f") : std::expected<Parsed, ParserError>(std::unexpected(tree.error()));
    }();
    if (c.error.empty()) {
      ASSERT_TRUE(with_name.has_value()) << with_name.error().text();
      std::vector<std::string> diagnostics;
      for (const Diagnostic& d : with_name->diagnostics) diagnostics.push_back(d.text());
      EXPECT_EQ(diagnostics, c.diagnostics);
    } else {
      ASSERT_FALSE(with_name.has_value()) << c.text;
      EXPECT_EQ(with_name.error().text(), c.error);
    }
    // The one-call route with an empty path must agree with the staged route on whether the text
    // parses.
    EXPECT_EQ(parsed.has_value(), c.error.empty());
  }
}

TEST(Parse, FaultsInIncludedFilesNameTheirOwnLines) {
  testkit::TempDir dir;
  dir.write("inc.a2l", "\n/begin MEASUREMENT In \"\" UWORD C 0 0 0 1 ECU_ADDRESS 1\nODD 1 /end MEASUREMENT\n");
  dir.write("bad.a2l", "\n\n/begin MEASUREMENT B \"\" UWORD C 0 0 0 zero /end MEASUREMENT");
  // Not written to disk: the text is passed in directly, and the path serves to locate includes
  // and to name the file in messages.
  const auto main = dir / "main.a2l";
  const std::string inc = (dir / "inc.a2l").string();
  // A diagnostic inside the included file, and a fault after the include.
  const std::string text = "/begin MODULE M \"\"\n/include inc.a2l /begin MEASUREMENT X \"\" UWORD C 0 0\n\n0 x\n"
                           "/end MEASUREMENT /end MODULE";
  const auto after = parse(text, main);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().text(), "Parser error: " + main.string() + ":4: upper limit of MEASUREMENT X is not a number: x");
  const auto ok = parse("/begin MODULE M \"\"\n/include inc.a2l\n/end MODULE", main);
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  ASSERT_EQ(ok->diagnostics.size(), 1u);
  EXPECT_EQ(ok->diagnostics[0].text(), inc + ":3: unknown keyword ODD in MEASUREMENT In");
  const auto inside = parse("/begin MODULE M \"\"\n\n/include bad.a2l\n/end MODULE", main);
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(inside.error().text(),
            "Parser error: " + (dir / "bad.a2l").string() + ":3: upper limit of MEASUREMENT B is not a number: zero");
}

}  // namespace
