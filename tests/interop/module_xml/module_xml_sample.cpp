// Writes module XML documents into a folder for the interop check: an empty
// module, one with items of every kind, and one with awkward texts.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "fenwyr_files/xml_net.hpp"

namespace xn = fenwyr_files::xml_net;

namespace {

// Each ModuleXml is filled in memory, turned into text by write_module_xml and put in its own file
// by save. Binary mode keeps line ends exactly as the writer made them, and a module that yields
// no text fails before its file is opened.
bool save(const std::filesystem::path& path, const xn::ModuleXml& m) {
  const auto text = xn::write_module_xml(m);
  if (!text) return false;
  std::ofstream out(path, std::ios::binary);
  out << *text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: module_xml_sample <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  xn::ModuleXml items;
  items.name = "ECU";
  items.config_item_list.push_back({{0x10, 0x03}, 5, 1, 0x7E0, 0x7E8});
  items.config_ccpxcp.daq_list.push_back({"DAQ0", 0, 0x200, 1, "1", 4, -1, 7, 0, true});
  items.config_ccpxcp.event_list.push_back({"10ms", "e", 1, 2, 10, 6});
  items.config_ccpxcp.commands = {"CONNECT"};
  xn::ModulePeriodicItem p;
  p.signal.name = "rpm";
  // One third has no finite decimal form, 1e20 lies beyond the 64-bit integers and infinity has no
  // digits at all, so these fields cover three different cases of number formatting.
  p.signal.conversion.coefficients[1] = 1.0 / 3.0;
  p.signal.maximum = 1e20;
  p.signal.minimum = std::numeric_limits<double>::infinity();
  items.periodic_item_list.push_back(p);
  xn::ModulePollingItem q;
  q.signal.name = "speed";
  q.signal.uds_service_id = 0x22;
  q.channel_name = "v";
  items.polling_item_list.push_back(q);
  xn::ModuleXml awkward;
  awkward.name = "a <&> \"b\" 'c' \t tab \r\n \xC3\x84 \xE2\x82\xAC";
  awkward.guid = "";
  // The first failed save stops the chain, leaving earlier files in place. The folder must already
  // exist, since opening an ofstream does not create it.
  const bool ok = save(dir / "empty.xml", xn::ModuleXml{}) && save(dir / "items.xml", items) &&
                  save(dir / "awkward.xml", awkward);
  return ok ? 0 : 1;
}
