#pragma once
// The configuration service over the logger's schema in the source tree,
// made once per test binary: the program's codec and the configuration
// builder use it as the program does.

#include <gtest/gtest.h>

#include <memory>

#include "haldora_config/service.hpp"
#include "testkit/temp_dir.hpp"

namespace config_test {

inline std::shared_ptr<const haldora_config::ConfigService> service() {
  static const auto made = [] {
    const auto schema = testkit::TempDir::read(testkit::source_dir() / "libs/zvd/data/ZovConfig.xsd");
    auto s = haldora_config::ConfigService::from_schema_text(schema, false);
    EXPECT_TRUE(s) << (s ? "" : s.error().text());
    return s ? *s : nullptr;
  }();
  return made;
}

}  // namespace config_test
