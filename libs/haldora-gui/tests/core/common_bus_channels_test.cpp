#include "haldora/common/bus_channels.hpp"

#include <gtest/gtest.h>

namespace haldora::common {
namespace {

using live::ChannelText;
using live::ChannelValue;
using live::ChannelWaiting;

TEST(BusKeyLookup, PrefixEndsInSpaceAndBackslash) {
  EXPECT_EQ(bus_key_prefix(false, 1), "CAN 1 \\");
  EXPECT_EQ(bus_key_prefix(true, 0), "LIN 0 \\");
  EXPECT_EQ(bus_key_prefix(false, 255), "CAN 255 \\");
}

TEST(BusKeyLookup, OnlyChannelsOfTheBusWithAValueCount) {
  live::LiveChannelTable view;
  view.channels = {
      {"LIN 01 \\Seat\\Pos", ChannelValue{1}},     // bus 01, not bus 0
      {"LIN 0\\Seat\\Pos", ChannelValue{1}},       // no space before the backslash
      {"LIN 0 \\Door\\Open", ChannelWaiting{}},    // on bus 0 but nothing received
      {"CAN 1 \\Engine\\Speed", ChannelValue{3}},
      {"CAN 2 \\Gear\\State", ChannelText{"P"}},
      {"CAN 3 \\Wait\\Only", ChannelWaiting{}},
      {"can 4 \\Lower\\Case", ChannelValue{1}},
  };
  struct Case {
    bool lin;
    std::uint8_t bus;
    bool found;
  };
  const Case cases[] = {{true, 0, false}, {true, 1, false}, {false, 1, true}, {false, 2, true},
                        {false, 3, false}, {false, 4, false}, {false, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(bus_key_lookup(view, c.lin, c.bus), c.found) << c.lin << " " << int(c.bus);
  view.channels["LIN 0 \\Door\\Open"] = ChannelText{"open"};
  EXPECT_TRUE(bus_key_lookup(view, true, 0));
}

}  // namespace
}  // namespace haldora::common
