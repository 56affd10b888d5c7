#include <gtest/gtest.h>

#include <algorithm>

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
      const auto* list_entry = zvd::xml::find_xsd_child(*children, p.name + "_LIST");
      const auto* entry = zvd::xml::find_xsd_child(*children, p.name);
      if (!p.group.empty()) {
        EXPECT_NE(zvd::xml::find_xsd_child(*children, p.group + "_LIST"), nullptr) << name << " " << p.group;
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

}  // namespace
