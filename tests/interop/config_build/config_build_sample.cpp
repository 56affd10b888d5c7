// Builds a few projects into configurations for the outside checks:
//   config_build_sample <ZovConfig.xsd> <output folder>
// For each project NAME it writes NAME.xml, NAME.zvc, NAME.name (the
// configuration name), NAME.uuid (the project's GUID in UUID byte order, as
// hex), NAME.xml.zvc (the XML read back and encoded) and NAME.dec.zvc (the
// ZVC decoded and encoded again).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "haldora_config/build.hpp"
#include "testkit/config_build.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"

namespace {

using testkit::config_build::ProjectBuilder;

bool write(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}
bool write(const std::string& path, const std::string& text) { return write(path, text.data(), text.size()); }
bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return write(path, bytes.data(), bytes.size());
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: config_build_sample <xsd> <folder>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto schema = zvd::xml::load_schema(text);
  if (!schema) {
    std::fprintf(stderr, "schema: %s\n", schema.error().text().c_str());
    return 1;
  }
  const std::string folder = argv[2];

  std::vector<std::pair<std::string, haldora_model::project::Project>> projects;
  projects.emplace_back("plain", ProjectBuilder().build());
  projects.emplace_back("new_guid", ProjectBuilder().no_guid().name("Fresh (copy) #1").usb_live().build());
  projects.emplace_back("wide_name", ProjectBuilder().name("Kühl \xF0\x9F\x9A\x9A \xE6\xB8\xA9\xE5\xBA\xA6").build());
  projects.emplace_back("partition_2", ProjectBuilder().trigger(0, 1, 60, 5).trigger(2, 0, 0, 3).build());
  projects.emplace_back("downsampled", ProjectBuilder().downsampling({10, 20, 30}).key("0123456789abcdef").build());
  {
    ProjectBuilder b;
    auto& g = b.project().general;
    g.wake_timed = g.wake_every_day = g.wake_after_sleep = g.wake_on_can1 = 1;
    g.sleep_mode = 1;
    g.can_sleep_minutes = 1092;
    projects.emplace_back("wake_up", b.build());
  }

  int failures = 0;
  for (auto& [name, project] : projects) {
    auto random = testkit::config_build::FixedRandom{}.source();
    auto configuration = haldora_config::build::assemble_blocks(project, {}, false, true, random);
    if (!configuration) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), configuration.error().text().c_str());
      ++failures;
      continue;
    }
    auto out = haldora_config::build::encode_outputs(*schema, std::move(*configuration));
    if (!out) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), out.error().text().c_str());
      ++failures;
      continue;
    }
    const std::string base = folder + "/" + name;
    bool ok = write(base + ".xml", out->xml) && write(base + ".zvc", out->zvc) && write(base + ".name", out->name) &&
              write(base + ".uuid", hex(project.uuid));
    auto from_xml = zvd::xml::read_config_xml(out->xml, *schema);
    if (from_xml) {
      if (auto bytes = zvd::zvd::encode_config(*from_xml, true)) ok = ok && write(base + ".xml.zvc", *bytes);
    } else {
      std::fprintf(stderr, "%s: XML does not read back: %s\n", name.c_str(), from_xml.error().text().c_str());
    }
    if (auto decoded = testkit::config_build::read_zvc(out->zvc)) {
      if (auto bytes = zvd::zvd::encode_config(*decoded, true)) ok = ok && write(base + ".dec.zvc", *bytes);
    } else {
      std::fprintf(stderr, "%s: ZVC does not decode\n", name.c_str());
    }
    if (!ok) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
