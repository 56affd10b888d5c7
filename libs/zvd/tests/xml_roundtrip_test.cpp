#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include <testkit/temp_dir.hpp>
#include <zvd/xml.hpp>
#include <zvd/zvd.hpp>
#include <zvd/zvd_decode.hpp>

#include "xml_sample_config.hpp"

namespace {

namespace b = zvd::blocks;
using zvd::zvd::Bytes;

const zvd::xml::ConfigXsd& shipped_schema() {
  static const zvd::xml::ConfigXsd xsd = [] {
    const auto text =
        testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd");
    auto r = zvd::xml::load_schema(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    return r ? *r : zvd::xml::ConfigXsd{};
  }();
  return xsd;
}

// A bare ZVC file read block by block into a configuration.
b::ZvdConfig read_zvc(const Bytes& bytes) {
  std::size_t pos = 0;
  auto first = b::decode_block(bytes);
  EXPECT_TRUE(first.has_value());
  EXPECT_EQ(first->outcome, b::DecodedBlock::Outcome::Block);
  EXPECT_EQ(first->block.kind, 1);
  pos += first->block.length;
  b::ZvdConfig config(first->block);
  while (pos < bytes.size()) {
    auto r = b::decode_block(std::span(bytes).subspan(pos));
    EXPECT_TRUE(r.has_value());
    if (!r || r->outcome != b::DecodedBlock::Outcome::Block) break;
    EXPECT_FALSE(r->block.short_payload);
    pos += r->block.length;
    EXPECT_TRUE(config.add_block(std::move(r->block)).has_value());
  }
  EXPECT_EQ(pos, bytes.size());
  return config;
}

Bytes encode(b::ZvdConfig& config) {
  auto r = zvd::zvd::encode_config(config, true);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return r ? *r : Bytes{};
}

TEST(XmlRoundTrip, ZvcToXmlToZvcIsByteIdentical) {
  const auto& xsd = shipped_schema();
  ASSERT_FALSE(xsd.types.empty());
  auto sample = zvd_test::sample_config();
  const Bytes zvc = encode(sample);
  const b::ZvdConfig decoded = read_zvc(zvc);
  ASSERT_EQ(decoded.blocks().size(), sample.blocks().size());

  const std::string xml = zvd::xml::write_config_xml(decoded, xsd);
  auto read = zvd::xml::read_config_xml(xml, xsd);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  const Bytes again = encode(*read);
  ASSERT_EQ(again.size(), zvc.size());
  const auto diff = std::mismatch(zvc.begin(), zvc.end(), again.begin());
  EXPECT_EQ(diff.first, zvc.end()) << "first difference at byte " << (diff.first - zvc.begin());

  // What the reader read writes the same text again.
  EXPECT_EQ(zvd::xml::write_config_xml(*read, xsd), xml);
}

TEST(XmlRoundTrip, EveryPropertyOfEveryKindIsInTheSchema) {
  // The shipped schema declares every property of the newest version of
  // every kind in the form the writer uses, so nothing is lost on the way
  // through XML.
  const auto& xsd = shipped_schema();
  for (std::uint16_t kind = 1; kind <= 47; ++kind) {
    const b::ConfigBlock block = b::new_block(kind, 0, 1);
    const std::string name = zvd::xml::element_name(kind);
    const auto* children = zvd::xml::xsd_children(xsd, name);
    if (block.props.empty()) continue;
    ASSERT_NE(children, nullptr) << name;
    for (const b::Property& p : block.props) {
      const auto* list_entry = zvd::xml::find_xsd_child(*children, std::string(p.name) + "_LIST");
      const auto* entry = zvd::xml::find_xsd_child(*children, p.name);
      if (!p.group.empty()) {
        EXPECT_NE(zvd::xml::find_xsd_child(*children, std::string(p.group) + "_LIST"), nullptr) << name << " " << p.group;
      } else if (p.mode == b::Mode::Scalar) {
        // Sizes of texts are left to the texts.
        bool text_size = false;
        for (const auto& q : block.props) {
          text_size |= q.kind == b::kText && q.mode == b::Mode::Scalar &&
                       q.count.kind == b::CountRef::Kind::Property &&
                       block.props[q.count.value].name == p.name;
        }
        EXPECT_TRUE(entry != nullptr || text_size) << name << " " << p.name;
      } else {
        EXPECT_TRUE(list_entry != nullptr || (entry && entry->type_name == "hexBinary"))
            << name << " " << p.name;
      }
    }
  }
}

// The element children of every block element of a document, in order.
std::vector<pugi::xml_node> element_children(const pugi::xml_node& e) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) out.push_back(c);
  }
  return out;
}

