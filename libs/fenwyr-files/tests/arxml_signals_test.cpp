/*
 * Checks what a signal looks like after import: its position, value type, scaling, limits, texts,
 * unit and comment, and the warnings raised on the way. The small builders return ARXML fragments
 * as strings, which the tests nest and join into a document with one frame; signals_of imports it
 * and hands back the first message's signals. Elements are tied together by short name only, so a
 * reference to BT or CM works only if the document also holds an element of that name. Most tests
 * run a table of cases through this same path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arxml_fixture.hpp"
#include "fenwyr_files/arxml.hpp"

namespace {

using namespace arxml_fixture;
using namespace dbc::model;
using fenwyr_files::arxml::import_arxml;

// Holds copies taken from the import result, so they stay valid after signals_of has returned and
// its result is gone.
struct Result {
  std::vector<DbcSignal> signals;
  std::vector<std::string> warnings;
};

// Looks only at the first message of the first cluster, while the warnings are those of the whole
// import. The fatal ASSERT macros need a function returning void, so a failed import is recorded
// with EXPECT and the function returns an empty result. Callers therefore have to check the size
// before they index signals.
Result signals_of(const std::string& doc) {
  auto r = import_arxml(doc);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  // The order matters: r is tested before it is dereferenced, and clusters before its first
  // element is read.
  if (!r || r->clusters.empty() || r->clusters[0].database.Messages.empty()) {
    ADD_FAILURE() << "no message imported";
    return {};
  }
  return {r->clusters[0].database.Messages[0].Items, r->warnings};
}

// Several references can be joined in refs, for example a compu method and a base type, and all
// land in the same conditional element.
std::string props(const std::string& refs) {
  return tag("NETWORK-REPRESENTATION-PROPS",
             tag("SW-DATA-DEF-PROPS-VARIANTS", tag("SW-DATA-DEF-PROPS-CONDITIONAL", refs)));
}

// An empty argument leaves the element out altogether. That differs from the encoding NONE, which
// is written and read as an encoding.
std::string base_type(const std::string& name, const std::string& encoding, const std::string& decl = "") {
  return tag("SW-BASE-TYPE", sn(name) + (encoding.empty() ? "" : tag("BASE-TYPE-ENCODING", encoding)) +
                                 (decl.empty() ? "" : tag("NATIVE-DECLARATION", decl)));
}

// The order of the values carries meaning in a coefficient list: the first is the constant and the
// second is multiplied by the raw value.
std::string vs(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += tag("V", v);
  return out;
}

// Describes physical = (n0 + n1 * raw) / d0. With numerator 4, 2 and denominator 4 this gives
// offset 4 / 4 = 1 and factor 2 / 4 = 0.5. The limits, if given, are a ready fragment placed in
// front of the coefficients.
std::string linear_scale(const std::vector<std::string>& num, const std::vector<std::string>& den,
                         const std::string& limits = "") {
  return tag("COMPU-SCALE", limits + tag("COMPU-RATIONAL-COEFFS", tag("COMPU-NUMERATOR", vs(num)) +
                                                                      tag("COMPU-DENOMINATOR", vs(den))));
}

// Writes both bounds each time; the test for a single limit has to spell out its scale by hand.
std::string limits(const std::string& lo, const std::string& hi) {
  return tag("LOWER-LIMIT", lo) + tag("UPPER-LIMIT", hi);
}

// The label goes into SHORT-LABEL and vt into the constant itself. An empty label drops its
// element, while an empty vt still leaves an empty COMPU-CONST behind, so both sources of text can
// be tried separately.
std::string const_scale(const std::string& lo, const std::string& hi, const std::string& label,
                        const std::string& vt = "") {
  return tag("COMPU-SCALE", (label.empty() ? "" : tag("SHORT-LABEL", label)) + limits(lo, hi) +
                                tag("COMPU-CONST", vt.empty() ? "" : tag("VT", vt)));
}

// The direction is itself the element name that encloses the scales, so the caller chooses which
// way the coefficients are meant. The extra fragment belongs to the method and not to a scale, as
// with a UNIT-REF.
std::string compu(const std::string& name, const std::string& category, const std::string& scales,
                  const std::string& direction = "COMPU-INTERNAL-TO-PHYS", const std::string& extra = "") {
  return tag("COMPU-METHOD",
             sn(name) + tag("CATEGORY", category) + extra + tag(direction, tag("COMPU-SCALES", scales)));
}

// Little-endian positions simply add up: 8 in a PDU at bit 16 gives 24. Big-endian ones name the
// most significant bit, and within a byte the count then runs from bit 7 down. For a PDU at bit 4,
// position 7 is the first bit in that order; four steps on is bit 3, not 7 + 4 = 11. On a byte
// boundary both ways agree: 15 + 16 = 31.
TEST(ArxmlSignals, PositionAndByteOrder) {
  struct Case {
    const char* what;
    std::string mapping_extra;
    int start_position;
    int pdu_start;
    int length;
    int start_bit;
    DbcByteOrder order;
    int bit_count;
  } cases[] = {
      {"little-endian in a PDU at bit 16", tag("PACKING-BYTE-ORDER", "MOST-SIGNIFICANT-BYTE-LAST"), 8, 16, 16, 24,
       DbcByteOrder::Intel, 16},
      {"no packing is little-endian", "", 8, 16, 16, 24, DbcByteOrder::Intel, 16},
      {"opaque is little-endian", tag("PACKING-BYTE-ORDER", "OPAQUE"), 3, 0, 4, 3, DbcByteOrder::Intel, 4},
      {"big-endian in a PDU at bit 16", msb_first(), 15, 16, 16, 31, DbcByteOrder::Motorola, 16},
      {"big-endian at a byte boundary PDU", msb_first(), 7, 0, 8, 7, DbcByteOrder::Motorola, 8},
      {"big-endian in a PDU off a byte boundary", msb_first(), 7, 4, 8, 3, DbcByteOrder::Motorola, 8},
      {"length capped at 4096", "", 0, 0, 5000, 0, DbcByteOrder::Intel, 4096},
      {"negative length gives 0", "", 0, 0, -3, 0, DbcByteOrder::Intel, 0},
  };
  // The last two cases show that an odd length does not remove the signal: 5000 is cut to 4096 and
  // -3 becomes 0, and each still yields one entry.
  for (const auto& c : cases) {
    auto r = signals_of(one_frame(mapping("S", c.start_position, c.mapping_extra), isignal("S", c.length),
                                  c.pdu_start));
    ASSERT_EQ(r.signals.size(), 1u) << c.what;
    const auto& s = r.signals[0];
    EXPECT_EQ(s.StartBit, c.start_bit) << c.what;
    EXPECT_EQ(s.ByteOrder, c.order) << c.what;
    EXPECT_EQ(s.BitCount, c.bit_count) << c.what;
    EXPECT_EQ(s.Name, "S");
    EXPECT_EQ(s.Type, DbcSignalType::Standard);
  }
}

// Integer limits follow from the width: 4 signed bits give -8 to 7 and 12 unsigned bits give 0 to
// 4095. Float signals have no such range and keep 0 and 0. A 16-bit IEEE754 signal is read as
// unsigned with a warning, and its limits stay 0 and 0 as well. The native declaration settles the
// type where no encoding is written.
TEST(ArxmlSignals, ValueTypesAndDefaultLimits) {
  struct Case {
    const char* what;
    std::string base;  // SW-BASE-TYPE named BT
    int length;
    DbcValueType type;
    double min, max;
    bool warns;
  } cases[] = {
      {"IEEE754 32-bit", base_type("BT", "IEEE754"), 32, DbcValueType::IEEEFloat, 0, 0, false},
      {"IEEE754 64-bit", base_type("BT", "IEEE754"), 64, DbcValueType::IEEEDouble, 0, 0, false},
      {"IEEE754 16-bit read as integer", base_type("BT", "IEEE754"), 16, DbcValueType::Unsigned, 0, 0, true},
      {"float declaration", base_type("BT", "", "float32"), 32, DbcValueType::IEEEFloat, 0, 0, false},
      {"SINT16 declaration", base_type("BT", "", "SINT16"), 16, DbcValueType::Signed, -32768, 32767, false},
      {"int8_t declaration", base_type("BT", "", "int8_t"), 8, DbcValueType::Signed, -128, 127, false},
      {"uint8 declaration", base_type("BT", "", "uint8"), 8, DbcValueType::Unsigned, 0, 255, false},
      {"two's complement", base_type("BT", "2C"), 4, DbcValueType::Signed, -8, 7, false},
      {"no encoding", base_type("BT", "NONE"), 12, DbcValueType::Unsigned, 0, 4095, false},
  };
  for (const auto& c : cases) {
    auto doc = one_frame(mapping("S", 0), isignal("S", c.length, props(ref("BASE-TYPE-REF", "BT"))) + c.base);
    auto r = signals_of(doc);
    ASSERT_EQ(r.signals.size(), 1u) << c.what;
    EXPECT_EQ(r.signals[0].ValueType, c.type) << c.what;
    EXPECT_EQ(r.signals[0].MinValue, c.min) << c.what;
    EXPECT_EQ(r.signals[0].MaxValue, c.max) << c.what;
    if (c.warns) {
      EXPECT_EQ(r.warnings, (std::vector<std::string>{"signal S: 16-bit float read as integer"})) << c.what;
    } else {
      // The other cases must stay silent, so a warning for an ordinary type fails the test too.
      EXPECT_TRUE(r.warnings.empty()) << c.what;
    }
  }
}

// All signals here have 8 bits, so the raw range is 0 to 255, and the default limits are that
// range put through the factor and offset: 0.5 * 255 - 10 = 117.5. With factor -1 the ends come
// out as 0 and -255 and are swapped to keep the minimum below the maximum. Limits given on a scale
// replace the raw range, so 1 to 10 with factor 2 gives 2 to 20.
TEST(ArxmlSignals, LinearScalingAndLimits) {
  struct Case {
    const char* what;
    std::string method_scales;
    std::string direction;
    double factor, offset, min, max;
    std::vector<std::string> warnings;
  } cases[] = {
      {"factor and offset, default limits", linear_scale({"-10", "0.5"}, {"1"}), "COMPU-INTERNAL-TO-PHYS", 0.5, -10,
       -10, 117.5, {}},
      {"negative factor swaps limits", linear_scale({"0", "-1"}, {"1"}), "COMPU-INTERNAL-TO-PHYS", -1, 0, -255, 0,
       {}},
      {"raw limits of the method", linear_scale({"0", "2"}, {"1"}, limits("1", "10")), "COMPU-INTERNAL-TO-PHYS", 2, 0,
       2, 20, {}},
      {"numerator 0, 0.1 over 1", linear_scale({"0", "0.1"}, {"1"}), "COMPU-INTERNAL-TO-PHYS", 0.1, 0, 0, 25.5, {}},
      {"trailing zero dropped", linear_scale({"0", "1", "0"}, {"1"}), "COMPU-INTERNAL-TO-PHYS", 1, 0, 0, 255, {}},
      {"denominator divides", linear_scale({"4", "2"}, {"4"}), "COMPU-INTERNAL-TO-PHYS", 0.5, 1, 1, 128.5, {}},
      {"not linear", linear_scale({"1", "2", "3"}, {"1"}), "COMPU-INTERNAL-TO-PHYS", 1, 0, 0, 255,
       {"signal S: compu method CM is not linear ([1.0, 2.0, 3.0] / [1.0]); raw values used"}},
      {"zero denominator", linear_scale({"1", "2"}, {"0"}), "COMPU-INTERNAL-TO-PHYS", 1, 0, 0, 255,
       {"signal S: compu method CM is not linear ([1.0, 2.0] / [0.0]); raw values used"}},
      {"physical to internal inverted", linear_scale({"10", "2"}, {"1"}), "COMPU-PHYS-TO-INTERNAL", 0.5, -5, -5,
       122.5, {}},
      {"physical to internal with limits", linear_scale({"10", "2"}, {"1"}, limits("0", "5")),
       "COMPU-PHYS-TO-INTERNAL", 0.5, -5, 0, 5, {}},
      {"piecewise linear", linear_scale({"0", "1"}, {"1"}) + linear_scale({"5", "2"}, {"1"}) +
                               linear_scale({"0", "1"}, {"1"}),
       "COMPU-INTERNAL-TO-PHYS", 1, 0, 0, 255, {"signal S: compu method CM is piecewise linear; first segment used"}},
  };
  // For COMPU-PHYS-TO-INTERNAL the coefficients are inverted: raw = 10 + 2 * p becomes p = 0.5 *
  // raw - 5. Limits on such a scale are already physical, so 0 to 5 is kept and not scaled again.
  // Where no linear form can be found, factor 1 and offset 0 apply and the range stays 0 to 255.
  for (const auto& c : cases) {
    auto doc = one_frame(mapping("S", 0), isignal("S", 8, props(ref("COMPU-METHOD-REF", "CM"))) +
                                              compu("CM", "LINEAR", c.method_scales, c.direction));
    auto r = signals_of(doc);
    ASSERT_EQ(r.signals.size(), 1u) << c.what;
    const auto& s = r.signals[0];
    ASSERT_TRUE(s.Conversion.Formula.has_value());
    // The expected formula comes from linear_formula, so the test depends on the factor and offset
    // and not on how the formula is spelled.
    EXPECT_EQ(*s.Conversion.Formula, linear_formula(c.factor, c.offset)) << c.what;
    EXPECT_EQ(s.Conversion.Type, ConversionType::Formula) << c.what;
    // The limits come out of floating-point products such as 255 * 0.1, so they are compared with
    // a tolerance of a few units in the last place.
    EXPECT_DOUBLE_EQ(s.MinValue, c.min) << c.what;
    EXPECT_DOUBLE_EQ(s.MaxValue, c.max) << c.what;
    EXPECT_EQ(r.warnings, c.warnings) << c.what;
  }
}

// Text scales become a list of value and text pairs in rising order of value. In the overlap case
// below, 2 is written first with Two; the later scale for 1 to 2 then adds only 1, which is listed
// ahead of it.
TEST(ArxmlSignals, TextTables) {
  // The signal has 16 bits so that a value such as 1000 fits. If nothing was imported, a default
  // signal is returned after the failure is recorded, which keeps the lambda from indexing an
  // empty list.
  auto entries_of = [](const std::string& scales, const std::string& category = "TEXTTABLE") {
    auto doc = one_frame(mapping("S", 0), isignal("S", 16, props(ref("COMPU-METHOD-REF", "CM"))) +
                                              compu("CM", category, scales));
    auto r = signals_of(doc);
    EXPECT_EQ(r.signals.size(), 1u);
    return r.signals.empty() ? DbcSignal{} : r.signals[0];
  };
  auto s = entries_of(const_scale("0", "3", "Off"));
  ASSERT_TRUE(s.Conversion.TableVerbal.has_value());
  // A formula is present even when the method holds texts only, hence the combined type.
  EXPECT_EQ(s.Conversion.Type, ConversionType::FormulaAndTableVerbal);
  EXPECT_EQ(s.Conversion.TableVerbal->Entries,
            (std::vector<VerbalEntry>{{0, "Off"}, {1, "Off"}, {2, "Off"}, {3, "Off"}}));
  // The range 0 to 3 is written out value by value in Entries, and nothing of it goes into Pairs.
  EXPECT_TRUE(s.Conversion.TableVerbal->Pairs.empty());

  // A wide range is not written out: only its two ends get an entry, so 1001 values give two
  // entries and those in between have no text.
  EXPECT_EQ(entries_of(const_scale("0", "1000", "Wide")).Conversion.TableVerbal->Entries,
            (std::vector<VerbalEntry>{{0, "Wide"}, {1000, "Wide"}}));
  // Table values are not limited to whole numbers; 0.5 is kept as it is.
  EXPECT_EQ(entries_of(const_scale("0.5", "0.5", "Half")).Conversion.TableVerbal->Entries,
            (std::vector<VerbalEntry>{{0.5, "Half"}}));
  // The first scale's text stays for a value; VT is used without a label.
  EXPECT_EQ(entries_of(const_scale("2", "2", "", "Two") + const_scale("1", "2", "Later")).Conversion.TableVerbal->Entries,
            (std::vector<VerbalEntry>{{1, "Later"}, {2, "Two"}}));
  // Reversed limits give nothing, a single limit gives one entry.
  auto reversed = entries_of(const_scale("5", "1", "Bad") +
                             tag("COMPU-SCALE", tag("SHORT-LABEL", "Lo") + tag("LOWER-LIMIT", "7") + tag("COMPU-CONST", "")));
  EXPECT_EQ(reversed.Conversion.TableVerbal->Entries, (std::vector<VerbalEntry>{{7, "Lo"}}));

  // Linear and text scales together: both the factor and the table.
  auto both = entries_of(linear_scale({"0", "0.25"}, {"1"}) + const_scale("255", "255", "SNA"),
                         "SCALE_LINEAR_AND_TEXTTABLE");
  // The conversion type is the same as for texts alone, so it is the formula that shows whether
  // the linear scale was taken.
  EXPECT_EQ(both.Conversion.Type, ConversionType::FormulaAndTableVerbal);
  EXPECT_EQ(*both.Conversion.Formula, linear_formula(0.25, 0));
  EXPECT_EQ(both.Conversion.TableVerbal->Entries, (std::vector<VerbalEntry>{{255, "SNA"}}));
}

// The method's coefficients would give a factor of 2, but its category is not supported, so the
// formula falls back to factor 1 and offset 0. The unit hangs on the same method and is taken all
// the same.
TEST(ArxmlSignals, UnsupportedCategoryKeepsRawValuesAndUnit) {
  auto doc = one_frame(mapping("S", 0),
                       isignal("S", 8, props(ref("COMPU-METHOD-REF", "CM"))) +
                           compu("CM", "TAB_INTP", linear_scale({"0", "2"}, {"1"}), "COMPU-INTERNAL-TO-PHYS",
                                 ref("UNIT-REF", "U")) +
                           tag("UNIT", sn("U") + tag("DISPLAY-NAME", "km/h")));
  auto r = signals_of(doc);
  ASSERT_EQ(r.signals.size(), 1u);
  EXPECT_EQ(*r.signals[0].Conversion.Formula, linear_formula(1, 0));
  EXPECT_EQ(r.signals[0].Units, "km/h");
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{"signal S: compu method CM category TAB_INTP not supported, raw values"}));
}

// The I-SIGNAL here carries only a name, a reference and a description. Its length, data type and
// unit have to be found through the system signal. For the comment the system signal's text comes
// first, and the I-SIGNAL's own is used when the system signal has none, as in the second
// document.
TEST(ArxmlSignals, SystemSignalDataTypeUnitsAndComment) {
  // The description is passed as a whole fragment, so an empty string leaves it out of the system
  // signal.
  auto system = [](const std::string& type_ref, const std::string& desc) {
    return tag("SYSTEM-SIGNAL", sn("Sys") + tag("LENGTH", "8") + desc + ref("DATA-TYPE-REF", type_ref) +
                                    tag("PHYSICAL-PROPS", tag("SW-DATA-DEF-PROPS-VARIANTS",
                                                              tag("SW-DATA-DEF-PROPS-CONDITIONAL",
                                                                  ref("UNIT-REF", "U")))));
  };
  auto signal = tag("I-SIGNAL", sn("S") + ref("SYSTEM-SIGNAL-REF", "Sys") +
                                    tag("DESC", tag("L-2", "signal text")));
  // No LENGTH on the I-SIGNAL: the system signal's counts.
  auto doc = one_frame(mapping("S", 0),
                       signal + system("DT", tag("DESC", "<L-2 L=\"EN\">system text</L-2>")) +
                           tag("BOOLEAN-TYPE", sn("DT")) + tag("UNIT", sn("U") + tag("DISPLAY-NAME", "")));
  auto r = signals_of(doc);
  ASSERT_EQ(r.signals.size(), 1u);
  const auto& s = r.signals[0];
  EXPECT_EQ(s.BitCount, 8);
  EXPECT_EQ(s.Comment, "system text");
  EXPECT_EQ(s.Units, "");  // an empty DISPLAY-NAME does not fall back to the SHORT-NAME
  ASSERT_TRUE(s.Conversion.TableVerbal.has_value());
  // The two texts come from the BOOLEAN-TYPE itself, as the document has no compu method.
  EXPECT_EQ(s.Conversion.TableVerbal->Entries, (std::vector<VerbalEntry>{{0, "FALSE"}, {1, "TRUE"}}));
  EXPECT_EQ(s.MinValue, 0);
  // The limits still follow the 8-bit width and not the two values that have a text.
  EXPECT_EQ(s.MaxValue, 255);

  // An integer data type with its own limits; the unit by its long name.
  auto doc2 = one_frame(mapping("S", 0), signal + system("DT", "") +
                                             tag("INTEGER-TYPE", sn("DT") + limits("-5", "5")) +
                                             tag("UNIT", sn("U") + tag("LONG-NAME", tag("L-4", "Grad"))));
  auto r2 = signals_of(doc2);
  ASSERT_EQ(r2.signals.size(), 1u);
  // No base type is given, yet the signal comes out signed, in keeping with the data type's lower
  // limit of -5. The limits -5 to 5 replace the range that 8 bits would give.
  EXPECT_EQ(r2.signals[0].ValueType, DbcValueType::Signed);
  EXPECT_EQ(r2.signals[0].MinValue, -5);
  EXPECT_EQ(r2.signals[0].MaxValue, 5);
  EXPECT_EQ(r2.signals[0].Units, "Grad");
  EXPECT_EQ(r2.signals[0].Comment, "signal text");
}

// When a boolean base type comes with a compu method, only the method's texts count. The method
// names just 1, so 0 stays without a text and no FALSE or TRUE is filled in.
TEST(ArxmlSignals, BooleanWithMethodTakesOnlyTheMethodTexts) {
  auto doc = one_frame(mapping("S", 0),
                       isignal("S", 1, props(ref("COMPU-METHOD-REF", "CM") + ref("BASE-TYPE-REF", "BT"))) +
                           base_type("BT", "BOOLEAN") + compu("CM", "TEXTTABLE", const_scale("1", "1", "Yes")));
  auto r = signals_of(doc);
  ASSERT_EQ(r.signals.size(), 1u);
  EXPECT_EQ(r.signals[0].Conversion.TableVerbal->Entries, (std::vector<VerbalEntry>{{1, "Yes"}}));
}

TEST(ArxmlSignals, ConstraintLimits) {
  // The kind is the element name around the limits and decides whether they are read as physical
  // or as raw values.
  auto constr = [](const std::string& kind, const std::string& lo, const std::string& hi) {
    return tag("DATA-CONSTR", sn("DC") + tag("DATA-CONSTR-RULES",
                                             tag("DATA-CONSTR-RULE", tag(kind, limits(lo, hi)))));
  };
  struct Case {
    std::string constraint;
    double min, max;
  } cases[] = {
      {constr("PHYS-CONSTRS", "-40", "215"), -40, 215},       // taken as they are
      {constr("INTERNAL-CONSTRS", "0", "100"), -10, 40},      // scaled by 0.5 and -10
      {constr("PHYS-CONSTRS", "-INF", "INF"), -10, 117.5},    // not finite: the bit range
  };
  // The method gives factor 0.5 and offset -10. Raw limits 0 and 100 therefore become -10 and 40,
  // while physical limits stay as written even when they go beyond the -10 to 117.5 that 8 bits
  // can reach.
  for (const auto& c : cases) {
    auto doc = one_frame(mapping("S", 0),
                         isignal("S", 8, props(ref("COMPU-METHOD-REF", "CM") + ref("DATA-CONSTR-REF", "DC"))) +
                             compu("CM", "LINEAR", linear_scale({"-10", "0.5"}, {"1"})) + c.constraint);
    auto r = signals_of(doc);
    ASSERT_EQ(r.signals.size(), 1u);
    EXPECT_EQ(r.signals[0].MinValue, c.min);
    EXPECT_EQ(r.signals[0].MaxValue, c.max);
  }
}

TEST(ArxmlSignals, GroupsUpdateBitsAndBadMappings) {
  // A mapping that refers to a signal group adds no signal for the group itself. What remains is
  // its update bit, a one-bit signal named after the group with _UB added.
  auto group_mapping = tag("I-SIGNAL-TO-I-PDU-MAPPING", sn("Gm") + ref("I-SIGNAL-GROUP-REF", "G") +
                                                            tag("START-POSITION", "0") +
                                                            tag("UPDATE-INDICATION-BIT-POSITION", "7"));
  auto ub_mapping = mapping("S", 8, tag("UPDATE-INDICATION-BIT-POSITION", "6"));
  // Three mappings here lead to no signal. Missing refers to a signal that is not in the document,
  // NoLen refers to one without a length, and NoStart has a valid reference but no position.
  auto doc = one_frame(group_mapping + ub_mapping + mapping("Missing", 0) + mapping("NoLen", 0) +
                           tag("I-SIGNAL-TO-I-PDU-MAPPING", sn("NoStart") + ref("I-SIGNAL-REF", "S")),
                       tag("I-SIGNAL-GROUP", sn("G")) + isignal("S", 4) + tag("I-SIGNAL", sn("NoLen")));
  auto r = signals_of(doc);
  std::vector<std::string> names;
  for (const auto& s : r.signals) names.push_back(s.Name);
  // An update bit is listed ahead of the signal it belongs to, so S_UB comes before S.
  EXPECT_EQ(names, (std::vector<std::string>{"G_UB", "S_UB", "S"}));
  EXPECT_EQ(r.signals[0].StartBit, 7);
  EXPECT_EQ(r.signals[0].BitCount, 1);
  EXPECT_EQ(r.signals[0].MaxValue, 1);
  // The unresolved reference is reported under the mapping's own name, Missing_m, as there is no
  // signal to name. The mapping without a START-POSITION is passed over without a warning.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"mapping Missing_m: unresolved signal reference",
                                                  "signal NoLen: no LENGTH, skipped"}));
}

TEST(ArxmlSignals, OlderSchemaSignalReference) {
  // SIGNAL-TO-PDU-MAPPINGS and SIGNAL-REF, as the older schemas write them.
  auto doc = document(cluster("C", triggering("T", "0x100", "F")) + frame("F", 8, "Pdu") +
                     tag("SIGNAL-I-PDU", sn("Pdu") + tag("LENGTH", "64") +
                                             tag("SIGNAL-TO-PDU-MAPPINGS",
                                                 mapping("S", 4, "", "SIGNAL-REF"))) +
                     tag("SIGNAL", sn("S") + tag("LENGTH", "4")),
                 kSchema3);
  // The signal's LENGTH of 4 is expected as 4 bits, and the PDU's 64 is also a bit count under
  // this schema, matching the 8 bytes of the frame.
  auto r = signals_of(doc);
  ASSERT_EQ(r.signals.size(), 1u);
  EXPECT_EQ(r.signals[0].StartBit, 4);
  EXPECT_EQ(r.signals[0].BitCount, 4);
}

}  // namespace
