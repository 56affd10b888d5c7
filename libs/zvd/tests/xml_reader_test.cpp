/*
 * Checks how configuration XML turns into blocks and properties, and which documents are refused
 * with which error. The helpers build raw markup as strings: a small schema is assembled once and
 * shared, doc() wraps fragments in the root and CONFIG elements, and read() parses the result and
 * hands back the configuration. The tests then look properties up by name, or compare error texts
 * in full. Tests of refused documents call read_config_xml themselves, because read() reports a
 * failed load as a test failure. Further down, values and whole configurations are also written
 * out and read back, which ties the reader to the writer's text form.
 */
#include <gtest/gtest.h>

#include <zvd/xml.hpp>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace b = zvd::blocks;
namespace x = zvd::xml;
using b::PropValue;
using x::ConfigXmlError;

// Wraps ready-made declarations in a schema root and loads them. A failed load is recorded with
// EXPECT, since ASSERT cannot be used in a function that returns a value, and an empty schema is
// returned so that the missing result is not dereferenced.
x::ConfigXsd schema(const std::string& body) {
  const std::string text =
      R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">)" + body + "</xs:schema>";
  auto r = x::load_schema(text);
  EXPECT_TRUE(r.has_value());
  return r ? *r : x::ConfigXsd{};
}

// Declares an element and a complex type under the same name. The element has no type attribute,
// so the shared name is the one thing that ties the two together; both must be spelled alike.
std::string block_type(const std::string& name, const std::string& children) {
  return R"(<xs:element name=")" + name + R"("/><xs:complexType name=")" + name +
         R"("><xs:sequence>)" + children + "</xs:sequence></xs:complexType>";
}

// The extra text is pasted into the tag as it stands, so it must be complete attributes with their
// own quotes, such as type="xs:hexBinary".
std::string child(const std::string& name, const std::string& extra = "") {
  return R"(<xs:element name=")" + name + "\" " + extra + "/>";
}

// Built on the first call and then shared by reference, so it is const and the tests cannot
// influence each other through it. DefaultHex is the one child with a type, which marks it as a
// run of hex digits; lists of values are declared through their _LIST wrapper instead.
const x::ConfigXsd& test_schema() {
  static const x::ConfigXsd xsd = schema(
      block_type("CONFIG", child("Name") + child("TimeStampPrecision") + child("WAKEUP_SOURCE_LIST")) +
      block_type("CANSIGNAL", child("StartBit") + child("ParA") + child("Name")) +
      block_type("CANINTERFACE", child("FilterCount") + child("HW_FILTER_LIST")) +
      block_type("CANMESSAGE", child("DLC") + child("DefaultHex", "type=\"xs:hexBinary\"")) +
      block_type("SDINTERFACE", child("EnableUID_LIST")) +
      block_type("SWITCH", child("InputUID_LIST")) +
      block_type("CONFIG_FTP", child("Port")));
  return xsd;
}

// Leaves the root element open: whoever starts a document with this must add the closing tag. The
// default namespace declared here also covers the unprefixed elements that follow, so they count
// as configuration elements without further declarations.
constexpr const char* kHead =
    R"(<KOLVENCONFIG xmlns="http://www.fenwyr.com/xml/Kolven"><VERSION-TYPE>1.0.1</VERSION-TYPE>)";

// The first argument lands inside CONFIG, the second after it as a sibling, which is where BLOCKS
// and blocks such as CONFIG_FTP belong. Neither is escaped, so both must already be well-formed
// markup unless the test wants a parse error.
std::string doc(const std::string& config_body, const std::string& rest = "") {
  return std::string(kHead) + R"(<CONFIG UID="0">)" + config_body + "</CONFIG>" + rest +
         "</KOLVENCONFIG>";
}

// For documents that must load. On failure the error text is reported and an empty configuration
// returned, so the caller's next checks run against that and may fail too; the first message is
// the one to look at.
b::ZvdConfig read(const std::string& text) {
  auto r = x::read_config_xml(text, test_schema());
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? std::move(*r) : b::ZvdConfig{};
}

