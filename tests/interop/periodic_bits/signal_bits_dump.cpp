// Reads lines "<start bit> <bit count> <intel 0|1>" and writes, for each,
// the bit positions the value takes in a 64-byte message ("none" when it
// does not fit), one line per input line.
#include <iostream>
#include <sstream>
#include <string>

#include "haldora_model/project/periodic_drafts.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    unsigned start = 0;
    unsigned count = 0;
    unsigned intel = 0;
    if (!(in >> start >> count >> intel) || start > 0xFFFF || count > 0xFFFF) {
      std::cout << "bad\n";
      continue;
    }
    haldora_model::project::MessageChannel value;
    value.start_bit = static_cast<std::uint16_t>(start);
    value.bit_count = static_cast<std::uint16_t>(count);
    value.intel = intel != 0;
    const auto bits = haldora_model::project::periodic_drafts::signal_bit_positions(value, 64);
    if (!bits) {
      std::cout << "none\n";
      continue;
    }
    for (std::size_t i = 0; i < bits->size(); ++i) std::cout << (i ? " " : "") << (*bits)[i];
    std::cout << "\n";
  }
  return 0;
}
