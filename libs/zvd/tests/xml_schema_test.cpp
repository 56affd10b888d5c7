/*
 * Checks how load_schema turns XSD text into a table of elements and their children, and which
 * errors it gives back. Most tests write only the inside of a schema: schema() adds the root
 * element and load() parses the result. The table is then read through xsd_children and
 * find_xsd_child, which return null for a name they cannot find, so a pointer is asserted before
 * it is dereferenced. The tests for refused input call load_schema directly, because they need the
 * error and not the table.
 */
#include <gtest/gtest.h>

#include <zvd/xml_schema.hpp>

#include <string>

namespace {

using zvd::xml::ConfigXmlError;
using zvd::xml::ConfigXsd;
using zvd::xml::find_xsd_child;
using zvd::xml::load_schema;
using zvd::xml::xsd_children;
using zvd::xml::XsdChild;

std::string schema(const std::string& body) {
  return R"(<?xml version="1.0"?><xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">)" + body +
         "</xs:schema>";
}

// A failed parse is recorded without stopping the test, and an empty table comes back. Callers
// therefore still need their own ASSERT_NE before they dereference a lookup.
ConfigXsd load(const std::string& body) {
  auto r = load_schema(schema(body));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? *r : ConfigXsd{};
}

TEST(XmlSchema, ReadsElementsAndTheirChildren) {
  const ConfigXsd xsd = load(R"(
    <xs:element name="CANSIGNAL" type="CANSIGNAL"/>
    <xs:complexType name="CANSIGNAL"><xs:annotation/><xs:sequence>
      <xs:element name="StartBit" type="xs:unsignedShort" minOccurs="0"/>
      <xs:element name="DefaultHex" type="hexBinary"/>
      <xs:element ref="Other"/>
      <xs:sequence><xs:element name="Nested"/></xs:sequence>
      <xs:element name="Deep" type="a:b:c" minOccurs="+0"/>
      <xs:element name="Odd" type="x:"/>
    </xs:sequence></xs:complexType>)");
  const auto* children = xsd_children(xsd, "CANSIGNAL");
  ASSERT_NE(children, nullptr);
  // An element with only a ref has no name and is skipped, as is one inside a nested sequence.
  // Types keep what follows the last colon, so "a:b:c" gives "c" and "x:" gives an empty string.
  // Without minOccurs the value is 1.
  const std::vector<XsdChild> expected = {{"StartBit", "unsignedShort", 0},
                                          {"DefaultHex", "hexBinary", 1},
                                          {"Deep", "c", 0},
                                          {"Odd", "", 1}};
  EXPECT_EQ(*children, expected);
  ASSERT_NE(find_xsd_child(*children, "Deep"), nullptr);
  // Names must match in case, for children and for elements alike.
  EXPECT_EQ(find_xsd_child(*children, "deep"), nullptr);
  EXPECT_EQ(xsd_children(xsd, "cansignal"), nullptr);
}

// minOccurs is read as an unsigned 32-bit number with an optional plus sign. Other texts fall back
// to 1, the XSD default: "unbounded", a negative number, a leading blank, a bare sign, or
// 4294967296, which is one past the largest value. The last row leaves the attribute out.
TEST(XmlSchema, MinOccursValues) {
  const struct {
    const char* attr;
    std::uint32_t expected;
  } cases[] = {{R"(minOccurs="0")", 0},          {R"(minOccurs="+0")", 0},
               {R"(minOccurs="7")", 7},          {R"(minOccurs="4294967295")", 4294967295u},
               {R"(minOccurs="unbounded")", 1},  {R"(minOccurs="-1")", 1},
               {R"(minOccurs="")", 1},           {R"(minOccurs="4294967296")", 1},
               {R"(minOccurs=" 0")", 1},         {R"(minOccurs="+")", 1},
               {"", 1}};
  for (const auto& c : cases) {
    const ConfigXsd xsd = load(std::string(R"(<xs:element name="A"/><xs:complexType name="A">)") +
                               "<xs:sequence><xs:element name=\"P\" " + c.attr +
                               "/></xs:sequence></xs:complexType>");
    const auto* children = xsd_children(xsd, "A");
    ASSERT_NE(children, nullptr) << c.attr;
    ASSERT_EQ(children->size(), 1u);
    EXPECT_EQ(children->front().min_occurs, c.expected) << c.attr;
  }
}

