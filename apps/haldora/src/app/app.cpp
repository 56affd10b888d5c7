#include "app/app.hpp"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "haldora/app/exit.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/gl_textures.hpp"
#include "haldora/gui/window.hpp"
#include "haldora/icons.hpp"

namespace haldora::app {

void frame_ui(App& app) {
  const i18n::LanguageGuard language(app.language);
  // The panes draw here.
  if (app.context) draw_busy_layer(*app.context);
}

void draw_busy_layer(gui::GuiContext& context) {
  auto shared = file_picker::shared_state(context);
  if (!shared->busy.load(std::memory_order_acquire)) return;
  std::string label;
  {
    std::lock_guard lock(shared->label_lock);
    label = shared->busy_label;
  }
  // A layer over the whole window that takes the input while a dialog or
  // exclusive step runs, naming it.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::SetNextWindowBgAlpha(0.35f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
  ImGui::Begin("##busy", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  ImGui::SetCursorPos({(viewport->Size.x - size.x) * 0.5f, (viewport->Size.y - size.y) * 0.5f});
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  ImGui::TextUnformatted(label.c_str());
  ImGui::PopStyleColor();
  ImGui::End();
  ImGui::PopStyleColor();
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
  // Pictures are uploaded into the window's OpenGL context; the icon loader
  // serves every "haldora-icon://" address from the first frame on.
  app.context->set_texture_manager(std::make_shared<gui::GlTextureManager>());
  icons::register_icon_loader(*app.context);
  // The toolkit settles hover and layout in the frames after an event, so an
  // idle window still draws a few frames a second; repaint requests and
  // their deadlines wake it sooner.
  constexpr std::chrono::milliseconds kIdleFrame{250};
  while (!(*window)->should_close()) {
    (*window)->wait_events(repainter->wait_time(std::chrono::steady_clock::now(), kIdleFrame));
    // Fonts the last frame installed take effect before this one begins.
    if (app.context->begin_pass()) (*window)->refresh_font_texture();
    (*window)->begin_frame();
    frame_logic(app, (*window)->x11_window());
    frame_ui(app);
    // A pass the UI asked to discard (a tool strip switching between names
    // and icons) is ended undrawn and the UI runs once more; a request made
    // in the rerun waits for the next frame.
    if (app.context->take_discard_request()) {
      (*window)->discard_frame();
      if (app.context->begin_pass()) (*window)->refresh_font_texture();
      (*window)->restart_frame();
      frame_ui(app);
      app.context->take_discard_request();
    }
    (*window)->render({0.94f, 0.94f, 0.94f, 1.0f});
    (*window)->present();
  }
  app.context.reset();
  on_exit(app.exit_resources);
  return 0;
}

}  // namespace haldora::app
