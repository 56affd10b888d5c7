#include "app/app.hpp"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "haldora/file_picker.hpp"
#include "haldora/gui/window.hpp"

namespace haldora::app {

void frame_ui(App& app) {
  const i18n::LanguageGuard language(app.language);
  // The panes draw here.
}

void frame_logic(App& app, std::optional<std::uint64_t> main_window) {
  const i18n::LanguageGuard language(app.language);
  if (app.context) file_picker::reset_dialog_template(*app.context, main_window, std::nullopt);
}

int run(App& app) {
  gui::WindowOptions options;
  options.graphics_setting = app.graphics;
  auto window = gui::Window::open(options);
  if (!window) {
    std::fprintf(stderr, "haldora: %s\n", window.error().c_str());
    return 1;
  }
  auto repainter = std::make_shared<gui::DeadlineRepainter>(&gui::post_empty_event);
  app.context = std::make_shared<gui::GuiContext>(ImGui::GetCurrentContext(), repainter);
  // The toolkit settles hover and layout in the frames after an event, so an
  // idle window still draws a few frames a second; repaint requests and
  // their deadlines wake it sooner.
  constexpr std::chrono::milliseconds kIdleFrame{250};
  while (!(*window)->should_close()) {
    (*window)->wait_events(repainter->wait_time(std::chrono::steady_clock::now(), kIdleFrame));
    (*window)->begin_frame();
    frame_logic(app, (*window)->x11_window());
    frame_ui(app);
    (*window)->render({0.94f, 0.94f, 0.94f, 1.0f});
    (*window)->present();
  }
  app.context.reset();
  return 0;
}

}  // namespace haldora::app
