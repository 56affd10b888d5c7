// The whole property schema, dumped kind by kind and version by version and
// compared with a reviewed text file. Set ZVD_UPDATE_GOLDEN=1 to rewrite the
// file after a deliberate schema change (and review the diff line by line).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "schema_wire.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd/blocks.hpp"
#include "zvd/blocks/props.hpp"
#include "zvd/blocks/schema.hpp"

namespace zb = zvd::blocks;
namespace zs = zvd::blocks::schema;

namespace {

std::string kind_text(std::uint8_t kind) {
  if (kind <= zb::kLastEnumeration) return fmt::format("enum{}", kind);
  switch (kind) {
    case zb::kU8: return "U8";
    case zb::kU16: return "U16";
    case zb::kU32: return "U32";
    case zb::kI32: return "I32";
    case zb::kF32: return "F32";
    case zb::kF64: return "F64";
    case zb::kBool: return "Bool";
    case zb::kGuid: return "GUID";
    case zb::kIpv4: return "IPv4";
    case zb::kText: return "Text";
    default: return fmt::format("kind{}", kind);
  }
}

std::string value_text(const zb::PropValue& v) {
  switch (v.tag()) {
    case zb::Tag::U8: return fmt::format("U8 {}", *v.get_if<std::uint8_t>());
    case zb::Tag::U16: return fmt::format("U16 {}", *v.get_if<std::uint16_t>());
    case zb::Tag::U32: return fmt::format("U32 {}", *v.get_if<std::uint32_t>());
    case zb::Tag::I32: return fmt::format("I32 {}", *v.get_if<std::int32_t>());
    case zb::Tag::F32: return fmt::format("F32 {}", *v.get_if<float>());
    case zb::Tag::F64: return fmt::format("F64 {}", *v.get_if<double>());
    case zb::Tag::Bool: return *v.get_if<bool>() ? "Bool true" : "Bool false";
    case zb::Tag::Guid: {
      std::string s = "GUID ";
      for (auto b : *v.get_if<zb::Guid>()) s += fmt::format("{:02x}", b);
      return s;
    }
    case zb::Tag::Ipv4: {
      const auto& a = *v.get_if<zb::Ipv4>();
      return fmt::format("IPv4 {}.{}.{}.{}", a[0], a[1], a[2], a[3]);
    }
    case zb::Tag::Text: return fmt::format("Text \"{}\"", *v.get_if<std::string>());
    case zb::Tag::Enum: {
      const auto& e = *v.get_if<zb::EnumValue>();
      return fmt::format("enum{} item {}", e.number, e.item);
    }
    case zb::Tag::List: {
      std::string s = "[";
      const auto& items = *v.get_if<zb::ValueList>();
      for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + value_text(items[i]);
      return s + "]";
    }
    case zb::Tag::TextList: {
      std::string s = "texts[";
      const auto& texts = *v.get_if<zb::TextList>();
      for (std::size_t i = 0; i < texts.size(); ++i) s += fmt::format("{}\"{}\"", i ? ", " : "", texts[i]);
      return s + "]";
    }
  }
  return "?";
}

std::string dump_schema() {
  std::ostringstream out;
  for (std::uint8_t e = 0; e < zs::kEnumerationCount; ++e) {
    out << "enum " << int(e) << ":";
    for (const auto& item : zs::enum_items(e)) out << " " << int(item.value) << "=" << item.name;
    out << "\n";
  }
  for (std::uint16_t k = 1; k <= zs::kKindCount; ++k) {
    const auto range = zs::kind_versions(k);
    out << fmt::format("kind {} {} versions {}..{}\n", k, *zs::kind_name(k), range->first,
                       range->newest);
    for (std::uint16_t v = range->first; v <= range->newest; ++v) {
      const auto sel = zs::schema_version(k, v);
      const auto list = zvd::blocks::props::block_props(k, sel.layout, sel.version);
      const std::size_t payload = zvd_test::payload_size(list);
      out << fmt::format("  v{} payload {}\n", v, payload);
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& p = list[i];
        std::string count = "-";
        if (p.count.kind == zb::CountRef::Kind::Fixed) count = fmt::format("fixed {}", p.count.value);
        if (p.count.kind == zb::CountRef::Kind::Property) count = "@" + std::string(list[p.count.value].name);
        const char* mode = p.mode == zb::Mode::Scalar ? "scalar"
                           : p.mode == zb::Mode::List ? "list"
                                                      : "textlist";
        out << fmt::format(
            "    {} {} key={} {} {} count={} lengths={} group={} omit={} default={} value={}\n", i,
            p.name, p.key, mode, kind_text(p.kind), count,
            p.lengths_link ? "@" + std::string(list[*p.lengths_link].name) : "-", p.group.empty() ? "-" : p.group,
            p.omit_when_default ? 1 : 0, p.default_value ? value_text(*p.default_value) : "-",
            value_text(p.value));
      }
    }
  }
  return out.str();
}

TEST(SchemaGolden, EveryKindAndVersionMatchesTheReviewedDump) {
  const auto path = testkit::source_dir() / "libs/zvd/tests/schema_golden.txt";
  const std::string dump = dump_schema();
  if (std::getenv("ZVD_UPDATE_GOLDEN")) {
    std::ofstream(path) << dump;
    GTEST_SKIP() << "rewrote " << path;
  }
  const std::string golden = testkit::TempDir::read(path);
  ASSERT_FALSE(golden.empty()) << "missing " << path;
  // Compare line by line so a failure names the first differing line.
  std::istringstream a(dump), b(golden);
  std::string la, lb;
  int line = 0;
  while (true) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    ++line;
    if (!ha || !hb) {
      EXPECT_EQ(ha, hb) << "dump and golden file differ in length at line " << line;
      break;
    }
    ASSERT_EQ(la, lb) << "line " << line;
  }
}

}  // namespace
