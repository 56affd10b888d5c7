// Reading a configuration XML of about 10,000 blocks gives, field by field,
// the configuration recorded in tests/data/load_golden: every block's kind,
// version and UID and every property (and kept extra element) with its
// names, group, count, mode, kind, value and default. The record was written
// by the reader that copied each block's property list from scratch; run
// with HALDORA_WRITE_LOAD_GOLDEN=1 to write it again.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <variant>

#include <testkit/config_build.hpp>
#include <testkit/config_generated.hpp>
#include <testkit/temp_dir.hpp>

#include "block_checks.hpp"
#include "haldora_config/load.hpp"
#include "haldora_config/service.hpp"
#include "zvd/xml.hpp"

namespace {

namespace b = zvd::blocks;
using block_checks::schema;

std::string value_dump(const b::PropValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return "\"" + x + "\"";
        } else if constexpr (std::is_same_v<T, b::EnumValue>) {
          return fmt::format("enum {}/{}", x.item, x.number);
        } else if constexpr (std::is_same_v<T, b::ValueList>) {
          std::string out = "[";
          for (const auto& item : x) out += value_dump(item) + ",";
          return out + "]";
        } else if constexpr (std::is_same_v<T, b::TextList>) {
          std::string out = "texts[";
          for (const auto& item : x) out += "\"" + item + "\",";
          return out + "]";
        } else if constexpr (std::is_same_v<T, b::Guid> || std::is_same_v<T, b::Ipv4>) {
          std::string out = "bytes";
          for (auto byte : x) out += fmt::format(" {:02x}", byte);
          return out;
        } else {
          return fmt::format("{}", x);
        }
      },
      v.data);
}

void dump_props(std::string& out, const char* what, const b::PropertyList& list) {
  for (const auto& p : list) {
    out += fmt::format("  {} key {} name {} group {} count {}/{} mode {} kind {} omit {} lengths {} tag {} value {}",
                       what, p.key, p.name, p.group, static_cast<int>(p.count.kind), p.count.value,
                       static_cast<int>(p.mode), p.kind, p.omit_when_default,
                       p.lengths_link ? std::to_string(*p.lengths_link) : "-", static_cast<int>(p.value.tag()),
                       value_dump(p.value));
    out += p.default_value ? " default " + value_dump(*p.default_value) + "\n" : " default -\n";
  }
}

void dump_block(std::string& out, const b::ConfigBlock& block) {
  out += fmt::format("block kind {} version {} length {} uid {} short {}\n", block.kind, block.version, block.length,
                     block.uid, block.short_payload);
  dump_props(out, "prop", block.props);
  dump_props(out, "extra", block.extra);
}

std::string dump(const b::ZvdConfig& config) {
  std::string out;
  dump_block(out, config.config_block);
  for (const auto* single : {&config.ftp, &config.mobile, &config.s3, &config.wifi}) {
    if (*single) dump_block(out, **single);
    else out += "no single block\n";
  }
  for (const auto& block : config.blocks()) dump_block(out, block);
  return out;
}

std::uint64_t digest(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

std::filesystem::path golden_path(const std::string& name) {
  return testkit::source_dir() / "libs/haldora-config/tests/data/load_golden" / name;
}

void check_against_golden(const std::string& name, const std::string& got) {
  const auto path = golden_path(name);
  if (std::getenv("HALDORA_WRITE_LOAD_GOLDEN")) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  EXPECT_EQ(got, testkit::TempDir::read(path)) << name;
}

TEST(LoadEquivalence, TenThousandBlocksReadAsRecorded) {
  const auto service = std::make_shared<const haldora_config::ConfigService>(
      schema(), false, testkit::config_build::FixedRandom{}.source());
  const auto project = testkit::config_generated::project(10000 / 26);
  auto xml = service->build_xml(project);
  ASSERT_TRUE(xml.has_value());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size());
  auto config = haldora_config::load::read_configuration(schema(), bytes);
  ASSERT_TRUE(config.has_value()) << config.error().text();
  ASSERT_GE(config->blocks().size(), 9000u);

  const std::string d = dump(*config);
  check_against_golden("generated_10000.txt",
                       fmt::format("blocks {} bytes {} digest {:016x}\n", config->blocks().size(), d.size(), digest(d)));
  // The first blocks in full, so that a difference shows where it is.
  check_against_golden("generated_10000_head.txt", d.substr(0, std::min<std::size_t>(d.size(), 30000)));
}

}  // namespace