// Every text below the element replaced by one that converts to no number,
// truth value, hexadecimal or enumeration item.
void spoil(pugi::xml_node e) {
  const auto children = element_children(e);
  if (children.empty()) {
    e.text().set("?!");
    return;
  }
  for (const pugi::xml_node& c : children) spoil(c);
}

// The configuration block, the single-instance blocks and the listed ones.
std::vector<pugi::xml_node> block_elements(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> out;
  for (const pugi::xml_node& e : element_children(doc.document_element())) {
    const std::string_view name = e.name();
    if (name == "BLOCKS") {
      for (const pugi::xml_node& wrapper : element_children(e)) {
        for (const pugi::xml_node& block : element_children(wrapper)) out.push_back(block);
      }
    } else if (name != "VERSION-TYPE") {
      out.push_back(e);
    }
  }
  return out;
}

std::string serialize(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// The children of every block rearranged: reversed, each followed by a copy
// of itself whose texts do not convert, each preceded by such a copy in
// another namespace (declared on the copy, or through a prefix the block
// declares), unknown elements between them. A property still comes from
// the first child of its exact name in the configuration namespace, so
// every block reads the same; the unknown elements, and only they, are kept
// as the block's extra texts, in document order.
TEST(XmlRoundTrip, BlockChildrenInAnyLayoutReadTheSame) {
  const auto& xsd = shipped_schema();
  ASSERT_FALSE(xsd.types.empty());
  auto sample = zvd_test::sample_config();
  const Bytes zvc = encode(sample);
  const std::string xml = zvd::xml::write_config_xml(read_zvc(zvc), xsd);
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;

  // The document as the tests serialise it, read as it is.
  pugi::xml_document plain;
  ASSERT_TRUE(plain.load_string(xml.c_str(), options));
  auto base = zvd::xml::read_config_xml(serialize(plain), xsd);
  ASSERT_TRUE(base.has_value()) << base.error().text();
  ASSERT_EQ(encode(*base), zvc);
  const std::string base_text = zvd::xml::write_config_xml(*base, xsd);

  using Layout = std::function<void(pugi::xml_node)>;
  const struct {
    const char* name;
    Layout change;
    bool unknowns;
  } cases[] = {
      {"reversed",
       [](pugi::xml_node block) {
         const auto children = element_children(block);
         for (auto it = children.rbegin(); it != children.rend(); ++it) block.append_move(*it);
       },
       false},
      {"each repeated after itself",
       [](pugi::xml_node block) {
         for (const pugi::xml_node& c : element_children(block)) spoil(block.insert_copy_after(c, c));
       },
       false},
      {"each after a copy declaring another namespace",
       [](pugi::xml_node block) {
         for (const pugi::xml_node& c : element_children(block)) {
           pugi::xml_node copy = block.insert_copy_before(c, c);
           copy.append_attribute("xmlns") = "urn:other";
           spoil(copy);
         }
       },
       false},
      {"each after a copy with a prefix of another namespace",
       [](pugi::xml_node block) {
         block.append_attribute("xmlns:o") = "urn:other";
         for (const pugi::xml_node& c : element_children(block)) {
           pugi::xml_node copy = block.insert_copy_before(c, c);
           copy.set_name((std::string("o:") + c.name()).c_str());
           spoil(copy);
         }
       },
       false},
      {"unknown elements between the children",
       [](pugi::xml_node block) {
         int k = 0;
         for (const pugi::xml_node& c : element_children(block)) {
           pugi::xml_node u = block.insert_child_after(("Unknown" + std::to_string(k)).c_str(), c);
           u.text().set(("t" + std::to_string(k++)).c_str());
         }
       },
       true},
  };
  for (const auto& c : cases) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str(), options));
    std::map<std::uint16_t, std::size_t> listed_children;  // by UID, for the listed blocks
    for (const pugi::xml_node& block : block_elements(doc)) {
      if (block.parent().parent().name() == std::string_view("BLOCKS")) {
        listed_children[static_cast<std::uint16_t>(block.attribute("UID").as_uint())] = element_children(block).size();
      }
      c.change(block);
    }
    auto read = zvd::xml::read_config_xml(serialize(doc), xsd);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().text();
    EXPECT_EQ(encode(*read), zvc) << c.name;
    if (!c.unknowns) {
      EXPECT_EQ(zvd::xml::write_config_xml(*read, xsd), base_text) << c.name;
      continue;
    }
    ASSERT_EQ(read->blocks().size(), listed_children.size()) << c.name;
    for (const b::ConfigBlock& block : read->blocks()) {
      std::vector<std::string> extras, expected;
      for (const b::Property& p : block.extra) {
        if (p.name == "X" || p.name == "Y") continue;
        extras.push_back(std::string(p.name) + "=" + std::string(b::get_bytes(block.extra, p.name).value_or("?")));
      }
      for (std::size_t k = 0; k < listed_children[block.uid]; ++k) {
        expected.push_back("Unknown" + std::to_string(k) + "=t" + std::to_string(k));
      }
      EXPECT_EQ(extras, expected) << c.name << ", block " << block.uid;
    }
  }
}