// Every error of the reader, each from one small document.
TEST(XmlReader, Errors) {
  // Some rows fix less obvious rules. A CONFIG in the wrong namespace, without a UID or with a UID
  // that is no number is treated as no CONFIG at all. The duplicate UID sits in two wrappers and
  // on two kinds of block, so a UID has to be unique across kinds. The oversized document is
  // nothing but spaces, one byte past the limit, and must be reported for its size and not as
  // malformed XML.
  const struct {
    const char* name;
    std::string text;
    // Compared as well as the text, because the text alone does not settle it: both Xml and
    // TooLarge messages start with "XML: ".
    ConfigXmlError::Kind kind;
    std::string message;  // the whole text, or its start for the parser's messages
    bool exact;
  } cases[] = {
      {"not XML", "<KOLVENCONFIG>", ConfigXmlError::Kind::Xml, "XML: ", false},
      {"empty", "", ConfigXmlError::Kind::Xml, "XML: ", false},
      {"doctype", R"(<!DOCTYPE KOLVENCONFIG [<!ENTITY big "x">]>)" + doc(""),
       ConfigXmlError::Kind::Xml, "XML: document type declarations are not allowed", true},
      {"no namespace",
       R"(<KOLVENCONFIG><CONFIG UID="0"/></KOLVENCONFIG>)", ConfigXmlError::Kind::NoConfig,
       "no CONFIG element", true},
      {"other namespace",
       R"(<KOLVENCONFIG xmlns="http://example.org/other"><CONFIG UID="0"/></KOLVENCONFIG>)",
       ConfigXmlError::Kind::NoConfig, "no CONFIG element", true},
      {"no UID", std::string(kHead) + "<CONFIG/></KOLVENCONFIG>", ConfigXmlError::Kind::NoConfig,
       "no CONFIG element", true},
      {"UID x", std::string(kHead) + R"(<CONFIG UID="x"/></KOLVENCONFIG>)",
       ConfigXmlError::Kind::NoConfig, "no CONFIG element", true},
      {"U16 too big",
       doc("", R"(<BLOCKS><L><CANSIGNAL UID="3"><StartBit>70000</StartBit></CANSIGNAL></L></BLOCKS>)"),
       ConfigXmlError::Kind::Convert, "block CANSIGNAL: cannot convert \"70000\" for StartBit", true},
      {"float not a number",
       doc("", R"(<BLOCKS><L><CANSIGNAL UID="3"><ParA>abc</ParA></CANSIGNAL></L></BLOCKS>)"),
       ConfigXmlError::Kind::Convert, "block CANSIGNAL: cannot convert \"abc\" for ParA", true},
      {"bad hex",
       doc("", R"(<BLOCKS><L><CANMESSAGE UID="3"><DefaultHex>0G</DefaultHex></CANMESSAGE></L></BLOCKS>)"),
       ConfigXmlError::Kind::Convert, "block CANMESSAGE: cannot convert \"0G\" for DefaultHex", true},
      {"hex of odd length",
       doc("", R"(<BLOCKS><L><CANMESSAGE UID="3"><DefaultHex>0A1</DefaultHex></CANMESSAGE></L></BLOCKS>)"),
       ConfigXmlError::Kind::Convert, "block CANMESSAGE: cannot convert \"0A1\" for DefaultHex", true},
      {"hex with a bad first digit",
       doc("", R"(<BLOCKS><L><CANMESSAGE UID="3"><DefaultHex>0AZ1</DefaultHex></CANMESSAGE></L></BLOCKS>)"),
       ConfigXmlError::Kind::Convert, "block CANMESSAGE: cannot convert \"0AZ1\" for DefaultHex", true},
      {"hex with white space",
       doc("", R"(<BLOCKS><L><CANMESSAGE UID="3"><DefaultHex>0A 1B</DefaultHex></CANMESSAGE></L></BLOCKS>)"),
       ConfigXmlError::Kind::Convert, "block CANMESSAGE: cannot convert \"0A 1B\" for DefaultHex", true},
      {"bad list item",
       doc("", R"(<BLOCKS><L><SWITCH UID="3"><InputUID_LIST><InputUID>1</InputUID><InputUID>-1</InputUID></InputUID_LIST></SWITCH></L></BLOCKS>)"),
       ConfigXmlError::Kind::Convert, "block SWITCH: cannot convert \"-1\" for InputUID", true},
      {"bad group value",
       doc(R"(<WAKEUP_SOURCE_LIST><WAKEUP_SOURCE><WakeupSourceType>CAN9</WakeupSourceType></WAKEUP_SOURCE></WAKEUP_SOURCE_LIST>)"),
       ConfigXmlError::Kind::Convert, "block CONFIG: cannot convert \"CAN9\" for WakeupSourceType", true},
      {"duplicate UID",
       doc("", R"(<BLOCKS><A><CANSIGNAL UID="12"/></A><B><CANMESSAGE UID="12"/></B></BLOCKS>)"),
       ConfigXmlError::Kind::Xml, "XML: error reading the configuration: duplicate block id 12", true},
      {"too long for its count", doc("<Name>" + std::string(300, 'n') + "</Name>"),
       ConfigXmlError::Kind::TooLong, "block CONFIG: Name is too long", false},
      {"too large", std::string(x::kMaxXmlBytes + 1, ' '), ConfigXmlError::Kind::TooLarge,
       "XML: the document is larger than 256 MiB", true},
  };
  for (const auto& c : cases) {
    const auto r = x::read_config_xml(c.text, test_schema());
    // Stops the test here, since error() below needs a failed result. The rows after the failing
    // one are then not tried.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text();
    if (c.exact) {
      EXPECT_EQ(r.error().text(), c.message) << c.name;
    } else {
      EXPECT_TRUE(r.error().text().starts_with(c.message)) << c.name << ": " << r.error().text();
      // A message that is nothing more than the expected start would pass the check above; this
      // demands that some detail follows it.
      EXPECT_GT(r.error().text().size(), std::string(c.message).size()) << c.name;
    }
  }
}

