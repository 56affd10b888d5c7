/*
 * Checks the shared helpers for XML decoding, locale characters, line-protocol escaping, signal
 * specs, sorted tables, formula text and error messages against exact expected results. Wherever
 * there is a table of cases, a loop feeds each row to the helper with EXPECT_EQ, so one wrong row
 * doesn't hide the rows after it. Three helpers, lin_signal_spec, insert_point_sorted and
 * fmt_table_kind, are called with types from both common and dbc::model, and a change to them has
 * to keep both compiling. The tests share no state and can run in any order.
 */
#include "fenwyr_files/common.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace common = fenwyr_files::common;
using platform::locale::LocaleItem;

namespace {

std::string decode(std::vector<std::uint8_t> bytes) { return common::decode_xml_bytes(bytes); }

TEST(DecodeXmlBytes, ByMarkOrContent) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string want;
  };
  // A mark decides the encoding, and only unmarked bytes are tested for being UTF-8. So an invalid
  // byte after a UTF-8 mark becomes U+FFFD, while the unmarked E9 turns the whole input into
  // Latin-1. The surrogate pair 3D D8 00 DE reads as D83D DE00, giving 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600. A lone surrogate costs one U+FFFD and the unit after it is still decoded.
  const Case cases[] = {
      {"UTF-16 LE, odd byte dropped", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x43}, "AB"},
      {"UTF-16 BE", {0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9}, "A\u00E9"},
      {"UTF-16 LE surrogate pair", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, "\U0001F600"},
      {"UTF-16 LE lone surrogate", {0xFF, 0xFE, 0x3D, 0xD8, 0x41, 0x00}, "\uFFFDA"},
      {"UTF-8 mark skipped", {0xEF, 0xBB, 0xBF, 0x3C, 0x61, 0x3E}, "<a>"},
      {"UTF-8 mark, invalid byte replaced", {0xEF, 0xBB, 0xBF, 0x61, 0xFF, 0x62}, "a\uFFFDb"},
      {"valid UTF-8 unchanged", {0xC3, 0xA9, 0x21}, "\u00E9!"},
      {"Latin-1 otherwise", {0xE9}, "\u00E9"},
      {"Latin-1 mixed", {0x41, 0xE9, 0xC3}, "A\u00E9\u00C3"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.want);
  }
}

