// Writes configuration XML documents for the schema check:
//   config_xml_sample <ZovConfig.xsd> <output folder>
#include <zvd/blocks.hpp>
#include <zvd/xml.hpp>
#include <zvd/zvd.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "xml_sample_config.hpp"

namespace {

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: config_xml_sample <xsd> <folder>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto xsd = zvd::xml::load_schema(text);
  if (!xsd) {
    std::fprintf(stderr, "%s\n", xsd.error().text().c_str());
    return 1;
  }
  const std::string folder = argv[2];

  // Every kind with values away from the defaults, after the encoder's
  // fix-ups, as a configuration converted from ZVC would be.
  auto full = zvd_test::sample_config();
  if (!zvd::zvd::encode_config(full, true)) return 1;
  bool ok = write(folder + "/full.xml", zvd::xml::write_config_xml(full, *xsd));

  // A new configuration: defaults only, no blocks.
  ok = ok && write(folder + "/empty.xml", zvd::xml::write_config_xml(zvd::blocks::ZvdConfig(), *xsd));

  // A name padded with NUL bytes and control characters, and a configuration
  // block read from XML with X and Y attributes.
  zvd::blocks::ZvdConfig padded;
  (void)zvd::blocks::set_named(padded.config_block.props, "Name",
                               zvd::blocks::PropValue::text(std::string("pad\0\0\x01\x1b", 7)));
  ok = ok && write(folder + "/padded.xml", zvd::xml::write_config_xml(padded, *xsd));

  // Kinds taking turns, as a build adds its blocks: a kind that comes back
  // after another opens a wrapper of its own.
  zvd::blocks::ZvdConfig turns;
  std::uint16_t uid = 2;
  for (const std::uint16_t kind : {2, 3, 4, 4, 3, 4, 2, 3}) {
    ok = ok && turns.add_block(zvd::blocks::new_block(kind, 0, uid++)).has_value();
  }
  ok = ok && write(folder + "/turns.xml", zvd::xml::write_config_xml(turns, *xsd));
  return ok ? 0 : 1;
}