// A property is read from the first child of its name in the configuration
// namespace, wherever that namespace was declared.
TEST(XmlReader, PropertyComesFromTheFirstChildOfTheConfigurationNamespace) {
  // What counts is the namespace a name resolves to, not its prefix. An o:Name bound to the
  // configuration namespace is read as Name, while an unprefixed Name that redeclares the default
  // namespace as urn:other is passed over in favour of the next one.
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"repeated element", doc("<Name>A</Name><Name>B</Name>"), "A"},
      {"other namespace first", doc(R"(<Name xmlns="urn:other">X</Name><Name>Y</Name>)"), "Y"},
      {"own prefix declared on the child",
       doc(R"(<o:Name xmlns:o="http://www.fenwyr.com/xml/Kolven">Z</o:Name>)"), "Z"},
      {"prefix of another namespace declared on the root",
       R"(<KOLVENCONFIG xmlns="http://www.fenwyr.com/xml/Kolven" xmlns:p="urn:other"><CONFIG UID="0">)"
       R"(<p:Name>Q</p:Name><Name>R</Name></CONFIG></KOLVENCONFIG>)",
       "R"},
      {"default namespace changed on the block",
       R"(<KOLVENCONFIG xmlns="urn:other"><CONFIG xmlns="http://www.fenwyr.com/xml/Kolven" UID="0">)"
       R"(<Name>S</Name></CONFIG></KOLVENCONFIG>)",
       "S"},
  };
  for (const auto& c : cases) {
    auto r = x::read_config_xml(c.text, test_schema());
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
    EXPECT_EQ(b::get_bytes(r->config_block.props, "Name"), std::optional<std::string_view>(c.expected)) << c.name;
  }
}

// A configuration larger than the older 16 MiB limit (a full logger's
// configuration is about 35 MB of XML) still loads.
TEST(XmlReader, LargeDocumentLoads) {
  // 17u << 20 is 17,825,792 bytes, just over 16 MiB (16,777,216). The bulk sits in a comment after
  // Name, so the document is large while the configuration read from it stays tiny.
  const std::string text = doc("<Name>big</Name><!--" + std::string(17u << 20, 'x') + "-->");
  EXPECT_EQ(b::get_bytes(read(text).config_block.props, "Name"), std::optional<std::string_view>("big"));
}

TEST(XmlReader, ByteOrderMarksAndPrefixedNamespace) {
  // EF BB BF is the UTF-8 byte order mark. Two in a row must both be skipped before parsing
  // starts.
  const std::string two_boms = "\xEF\xBB\xBF\xEF\xBB\xBF" + doc("<Name>A</Name>");
  EXPECT_EQ(b::get_bytes(read(two_boms).config_block.props, "Name"), std::optional<std::string_view>("A"));
  // The reverse of the usual layout: configuration elements carry a prefix, and the unprefixed
  // Name belongs to another namespace. Matching on the bare name without its namespace could not
  // tell the two apart.
  const std::string prefixed =
      R"(<k:KOLVENCONFIG xmlns:k="http://www.fenwyr.com/xml/Kolven"><k:CONFIG UID="0"><k:Name>B</k:Name>)"
      R"(<Name xmlns="urn:other">C</Name></k:CONFIG></k:KOLVENCONFIG>)";
  const auto config = read(prefixed);
  EXPECT_EQ(b::get_bytes(config.config_block.props, "Name"), std::optional<std::string_view>("B"));
}

// Values outside the signed 64-bit range are refused, neither clamped nor wrapped. Hexadecimal
// follows the same rule: 0x8000000000000000 is 2^63 and is refused, not taken as the bit pattern
// of the smallest negative number. The row 92233720368547758080 is ten times 2^63, or five times
// 2^64, so unchecked 64-bit arithmetic would end at 0. Leading zeros do not count towards the
// size, so a long 0x00...1f is still 31.
TEST(XmlReader, ParseIntAtTheEdgesOfItsRange) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"184467440737095516150", std::nullopt},
      // A step past the top that would wrap round to a small number.
      {"92233720368547758080", std::nullopt},
      {"-92233720368547758080", std::nullopt},
      {"0x80000000000000000", std::nullopt},
      {"0x7FFFFFFFFFFFFFFF", std::numeric_limits<std::int64_t>::max()},
      {"0x8000000000000000", std::nullopt},
      {"0x10000000000000000", std::nullopt},
      {"#ffffffffffffffff", std::nullopt},
      {"0x00000000000000000000001f", 31},
      {"-0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(x::parse_int(c.text), c.value) << c.text;
}

