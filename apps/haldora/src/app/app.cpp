#include "app/app.hpp"

#include <cstdio>

#include "haldora/gui/window.hpp"

namespace haldora::app {

void frame_ui(App& app) {
  const i18n::LanguageGuard language(app.language);
  // The panes draw here.
}

int run(App& app) {
  gui::WindowOptions options;
  options.graphics_setting = app.graphics;
  auto window = gui::Window::open(options);
  if (!window) {
    std::fprintf(stderr, "haldora: %s\n", window.error().c_str());
    return 1;
  }
  while (!(*window)->should_close()) {
    (*window)->begin_frame();
    frame_ui(app);
    (*window)->render({0.94f, 0.94f, 0.94f, 1.0f});
    (*window)->present();
  }
  return 0;
}

}  // namespace haldora::app
