#pragma once
// What the screenshot tests share: an unsynchronised window on the test's
// Xvfb server, and frames drawn into it with the last one read back.

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "haldora/gui/window.hpp"
#include "testkit/gui/screenshot.hpp"

namespace screen_frames {

inline std::expected<std::unique_ptr<haldora::gui::Window>, std::string> open_window(int width, int height) {
  haldora::gui::WindowOptions options;
  options.width = width;
  options.height = height;
  options.vsync = false;
  return haldora::gui::Window::open(options);
}

// `count` frames of `draw` over `background`; the last one is read back
// before it is presented.
inline testkit::gui::Image frames(haldora::gui::Window& window, int count, const std::array<float, 4>& background,
                                  const std::function<void()>& draw) {
  testkit::gui::Image shot;
  for (int frame = 0; frame < count; ++frame) {
    window.begin_frame();
    draw();
    window.render(background);
    if (frame == count - 1) {
      const auto [width, height] = window.framebuffer_size();
      shot = testkit::gui::read_framebuffer(width, height);
    }
    window.present();
  }
  return shot;
}

}  // namespace screen_frames
