#pragma once
// Whether the live pane has received channels on a bus.

#include <cstdint>
#include <string>

#include "haldora/live/view.hpp"

namespace haldora::common {

// "CAN <bus> \" or "LIN <bus> \" (a space and a backslash at the end).
std::string bus_key_prefix(bool lin, std::uint8_t bus);

// True when a channel path of the view begins with the bus's prefix and its
// state carries a value (a number or a text).
bool bus_key_lookup(const live::LiveChannelTable& view, bool lin, std::uint8_t bus);

}  // namespace haldora::common
