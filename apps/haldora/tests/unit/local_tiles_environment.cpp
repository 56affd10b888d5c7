// Every test of this program draws its maps over painted tiles, never the
// network.

#include <gtest/gtest.h>

#include "../local_tiles.hpp"

namespace local_tiles_environment {

class LocalTiles : public ::testing::Environment {
 public:
  void SetUp() override { haldora_tests::use_local_tiles(); }
};
[[maybe_unused]] const ::testing::Environment* const kLocalTiles = ::testing::AddGlobalTestEnvironment(new LocalTiles);

}  // namespace local_tiles_environment
