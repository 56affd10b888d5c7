#include "zvd/blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "schema_wire.hpp"
#include "zvd/blocks/schema.hpp"

namespace zb = zvd::blocks;
using zb::PropValue;

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// A list holding one property "v" with the given value, for the readers.
zb::PropertyList holding(PropValue v) {
  zb::Property p;
  p.key = "v";
  p.name = "v";
  p.value = std::move(v);
  return {p};
}

const PropValue& value_of(const zb::PropertyList& list, std::string_view name) {
  const PropValue* v = zb::get_value(list, name);
  EXPECT_NE(v, nullptr) << name;
  static const PropValue none;
  return v ? *v : none;
}

PropValue u8_list(std::vector<std::uint8_t> items) {
  zb::ValueList l;
  for (auto i : items) l.push_back(PropValue::u8(i));
  return PropValue::list(std::move(l));
}

PropValue u16_list(std::vector<std::uint16_t> items) {
  zb::ValueList l;
  for (auto i : items) l.push_back(PropValue::u16(i));
  return PropValue::list(std::move(l));
}

std::size_t items(const zb::PropertyList& list, std::string_view name) {
  const PropValue& v = value_of(list, name);
  if (const auto* l = v.get_if<zb::ValueList>()) return l->size();
  if (const auto* t = v.get_if<zb::TextList>()) return t->size();
  ADD_FAILURE() << name << " is not a list";
  return 0;
}

std::string text_of(const zb::PropertyList& list, std::string_view name) {
  const auto b = zb::get_bytes(list, name);
  EXPECT_TRUE(b.has_value()) << name;
  return b ? std::string(*b) : std::string();
}

// ---------------------------------------------------------------------------
// find_prop

TEST(FindProp, IgnoresAsciiCaseOnly) {
  const auto cfg = zb::new_block(1, 8, 0);
  const auto at = zb::find_prop(cfg.props, "TimeStampPrecision");
  ASSERT_TRUE(at);
  EXPECT_EQ(cfg.props[*at].name, "TimeStampPrecision");
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"timestampprecision", true}, {"TIMESTAMPPRECISION", true}, {"tImEsTaMpPrEcIsIoN", true},
      {"TimeStampPrecision ", false}, {" TimeStampPrecision", false}, {"", false},
      {"TimeStamp", false},
  };
  for (const auto& c : cases) {
    const auto got = zb::find_prop(cfg.props, c.name);
    EXPECT_EQ(got.has_value(), c.found) << '"' << c.name << '"';
    if (got && c.found) {
      EXPECT_EQ(*got, *at) << c.name;
    }
  }
  EXPECT_FALSE(zb::find_prop({}, "GUID"));
}

// Names are compared several bytes at a time: every byte value, at the
// start, the end and on either side of an eight-byte boundary, finds
// exactly the property whose key holds it lowered (A..Z only).
TEST(FindProp, EveryByteAtEveryPlaceOfAWordFoldsAsAsciiLowering) {
  const auto lowered = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  for (const std::size_t at : {std::size_t{0}, std::size_t{6}, std::size_t{7}, std::size_t{8}, std::size_t{15},
                               std::size_t{16}, std::size_t{17}}) {
    const std::string base(18, 'k');
    zb::PropertyList list;
    std::map<char, std::size_t> index_of_key_byte;
    for (int c = 0; c < 256; ++c) {
      std::string name = base;
      name[at] = static_cast<char>(c);
      const std::size_t before = list.size();
      ASSERT_TRUE(zb::add_prop(list, name, zb::Mode::Scalar, zb::kU8, zb::CountSpec::none(), {}));
      if (list.size() > before) index_of_key_byte[lowered(static_cast<unsigned char>(c))] = before;
    }
    ASSERT_EQ(list.size(), 256u - 26u) << at;
    for (int c = 0; c < 256; ++c) {
      std::string name = base;
      name[at] = static_cast<char>(c);
      const auto got = zb::find_prop(list, name);
      ASSERT_TRUE(got.has_value()) << at << " " << c;
      EXPECT_EQ(*got, index_of_key_byte.at(lowered(static_cast<unsigned char>(c)))) << at << " " << c;
      EXPECT_FALSE(zb::find_prop(list, name + "k")) << at << " " << c;
      EXPECT_FALSE(zb::find_prop(list, name.substr(1))) << at << " " << c;
    }
  }
}

TEST(FindProp, NonAsciiBytesAreNotFolded) {
  zb::PropertyList list;
  ASSERT_TRUE(zb::add_prop(list, "Ä", zb::Mode::Scalar, zb::kU8, zb::CountSpec::none(), {}));
  EXPECT_TRUE(zb::find_prop(list, "Ä"));
  EXPECT_FALSE(zb::find_prop(list, "ä"));
}

TEST(FindProp, EnableUidsIsFoundByKeyNotByItsXmlName) {
  const auto sd = zb::new_block(13, 6, 5);
  for (const char* name : {"EnableUIDs", "enableuids", "DisableUIDs"}) {
    const auto at = zb::find_prop(sd.props, name);
    ASSERT_TRUE(at) << name;
  }
  const auto& en = sd.props[*zb::find_prop(sd.props, "EnableUIDs")];
  EXPECT_EQ(en.name, "EnableUID");
  EXPECT_EQ(en.key, "enableuids");
  EXPECT_EQ(en.group, "EnableUID");
  EXPECT_EQ(sd.props[*zb::find_prop(sd.props, "DisableUIDs")].name, "DisableUID");
  // The XML name is not a key.
  EXPECT_FALSE(zb::find_prop(sd.props, "EnableUID"));
  EXPECT_FALSE(zb::find_prop(sd.props, "DisableUID"));
}

