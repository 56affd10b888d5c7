// Imports a small A2L file with one XCP-on-CAN connection, resolves the
// connection and writes the module with every candidate item as module XML
// into the given folder (setup.xml), as the XCP editor stores it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "a2l/import.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora_services/xcp/a2l_connection.hpp"

namespace {

// Rat maps physical to raw, as RAT_FUNC does in ASAP2: raw = (2 * phys + 10) / 4, so raw 10 reads
// as 15 km/h. Lin goes the other way, phys = 0.5 * raw - 40. Speed's mask 0x0FF0 keeps eight bits
// from bit 4, and Flow has no conversion at all.
constexpr const char* kA2l =
    "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n  /begin MODULE ECU \"\"\n"
    "    /begin COMPU_METHOD Rat \"\" RAT_FUNC \"%6.2\" \"km/h\" COEFFS 0 2 10 0 0 4 /end COMPU_METHOD\n"
    "    /begin COMPU_METHOD Lin \"\" LINEAR \"%6.2\" \"degC\" COEFFS_LINEAR 0.5 -40 /end COMPU_METHOD\n"
    "    /begin MEASUREMENT Speed \"\" UWORD Rat 0 0 0 100 ECU_ADDRESS 0x2000 BIT_MASK 0x0FF0 /end MEASUREMENT\n"
    "    /begin MEASUREMENT Temp \"\" SBYTE Lin 0 0 -40 87 ECU_ADDRESS 0x2004 /end MEASUREMENT\n"
    "    /begin MEASUREMENT Flow \"\" FLOAT32_IEEE NO_COMPU_METHOD 0 0 0 1e6 ECU_ADDRESS 0x2008 /end MEASUREMENT\n"
    "    /begin CHARACTERISTIC Gain \"\" VALUE 0x3000 SCALAR_UWORD 0 Lin 0 10 /end CHARACTERISTIC\n"
    "    /begin IF_DATA XCP\n      /begin PROTOCOL_LAYER 0x0100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
    "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
    "      /begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x200 CAN_ID_SLAVE 0x201 BAUDRATE 500000 /end XCP_ON_CAN\n"
    "    /end IF_DATA\n  /end MODULE\n/end PROJECT\n";

}  // namespace

// Returns 2 for wrong arguments and 1 when a step fails. The folder must exist already, since the
// streams create files but no directories.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: a2l_setup_sample <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::filesystem::path a2l = folder / "ecu.a2l";
  // The temporary stream is closed at the end of this statement, so its buffer is flushed before
  // import_file opens the file.
  std::ofstream(a2l, std::ios::binary) << kA2l;
  const auto imported = a2l::import::import_file(a2l);
  if (!imported) {
    std::fprintf(stderr, "import: %s\n", imported.error().text().c_str());
    return 1;
  }
  const auto setup = haldora_services::xcp::resolve_a2l_connection(*imported, 0, 1);
  if (!setup) {
    std::fprintf(stderr, "resolve: %s\n", setup.error().c_str());
    return 1;
  }
  fenwyr_files::xml_net::ModuleXml module = setup->module;
  // Works on a copy of the module, because setup is const and write_module_xml is given the module
  // alone, not setup->items.
  for (const auto& item : setup->items) module.polling_item_list.push_back(item.polling_item);
  const auto text = fenwyr_files::xml_net::write_module_xml(module);
  if (!text) return 1;
  std::ofstream out(folder / "setup.xml", std::ios::binary);
  out << *text;
  return out ? 0 : 1;
}
