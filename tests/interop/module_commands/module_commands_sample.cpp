// Helper of the ISO-TP interop check.
//   module_commands_sample frames     hex payloads on standard input, one a
//                                     line; prints each one's frames in hex,
//                                     separated by blanks
//   module_commands_sample uds23 A D IDENT BITS
//                                     the repeat rows of a module with one
//                                     ReadMemoryByAddress item, one a line
//   module_commands_sample prefix     hex request frames on standard input,
//                                     one a line; prints the expected
//                                     response prefix of each in hex

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "fenwyr_files/module_commands.hpp"
#include "fenwyr_files/output_messages.hpp"

namespace mc = fenwyr_files::module_commands;

namespace {

std::vector<std::uint8_t> from_hex(const std::string& s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "frames") {
    std::string line;
    while (std::getline(std::cin, line)) {
      const auto payload = from_hex(line);
      std::string out;
      for (const auto& f : mc::iso_tp_frames(payload)) {
        if (!out.empty()) out += ' ';
        out += fenwyr_core::common::bytes_to_hex(f);
      }
      std::cout << out << '\n';
    }
    return 0;
  }
  if (mode == "uds23" && argc == 6) {
    fenwyr_files::xml_net::ModuleXml m;
    m.address_size = static_cast<std::uint8_t>(std::atoi(argv[2]));
    m.data_size = static_cast<std::uint8_t>(std::atoi(argv[3]));
    fenwyr_files::xml_net::ModulePollingItem item;
    item.signal.uds_service_id = 0x23;
    item.signal.service_ident = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 0));
    item.signal.bit_count = static_cast<std::uint16_t>(std::atoi(argv[5]));
    m.polling_item_list.push_back(item);
    for (const auto& row : mc::build_module_commands(m).repeat) {
      std::cout << fenwyr_core::common::bytes_to_hex(row.data) << '\n';
    }
    return 0;
  }
  if (mode == "prefix") {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::cout << fenwyr_core::common::bytes_to_hex(
                       fenwyr_files::output_messages::expected_response_prefix(from_hex(line), 0x7E8))
                << '\n';
    }
    return 0;
  }
  std::cerr << "usage: module_commands_sample frames | uds23 A D IDENT BITS | prefix\n";
  return 2;
}
