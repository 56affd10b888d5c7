#pragma once
// The live data pane's channel table (a member of the live view): each channel path (the bus kind "CAN"
// or "LIN", a space, the bus number, a space, a backslash, then the database
// path of the signal) with what the pane knows of the channel so far.

#include <map>
#include <string>
#include <variant>

namespace haldora::live {

struct ChannelWaiting {};  // listed from the databases, nothing received yet
struct ChannelValue {      // a number received on the bus
  double value = 0.0;
};
struct ChannelText {  // a value shown as text (an enumeration entry, raw bytes)
  std::string text;
};
using ChannelState = std::variant<ChannelWaiting, ChannelValue, ChannelText>;

struct LiveChannelTable {
  std::map<std::string, ChannelState> channels;
};

}  // namespace haldora::live