// ---------------------------------------------------------------------------
// Readers

TEST(GetU64, IntegerViewOfEveryKind) {
  struct Case {
    PropValue v;
    std::uint64_t want;
  } cases[] = {
      {PropValue::u8(200), 200},
      {PropValue::u16(65535), 65535},
      {PropValue::u32(4000000000u), 4000000000u},
      {PropValue::i32(-1), kMax64},
      {PropValue::i32(-7), kMax64 - 6},
      {PropValue::f32(-3.5f), 0},
      {PropValue::f32(3.99f), 3},
      {PropValue::f64(-0.5), 0},
      {PropValue::f64(1e30), kMax64},
      {PropValue::f64(18446744073709551616.0), kMax64},
      {PropValue::f64(std::nan("")), 0},
      {PropValue::f64(1e19), 10000000000000000000ull},
      {PropValue::boolean(true), 1},
      {PropValue::enumeration(7, 4), 7},
      {PropValue::text("12"), 0},
      {PropValue::guid({1, 2, 3}), 0},
      {PropValue::ipv4({10, 0, 0, 1}), 0},
      {u8_list({1, 2}), 0},
      {PropValue::text_list({"a"}), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zb::get_u64(holding(c.v), "V"), c.want) << int(c.v.tag());
  }
  EXPECT_EQ(zb::get_u64(holding(PropValue::u8(5)), "missing"), 0u);
}

TEST(GetF64, NumbersOnly) {
  struct Case {
    PropValue v;
    std::optional<double> want;
  } cases[] = {
      {PropValue::boolean(true), 1.0},
      {PropValue::i32(-7), -7.0},
      {PropValue::f32(0.5f), 0.5},
      {PropValue::u32(4294967295u), 4294967295.0},
      {PropValue::enumeration(3, 1), 3.0},
      {PropValue::guid({}), std::nullopt},
      {PropValue::ipv4({}), std::nullopt},
      {PropValue::text("1.5"), std::nullopt},
      {u8_list({1}), std::nullopt},
      {PropValue::text_list({}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zb::get_f64(holding(c.v), "v"), c.want) << int(c.v.tag());
  }
  EXPECT_EQ(zb::get_f64(holding(PropValue::u8(1)), "w"), std::nullopt);
}

TEST(GetBytes, TextsOnly) {
  EXPECT_EQ(zb::get_bytes(holding(PropValue::text("h\xC3\xA9llo")), "v"), "h\xC3\xA9llo");
  EXPECT_EQ(zb::get_bytes(holding(PropValue::u8(3)), "v"), std::nullopt);
  EXPECT_EQ(zb::get_bytes(holding(PropValue::text("x")), "w"), std::nullopt);
}

TEST(TimestampPrecision, ReadsTheConfigurationBlock) {
  auto cfg = zb::new_block(1, 8, 0);
  EXPECT_EQ(zb::timestamp_precision(cfg), 0u);
  ASSERT_TRUE(zb::set_named(cfg.props, "TimeStampPrecision", PropValue::u16(1000)));
  EXPECT_EQ(zb::timestamp_precision(cfg), 1000u);
  EXPECT_EQ(zb::timestamp_precision(zb::new_block(5, 1, 1)), 0u);
}

// ---------------------------------------------------------------------------
// convert_value

TEST(ConvertValue, Table) {
  const zb::Guid g{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    PropValue in;
    std::uint8_t kind;
    PropValue want;
  } cases[] = {
      {PropValue::u16(300), zb::kU8, PropValue::u8(44)},
      {PropValue::u32(70000), zb::kU16, PropValue::u16(4464)},
      {PropValue::f32(3.99f), zb::kU8, PropValue::u8(3)},
      {PropValue::f32(-5.0f), zb::kI32, PropValue::i32(0)},
      {PropValue::i32(-7), zb::kI32, PropValue::i32(-7)},
      {PropValue::i32(-1), zb::kU32, PropValue::u32(4294967295u)},
      {PropValue::i32(-1), zb::kU8, PropValue::u8(255)},
      {PropValue::u32(4294967295u), zb::kI32, PropValue::i32(-1)},
      {PropValue::f64(-1.0), zb::kU32, PropValue::u32(0)},
      {PropValue::u8(7), zb::kBool, PropValue::boolean(true)},
      {PropValue::f32(0.5f), zb::kBool, PropValue::boolean(false)},
      {PropValue::u8(7), zb::kF64, PropValue::f64(7.0)},
      {PropValue::f64(0.1), zb::kF32, PropValue::f32(0.1f)},
      {PropValue::f64(1e300), zb::kF32, PropValue::f32(std::numeric_limits<float>::infinity())},
      {PropValue::f64(-1e300), zb::kF32, PropValue::f32(-std::numeric_limits<float>::infinity())},
      {PropValue::text("12"), zb::kU16, PropValue::u16(0)},
      {PropValue::u32(5), zb::kGuid, PropValue::guid({})},
      {PropValue::u32(5), zb::kIpv4, PropValue::ipv4({})},
      {PropValue::u32(5), zb::kText, PropValue::text("")},
      {PropValue::guid(g), zb::kText, PropValue::guid(g)},
      {PropValue::text("a"), zb::kGuid, PropValue::text("a")},
      {PropValue::ipv4({1, 2, 3, 4}), zb::kGuid, PropValue::ipv4({1, 2, 3, 4})},
      {PropValue::enumeration(3, 4), 9, PropValue::enumeration(3, 9)},
      {PropValue::u32(300), 5, PropValue::enumeration(44, 5)},
      {u8_list({1, 2}), zb::kU8, PropValue::u8(0)},
      {PropValue::text_list({"x"}), zb::kText, PropValue::text("")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zb::convert_value(c.in, c.kind), c.want)
        << "tag " << int(c.in.tag()) << " to kind " << int(c.kind);
  }
}

// ---------------------------------------------------------------------------
// Text sizes

TEST(TextUnits, CountsUtf16CodeUnitsAndWritesOneBytePerUnit) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string wire;
  } cases[] = {
      {"", 0, ""},
      {"Logger 1", 8, "Logger 1"},
      {"caf\xC3\xA9", 4, "caf?"},                // U+00E9
      {"\xE2\x82\xAC", 1, "?"},                  // U+20AC, last of the BMP forms
      {"a\xF0\x9F\x98\x80" "b", 4, "a??b"},       // U+1F600, outside the BMP
      {"\xF4\x8F\xBF\xBF", 2, "??"},             // U+10FFFF
      {"\xC3\x28", 2, "?("},                     // lead byte without continuation
      {"\xED\xA0\x80", 3, "???"},                // an encoded surrogate is invalid
      {"\xF4\x90\x80\x80", 4, "????"},           // above U+10FFFF
      {"\xE0\x80\xAF", 3, "???"},                // overlong
      {"\xF0\x9F\x98", 3, "???"},                // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zb::utf16_units(c.text), c.units) << c.text;
    EXPECT_EQ(zb::wire_text(c.text), c.wire) << c.text;
  }
}

