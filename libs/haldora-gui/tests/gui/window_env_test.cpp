#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "haldora/gui/window.hpp"

namespace {

// The software request must reach Mesa before any context exists; only the
// variable's presence counts.
TEST(GraphicsEnvironment, SoftwareRequestSetsMesaSoftwareRendering) {
  struct Case {
    const char* haldora_software_gpu;  // nullptr: not set
    const char* expected;              // nullptr: left unset
  };
  const Case cases[] = {{nullptr, nullptr}, {"", "1"}, {"0", "1"}, {"yes", "1"}};
  for (const auto& c : cases) {
    ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
    if (c.haldora_software_gpu) {
      ::setenv("HALDORA_SOFTWARE_GPU", c.haldora_software_gpu, 1);
    } else {
      ::unsetenv("HALDORA_SOFTWARE_GPU");
    }
    haldora::gui::prepare_graphics_environment();
    const char* got = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (c.expected == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.expected);
    }
  }
  ::unsetenv("HALDORA_SOFTWARE_GPU");
  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
}

}  // namespace