TEST(XmlSchema, FirstCompositorWinsAndChoiceCounts) {
  const ConfigXsd xsd = load(R"(
    <xs:element name="A"/><xs:element name="A"/>
    <xs:complexType name="A"><xs:choice><xs:element name="C1"/></xs:choice>
      <xs:sequence><xs:element name="S1"/></xs:sequence></xs:complexType>
    <xs:element name="B"/>
    <xs:complexType name="B"><xs:sequence><xs:element name="Old"/></xs:sequence></xs:complexType>
    <xs:complexType name="B"><xs:all><xs:element name="New"/></xs:all></xs:complexType>
    <xs:element name="NoBody"/><xs:complexType name="NoBody"><xs:attribute name="UID"/></xs:complexType>)");
  // A is declared twice but counts once, which leaves A, B and NoBody.
  EXPECT_EQ(xsd.element_names.size(), 3u);
  ASSERT_NE(xsd_children(xsd, "A"), nullptr);
  // The choice stands before the sequence in A's type, so the list starts with C1 and not S1.
  EXPECT_EQ(xsd_children(xsd, "A")->front().name, "C1");
  ASSERT_NE(xsd_children(xsd, "B"), nullptr);
  // The second type named B replaces the first, and its xs:all is read like a sequence.
  EXPECT_EQ(xsd_children(xsd, "B")->front().name, "New");
  EXPECT_EQ(xsd_children(xsd, "NoBody"), nullptr);
  // A type that holds attributes but no compositor gets no entry, so the lookup gives null
  // although the element is declared.
  EXPECT_FALSE(xsd.types.contains("NoBody"));
}

// A lookup succeeds only when a top-level element and a top-level named complexType share the
// name. Each of the three cases lacks one of the two.
TEST(XmlSchema, NestedDeclarationsAreNotTopLevel) {
  const ConfigXsd xsd = load(R"(
    <xs:element name="Top"><xs:complexType><xs:sequence>
      <xs:element name="Inner"/></xs:sequence></xs:complexType></xs:element>
    <xs:complexType name="Inner"><xs:sequence><xs:element name="X"/></xs:sequence></xs:complexType>
    <xs:complexType name="OnlyType"><xs:sequence><xs:element name="X"/></xs:sequence></xs:complexType>)");
  EXPECT_TRUE(xsd.element_names.contains("Top"));
  EXPECT_FALSE(xsd.element_names.contains("Inner"));
  EXPECT_EQ(xsd_children(xsd, "Inner"), nullptr);     // a type but no top-level element
  EXPECT_EQ(xsd_children(xsd, "OnlyType"), nullptr);
  EXPECT_EQ(xsd_children(xsd, "Top"), nullptr);       // an element but no named type
}

TEST(XmlSchema, MalformedTextIsASchemaError) {
  // The texts are empty, unclosed, no markup at all, and well-formed but with a DTD. All four must
  // end in the same kind of error.
  for (const std::string& text :
       {std::string(), std::string("<xs:schema>"), std::string("not xml"),
        std::string(R"(<!DOCTYPE s [<!ENTITY e "x">]><s/>)")}) {
    const auto r = load_schema(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().kind, ConfigXmlError::Kind::Schema);
    EXPECT_TRUE(r.error().text().starts_with("schema: ")) << r.error().text();
    // The prefix "schema: " is 8 characters long, so a longer text proves that a reason follows
    // it.
    EXPECT_GT(r.error().text().size(), 8u);
  }
}

TEST(XmlSchema, OversizedTextIsRefused) {
  // One byte over the limit. Blanks alone are no XML document either, so TooLarge instead of
  // Schema shows that the size is judged first.
  const auto r = load_schema(std::string(zvd::xml::kMaxXmlBytes + 1, ' '));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ConfigXmlError::Kind::TooLarge);
}

TEST(XmlSchema, ErrorTexts) {
  EXPECT_EQ(ConfigXmlError::xml("bad").text(), "XML: bad");
  EXPECT_EQ(ConfigXmlError::schema("bad").text(), "schema: bad");
  EXPECT_EQ(ConfigXmlError::no_config().text(), "no CONFIG element");
  EXPECT_EQ(ConfigXmlError::convert("CANSIGNAL", "StartBit", "a\"b\\c\n\x01").text(),
            "block CANSIGNAL: cannot convert \"a\\\"b\\\\c\\n\\u{1}\" for StartBit");
  EXPECT_EQ(ConfigXmlError::too_large().text(), "XML: the document is larger than 256 MiB");
}

}  // namespace
