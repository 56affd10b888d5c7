#include <gtest/gtest.h>

#include "platform/net.hpp"

namespace {

// Every machine has a loopback interface that is up with 127.0.0.1/8.
TEST(Ipv4Interfaces, ListsLoopback) {
  const auto list = platform::net::ipv4_interfaces();
  ASSERT_TRUE(list.has_value()) << list.error().message();
  bool seen = false;
  for (const auto& i : *list)
    if (i.address == 0x7F000001u) {
      seen = true;
      EXPECT_TRUE(i.up);
      EXPECT_EQ(i.prefix_length, 8);
    }
  EXPECT_TRUE(seen);
}

}  // namespace