TEST(TextUnits, FitTextCutsAtWholeCharactersAndPadsWithZeroDigits) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string want;
  } cases[] = {
      {"ab", 4, "ab00"},
      {"abcdef", 4, "abcd"},
      {"", 3, "000"},
      {"abcd", 0, ""},
      {"a\xF0\x9F\x98\x80" "b", 3, "a\xF0\x9F\x98\x80"},
      // The pair would be split by a cut after 3 units: it is left out whole.
      {"ab\xF0\x9F\x98\x80", 3, "ab0"},
      {"\xC3\xA9\xC3\xA9", 1, "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const auto got = zb::fit_text(c.text, c.units);
    EXPECT_EQ(got, c.want) << c.text << " to " << c.units;
    EXPECT_EQ(zb::utf16_units(got), c.units);
  }
}

// ---------------------------------------------------------------------------
// set_value: counts and what they count never disagree

TEST(SetValue, TextSetsItsCountInUtf16Units) {
  struct Case {
    std::string text;
    std::uint64_t size;
  } cases[] = {
      {"Logger01", 8},
      {"a\xC3\xA9" "b", 3},
      {"\xF0\x9F\x98\x80", 2},
      {std::string(255, 'x'), 255},
      {"", 0},
  };
  for (const auto& c : cases) {
    auto cfg = zb::new_block(1, 8, 0);
    ASSERT_TRUE(zb::set_named(cfg.props, "Name", PropValue::text(c.text))) << c.text;
    EXPECT_EQ(value_of(cfg.props, "NameSize"), PropValue::u8(static_cast<std::uint8_t>(c.size)));
    EXPECT_EQ(text_of(cfg.props, "Name"), c.text);
  }
}

TEST(SetValue, TextLongerThanItsCountCanHoldIsRefused) {
  auto cfg = zb::new_block(1, 8, 0);
  ASSERT_TRUE(zb::set_named(cfg.props, "Name", PropValue::text("keep")));
  for (const std::string& t : {std::string(300, 'x'), std::string(256, '\xF0') /* invalid bytes */,
                               [] {
                                 std::string s;
                                 for (int i = 0; i < 128; ++i) s += "\xF0\x9F\x98\x80";
                                 return s;  // 128 characters, 256 units
                               }()}) {
    const auto r = zb::set_named(cfg.props, "Name", PropValue::text(t));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, zb::SetValueError::Kind::TooLongForCount);
    EXPECT_EQ(r.error().text(),
              "Name is too long: its count NameSize cannot hold " + std::to_string(zb::utf16_units(t)));
    EXPECT_EQ(text_of(cfg.props, "Name"), "keep");
    EXPECT_EQ(value_of(cfg.props, "NameSize"), PropValue::u8(4));
  }
  // A 16-bit count holds it.
  ASSERT_TRUE(zb::set_named(cfg.props, "EncryptKey", PropValue::text(std::string(300, 'k'))));
  EXPECT_EQ(value_of(cfg.props, "EncryptKeySize"), PropValue::u16(300));
  const auto r = zb::set_named(cfg.props, "EncryptKey", PropValue::text(std::string(70000, 'k')));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "EncryptKey is too long: its count EncryptKeySize cannot hold 70000");
}

