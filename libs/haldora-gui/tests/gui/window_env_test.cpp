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

// Opening the window sets no variable of the process: by then the jobs'
// threads may be reading theirs. The program asks for software drawing at
// its start instead.
TEST(GraphicsEnvironment, OpeningTheWindowLeavesTheEnvironmentAlone) {
  const char* display = std::getenv("DISPLAY");
  const std::string kept_display = display != nullptr ? display : "";
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string kept_wayland = wayland != nullptr ? wayland : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  ::setenv("HALDORA_SOFTWARE_GPU", "1", 1);
  auto window = haldora::gui::Window::open({});
  EXPECT_FALSE(window.has_value()) << "no display to open a window on";
  EXPECT_EQ(std::getenv("LIBGL_ALWAYS_SOFTWARE"), nullptr);
  ::unsetenv("HALDORA_SOFTWARE_GPU");
  if (display != nullptr) ::setenv("DISPLAY", kept_display.c_str(), 1);
  if (wayland != nullptr) ::setenv("WAYLAND_DISPLAY", kept_wayland.c_str(), 1);
}

}  // namespace