TEST(XmlReader, ParseValue) {
  // The bytes are 00, 11, 22 up to FF, as 17 is 0x11 and 15 * 17 = 255 still fits. In the text
  // form the first three groups are written with their bytes reversed: 00 11 22 33 appears as
  // 33221100, 44 55 as 5544 and 66 77 as 7766. The last two groups keep the byte order.
  b::Guid guid{};
  for (std::size_t i = 0; i < 16; ++i) guid[i] = static_cast<std::uint8_t>(i * 17);
  const struct {
    // The rows with a bare 2 test an enumeration, and the same 2 is the second argument of the
    // expected value. An item name matches in any letter case but must be whole, so FD is refused.
    // A number is taken even without a name, as long as it fits a byte: 250 passes, 256 does not.
    std::uint8_t kind;
    const char* text;
    // Empty means the text is refused. Integers and floats differ at their limits: 70000 is
    // refused for a U16, while 1e999 becomes infinity for an F64. Surrounding blanks are dropped
    // for numbers, truth values and addresses but kept for text.
    std::optional<PropValue> value;
  } cases[] = {
      {b::kU16, " 0x1F ", PropValue::u16(31)},
      {b::kU16, "&h1f", PropValue::u16(31)},
      {b::kU16, "#1F", PropValue::u16(31)},
      {b::kU16, "+12", PropValue::u16(12)},
      {b::kU16, "70000", std::nullopt},
      {b::kU16, "-1", std::nullopt},
      {b::kU16, "0x", std::nullopt},
      {b::kU16, "1 2", std::nullopt},
      {b::kI32, "-1", PropValue::i32(-1)},
      {b::kI32, "-2147483648", PropValue::i32(-2147483647 - 1)},
      {b::kI32, "2147483648", std::nullopt},
      {b::kU32, "4294967295", PropValue::u32(4294967295u)},
      {b::kU8, "0x-1", std::nullopt},
      {b::kU8, "99999999999999999999", std::nullopt},
      {b::kBool, " True ", PropValue::boolean(true)},
      {b::kBool, "FALSE", PropValue::boolean(false)},
      {b::kBool, "1", std::nullopt},
      {b::kGuid, "{33221100-5544-7766-8899-AABBCCDDEEFF}", PropValue::guid(guid)},
      {b::kGuid, "33221100-5544-7766-8899-aabbccddeef", std::nullopt},
      {b::kIpv4, " 10.0.+1.255 ", PropValue::ipv4({10, 0, 1, 255})},
      {b::kIpv4, "10.0.1", std::nullopt},
      {b::kIpv4, "10.0.1.256", std::nullopt},
      {b::kIpv4, "10..1.2", std::nullopt},
      {b::kF64, "0.1", PropValue::f64(0.1)},
      {b::kF64, " -2.5E-07 ", PropValue::f64(-2.5e-7)},
      {b::kF64, "1e999", PropValue::f64(INFINITY)},
      {b::kF32, "+.5", PropValue::f32(0.5f)},
      {b::kF32, "Infinity", PropValue::f32(INFINITY)},
      {b::kF32, "-INF", PropValue::f32(-INFINITY)},
      {b::kF32, "abc", std::nullopt},
      {b::kF32, "nan(1)", std::nullopt},
      {b::kF32, "0x10", std::nullopt},
      {b::kF32, "", std::nullopt},
      {b::kText, "  kept  ", PropValue::text("  kept  ")},
      {2, "fd_can", PropValue::enumeration(1, 2)},
      {2, " +250 ", PropValue::enumeration(250, 2)},
      {2, "256", std::nullopt},
      {2, "FD", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto v = x::parse_value(c.kind, c.text);
    // The kind is an 8-bit integer, which a stream would print as a character, hence the
    // conversion to int.
    EXPECT_EQ(v, c.value) << int(c.kind) << " '" << c.text << "'";
  }
  // NaN is unequal to itself as a floating-point number, so it is tested with isnan and not by a
  // row of the table.
  const auto nan = x::parse_value(b::kF64, "NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan->get_if<double>()));
  const auto neg_zero = x::parse_value(b::kF32, "-0");
  ASSERT_TRUE(neg_zero.has_value());
  // Negative zero equals zero in a comparison, so the sign bit is what shows that the minus
  // survived.
  EXPECT_TRUE(std::signbit(*neg_zero->get_if<float>()));
}

TEST(XmlReader, BlockNamesAndSchemaLookup) {
  // CanSignal is kind 4, but the schema lookup is by the name as written,
  // so only its scalar properties are read.
  const auto config = read(doc("", R"(<BLOCKS><X><CanSignal UID="+5" X="3" Y="x"><StartBit> 9 </StartBit></CanSignal>)"
                                   R"(<NotABlock UID="6"/><CANSIGNAL/><CONFIG UID="7"/></X></BLOCKS>)"));
  // Four elements stand in the wrapper and two are read: the element with an unknown name and the
  // CANSIGNAL without a UID are skipped without an error.
  ASSERT_EQ(config.blocks().size(), 2u);
  const auto& sig = config.blocks()[0];
  EXPECT_EQ(sig.kind, 4);
  // The UID attribute takes the same number forms as other integers, so "+5" is 5.
  EXPECT_EQ(sig.uid, 5);
  EXPECT_EQ(sig.version, 2);
  EXPECT_EQ(b::get_u64(sig.props, "StartBit"), 9u);
  EXPECT_EQ(b::get_u64(sig.extra, "X"), 3u);
  // An X or Y that is no number is dropped and does not make the document fail, unlike a property
  // that cannot be converted.
  EXPECT_FALSE(b::find_prop(sig.extra, "Y"));
  // A CONFIG element inside BLOCKS is a listed kind-1 block with UID 0.
  EXPECT_EQ(config.blocks()[1].kind, 1);
  EXPECT_EQ(config.blocks()[1].uid, 0);
}

// The block's attributes are found by exact name, the first of each name
// counting: the UID, and X and Y kept as extras in that order whatever the
// order of the attributes.
TEST(XmlReader, BlockAttributesByExactNameFirstOfEachCounts) {
  struct Case {
    const char* attributes;
    std::optional<std::uint16_t> uid;  // none when no block is read
    std::vector<std::pair<std::string, std::uint64_t>> extra;
  };
  // The first attribute of a name decides even when it is unusable: UID="x" followed by UID="6"
  // yields no block, and X="x" followed by X="4" yields no X. Names must match exactly, so uid,
  // UIDX and a:UID are passed over. Y="70000" shows that these extras may exceed the 16 bits of a
  // UID.
  const std::vector<Case> cases = {
      {R"(UID="5")", 5, {}},
      {R"(Y="2" X="1" UID="5")", 5, {{"X", 1}, {"Y", 2}}},
      {R"(UID="5" UID="6" X="1" X="9")", 5, {{"X", 1}}},
      {R"(UID="x" UID="6")", std::nullopt, {}},
      {R"(X="1" Y="2")", std::nullopt, {}},
      {R"(uid="5" UIDX="6" UID=" 7 " x="1" XY="2" Y="+3")", 7, {{"Y", 3}}},
      {R"(UID="8" X="x" X="4" Y="70000")", 8, {{"Y", 70000}}},
      {R"(a:UID="5" UID="9" a:X="1")", 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const auto config = read(doc("", std::string(R"(<BLOCKS><X><CANSIGNAL )") + c.attributes +
                                         R"(><StartBit>1</StartBit></CANSIGNAL></X></BLOCKS>)"));
    // A block without a usable UID is left out and the document still loads, since read() has
    // already checked for success.
    ASSERT_EQ(config.blocks().size(), c.uid ? 1u : 0u);
    if (!c.uid) continue;
    const auto& block = config.blocks()[0];
    EXPECT_EQ(block.uid, *c.uid);
    std::vector<std::pair<std::string, std::uint64_t>> extra;
    // Copied into owned names and plain integers, so that both content and order can be compared
    // in one step.
    for (const auto& p : block.extra) extra.emplace_back(p.name, b::integer_view(p.value));
    EXPECT_EQ(extra, c.extra);
  }
}

TEST(XmlReader, GroupsAndWrappers) {
  const auto config = read(doc(
      "",
      R"(<BLOCKS><A><CANINTERFACE UID="1"><FilterCount>7</FilterCount><HW_FILTER_LIST>)"
      R"(<HW_FILTER><ID1>0x10</ID1><ID2>20</ID2><Accept>true</Accept></HW_FILTER>)"
      R"(<HW_FILTER><ID1>11</ID1><FilterType>DUAL</FilterType></HW_FILTER><Other/>)"
      R"(</HW_FILTER_LIST></CANINTERFACE>)"
      R"(<SDINTERFACE UID="2"><EnableUID_LIST><EnableUID>4</EnableUID><EnableUID>5</EnableUID>)"
      R"(<EnableUID>6</EnableUID></EnableUID_LIST></SDINTERFACE>)"
      R"(<SWITCH UID="3"><InputUID_LIST/></SWITCH>)"
      R"(<CANMESSAGE UID="4"><DLC>2</DLC><DefaultHex>0aFF11</DefaultHex></CANMESSAGE></A></BLOCKS>)"));
  ASSERT_EQ(config.blocks().size(), 4u);
  const auto& can = config.blocks()[0].props;
  // The document claims 7, but the count is taken from the two HW_FILTER elements present. The
  // stray Other element in the wrapper does not add to it.
  EXPECT_EQ(b::get_u64(can, "FilterCount"), 2u);
  // A group is stored as parallel lists, one per property, with position n belonging to the nth
  // HW_FILTER. The lists must therefore stay equally long.
  EXPECT_EQ(*b::get_value(can, "ID1"), PropValue::list({PropValue::u32(16), PropValue::u32(11)}));
  // The second filter has no ID2, so its place is filled with 0 to keep the positions aligned;
  // Accept and FilterType below are filled the same way with false and item 0.
  EXPECT_EQ(*b::get_value(can, "ID2"), PropValue::list({PropValue::u32(20), PropValue::u32(0)}));
  EXPECT_EQ(*b::get_value(can, "Accept"), PropValue::list({PropValue::boolean(true), PropValue::boolean(false)}));
  EXPECT_EQ(*b::get_value(can, "FilterType"),
            PropValue::list({PropValue::enumeration(0, 13), PropValue::enumeration(1, 13)}));

  const auto& sd = config.blocks()[1].props;
  // No count is written in the document; it follows from the three EnableUID elements.
  EXPECT_EQ(b::get_u64(sd, "EnableUIDCount"), 3u);
  EXPECT_EQ(*b::get_value(sd, "EnableUIDs"),
            PropValue::list({PropValue::u16(4), PropValue::u16(5), PropValue::u16(6)}));

  // An empty wrapper is a valid list of no items.
  EXPECT_EQ(b::get_u64(config.blocks()[2].props, "InputCount"), 0u);

  const auto& msg = config.blocks()[3].props;
  // The document says 2, but DefaultHex holds three bytes and its length decides.
  EXPECT_EQ(b::get_u64(msg, "DLC"), 3u);
  // Two digits make a byte and letter case is ignored: 0a is 10, FF is 255, 11 is 17.
  EXPECT_EQ(*b::get_value(msg, "DefaultHex"),
            PropValue::list({PropValue::u8(10), PropValue::u8(255), PropValue::u8(17)}));
}

TEST(XmlReader, TextsSingleInstancesAndExtras) {
  const auto config = read(doc(
      R"(<Name>   </Name><TimeStampPrecision>50</TimeStampPrecision><Custom>one</Custom><Custom>two</Custom>)"
      R"(<Empty/><Commented><!-- c -->x</Commented>)",
      R"(<CONFIG_FTP UID="1"><Port>21</Port></CONFIG_FTP>)"
      R"(<BLOCKS><W><CONFIG_FTP UID="2"><Port>2121</Port></CONFIG_FTP><CONFIG_S3 UID="3"/></W></BLOCKS>)"));
  const auto& props = config.config_block.props;
  // A text made of nothing but blanks is kept, and the size below counts its three characters.
  EXPECT_EQ(b::get_bytes(props, "Name"), std::optional<std::string_view>("   "));
  EXPECT_EQ(b::get_u64(props, "NameSize"), 3u);
  EXPECT_EQ(b::timestamp_precision(config.config_block), 50u);
  EXPECT_EQ(config.config_block.version, 8);
  const auto& extra = config.config_block.extra;
  // Repeated extras work the other way round from properties: here the last one counts, whereas a
  // repeated Name keeps its first value.
  EXPECT_EQ(b::get_bytes(extra, "Custom"), std::optional<std::string_view>("two"));
  EXPECT_EQ(b::get_bytes(extra, "Empty"), std::optional<std::string_view>(""));
  EXPECT_EQ(b::get_bytes(extra, "Commented"), std::optional<std::string_view>(""));
  // The two Custom elements share a single entry.
  EXPECT_EQ(extra.size(), 3u);
  // The Config_Ftp block of BLOCKS is read after the one under the root.
  ASSERT_TRUE(config.ftp.has_value());
  EXPECT_EQ(config.ftp->uid, 2);
  EXPECT_EQ(b::get_u64(config.ftp->props, "Port"), 2121u);
  // CONFIG_S3 has no type in the test schema and no children, yet the block is still created.
  EXPECT_TRUE(config.s3.has_value());
  // Both blocks stood inside BLOCKS, but these kinds have a place of their own in the
  // configuration and do not join the list.
  EXPECT_TRUE(config.blocks().empty());
}

// A property's text is the character data that opens its element, or a
// CDATA section when that comes first; whatever follows a first comment,
// child element or section is not part of it. The same for a property of
// the kind, an element kept as an extra and a list item, and in the text a
// refused value is reported with.
TEST(XmlReader, TextIsWhatOpensTheElement) {
  struct Case {
    const char* content;
    const char* text;
  } cases[] = {
      {"abc", "abc"},
      {"   ", "   "},
      {"", ""},
      {"<!-- c -->abc", ""},
      {"  <!-- c -->abc", "  "},
      {"<![CDATA[x]]>tail", "x"},
      {"head<![CDATA[x]]>", "head"},
      {"\n  <x/>\n", "\n  "},
      {"<x>in</x>tail", ""},
      {"a&amp;b<!-- c -->more", "a&b"},
      {"\r\n  <x>1</x>", "\n  "},
      {"&#32;<x/>", " "},
      {"&#0;<![CDATA[x]]>", ""},  // opening text that ends where it starts
  };
  for (const Case& c : cases) {
    const std::string content = c.content;
    // The same content goes to three places at once: a property of the configuration block, an
    // unknown element kept as an extra, and a property of a listed block.
    const auto config = read(doc("<Name>" + content + "</Name><Custom>" + content + "</Custom>",
                                 R"(<BLOCKS><A><CANSIGNAL UID="1"><Name>)" + content + "</Name></CANSIGNAL></A></BLOCKS>"));
    EXPECT_EQ(b::get_bytes(config.config_block.props, "Name"), std::optional<std::string_view>(c.text)) << content;
    EXPECT_EQ(b::get_bytes(config.config_block.extra, "Custom"), std::optional<std::string_view>(c.text)) << content;
    ASSERT_EQ(config.blocks().size(), 1u) << content;
    EXPECT_EQ(b::get_bytes(config.blocks()[0].props, "Name"), std::optional<std::string_view>(c.text)) << content;

    // A list item's text and a number's, through the text they are refused
    // with (none of the texts is a number; line breaks are shown escaped).
    std::string shown = c.text;
    // Mirrors how the error text shows a line break, as a backslash and an n. The search resumes
    // two characters on, just past the replacement; "\n  " thus becomes four visible characters.
    for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 2)) shown.replace(at, 1, "\\n");
    // EnableUID holds a number, so the item must fail, and the error quotes precisely the text
    // that was taken from the element.
    const auto item = x::read_config_xml(doc("", R"(<BLOCKS><A><SDINTERFACE UID="2"><EnableUID_LIST><EnableUID>)" + content +
                                                     "</EnableUID></EnableUID_LIST></SDINTERFACE></A></BLOCKS>"),
                                         test_schema());
    ASSERT_FALSE(item.has_value()) << content;
    EXPECT_EQ(item.error().text(), "block SDINTERFACE: cannot convert \"" + shown + "\" for EnableUID") << content;
    const auto number = x::read_config_xml(doc("<TimeStampPrecision>" + content + "</TimeStampPrecision>"), test_schema());
    ASSERT_FALSE(number.has_value()) << content;
    EXPECT_EQ(number.error().text(), "block CONFIG: cannot convert \"" + shown + "\" for TimeStampPrecision") << content;
  }
}

TEST(XmlReader, WhatTheWriterWritesReadsBack) {
  b::ZvdConfig config;
  // The name holds the characters that markup gives a meaning, plus a line break, so it survives
  // if the writer's escaping and the reader's decoding agree.
  ASSERT_TRUE(b::set_named(config.config_block.props, "Name", PropValue::text("a&b <c> \"d\"\ne")).has_value());
  ASSERT_TRUE(b::set_named(config.config_block.props, "TimeStampPrecision", PropValue::u32(10)).has_value());
  const std::string text = x::write_config_xml(config, test_schema());
  const auto back = read(text);
  EXPECT_EQ(b::get_bytes(back.config_block.props, "Name"),
            std::optional<std::string_view>("a&b <c> \"d\"\ne"));
  // Writing the configuration again compares the whole document, which also catches a change in
  // properties that are not checked by name here.
  EXPECT_EQ(x::write_config_xml(back, test_schema()), text);
}

}  // namespace