TEST(SetValue, ListSetsTheSharedCountAndEveryListItCounts) {
  auto can = zb::new_block(2, 5, 1);
  zb::ValueList ids{PropValue::u8(1), PropValue::f32(2.7f), PropValue::i32(-1)};
  ASSERT_TRUE(zb::set_named(can.props, "ID1", PropValue::list(ids)));
  EXPECT_EQ(value_of(can.props, "FilterCount"), PropValue::u8(3));
  EXPECT_EQ(value_of(can.props, "ID1"),
            PropValue::list({PropValue::u32(1), PropValue::u32(2), PropValue::u32(4294967295u)}));
  // The other filter lists follow the count so the block stays readable.
  for (const char* sibling : {"ID2", "Accept", "FilterType", "Extended"}) {
    EXPECT_EQ(items(can.props, sibling), 3u) << sibling;
  }
  EXPECT_EQ(value_of(can.props, "FilterType"),
            PropValue::list({PropValue::enumeration(0, 13), PropValue::enumeration(0, 13),
                             PropValue::enumeration(0, 13)}));
  ASSERT_TRUE(zb::set_named(
      can.props, "Accept",
      PropValue::list({PropValue::boolean(false), PropValue::u8(0), PropValue::u8(9), PropValue::u8(0)})));
  EXPECT_EQ(value_of(can.props, "FilterCount"), PropValue::u8(4));
  EXPECT_EQ(value_of(can.props, "Accept"),
            PropValue::list({PropValue::boolean(false), PropValue::boolean(false),
                             PropValue::boolean(true), PropValue::boolean(false)}));
  EXPECT_EQ(items(can.props, "ID1"), 4u);
  EXPECT_EQ(zb::get_value(can.props, "ID1")->get_if<zb::ValueList>()->at(2), PropValue::u32(4294967295u));

  // A value that is not a list empties the list and everything counted with it.
  ASSERT_TRUE(zb::set_named(can.props, "ID1", PropValue::u32(7)));
  EXPECT_EQ(value_of(can.props, "ID1"), PropValue::list({}));
  EXPECT_EQ(value_of(can.props, "FilterCount"), PropValue::u8(0));
  for (const char* sibling : {"ID2", "Accept", "FilterType", "Extended"}) {
    EXPECT_EQ(items(can.props, sibling), 0u) << sibling;
  }
}

// Every item of a written list ends with its property's tag, whether it
// came in with that tag already, another tag, or another enumeration's number.
TEST(SetValue, ListItemsTakeTheFormOfTheirKind) {
  struct Case {
    const char* what;
    std::uint8_t kind;
    zb::ValueList in;
    zb::ValueList want;
  } cases[] = {
      {"u8 kept, wider narrowed", zb::kU8,
       {PropValue::u8(7), PropValue::u32(300), PropValue::boolean(true)},
       {PropValue::u8(7), PropValue::u8(44), PropValue::u8(1)}},
      {"u32 from signed and float", zb::kU32,
       {PropValue::u32(5), PropValue::i32(-1), PropValue::f32(2.7f)},
       {PropValue::u32(5), PropValue::u32(4294967295u), PropValue::u32(2)}},
      {"i32 from u32", zb::kI32,
       {PropValue::i32(-3), PropValue::u32(4294967294u)},
       {PropValue::i32(-3), PropValue::i32(-2)}},
      {"bool from numbers", zb::kBool,
       {PropValue::boolean(false), PropValue::u8(9), PropValue::u16(0)},
       {PropValue::boolean(false), PropValue::boolean(true), PropValue::boolean(false)}},
      {"enumeration from another's item and a number", 13,
       {PropValue::enumeration(1, 13), PropValue::enumeration(2, 12), PropValue::u8(3)},
       {PropValue::enumeration(1, 13), PropValue::enumeration(2, 13), PropValue::enumeration(3, 13)}},
      {"text item in a number list", zb::kU16,
       {PropValue::u16(65535), PropValue::text("x")},
       {PropValue::u16(65535), PropValue::u16(0)}},
  };
  for (const auto& c : cases) {
    zb::PropertyList list;
    ASSERT_TRUE(zb::add_prop(list, "Items", zb::Mode::List, c.kind, zb::CountSpec::none(), std::nullopt));
    ASSERT_TRUE(zb::set_named(list, "Items", PropValue::list(c.in))) << c.what;
    const auto* got = zb::get_value(list, "Items")->get_if<zb::ValueList>();
    ASSERT_NE(got, nullptr) << c.what;
    ASSERT_EQ(got->size(), c.want.size()) << c.what;
    for (std::size_t k = 0; k < got->size(); ++k) {
      EXPECT_EQ((*got)[k].tag(), c.want[k].tag()) << c.what << " item " << k;
      EXPECT_EQ((*got)[k], c.want[k]) << c.what << " item " << k;
    }
  }
}

