#include "zvd/blocks.hpp"

#include <gtest/gtest.h>

namespace zb = zvd::blocks;

TEST(Blocks, NewConfigBlockHasPrecision) {
  auto b = zb::new_block(1, 0, 99);
  EXPECT_EQ(b.version, 8);
  EXPECT_EQ(b.uid, 0);
  EXPECT_TRUE(zb::find_prop(b.props, "timestampprecision"));
}
