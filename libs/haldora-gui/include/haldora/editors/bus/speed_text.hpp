#pragma once
// Texts of the bus editor's speed lists.

#include <cstdint>
#include <string>

namespace haldora::editors::bus {

// A CAN bit rate in bit/s: the five classic rates as "500 Kbit", any other
// as its kbit/s in decimals, "83.333 kbit".
std::string speed_text(std::uint32_t rate);
// A CAN FD data rate in bit/s as Mbit/s: "2 Mbit", "0.5 Mbit".
std::string fd_speed_text(std::uint32_t rate);

// The shortest decimal that reads back to the same double: no exponent, no
// trailing zeros, no point for whole values.
std::string shortest_decimal(double value);
// The same for a 32-bit float: the shortest text that reads back to it.
std::string shortest_decimal(float value);

}  // namespace haldora::editors::bus