TEST(SetValue, ListLongerThanItsCountCanHoldIsRefused) {
  auto sw = zb::new_block(11, 1, 3);
  ASSERT_TRUE(zb::set_named(sw.props, "InputUID", u16_list(std::vector<std::uint16_t>(255, 1))));
  EXPECT_EQ(value_of(sw.props, "InputCount"), PropValue::u8(255));
  const auto r = zb::set_named(sw.props, "CaseValue", u16_list(std::vector<std::uint16_t>(256, 1)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "CaseValue is too long: its count InputCount cannot hold 256");
  EXPECT_EQ(items(sw.props, "CaseValue"), 255u);
  EXPECT_EQ(items(sw.props, "InputUID"), 255u);
}

TEST(SetValue, WritingACountCutsOrPadsWhatItCounts) {
  auto msg = zb::new_block(3, 10, 4);
  ASSERT_TRUE(zb::set_named(msg.props, "DefaultHex", u8_list({1, 2, 3, 4, 5, 6, 7, 8})));
  ASSERT_TRUE(zb::set_named(msg.props, "DLC", PropValue::u8(2)));
  EXPECT_EQ(value_of(msg.props, "DefaultHex"), u8_list({1, 2}));
  ASSERT_TRUE(zb::set_named(msg.props, "DLC", PropValue::f32(4.7f)));
  EXPECT_EQ(value_of(msg.props, "DefaultHex"), u8_list({1, 2, 0, 0}));

  auto cfg = zb::new_block(1, 8, 0);
  ASSERT_TRUE(zb::set_named(cfg.props, "Name", PropValue::text("ab")));
  ASSERT_TRUE(zb::set_named(cfg.props, "NameSize", PropValue::u32(5)));
  EXPECT_EQ(text_of(cfg.props, "Name"), "ab000");
  ASSERT_TRUE(zb::set_named(cfg.props, "NameSize", PropValue::u32(1)));
  EXPECT_EQ(text_of(cfg.props, "Name"), "a");
}

TEST(SetValue, CountGivenANumberItCannotHoldIsRefused) {
  struct Case {
    PropValue v;
    std::string text;
  } cases[] = {
      {PropValue::u32(300), "DLC cannot hold 300"},
      {PropValue::i32(-1), "DLC cannot hold 18446744073709551615"},
      {PropValue::f64(256.0), "DLC cannot hold 256"},
  };
  for (const auto& c : cases) {
    auto msg = zb::new_block(3, 10, 4);
    const auto r = zb::set_named(msg.props, "DLC", c.v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, zb::SetValueError::Kind::CountOutOfRange);
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(value_of(msg.props, "DLC"), PropValue::u8(8));
    EXPECT_EQ(items(msg.props, "DefaultHex"), 8u);
  }
  // A number that is not a count wraps as every conversion does.
  auto msg = zb::new_block(3, 10, 4);
  ASSERT_TRUE(zb::set_named(msg.props, "J1939Source", PropValue::u32(300)));
  EXPECT_EQ(value_of(msg.props, "J1939Source"), PropValue::u8(44));
}

TEST(SetValue, TextListSetsItsLengthsAndCount) {
  auto xcp = zb::new_block(45, 2, 9);
  ASSERT_TRUE(zb::set_named(xcp.props, "UnlockFileName", PropValue::text_list({"abcde", "xyz"})));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileNameSize"), u8_list({5, 3}));
  EXPECT_EQ(value_of(xcp.props, "SeedKeyCount"), PropValue::u8(2));
  EXPECT_EQ(items(xcp.props, "SeedMessageUID"), 2u);
  EXPECT_EQ(items(xcp.props, "KeyMessageUID"), 2u);

  // A character outside the BMP counts two.
  ASSERT_TRUE(zb::set_named(xcp.props, "UnlockFileName",
                            PropValue::text_list({"k\xF0\x9F\x98\x80", "", "z"})));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileNameSize"), u8_list({3, 0, 1}));
  EXPECT_EQ(value_of(xcp.props, "SeedKeyCount"), PropValue::u8(3));

  // A text longer than a lengths item holds is refused; nothing changes.
  const auto r = zb::set_named(xcp.props, "UnlockFileName",
                               PropValue::text_list({"a", std::string(256, 'f')}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, zb::SetValueError::Kind::TooLongForLengths);
  EXPECT_EQ(r.error().text(), "a text of UnlockFileName is too long: UnlockFileNameSize cannot hold 256");
  EXPECT_EQ(value_of(xcp.props, "UnlockFileNameSize"), u8_list({3, 0, 1}));
  EXPECT_EQ(items(xcp.props, "UnlockFileName"), 3u);

  // Anything but a text list gives an empty one.
  ASSERT_TRUE(zb::set_named(xcp.props, "UnlockFileName", PropValue::text("a")));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileName"), PropValue::text_list({}));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileNameSize"), u8_list({}));
  EXPECT_EQ(value_of(xcp.props, "SeedKeyCount"), PropValue::u8(0));
}

TEST(SetValue, WritingLengthsOrTheirCountReshapesTheTexts) {
  auto xcp = zb::new_block(45, 2, 9);
  ASSERT_TRUE(zb::set_named(xcp.props, "UnlockFileName", PropValue::text_list({"abcde", "xyz"})));
  ASSERT_TRUE(zb::set_named(xcp.props, "UnlockFileNameSize", u8_list({2, 4})));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileName"), PropValue::text_list({"ab", "xyz0"}));
  ASSERT_TRUE(zb::set_named(xcp.props, "SeedKeyCount", PropValue::u8(1)));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileName"), PropValue::text_list({"ab"}));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileNameSize"), u8_list({2}));
  EXPECT_EQ(items(xcp.props, "SeedMessageUID"), 1u);
  ASSERT_TRUE(zb::set_named(xcp.props, "SeedKeyCount", PropValue::u8(3)));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileName"), PropValue::text_list({"ab", "", ""}));
  EXPECT_EQ(value_of(xcp.props, "UnlockFileNameSize"), u8_list({2, 0, 0}));
}