namespace {

// Float texts read back as exactly the value they were printed from, over
// bit patterns spread across the whole range (subnormals included).
TEST(XmlReader, FloatTextsReadBackExactly) {
  // A fixed start makes each run test the same values. It must not be zero, because the shifts and
  // exclusive-ors below would then produce zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    // The float takes the low 32 bits of one step and the double a whole further step, so the two
    // are drawn independently.
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(next()));
    const double d = std::bit_cast<double>(next());
    // Infinities and NaNs are skipped; their texts are covered by the ParseValue test.
    if (std::isfinite(f)) {
      const std::string text = x::value_text(PropValue::f32(f));
      const auto back = x::parse_value(b::kF32, text);
      ASSERT_TRUE(back.has_value()) << text;
      // Compared as bits, because an ordinary comparison would accept zero for negative zero.
      // ASSERT ends the test at the first mismatch, which keeps a systematic fault from flooding
      // the output.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(*back->get_if<float>()), std::bit_cast<std::uint32_t>(f))
          << text;
    }
    if (std::isfinite(d)) {
      const std::string text = x::value_text(PropValue::f64(d));
      const auto back = x::parse_value(b::kF64, text);
      ASSERT_TRUE(back.has_value()) << text;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*back->get_if<double>()), std::bit_cast<std::uint64_t>(d))
          << text;
    }
  }
}

}  // namespace

