// Hostile configuration XML into the reader, as its callers hand it over:
// the bytes decoded to UTF-8 text (invalid sequences replaced). Whatever it
// reads is written back and read again, which must succeed and give the same
// configuration, less what the XML form drops by design: characters XML 1.0
// cannot hold and elements the schema does not know (config_equal.hpp).
// From the second reading on nothing may change at all.
#include <zvd/xml.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "config_equal.hpp"
#include "fenwyr_core/common.hpp"

namespace {

const zvd::xml::ConfigXsd& schema() {
  static const zvd::xml::ConfigXsd xsd = [] {
    std::ifstream in(ZOVCONFIG_XSD, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto r = zvd::xml::load_schema(text);
    if (!r) std::abort();
    return *r;
  }();
  return xsd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fenwyr_core::common::decode_text(std::span(data, size));
  auto config = zvd::xml::read_config_xml(text, schema());
  if (!config) return 0;
  const std::string written = zvd::xml::write_config_xml(*config, schema());
  auto again = zvd::xml::read_config_xml(written, schema());
  if (!again || !config_equal::same_config(*config, *again, {.xml_texts = true, .extras = false})) {
    std::abort();
  }
  const std::string rewritten = zvd::xml::write_config_xml(*again, schema());
  if (rewritten != written) std::abort();
  auto third = zvd::xml::read_config_xml(rewritten, schema());
  if (!third || !config_equal::same_config(*again, *third)) std::abort();
  return 0;
}