// The wrappers of BLOCKS and the UIDs in each, as "NAME_LIST:uid,uid".
std::vector<std::string> wrapper_layout(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  std::vector<std::string> out;
  for (const pugi::xml_node& wrapper : element_children(doc.document_element().child("BLOCKS"))) {
    std::string w = std::string(wrapper.name()) + ":";
    for (const pugi::xml_node& block : element_children(wrapper)) {
      if (w.back() != ':') w += ',';
      w += block.attribute("UID").value();
    }
    out.push_back(w);
  }
  return out;
}

// The listed blocks as "KIND:uid", in the configuration's order.
std::vector<std::string> block_order(const b::ZvdConfig& config) {
  std::vector<std::string> out;
  for (const b::ConfigBlock& block : config.blocks()) {
    out.push_back(zvd::xml::element_name(block.kind) + ":" + std::to_string(block.uid));
  }
  return out;
}

// Lists of one kind split by another kind's list, side by side, together in
// one wrapper or mixed with other kinds inside one: a foreign document reads
// as its blocks stand, and once written and read again it holds the same
// blocks in the same order, encodes to the same ZVC bytes and writes the
// same text. The written document keeps that order in its wrappers.
TEST(XmlRoundTrip, BlockOrderSurvivesWrittenAndReadAgain) {
  const auto& xsd = shipped_schema();
  ASSERT_FALSE(xsd.types.empty());
  const std::string head =
      "<KOLVENCONFIG xmlns=\"http://www.fenwyr.com/xml/Kolven\"><CONFIG UID=\"0\"/><BLOCKS>";
  const std::string tail = "</BLOCKS></KOLVENCONFIG>";
  const std::string lin5 = "<LINMESSAGE UID=\"5\"/>", lin0 = "<LINMESSAGE UID=\"0\"/>",
                    sig1 = "<CANSIGNAL UID=\"1\"/>";
  auto list = [](const std::string& name, const std::string& body) {
    return "<" + name + "_LIST>" + body + "</" + name + "_LIST>";
  };
  struct Case {
    const char* what;
    std::string blocks;
    std::vector<std::string> order;    // of the configuration read
    std::vector<std::string> written;  // wrappers of the document written
  };
  const std::vector<Case> cases = {
      {"a kind's lists split by another's", list("LINMESSAGE", lin5) + list("CANSIGNAL", sig1) + list("LINMESSAGE", lin0),
       {"LINMESSAGE:5", "CANSIGNAL:1", "LINMESSAGE:0"},
       {"LINMESSAGE_LIST:5", "CANSIGNAL_LIST:1", "LINMESSAGE_LIST:0"}},
      {"a kind's lists side by side", list("LINMESSAGE", lin5) + list("LINMESSAGE", lin0) + list("CANSIGNAL", sig1),
       {"LINMESSAGE:5", "LINMESSAGE:0", "CANSIGNAL:1"},
       {"LINMESSAGE_LIST:5,0", "CANSIGNAL_LIST:1"}},
      {"a kind in one list", list("CANSIGNAL", sig1) + list("LINMESSAGE", lin5 + lin0),
       {"CANSIGNAL:1", "LINMESSAGE:5", "LINMESSAGE:0"},
       {"CANSIGNAL_LIST:1", "LINMESSAGE_LIST:5,0"}},
      {"kinds mixed in one wrapper", list("LINMESSAGE", lin5 + sig1 + lin0),
       {"LINMESSAGE:5", "CANSIGNAL:1", "LINMESSAGE:0"},
       {"LINMESSAGE_LIST:5", "CANSIGNAL_LIST:1", "LINMESSAGE_LIST:0"}},
      {"an empty list between a kind's lists",
       list("LINMESSAGE", lin5) + list("CANSIGNAL", "") + list("LINMESSAGE", lin0),
       {"LINMESSAGE:5", "LINMESSAGE:0"},
       {"LINMESSAGE_LIST:5,0"}},
      {"two kinds taking turns",
       list("CANMESSAGE", "<CANMESSAGE UID=\"1\"/>") + list("CANSIGNAL", "<CANSIGNAL UID=\"2\"/>") +
           list("CANMESSAGE", "<CANMESSAGE UID=\"3\"/>") + list("CANSIGNAL", "<CANSIGNAL UID=\"4\"/><CANSIGNAL UID=\"6\"/>"),
       {"CANMESSAGE:1", "CANSIGNAL:2", "CANMESSAGE:3", "CANSIGNAL:4", "CANSIGNAL:6"},
       {"CANMESSAGE_LIST:1", "CANSIGNAL_LIST:2", "CANMESSAGE_LIST:3", "CANSIGNAL_LIST:4,6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = zvd::xml::read_config_xml(head + c.blocks + tail, xsd);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    EXPECT_EQ(block_order(*first), c.order);
    const std::string written = zvd::xml::write_config_xml(*first, xsd);
    EXPECT_EQ(wrapper_layout(written), c.written);
    auto again = zvd::xml::read_config_xml(written, xsd);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(block_order(*again), c.order);
    EXPECT_EQ(encode(*again), encode(*first));
    EXPECT_EQ(zvd::xml::write_config_xml(*again, xsd), written);
  }
}

// A configuration made block by block, with its kinds taking turns as a
// build adds them, goes through its XML and back to the same ZVC bytes.
TEST(XmlRoundTrip, BuiltOrderSurvivesTheXml) {
  const auto& xsd = shipped_schema();
  b::ZvdConfig config;
  for (const auto& [kind, uid] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
           {2, 2}, {3, 3}, {4, 4}, {4, 5}, {3, 6}, {4, 7}, {2, 8}, {3, 9}}) {
    ASSERT_TRUE(config.add_block(b::new_block(kind, 0, uid)).has_value());
  }
  const Bytes zvc = encode(config);
  auto read = zvd::xml::read_config_xml(zvd::xml::write_config_xml(config, xsd), xsd);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(block_order(*read), block_order(config));
  EXPECT_EQ(encode(*read), zvc);
}

}  // namespace