namespace {

// A signal block whose children come in any order, repeat, differ in letter
// case or hold the value the block starts with: each property takes the
// first child of its exact name, a value equal to the starting one is kept
// bit for bit (a negative zero over the zero included), and only children
// no property answers to, in any letter case, become extras.
TEST(XmlReader, BlockChildrenInAnyOrderRepeatedOrAtTheirStartingValues) {
  const struct {
    const char* name;
    const char* children;
    std::uint64_t start_bit;
    // Given as IEEE 754 bits so that the sign of zero is visible: 1.5 is 0x3FC00000, 2 is
    // 0x40000000 and -0 is 0x80000000. A row without a ParA child expects the starting value, 0.
    std::uint32_t par_a_bits;
    const char* signal_name;
    // Names in the order they first appear, without repeats: Foo, Bar, Foo gives Foo and Bar. A
    // prefix is not part of the name, so o:Note is listed as Note.
    std::vector<std::string> extras;
  } cases[] = {
      {"schema order", "<StartBit>7</StartBit><ParA>1.5</ParA><Name>ab</Name>", 7, 0x3FC00000u, "ab", {}},
      {"reversed", "<Name>ab</Name><ParA>1.5</ParA><StartBit>7</StartBit>", 7, 0x3FC00000u, "ab", {}},
      {"repeated after others", "<StartBit>3</StartBit><ParA>2</ParA><StartBit>9</StartBit><Name>n</Name>",
       3, 0x40000000u, "n", {}},
      {"repeated before its first use", "<Name>x</Name><Name>y</Name><StartBit>1</StartBit>", 1, 0u, "x", {}},
      {"negative zero over the zero", "<ParA>-0</ParA>", 0, 0x80000000u, "", {}},
      {"zeros it already holds", "<StartBit>0</StartBit><ParA>0</ParA><NameSize>0</NameSize>", 0, 0u, "", {}},
      {"other letter case is neither read nor extra", "<startbit>5</startbit><PARA>4</PARA>", 0, 0u, "", {}},
      {"unknown children among known ones", "<Foo>1</Foo><StartBit>2</StartBit><Bar>b</Bar><Foo>3</Foo>", 2, 0u,
       "", {"Foo", "Bar"}},
      {"another namespace is an extra of the same name",
       R"(<StartBit>4</StartBit><o:Note xmlns:o="urn:other">t</o:Note>)", 4, 0u, "", {"Note"}},
  };
  for (const auto& c : cases) {
    const auto config = read(doc("", std::string(R"(<BLOCKS><S><CANSIGNAL UID="5">)") + c.children +
                                         "</CANSIGNAL></S></BLOCKS>"));
    const b::ConfigBlock* block = config.find_block(5);
    ASSERT_NE(block, nullptr) << c.name;
    EXPECT_EQ(b::get_u64(block->props, "StartBit"), c.start_bit) << c.name;
    const PropValue* par_a = b::get_value(block->props, "ParA");
    ASSERT_NE(par_a, nullptr) << c.name;
    // Null if the property held another type than float, in which case the dereference below must
    // not be reached.
    ASSERT_NE(par_a->get_if<float>(), nullptr) << c.name;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*par_a->get_if<float>()), c.par_a_bits) << c.name;
    EXPECT_EQ(b::get_bytes(block->props, "Name"), std::optional<std::string_view>(c.signal_name)) << c.name;
    // The size follows the text that was chosen, so with x and y both given as Name it is the
    // length of x.
    EXPECT_EQ(b::get_u64(block->props, "NameSize"), std::string_view(c.signal_name).size()) << c.name;
    std::vector<std::string> extras;
    for (const auto& p : block->extra) extras.emplace_back(p.name);
    EXPECT_EQ(extras, c.extras) << c.name;
  }
}

}  // namespace
