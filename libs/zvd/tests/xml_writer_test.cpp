/*
 * Checks the exact text the XML writer produces, from single values and escapes up to a whole
 * document. Each test builds a small schema from block_type() and child(), because the schema
 * decides which properties of a block are written and in what form. Blocks come from b::new_block
 * with their defaults, and set() changes single properties. block_element then turns a block into
 * an element tree and serialize() gives its text, while write_config_xml covers the complete
 * configuration. Expected texts include the CRLF line ends and the two-space indentation, so a
 * layout change breaks many of them.
 */
#include <gtest/gtest.h>

#include <zvd/xml.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace b = zvd::blocks;
namespace x = zvd::xml;
using b::ConfigBlock;
using b::PropValue;

// A schema that fails to load is recorded and replaced by an empty one. Blocks then lose their
// child elements, so later text checks fail as well; look at the first failure.
x::ConfigXsd schema(const std::string& body) {
  const std::string text =
      R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">)" + body + "</xs:schema>";
  auto r = x::load_schema(text);
  EXPECT_TRUE(r.has_value());
  return r ? *r : x::ConfigXsd{};
}

// A block element declaration with the given children.
std::string block_type(const std::string& name, const std::string& children) {
  // The name is used for the element and for its type, because the children of a block are found
  // only when both exist under the same name.
  return R"(<xs:element name=")" + name + R"("/><xs:complexType name=")" + name +
         R"("><xs:sequence>)" + children + "</xs:sequence></xs:complexType>";
}

// The extra text goes into the tag as it is, so it must be complete attributes such as
// minOccurs="0". With none given, the child counts as required.
std::string child(const std::string& name, const std::string& extra = "") {
  return R"(<xs:element name=")" + name + "\" " + extra + "/>";
}

std::string serialize(const x::XmlElement& e) {
  std::string out;
  x::serialize_element(e, out, 0);
  return out;
}

// The assertion ends only this helper and not the calling test, so a misspelled property name is
// reported here and the test runs on with the old value.
void set(ConfigBlock& block, std::string_view name, PropValue v) {
  ASSERT_TRUE(b::set_named(block.props, name, std::move(v)).has_value()) << name;
}

TEST(XmlWriter, DocumentLayoutOfAnEmptyConfiguration) {
  // NameSize is declared on purpose: it must stay out of the document although the schema lists
  // it, while the all-zero GUID is written.
  const x::ConfigXsd xsd = schema(block_type("CONFIG", child("GUID") + child("NameSize") + child("Name")));
  b::ZvdConfig config;
  set(config.config_block, "Name", PropValue::text("Log"));
  const std::string doc = x::write_config_xml(config, xsd);
  // The document starts with a UTF-8 byte order mark and has no line end after the closing root
  // tag. With no blocks added, BLOCKS is still written, as an empty element.
  const std::string expected =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<KOLVENCONFIG xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.fenwyr.com/xml/Kolven ZovConfig.xsd\" "
      "xmlns=\"http://www.fenwyr.com/xml/Kolven\">\r\n"
      "  <VERSION-TYPE>1.0.1</VERSION-TYPE>\r\n"
      "  <CONFIG UID=\"0\">\r\n"
      "    <GUID>00000000-0000-0000-0000-000000000000</GUID>\r\n"
      "    <Name>Log</Name>\r\n"
      "  </CONFIG>\r\n"
      "  <BLOCKS />\r\n"
      "</KOLVENCONFIG>";
  EXPECT_EQ(doc, expected);
}

TEST(XmlWriter, BlocksKeepTheirOrderInWrappersOfConsecutiveKinds) {
  const x::ConfigXsd xsd =
      schema(block_type("CANSIGNAL", child("StartBit")) + block_type("CANMESSAGE", child("DLC")));
  b::ZvdConfig config;
  // The kinds run 4, 4, 3, 4, so three wrappers must come out, two of them for CANSIGNAL. The UIDs
  // are out of order to show that neither UID nor kind sorts the blocks.
  for (const auto& [kind, uid] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{{4, 1}, {4, 4}, {3, 2}, {4, 3}}) {
    ASSERT_TRUE(config.add_block(b::new_block(kind, 0, uid)).has_value());
  }
  // This block is stored in its own member instead of through add_block, and is written ahead of
  // BLOCKS. The schema has no entry for it, so only the UID attribute remains.
  b::ConfigBlock ftp = b::new_block(29, 0, 9);
  config.ftp = ftp;
  const std::string doc = x::write_config_xml(config, xsd);
  // A text that is missing gives npos, the largest position, so the order check below also fails
  // when the FTP element is absent.
  const auto pos = [&](const std::string& s) { return doc.find(s); };
  EXPECT_LT(pos("<CONFIG_FTP UID=\"9\" />"), pos("<BLOCKS>"));
  const std::string signal = "        <StartBit>0</StartBit>\r\n";
  EXPECT_NE(pos("  <BLOCKS>\r\n"
                "    <CANSIGNAL_LIST>\r\n"
                "      <CANSIGNAL UID=\"1\">\r\n" + signal + "      </CANSIGNAL>\r\n"
                "      <CANSIGNAL UID=\"4\">\r\n" + signal + "      </CANSIGNAL>\r\n"
                "    </CANSIGNAL_LIST>\r\n"
                "    <CANMESSAGE_LIST>\r\n"
                "      <CANMESSAGE UID=\"2\">\r\n        <DLC>8</DLC>\r\n      </CANMESSAGE>\r\n"
                "    </CANMESSAGE_LIST>\r\n"
                "    <CANSIGNAL_LIST>\r\n"
                "      <CANSIGNAL UID=\"3\">\r\n" + signal + "      </CANSIGNAL>\r\n"
                "    </CANSIGNAL_LIST>\r\n"
                "  </BLOCKS>\r\n</KOLVENCONFIG>"),
            std::string::npos)
      << doc;
}

