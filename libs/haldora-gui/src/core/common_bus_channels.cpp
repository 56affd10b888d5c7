#include "haldora/common/bus_channels.hpp"

namespace haldora::common {

std::string bus_key_prefix(bool lin, std::uint8_t bus) {
  return std::string(lin ? "LIN" : "CAN") + " " + std::to_string(bus) + " \\";
}

bool bus_key_lookup(const live::LiveChannelTable& view, bool lin, std::uint8_t bus) {
  const std::string prefix = bus_key_prefix(lin, bus);
  // The map is ordered, so the keys with the prefix are one run from its
  // lower bound.
  for (auto it = view.channels.lower_bound(prefix); it != view.channels.end() && it->first.starts_with(prefix); ++it) {
    if (std::holds_alternative<live::ChannelValue>(it->second) || std::holds_alternative<live::ChannelText>(it->second)) {
      return true;
    }
  }
  return false;
}

}  // namespace haldora::common