class FakeLocale final : public platform::locale::LocaleInfo {
 public:
  explicit FakeLocale(std::map<LocaleItem, std::string> items) : items_(std::move(items)) {}
  std::optional<std::string> item(LocaleItem i) const override {
    auto it = items_.find(i);
    // An absent item is nullopt, which is distinct from an item present with an empty string;
    // locale_char must turn both into nullopt.
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<LocaleItem, std::string> items_;
};

TEST(LocaleChar, OnlySingleCharacters) {
  const FakeLocale german({{LocaleItem::ListSeparator, ";"}, {LocaleItem::DecimalSeparator, ","}});
  EXPECT_EQ(common::locale_char(german, LocaleItem::ListSeparator), U';');
  EXPECT_EQ(common::locale_char(german, LocaleItem::DecimalSeparator), U',');
  // U+066B takes two bytes in UTF-8 yet is accepted, so the limit is one character, not one byte;
  // ";;" is two characters and is refused.
  const FakeLocale odd({{LocaleItem::ListSeparator, ";;"}, {LocaleItem::DecimalSeparator, "\u066B"}});
  EXPECT_EQ(common::locale_char(odd, LocaleItem::ListSeparator), std::nullopt);
  EXPECT_EQ(common::locale_char(odd, LocaleItem::DecimalSeparator), U'\u066B');
  // The byte FF never occurs in UTF-8, so this single byte is not a character.
  const FakeLocale broken({{LocaleItem::ListSeparator, "\xFF"}, {LocaleItem::DecimalSeparator, ""}});
  EXPECT_EQ(common::locale_char(broken, LocaleItem::ListSeparator), std::nullopt);
  EXPECT_EQ(common::locale_char(broken, LocaleItem::DecimalSeparator), std::nullopt);
  const FakeLocale none({});
  EXPECT_EQ(common::locale_char(none, LocaleItem::ListSeparator), std::nullopt);
}

TEST(EscapeLineProtocol, Table) {
  struct Case {
    std::string in;
    bool equals;
    std::string want;
  };
  // The flag only controls whether '=' is escaped. Control characters turn into an escaped space,
  // and U+0085, two bytes long, gives just one. A backslash is doubled only at the end or before
  // something that is itself escaped or a backslash: of the two in a\\b the first is doubled and
  // the second, before a plain b, is not, which makes three.
  const Case cases[] = {
      {"a b,c=d", true, "a\\ b\\,c\\=d"},
      {"a b,c=d", false, "a\\ b\\,c=d"},
      {std::string("t\x01x\x7F", 4), false, "t\\ x\\ "},
      {"c1\xC2\x85!", false, "c1\\ !"},
      {"\xC3\xA9", false, "\xC3\xA9"},
      // A backslash must not escape what follows it in the line.
      {"end\\", true, "end\\\\"},
      {"a\\ b", true, "a\\\\\\ b"},
      {"a\\,b", false, "a\\\\\\,b"},
      {"a\\=b", true, "a\\\\\\=b"},
      {"a\\\\b", false, "a\\\\\\b"},
      {"a\\b", false, "a\\b"},
      {std::string("a\\\n", 3), false, "a\\\\\\ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(common::escape_line_protocol(c.in, c.equals), c.want);
  }
}

TEST(LinSignalSpec, ScalingOrIdentity) {
  common::LinSignal s{"Speed", "km/h", 8, 12, 0.5, -10.0};
  auto spec = common::lin_signal_spec(s);
  EXPECT_EQ(spec.name, "Speed");
  EXPECT_EQ(spec.unit, "km/h");
  EXPECT_EQ(spec.start_bit, 8);
  EXPECT_EQ(spec.bit_count, 12);
  EXPECT_TRUE(spec.little_endian);
  EXPECT_EQ(spec.value_type, 0);
  EXPECT_EQ(spec.conversion, 1);
  // Exact comparison works because 0.5 and -10 have exact binary forms and are passed on without
  // arithmetic.
  EXPECT_EQ(spec.factor, 0.5);
  EXPECT_EQ(spec.offset, -10.0);
  s.factor.reset();
  s.offset.reset();
  spec = common::lin_signal_spec(s);
  EXPECT_EQ(spec.factor, 1.0);
  EXPECT_EQ(spec.offset, 0.0);
}

TEST(LinSignalSpec, FromAProjectLdfSignal) {
  dbc::model::LdfSignal s;
  s.Name = "Rpm";
  s.Units = "1/min";
  s.StartBit = 16;
  s.BitCount = 16;
  auto spec = common::lin_signal_spec(s);
  // No conversion has been set yet, so the signal must come out as the identity.
  EXPECT_EQ(spec.factor, 1.0);
  EXPECT_EQ(spec.offset, 0.0);
  s.Conversion.Type = dbc::model::ConversionType::Formula;
  s.Conversion.Formula = dbc::model::linear_formula(0.25, -100.0);
  spec = common::lin_signal_spec(s);
  EXPECT_EQ(spec.name, "Rpm");
  EXPECT_EQ(spec.start_bit, 16);
  EXPECT_EQ(spec.factor, 0.25);
  EXPECT_EQ(spec.offset, -100.0);
}

TEST(InsertPointSorted, VerbalTableEntries) {
  std::vector<dbc::model::VerbalEntry> entries;
  common::insert_point_sorted(entries, 3.0, "c");
  common::insert_point_sorted(entries, 1.0, "a");
  common::insert_point_sorted(entries, 3.0, "again");
  // Fatal on a mismatch, since the lines below index the entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "a");
  EXPECT_EQ(entries[1].text, "c");
}

TEST(InsertPointSorted, FirstTextWinsAndZerosDiffer) {
  common::ValueDescriptions t;
  common::insert_point_sorted(t, 2.0, "two");
  common::insert_point_sorted(t, -1.0, "minus one");
  common::insert_point_sorted(t, 2.0, "again");
  common::insert_point_sorted(t, 0.0, "zero");
  // Comes after 0.0 but must land before it. Under a plain < the two zeros are equal, and this
  // entry would be dropped as a duplicate.
  common::insert_point_sorted(t, -0.0, "minus zero");
  common::insert_point_sorted(t, 10.0, "ten");
  const common::ValueDescriptions want = {
      {-1.0, "minus one"}, {-0.0, "minus zero"}, {0.0, "zero"}, {2.0, "two"}, {10.0, "ten"}};
  ASSERT_EQ(t.size(), want.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].second, want[i].second) << i;
    // Since -0.0 == 0.0 holds, comparing the keys by value would miss a lost sign.
    EXPECT_EQ(std::signbit(t[i].first), std::signbit(want[i].first)) << i;
  }
}