TEST(SetValue, FixedCountTextIsCutOrPaddedWithZeroDigits) {
  zb::PropertyList list;
  ASSERT_TRUE(zb::add_prop(list, "Code", zb::Mode::Scalar, zb::kText, zb::CountSpec::fixed_count(4), {}));
  EXPECT_EQ(text_of(list, "Code"), "0000");
  struct Case {
    std::string in, want;
  } cases[] = {
      {"ab", "ab00"},
      {"abcdef", "abcd"},
      {"a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80" "b"},
      {"abc\xF0\x9F\x98\x80", "abc0"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(zb::set_named(list, "code", PropValue::text(c.in)));
    EXPECT_EQ(text_of(list, "Code"), c.want) << c.in;
  }
}

TEST(SetValue, FixedCountListIsCutOrPaddedWithZeroItems) {
  auto msg = zb::new_block(3, 10, 4);
  ASSERT_TRUE(zb::set_named(msg.props, "CustomAlgorithm", u8_list({1, 2, 3})));
  EXPECT_EQ(value_of(msg.props, "CustomAlgorithm"), u8_list({1, 2, 3, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(zb::set_named(msg.props, "CustomAlgorithm", u8_list({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
  EXPECT_EQ(value_of(msg.props, "CustomAlgorithm"), u8_list({1, 2, 3, 4, 5, 6, 7, 8}));
}

// convert_value lets GUID, IPv4 and Text values pass between those kinds;
// a stored value keeps its property's own kind so it takes the width the
// binary form expects.
TEST(SetValue, GuidIpv4AndTextPropertiesHoldOnlyTheirOwnKind) {
  const zb::Guid g{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    std::uint16_t kind;
    const char* name;
    PropValue in;
    PropValue want;
  } cases[] = {
      {1, "GUID", PropValue::guid(g), PropValue::guid(g)},
      {1, "GUID", PropValue::text("0102"), PropValue::guid({})},
      {1, "GUID", PropValue::ipv4({1, 2, 3, 4}), PropValue::guid({})},
      {1, "Name", PropValue::guid(g), PropValue::text("")},
      {40, "StaticIP", PropValue::ipv4({192, 168, 0, 1}), PropValue::ipv4({192, 168, 0, 1})},
      {40, "StaticIP", PropValue::guid(g), PropValue::ipv4({})},
      {40, "StaticIP", PropValue::u32(0x0100007F), PropValue::ipv4({})},
  };
  for (const auto& c : cases) {
    auto b = zb::new_block(c.kind, 0, 1);
    ASSERT_TRUE(zb::set_named(b.props, c.name, c.in));
    EXPECT_EQ(value_of(b.props, c.name), c.want) << c.name;
  }
  auto cfg = zb::new_block(1, 8, 0);
  ASSERT_TRUE(zb::set_named(cfg.props, "Name", PropValue::text("abc")));
  ASSERT_TRUE(zb::set_named(cfg.props, "Name", PropValue::guid(g)));
  EXPECT_EQ(value_of(cfg.props, "NameSize"), PropValue::u8(0));
}

TEST(SetValue, MissingNameOrIndexChangesNothing) {
  auto cfg = zb::new_block(1, 8, 0);
  const auto before = cfg.props;
  EXPECT_TRUE(zb::set_named(cfg.props, "NoSuchProperty", PropValue::u8(1)));
  EXPECT_TRUE(zb::set_value(cfg.props, cfg.props.size(), PropValue::u8(1)));
  ASSERT_EQ(cfg.props.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(cfg.props[i].value, before[i].value);
}

// The binary form writes every value by its own size; after any sequence of
// writes each count must equal what the values it counts will write.
TEST(SetValue, CountsAgreeWithEncodedSizesAfterMixedWrites) {
  auto gnss = zb::new_block(26, 3, 2);
  ASSERT_TRUE(zb::set_named(gnss.props, "ChannelMin", u8_list({1, 2})));
  ASSERT_TRUE(zb::set_named(gnss.props, "Type", PropValue::list({PropValue::u8(6)})));
  ASSERT_TRUE(zb::set_named(gnss.props, "Latitude", PropValue::list({PropValue::f64(1.5)})));
  ASSERT_TRUE(zb::set_named(gnss.props, "GeofenceCount", PropValue::u8(3)));
  for (const auto& p : gnss.props) {
    if (p.count.kind != zb::CountRef::Kind::Property) continue;
    const auto n = zb::integer_view(gnss.props[p.count.value].value);
    EXPECT_EQ(zvd_test::wire_size(p.value), n * zb::element_width(p.kind)) << p.name;
  }
  EXPECT_EQ(items(gnss.props, "ChannelMax"), 1u);
  EXPECT_EQ(items(gnss.props, "Radius"), 3u);
  EXPECT_EQ(value_of(gnss.props, "Latitude"),
            PropValue::list({PropValue::f32(1.5f), PropValue::f32(0), PropValue::f32(0)}));
}

// After any run of writes, every block of every kind is in line: each
// counted property has its count's size and each linked text its length.
TEST(SetValue, EveryKindStaysInLineThroughRandomWrites) {
  namespace zs = zvd::blocks::schema;
  std::mt19937 random(20261218);
  const auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n)(random); };
  const auto size_of = [](const zb::Property& p) -> std::optional<std::uint64_t> {
    if (const auto* l = p.value.get_if<zb::ValueList>()) return l->size();
    if (const auto* t = p.value.get_if<zb::TextList>()) return t->size();
    if (const auto* t = p.value.get_if<std::string>()) return zb::utf16_units(*t);
    return std::nullopt;
  };
  const auto check = [&](const zb::PropertyList& list, const std::string& where) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const zb::Property& d = list[i];
      std::optional<std::uint64_t> want;
      if (d.count.kind == zb::CountRef::Kind::Fixed) want = d.count.value;
      if (d.count.kind == zb::CountRef::Kind::Property && d.count.value < list.size() && d.count.value != i &&
          list[d.count.value].mode == zb::Mode::Scalar) {
        want = std::min<std::uint64_t>(zb::integer_view(list[d.count.value].value), 65535);
      }
      const auto have = size_of(d);
      if (want && have) {
        ASSERT_EQ(*have, *want) << where << ": " << d.name;
      }
      if (d.lengths_link && *d.lengths_link < list.size() && *d.lengths_link != i) {
        const auto* texts = d.value.get_if<zb::TextList>();
        const auto* lengths = list[*d.lengths_link].value.get_if<zb::ValueList>();
        if (!texts || !lengths) continue;
        for (std::size_t k = 0; k < std::min(texts->size(), lengths->size()); ++k) {
          ASSERT_EQ(zb::utf16_units((*texts)[k]), zb::integer_view((*lengths)[k]) & 0xFF)
              << where << ": " << d.name << "[" << k << "]";
        }
      }
    }
  };
  for (std::uint16_t kind = 1; kind <= zs::kKindCount; ++kind) {
    const auto versions = zs::kind_versions(kind);
    ASSERT_TRUE(versions);
    for (std::uint16_t version = versions->first; version <= versions->newest; ++version) {
      auto block = zb::new_block(kind, version, 1);
      for (int step = 0; step < 200 && !block.props.empty(); ++step) {
        const std::size_t at = pick(static_cast<std::uint32_t>(block.props.size() - 1));
        const zb::Property& p = block.props[at];
        const std::uint32_t n = pick(4);
        PropValue value;
        switch (p.mode) {
          case zb::Mode::Scalar:
            value = p.kind == zb::kText ? PropValue::text(std::string(n, 'x') + "\xC3\xA4")
                                        : zb::convert_value(PropValue::u32(n), p.kind);
            break;
          case zb::Mode::List:
            value = PropValue::list(zb::ValueList(n, zb::convert_value(PropValue::u32(pick(300)), p.kind)));
            break;
          case zb::Mode::TextList:
            value = PropValue::text_list(std::vector<std::string>(n, std::string(pick(5), 'y')));
            break;
        }
        (void)zb::set_value(block.props, at, std::move(value));
        check(block.props, std::to_string(kind) + "/" + std::to_string(version) + " step " + std::to_string(step));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// add_prop

TEST(AddProp, ExistingNameIsLeftAlone) {
  auto msg = zb::new_block(3, 10, 4);
  const auto n = msg.props.size();
  ASSERT_TRUE(zb::add_prop(msg.props, "dlc", zb::Mode::Scalar, zb::kU32, zb::CountSpec::none(),
                           PropValue::u32(99)));
  EXPECT_EQ(msg.props.size(), n);
  const auto& dlc = msg.props[*zb::find_prop(msg.props, "DLC")];
  EXPECT_EQ(dlc.value, PropValue::u8(8));
  EXPECT_EQ(dlc.kind, zb::kU8);
}

TEST(AddProp, CountsDefaultsAndFirstValues) {
  zb::PropertyList list;
  ASSERT_TRUE(zb::add_prop(list, "N", zb::Mode::Scalar, zb::kU8, zb::CountSpec::none(), PropValue::u32(3)));
  ASSERT_TRUE(zb::add_prop(list, "Items", zb::Mode::List, zb::kU16, zb::CountSpec::property("n"), {}));
  ASSERT_TRUE(zb::add_prop(list, "Names", zb::Mode::TextList, zb::kText, zb::CountSpec::property("N"), {}));
  ASSERT_TRUE(zb::add_prop(list, "Lost", zb::Mode::List, zb::kU8, zb::CountSpec::property("Nope"), {}));
  ASSERT_TRUE(zb::add_prop(list, "Small", zb::Mode::Scalar, zb::kU8, zb::CountSpec::none(), PropValue::u32(300)));
  ASSERT_TRUE(zb::add_prop(list, "Mode", zb::Mode::Scalar, 17, zb::CountSpec::none(), {}));

  const auto& n = list[0];
  EXPECT_EQ(n.key, "n");
  EXPECT_EQ(n.value, PropValue::u8(3));
  ASSERT_NE(n.default_value, nullptr);
  EXPECT_EQ(*n.default_value, PropValue::u32(3));  // kept as given
  EXPECT_TRUE(n.omit_when_default);
  EXPECT_TRUE(n.group.empty());
  EXPECT_FALSE(n.lengths_link);
  EXPECT_EQ(list[1].count, zb::CountRef::property(0));
  EXPECT_EQ(list[1].value, u16_list({0, 0, 0}));
  EXPECT_EQ(list[2].value, PropValue::text_list({"", "", ""}));
  EXPECT_EQ(list[3].count, zb::CountRef::none());
  EXPECT_EQ(list[3].value, PropValue::list({}));
  EXPECT_EQ(list[4].value, PropValue::u8(44));
  EXPECT_EQ(list[5].value, PropValue::enumeration(0, 17));

  // A default that its count cannot hold is refused; the property stays.
  const auto r = zb::add_prop(list, "Text", zb::Mode::Scalar, zb::kText, zb::CountSpec::property("N"),
                              PropValue::text(std::string(256, 'x')));
  ASSERT_FALSE(r);
  ASSERT_TRUE(zb::find_prop(list, "Text"));
  // The text starts at as many characters as its count says.
  EXPECT_EQ(text_of(list, "Text"), "000");
}

// Key and name are views: a name the caller built must be copied into the
// property, and kept by every copy of it, whatever becomes of the caller's
// text or of the list it was added to.
TEST(AddProp, NamesOutliveTheCallersTextAndTheFirstList) {
  // Short ones in the string's own buffer, long ones on the heap.
  for (const std::string_view given : {std::string_view("Ab"), std::string_view("ExtraPropertyWithAVeryLongName_0123456789")}) {
    zb::PropertyList copy;
    {
      auto list = std::make_unique<zb::PropertyList>();
      std::string name(given);
      ASSERT_TRUE(zb::add_prop(*list, name, zb::Mode::Scalar, zb::kText, zb::CountSpec::none(), std::nullopt));
      std::fill(name.begin(), name.end(), '#');  // the caller reuses its text
      name.clear();
      name.shrink_to_fit();
      copy = *list;
      list.reset();
    }
    ASSERT_EQ(copy.size(), 1u);
    std::string lowered(given);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(copy[0].name, given);
    EXPECT_EQ(copy[0].key, lowered);
    EXPECT_EQ(zb::find_prop(copy, lowered), std::optional<std::size_t>(0)) << given;
  }
}

// The schema's properties view the schema's own names: the copies of a
// block share them instead of holding texts of their own, and still find
// each property by its key after the block they were copied from is gone.
TEST(NewBlock, SchemaPropertiesShareTheSchemasNames) {
  for (const std::uint16_t kind : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{4}, std::uint16_t{14}}) {
    zb::ConfigBlock copy;
    {
      const auto block = zb::new_block(kind, 0, 4);
      copy = block;
    }
    const auto other = zb::new_block(kind, 0, 5);
    ASSERT_FALSE(copy.props.empty()) << kind;
    ASSERT_EQ(copy.props.size(), other.props.size()) << kind;
    for (std::size_t i = 0; i < copy.props.size(); ++i) {
      const zb::Property& p = copy.props[i];
      EXPECT_EQ(p.own_names, nullptr) << p.name;
      EXPECT_EQ(p.key.data(), other.props[i].key.data()) << p.name;
      EXPECT_EQ(p.name.data(), other.props[i].name.data()) << p.name;
      EXPECT_EQ(std::ranges::count_if(p.key, [](char c) { return c >= 'A' && c <= 'Z'; }), 0) << p.key;
      EXPECT_EQ(zb::find_prop(copy.props, p.key), std::optional<std::size_t>(i)) << p.key;
    }
  }
}

// ---------------------------------------------------------------------------
// new_block and ZvdConfig

TEST(NewBlock, SelectsTheVersionAndKeepsTheUid) {
  struct Case {
    std::uint16_t kind, version, uid;
    std::uint16_t want_version, want_uid;
    std::size_t props;
  } cases[] = {
      {1, 0, 99, 8, 0, 21},  {1, 3, 5, 3, 0, 7},  {4, 7, 10, 2, 10, 12},
      {3, 3, 1, 3, 1, 0},   // below the first version: no properties
      {16, 5, 2, 1, 2, 0},  // a kind without properties
      {0, 4, 7, 4, 7, 0},
  };
  for (const auto& c : cases) {
    const auto b = zb::new_block(c.kind, c.version, c.uid);
    EXPECT_EQ(b.kind, c.kind);
    EXPECT_EQ(b.version, c.want_version) << c.kind << "/" << c.version;
    EXPECT_EQ(b.uid, c.want_uid);
    EXPECT_EQ(b.props.size(), c.props) << c.kind << "/" << c.version;
    EXPECT_TRUE(b.extra.empty());
    EXPECT_EQ(b.length, 0);
    EXPECT_FALSE(b.short_payload || b.seen || b.went_back || b.wrap_mark_a || b.wrap_mark_b);
  }
}

TEST(ZvdConfig, NewConfigurationIsEmpty) {
  const zb::ZvdConfig cfg;
  EXPECT_EQ(cfg.config_block.kind, 1);
  EXPECT_EQ(cfg.config_block.version, 8);
  EXPECT_EQ(cfg.config_block.props.size(), 21u);
  EXPECT_TRUE(cfg.blocks().empty());
  EXPECT_FALSE(cfg.ftp || cfg.mobile || cfg.s3 || cfg.wifi);
  for (std::uint32_t uid = 0; uid < zb::ZvdConfig::kUidCount; ++uid) {
    ASSERT_EQ(cfg.uid_index(static_cast<std::uint16_t>(uid)), 0u);
  }
}

TEST(ZvdConfig, AddBlockIndexesUidsAndFillsSlots) {
  zb::ZvdConfig cfg;
  ASSERT_TRUE(cfg.add_block(zb::new_block(3, 10, 12)));
  ASSERT_TRUE(cfg.add_block(zb::new_block(4, 2, 65535)));
  ASSERT_TRUE(cfg.add_block(zb::new_block(18, 4, 0)));
  EXPECT_EQ(cfg.uid_index(12), 1u);
  EXPECT_EQ(cfg.uid_index(65535), 2u);
  EXPECT_EQ(cfg.uid_index(0), 3u);
  EXPECT_EQ(cfg.uid_index(13), 0u);
  ASSERT_NE(cfg.find_block(65535), nullptr);
  EXPECT_EQ(cfg.find_block(65535)->kind, 4);
  EXPECT_EQ(cfg.find_block(13), nullptr);

  const auto dup = cfg.add_block(zb::new_block(5, 1, 12));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "duplicate block id 12");
  EXPECT_EQ(cfg.blocks().size(), 3u);
  EXPECT_EQ(cfg.find_block(12)->kind, 3);

  // Single-instance blocks go to their slots, a later one replacing the
  // earlier, and take no index entry even with a UID in use.
  auto s3a = zb::new_block(34, 3, 12);
  ASSERT_TRUE(zb::set_named(s3a.props, "Bucket", PropValue::text("first")));
  auto s3b = zb::new_block(34, 3, 12);
  ASSERT_TRUE(zb::set_named(s3b.props, "Bucket", PropValue::text("second")));
  ASSERT_TRUE(cfg.add_block(s3a));
  ASSERT_TRUE(cfg.add_block(s3b));
  ASSERT_TRUE(cfg.add_block(zb::new_block(29, 5, 40)));
  ASSERT_TRUE(cfg.add_block(zb::new_block(30, 1, 41)));
  ASSERT_TRUE(cfg.add_block(zb::new_block(40, 1, 42)));
  ASSERT_TRUE(cfg.s3 && cfg.ftp && cfg.mobile && cfg.wifi);
  EXPECT_EQ(text_of(cfg.s3->props, "Bucket"), "second");
  EXPECT_EQ(cfg.blocks().size(), 3u);
  EXPECT_EQ(cfg.uid_index(40), 0u);

  // Values of listed blocks change in place.
  ASSERT_TRUE(zb::set_named(cfg.find_block(12)->props, "DLC", PropValue::u8(2)));
  EXPECT_EQ(zb::get_u64(cfg.blocks()[0].props, "DLC"), 2u);
}

}  // namespace
