// What the item editors are told the logger model offers.

#include <gtest/gtest.h>

#include <optional>

#include "project/scheme_hooks.hpp"

namespace project_capabilities_test {

namespace hp = haldora::project;

// Without a logger the model alone decides and partitions are offered; with one, feature level 0
// turns them off and levels 1 and 2 keep them on.
TEST(LoggerCapabilities, PartitionsFollowTheConnectedLoggersFirmware) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> feature_level;  // none: no logger connected
    bool partitions;
  };
  const Case cases[] = {
      {"a model chosen without a logger", std::nullopt, true},
      {"firmware before partitions", std::uint8_t{0}, false},
      {"firmware with partitions", std::uint8_t{1}, true},
      {"firmware with partitions and the owner lock", std::uint8_t{2}, true},
  };
  haldora::common::ModelInputCounts counts;
  counts.analog_inputs = 2;
  counts.digital_inputs = 3;
  counts.can_buses = 4;
  for (const Case& c : cases) {
    haldora::device::ConnectedLogger logger;
    // The level is the first of the feature flags; the second stays 1 in all cases, so the level
    // alone makes the difference.
    if (c.feature_level) logger.feature_flags = {*c.feature_level, 1};
    // The counts pass through unchanged, output_bus takes the number of CAN buses (4), and key is
    // the second argument (2).
    const hp::LoggerCapabilities caps = hp::logger_capabilities(counts, 2, c.feature_level ? &logger : nullptr);
    EXPECT_EQ(caps.partitions, c.partitions) << c.what;
    EXPECT_EQ(caps.analog_inputs, 2) << c.what;
    EXPECT_EQ(caps.digital_inputs, 3) << c.what;
    EXPECT_EQ(caps.output_bus, 4) << c.what;
    EXPECT_EQ(caps.key, 2u) << c.what;
  }
}

}  // namespace project_capabilities_test
