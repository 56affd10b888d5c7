/*
 * Checks the ARXML helper functions on small documents held in string literals: number parsing,
 * text and description lookup, and resolving references through a path index. The parsing tests
 * call their functions directly on tables of inputs, while the others build a Doc, which parses
 * the text and indexes it before any lookup runs. Reference cases follow one route: an id
 * attribute finds the reference element, the resolver finds its target, and the target's TAG text
 * shows which of several equally named elements was chosen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "arxml/xml_util.hpp"

namespace {

using namespace fenwyr_files::arxml;

// A parsed document with its path index, as the import prepares it.
struct Doc {
  Document doc;
  ArxmlContext ctx;

  // Uses EXPECT because ASSERT macros return from the function, which a constructor does not
  // allow; after a parse error the test therefore goes on with whatever was read.
  explicit Doc(const std::string& text) {
    auto fed = doc.feed(text);
    EXPECT_TRUE(fed) << fed.error();
    auto r = doc.finish();
    EXPECT_TRUE(r) << r.error();
    // The context keeps the address of the member doc, so a copied Doc would still point into the
    // one it was copied from.
    ctx.document = &doc;
    build_path_index(ctx, doc.root(), "");
  }
  Element root() const { return doc.root(); }
  // The first element with this local name anywhere.
  Element first(std::string_view name) const { return in_subtree(root(), name); }
  // The element a reference element with this attribute id="..." points to.
  Element ref_by_id(std::string_view id) const {
    Element found;
    for_each_descendant(root(), [&](Element e) {
      // The walk visits every descendant, so the check on found keeps the first match. With no
      // match the result stays empty, and a mistyped id looks like an unresolved reference.
      if (!found && attribute(e, "id") == id) found = e;
    });
    return found;
  }
};

TEST(ArxmlXml, ParseInteger) {
  // An empty value means the text must be rejected. A leading 0 means octal only if the digits
  // allow it: 017 is 8 + 7 = 15, but 019 stays 19. The no-break space is split from the 7 because
  // the hex escape would otherwise swallow that digit.
  struct Case {
    const char* text;
    std::optional<long long> value;
  } cases[] = {
      {"0x1F", 31},     {"017", 15},       {"019", 19},   {"-8", -8},   {"1e3", 1000},  {"8.0", 8},
      {"8.5", {}},      {" +0x10 ", 16},   {"0b101", 5},  {"0xZZ", {}}, {"12abc", {}}, {"", {}},
      {"  ", {}},       {"0", 0},          {"00", 0},     {"0X1f", 31}, {"-0x10", -16}, {"0b", {}},
      {"inf", {}},      {"\xC2\xA0" "7", 7},
  };
  for (const auto& c : cases) {
    auto v = parse_integer(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(static_cast<long long>(*v), *c.value) << c.text;
    }
  }
  // Beyond 64 bits, and saturation of huge whole floats.
  auto big = parse_integer("0x100000000000000001");
  ASSERT_TRUE(big);
  // The cast keeps the low 64 bits, which are 1.
  EXPECT_EQ(static_cast<unsigned long long>(*big), 1ull);
  EXPECT_TRUE(parse_integer("1e30").has_value());
  // This is 16 to the power 40, or 2 to the power 160; hex that large is refused, unlike 1e30
  // above.
  EXPECT_FALSE(parse_integer("0x1" + std::string(40, '0')).has_value());
}

TEST(ArxmlXml, ParseNumber) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5}, {" -2e3 ", -2000.0}, {"0x10", 16.0}, {"INF", INFINITY}, {"+inf", INFINITY},
      {"-inf", -INFINITY}, {"017", 17.0}, {"abc", {}}, {"", {}}, {".5", 0.5}, {"+3", 3.0},
  };
  for (const auto& c : cases) {
    auto v = parse_number(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
  // Tested outside the table because NaN never equals itself.
  auto nan = parse_number("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ArxmlXml, TextsAndDescriptions) {
  Doc d(R"(<AUTOSAR xmlns:ar="x"><A>
    <ar:B>  one <C>two</C> three  </ar:B>
    <D1><DESC><L-2 L="DE">Hallo</L-2><L-2 L="FOR-ALL">All</L-2></DESC></D1>
    <D2><DESC><L-2 L="DE">Nur</L-2></DESC></D2>
    <D3><DESC><L-2 L="EN">   </L-2></DESC></D3>
    <D4><DESC><L-2 L="FOR-ALL">All</L-2><L-2 L="EN">English</L-2></DESC></D4>
    <D5><DESC/></D5>
  </A></AUTOSAR>)");
  EXPECT_EQ(element_text(d.first("B")), "one two three");
  EXPECT_EQ(local_name(d.first("B")), "B");
  // FOR-ALL beats the earlier DE entry; D2 shows DE used when it stands alone, and D4 shows EN
  // beating an earlier FOR-ALL.
  EXPECT_EQ(description_text(d.first("D1")), "All");
  EXPECT_EQ(description_text(d.first("D2")), "Nur");
  EXPECT_EQ(description_text(d.first("D3")), std::nullopt);
  EXPECT_EQ(description_text(d.first("D4")), "English");
  EXPECT_EQ(description_text(d.first("D5")), std::nullopt);
  // A has descriptions only inside its children, and those do not count as its own.
  EXPECT_EQ(description_text(d.first("A")), std::nullopt);
}

// Sig exists in four packages, each with its own TAG, so the tag tells which package a relative
// reference was resolved against.
const char* const kRefDoc = R"(<AUTOSAR>
  <AR-PACKAGES>
    <AR-PACKAGE><SHORT-NAME>A</SHORT-NAME>
      <ELEMENTS><X><Y><ITEM><SHORT-NAME>B</SHORT-NAME><TAG>first</TAG></ITEM></Y></X>
        <ITEM><SHORT-NAME>B</SHORT-NAME><TAG>second</TAG></ITEM>
      </ELEMENTS>
    </AR-PACKAGE>
    <AR-PACKAGE><SHORT-NAME>Base</SHORT-NAME>
      <ELEMENTS><ITEM><SHORT-NAME>Sig</SHORT-NAME><TAG>base</TAG></ITEM></ELEMENTS>
    </AR-PACKAGE>
    <AR-PACKAGE><SHORT-NAME>Def</SHORT-NAME>
      <ELEMENTS><ITEM><SHORT-NAME>Sig</SHORT-NAME><TAG>default</TAG></ITEM></ELEMENTS>
    </AR-PACKAGE>
    <AR-PACKAGE><SHORT-NAME>P</SHORT-NAME>
      <AR-PACKAGES><AR-PACKAGE><SHORT-NAME>Q</SHORT-NAME>
        <ELEMENTS>
          <ITEM><SHORT-NAME>Sig</SHORT-NAME><TAG>local</TAG></ITEM>
          <R id="abs" DEST="ANYTHING">/A/B</R>
          <R id="rel">Sig</R>
          <R id="empty"></R>
          <R id="missing">/A/Nope</R>
        </ELEMENTS>
      </AR-PACKAGE></AR-PACKAGES>
    </AR-PACKAGE>
    <AR-PACKAGE><SHORT-NAME>W</SHORT-NAME>
      <REFERENCE-BASES>
        <REFERENCE-BASE><SHORT-LABEL>b1</SHORT-LABEL><IS-DEFAULT>TRUE</IS-DEFAULT><PACKAGE-REF>/Base/</PACKAGE-REF></REFERENCE-BASE>
        <REFERENCE-BASE><SHORT-LABEL>d</SHORT-LABEL><IS-DEFAULT>true</IS-DEFAULT><PACKAGE-REF>/Def</PACKAGE-REF></REFERENCE-BASE>
        <REFERENCE-BASE><SHORT-LABEL>nopkg</SHORT-LABEL></REFERENCE-BASE>
      </REFERENCE-BASES>
      <ELEMENTS>
        <ITEM><SHORT-NAME>Sig</SHORT-NAME><TAG>w</TAG></ITEM>
        <R id="based" BASE="b1">Sig</R>
        <R id="default">Sig</R>
        <R id="nopkg" BASE="nopkg">Sig</R>
        <R id="unknown" BASE="zz">Sig</R>
      </ELEMENTS>
    </AR-PACKAGE>
  </AR-PACKAGES>
</AUTOSAR>)";

TEST(ArxmlXml, References) {
  Doc d(kRefDoc);
  auto tag_of = [&](std::string_view id) -> std::string {
    Element target = resolve_reference(d.ctx, d.ref_by_id(id));
    if (!target) return "<none>";
    return element_text(child(target, "TAG"));
  };
  struct Case {
    const char* id;
    const char* tag;
  } cases[] = {
      {"abs", "first"},       // elements without SHORT-NAME add nothing; the earlier duplicate wins
      {"rel", "local"},       // relative to the enclosing package /P/Q
      {"empty", "<none>"},
      {"missing", "<none>"},
      {"based", "base"},      // BASE label, package reference with a trailing slash
      {"default", "default"}, // IS-DEFAULT "true"; "TRUE" does not count
      {"nopkg", "w"},         // a matching base without PACKAGE-REF: the package path
      {"unknown", "w"},       // no base with that label: the package path
  };
  // Package W has a default base, yet the nopkg and unknown cases give w, not default: a BASE
  // label that leads nowhere does not fall back to the default base.
  for (const auto& c : cases) EXPECT_EQ(tag_of(c.id), c.tag) << c.id;
  EXPECT_FALSE(resolve_reference(d.ctx, Element{}));
  EXPECT_FALSE(d.ctx.path_index.find("/"));
  // Index paths start with a slash; the abs case finds the same element as /A/B.
  EXPECT_FALSE(d.ctx.path_index.find("A/B"));
}

TEST(ArxmlXml, DeepNestingDoesNotRecurse) {
  // A very deep tree walks iteratively: nothing here may exhaust the stack.
  std::string text = "<AUTOSAR>";
  const int depth = 200000;
  // Each level adds two characters to the path, so a full path string for every level would total
  // about 40 billion characters.
  for (int i = 0; i < depth; ++i) text += "<E><SHORT-NAME>n</SHORT-NAME>";
  for (int i = 0; i < depth; ++i) text += "</E>";
  text += "</AUTOSAR>";
  Doc d(text);
  std::string path;
  for (int i = 0; i < 3; ++i) path += "/n";
  EXPECT_TRUE(d.ctx.path_index.find(path));
  EXPECT_EQ(element_text(d.root()), std::string(depth, 'n'));
}

}  // namespace