TEST(XmlWriter, DefaultsAreLeftOutOnlyWhereTheSchemaAllows) {
  // MessageIdentEnd has a default and the omit flag; DLC has a default but
  // must always be written.
  const struct {
    const char* min_occurs;
    bool at_default;
    bool written;
  } cases[] = {{"0", true, false}, {"1", true, true}, {"0", false, true}};
  // Only the first row, a default value with minOccurs 0, leaves the element out. A required
  // element or a changed value is enough to have it written. DLC is optional and at its default in
  // every row and must still appear.
  for (const auto& c : cases) {
    const x::ConfigXsd xsd = schema(block_type(
        "CANMESSAGE", child("MessageIdentEnd", std::string("minOccurs=\"") + c.min_occurs + "\"") +
                          child("DLC", "minOccurs=\"0\"")));
    ConfigBlock msg = b::new_block(3, 0, 5);
    if (!c.at_default) set(msg, "MessageIdentEnd", PropValue::u32(5));
    const std::string text = serialize(x::block_element(msg, xsd));
    EXPECT_EQ(text.find("<MessageIdentEnd>") != std::string::npos, c.written) << text;
    EXPECT_NE(text.find("<DLC>8</DLC>"), std::string::npos);
  }
}

TEST(XmlWriter, ValueTexts) {
  b::Guid guid{};
  // The bytes become 00, 11, 22 up to FF, so each position shows in the text. The first three GUID
  // fields are printed with their bytes reversed (00 11 22 33 gives 33221100), and the last eight
  // bytes keep their order.
  for (std::size_t i = 0; i < 16; ++i) guid[i] = static_cast<std::uint8_t>(i * 17);
  // A float that seven digits cannot restore gets nine, so a third is 0.333333343 although
  // 0.33333334 would also identify it. 16777217 is already rounded to 16777216 when stored as a
  // float, but a double holds it exactly. An enumeration byte without a name is written as its
  // number. Lists give only a short placeholder here; their items are written by the block code.
  const struct {
    PropValue value;
    const char* text;
  } cases[] = {
      {PropValue::u8(255), "255"},
      {PropValue::u16(0), "0"},
      {PropValue::u32(4294967295u), "4294967295"},
      {PropValue::i32(-7), "-7"},
      {PropValue::f32(0.1f), "0.1"},
      {PropValue::f32(16777217.0f), "16777216"},
      {PropValue::f32(1.0f / 3.0f), "0.333333343"},
      {PropValue::f32(std::numeric_limits<float>::quiet_NaN()), "NaN"},
      {PropValue::f32(std::numeric_limits<float>::infinity()), "INF"},
      {PropValue::f32(-std::numeric_limits<float>::infinity()), "-INF"},
      {PropValue::f32(-0.0f), "-0"},
      {PropValue::f32(0.0f), "0"},
      {PropValue::f64(16777217.0), "16777217"},
      {PropValue::f64(0.1 + 0.2), "0.30000000000000004"},
      {PropValue::f64(1e15), "1E+15"},
      {PropValue::f64(-0.0), "-0"},
      {PropValue::boolean(true), "true"},
      {PropValue::guid(guid), "33221100-5544-7766-8899-aabbccddeeff"},
      {PropValue::ipv4({192, 168, 0, 7}), "192.168.0.7"},
      {PropValue::text("a & b"), "a & b"},
      {PropValue::enumeration(4, 2), "4"},
      {PropValue::enumeration(2, 2), "FD_FAST_CAN"},
      {PropValue::enumeration(1, 17), "1"},  // the gap in the platform items
      {PropValue::list({PropValue::u8(1), PropValue::u8(2), PropValue::u8(3)}), "[3]"},
      {PropValue::text_list({"a", "b"}), "System.String[2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(x::value_text(c.value), c.text) << c.text;
}

TEST(XmlWriter, ListsAsWrappersAndHexBinary) {
  // The schema picks the form of a list: a child named after the property plus _LIST makes a
  // wrapper with one element per item, and the type hexBinary makes one run of hex digits.
  const x::ConfigXsd xsd = schema(block_type(
      "SWITCH", child("InputUID_LIST") + child("CaseValue")) +
      block_type("CANMESSAGE", child("DefaultHex", "type=\"xs:hexBinary\"") + child("CustomAlgorithm", "type=\"string\"")));
  ConfigBlock sw = b::new_block(11, 0, 1);
  set(sw, "InputUID", PropValue::list({PropValue::u16(5), PropValue::u16(6), PropValue::u16(7)}));
  std::string text = serialize(x::block_element(sw, xsd));
  EXPECT_NE(text.find("  <InputUID_LIST>\r\n    <InputUID>5</InputUID>\r\n    <InputUID>6</InputUID>\r\n"
                      "    <InputUID>7</InputUID>\r\n  </InputUID_LIST>\r\n"),
            std::string::npos)
      << text;
  // A list whose schema entry is neither a wrapper nor hexBinary is not written.
  EXPECT_EQ(text.find("CaseValue"), std::string::npos);
  set(sw, "InputUID", PropValue::list({}));
  text = serialize(x::block_element(sw, xsd));
  // An empty list keeps its wrapper as an empty element, unlike an empty group, which disappears.
  EXPECT_NE(text.find("  <InputUID_LIST />\r\n"), std::string::npos) << text;

  ConfigBlock msg = b::new_block(3, 0, 2);
  set(msg, "DefaultHex", PropValue::list({PropValue::u8(1), PropValue::u8(171), PropValue::u8(255)}));
  text = serialize(x::block_element(msg, xsd));
  // Each byte takes two uppercase digits without separators: 1, 171 and 255 give 01, AB and FF.
  EXPECT_NE(text.find("<DefaultHex>01ABFF</DefaultHex>"), std::string::npos) << text;
  // Its schema type is a plain string, so this list is left out like CaseValue above.
  EXPECT_EQ(text.find("CustomAlgorithm"), std::string::npos);
}

TEST(XmlWriter, GroupsWriteRowsUpToTheShortestMember) {
  const x::ConfigXsd xsd = schema(block_type("CANINTERFACE", child("FilterCount") + child("HW_FILTER_LIST")) +
                                  block_type("SDINTERFACE", child("EnableUID_LIST")));
  // Setting ID1 to three items also gives the other members of the group their rows, and
  // FilterCount follows. The direct write below bypasses that, which leaves ID2 with two items
  // while the count stays at 3.
  ConfigBlock can = b::new_block(2, 0, 1);
  set(can, "ID1", PropValue::list({PropValue::u32(1), PropValue::u32(2), PropValue::u32(3)}));
  // Shorter by a direct write, as a group's rows can only be after damage.
  can.props[*b::find_prop(can.props, "ID2")].value =
      PropValue::list({PropValue::u32(9), PropValue::u32(8)});
  std::string text = serialize(x::block_element(can, xsd));
  // This is the second row, with ID1 2 and ID2 8; the members that were never set show their
  // defaults. The check needs the wrapper's end right after it, so no third row can follow.
  const std::string row1 =
      "    <HW_FILTER>\r\n      <ID1>2</ID1>\r\n      <ID2>8</ID2>\r\n      <Accept>false</Accept>\r\n"
      "      <FilterType>RANGE</FilterType>\r\n      <Extended>false</Extended>\r\n    </HW_FILTER>\r\n";
  EXPECT_NE(text.find(row1 + "  </HW_FILTER_LIST>\r\n</CANINTERFACE>"), std::string::npos) << text;
  // The third ID1 has no partner in ID2 and is dropped.
  EXPECT_EQ(text.find("<ID1>3</ID1>"), std::string::npos);
  // The group comes after every other element.
  EXPECT_LT(text.find("<FilterCount>3</FilterCount>"), text.find("<HW_FILTER_LIST>"));

  set(can, "ID1", PropValue::list({}));
  text = serialize(x::block_element(can, xsd));
  // A group without rows writes no wrapper at all, although the schema declares one.
  EXPECT_EQ(text.find("HW_FILTER"), std::string::npos) << text;

  // A single-member group puts its items straight into the wrapper.
  ConfigBlock sd = b::new_block(13, 0, 2);
  set(sd, "EnableUIDs", PropValue::list({PropValue::u16(4), PropValue::u16(5)}));
  text = serialize(x::block_element(sd, xsd));
  // The element names differ from the property name: EnableUIDs is written as EnableUID items
  // inside EnableUID_LIST.
  EXPECT_NE(text.find("  <EnableUID_LIST>\r\n    <EnableUID>4</EnableUID>\r\n    <EnableUID>5</EnableUID>\r\n"
                      "  </EnableUID_LIST>\r\n"),
            std::string::npos)
      << text;
}

TEST(XmlWriter, EscapingAndForbiddenCharacters) {
  // In text, a lone CR or LF becomes CRLF and an existing CRLF is not doubled, while tabs and
  // quotes stay. In attributes, tab, CR and LF become character references, because an XML parser
  // would otherwise turn them into blanks. Control characters that XML 1.0 forbids are dropped,
  // but 0x7F is allowed and kept. The row with zero bytes passes its length of 8, or the string
  // would end after "pad".
  const struct {
    std::string in;
    bool attribute;
    std::string out;
  } cases[] = {
      {"a&b\"c\nd", false, "a&amp;b\"c\r\nd"},
      {"a&b\"c\nd", true, "a&amp;b&quot;c&#xA;d"},
      {"<x> 'y'\t", false, "&lt;x&gt; 'y'\t"},
      {"\t\r", true, "&#x9;&#xD;"},
      {"a\r\nb\rc", false, "a\r\nb\r\nc"},
      {std::string("pad\0\0\x01\x1b\x7f", 8), false, "pad\x7f"},
      {"\xEF\xBF\xBE-\xC3", false, "-\xEF\xBF\xBD"},  // U+FFFE dropped, a cut sequence replaced
      {"\xE4\xB8\xAD", false, "\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) EXPECT_EQ(x::escape_xml(c.in, c.attribute), c.out) << c.in;
}

TEST(XmlWriter, AttributesAndTextSizes) {
  const x::ConfigXsd xsd = schema(block_type("CANSIGNAL", child("NameSize") + child("Name") + child("X")));
  ConfigBlock sig = b::new_block(4, 0, 7);
  set(sig, "Name", PropValue::text("Speed"));
  // Extra properties live in a list of their own, apart from the block's regular ones, and are
  // added here without a count link.
  ASSERT_TRUE(b::add_prop(sig.extra, "X", b::Mode::Scalar, b::kU32, b::CountSpec::none(), PropValue::u32(3))
                  .has_value());
  std::string text = serialize(x::block_element(sig, xsd));
  // X alone is no attribute, but an extra property the schema declares.
  EXPECT_TRUE(text.starts_with("<CANSIGNAL UID=\"7\">\r\n")) << text;
  EXPECT_NE(text.find("  <X>3</X>\r\n"), std::string::npos) << text;
  // NameSize is declared and Name is set, yet the size is never written as an element.
  EXPECT_EQ(text.find("NameSize"), std::string::npos);
  EXPECT_NE(text.find("  <Name>Speed</Name>\r\n"), std::string::npos);
  // With both X and Y present, the pair moves into the start tag after the UID, even though the
  // schema also declares X as a child.
  ASSERT_TRUE(b::add_prop(sig.extra, "Y", b::Mode::Scalar, b::kU32, b::CountSpec::none(), PropValue::u32(4))
                  .has_value());
  text = serialize(x::block_element(sig, xsd));
  EXPECT_TRUE(text.starts_with("<CANSIGNAL UID=\"7\" X=\"3\" Y=\"4\">\r\n")) << text;

  // No schema entry for the kind: the element keeps its attributes only.
  EXPECT_EQ(serialize(x::block_element(sig, x::ConfigXsd{})), "<CANSIGNAL UID=\"7\" X=\"3\" Y=\"4\" />\r\n");
}

TEST(XmlWriter, KindNames) {
  EXPECT_EQ(x::kind_name(0), "Unknown");
  EXPECT_EQ(x::kind_name(47), "SIGNAL_FILTER");
  EXPECT_EQ(x::element_name(40), "CONFIG_WIFI");
  EXPECT_EQ(x::element_name(21), "DIGITAL_INPUT");
  // Names are matched without regard to case, so the spelling of kind_name and that of
  // element_name both lead back to the number.
  EXPECT_EQ(x::kind_from_name("Config"), 1);
  EXPECT_EQ(x::kind_from_name("CONFIG"), 1);
  // Kind 0 is a real result for "unknown". A name that matches no kind gives nullopt instead, and
  // a wrapper name such as CANSIGNAL_LIST is one of these.
  EXPECT_EQ(x::kind_from_name("unknown"), 0);
  EXPECT_EQ(x::kind_from_name("CanSignal"), 4);
  EXPECT_EQ(x::kind_from_name("CANSIGNAL_LIST"), std::nullopt);
}

}  // namespace