TEST(RationalText, Formulas) {
  struct Case {
    // Numerator coefficients of x^2, x and 1 come first; the last two entries are the
    // denominator's x and constant terms.
    std::array<double, 6> k;
    const char* want;
  };
  // A factor of 1 and a denominator of 1 are left out, but -1 is written in full. All zeros count
  // as the identity, and a negative denominator gets brackets.
  const Case cases[] = {
      {{0, 2, 5, 0, 0, 1}, "2*x+5"},
      {{0, 1, 0, 0, 1, 1}, "x/(x+1)"},
      {{2, 1, 0, 0, 0, 1}, "2*x^2+x"},
      {{0, 1, 0, 0, 0, 1}, "x"},
      {{0, 0, 0, 0, 0, 0}, "x"},
      {{0, 0, 1, 0, 0, 1}, "1"},
      {{0, -1, 0, 0, 0, 1}, "-1*x"},
      {{0, 0.5, -3, 0, 0, 2}, "0.5*x-3/2"},
      {{0, 0, 0, 0, 2, 0}, "1/2*x"},
      {{0, 1, 0, 0, 0, -4}, "x/(-4)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::rational_text(c.k[0], c.k[1], c.k[2], c.k[3], c.k[4], c.k[5]), c.want);
  }
}

TEST(FmtTableKind, Kinds) {
  const std::array<double, 6> linear{0, 2, 5, 0, 0, 1};
  const std::array<double, 6> identity{0, 1, 0, 0, 0, 1};
  struct Case {
    common::SignalConversion conversion;
    const char* want;
  };
  // The type number decides which parts are named, so a formula given with type 2 or 0 is ignored.
  // Beside a table, an identity or absent formula is not mentioned; alone, under type 1, an absent
  // one reads "x".
  const Case cases[] = {
      {{1, linear}, "2*x+5"},
      {{1, std::nullopt}, "x"},
      {{2, linear}, "numeric table"},
      {{4, std::nullopt}, "verbal table"},
      {{3, linear}, "2*x+5 with numeric table"},
      {{3, identity}, "numeric table"},
      {{5, std::nullopt}, "verbal table"},
      {{5, linear}, "2*x+5 with verbal table"},
      {{0, linear}, "unknown"},
      {{9, std::nullopt}, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::fmt_table_kind(c.conversion), c.want);

  dbc::model::SignalConversion model;
  model.Type = dbc::model::ConversionType::FormulaAndTableVerbal;
  model.Formula = dbc::model::linear_formula(2, 5);
  EXPECT_EQ(common::fmt_table_kind(model), "2*x+5 with verbal table");
  model.Formula.reset();
  EXPECT_EQ(common::fmt_table_kind(model), "verbal table");
}

TEST(FmtXmlError, Messages) {
  using namespace common;
  EXPECT_EQ(fmt_xml_error(Malformed{"unexpected end"}), "malformed XML: unexpected end");
  EXPECT_EQ(fmt_xml_error(UnexpectedElement{"FOO", "urn:x"}), "<FOO xmlns='urn:x'> was not expected");
  // An empty namespace is still printed, so the element is seen to have none.
  EXPECT_EQ(fmt_xml_error(UnexpectedElement{"FOO", ""}), "<FOO xmlns=''> was not expected");
  EXPECT_EQ(fmt_xml_error(TextOnly{"NAME"}), "element <NAME> must contain only text");
  EXPECT_EQ(fmt_xml_error(InvalidValue{"RATE", "1\"2\\3\t\r\n"}), "invalid value \"1\\\"2\\\\3\\t\\r\\n\" for <RATE>");
  // The length is needed: without it the string would end at the NUL and hold only "a".
  EXPECT_EQ(fmt_xml_error(InvalidValue{"RATE", std::string("a\0b\x01\xC3\xA9", 6)}),
            "invalid value \"a\\0b\\u{1}\xC3\xA9\" for <RATE>");
  EXPECT_EQ(fmt_xml_error(OutOfRange{"ID"}), "value out of range for <ID>");
  EXPECT_EQ(fmt_xml_error(NotValidFor{200, "XcpTimestamp"}), "200 is not a valid value for XcpTimestamp");
}

}  // namespace
