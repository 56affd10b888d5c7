#include "app/app.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "app/message_box.hpp"
#include "haldora/app/exit.hpp"
#include "haldora/common/files.hpp"
#include "haldora/common/text.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/gui/gl_textures.hpp"
#include "haldora/gui/window.hpp"
#include "haldora/icons.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::app {
namespace {

constexpr std::uint64_t kNoticeBoxId = 0x6861'6c64'6e6f'7465ULL;
constexpr std::uint64_t kMessageBoxId = 0x6861'6c64'6d65'7373ULL;

// After an event the toolkit settles hover and layout in the next frames;
// then the loop sleeps until the next event or repaint request.
constexpr int kSettleFrames = 3;
constexpr std::chrono::hours kAsleep{24};

std::string_view trimmed(std::string_view line) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = line.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(kBlank);
  return line.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::filesystem::path> read_bookmarks(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> bookmarks;
  auto text = platform::atomic_file::read_file(file);
  if (!text) return bookmarks;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    if (!line.empty()) bookmarks.emplace_back(std::string(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return bookmarks;
}

App new_app(const AppPaths& paths) {
  App app;
  if (paths.settings_file) {
    SettingsLoad load = load_settings(*paths.settings_file, std::chrono::system_clock::now());
    app.settings = std::move(load.settings);
    app.settings_writable = load.writable;
    app.settings_file = paths.settings_file;
    if (load.notice) app.notices.push_back(std::move(*load.notice));
  }
  if (paths.data_folder) {
    app.bookmarks_file = *paths.data_folder / "bookmarks.txt";
    app.bookmarks = read_bookmarks(*app.bookmarks_file);
  }
  return app;
}

void install_fonts(ImFontAtlas& atlas, float pixel_size) { gui::load_fonts(atlas, pixel_size); }

void set_process_paths(const std::optional<std::filesystem::path>& data_folder) {
  haldora_services::cloud_pending::set_pending_file_path(
      data_folder ? std::optional(*data_folder / "CloudPending.json") : std::nullopt);
}

App create_app() {
  AppPaths paths;
  if (auto folder = config_dir(platform::folders::system_folders())) paths.settings_file = *folder / kSettingsFileName;
  paths.data_folder = common::app_data_dir();
  set_process_paths(paths.data_folder);
  return new_app(paths);
}

std::optional<std::string> running_operation(const App& app) {
  if (app.current_job) {
    if (!app.current_job->name.empty()) return app.current_job->name;
    return std::string(i18n::tr("A file operation"));
  }
  if (!app.context) return std::nullopt;
  auto shared = file_picker::shared_state(*app.context);
  if (shared->busy.load(std::memory_order_acquire)) {
    std::lock_guard lock(shared->label_lock);
    if (!shared->busy_label.empty()) return shared->busy_label;
    return std::string(i18n::tr("A file operation"));
  }
  if (shared->pending_jobs.load(std::memory_order_acquire) > 0) return std::string(i18n::tr("A file operation"));
  return std::nullopt;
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

void frame_logic(App& app, std::optional<std::uint64_t> main_window, bool close_requested) {
  const i18n::LanguageGuard language(app.settings.language);
  if (app.context) file_picker::reset_dialog_template(*app.context, main_window, std::nullopt);
  // The result pollers of the panes run here, in the order of their panes,
  // as the panes arrive; the frame itself starts no job of its own yet.
  app.window_title = "HALDORA";

  const std::optional<std::string> running = running_operation(app);
  if (close_requested && !app.close_prompt) {
    if (running) {
      app.close_prompt = *running;
    } else {
      app.exit_now = true;
    }
  } else if (app.close_prompt && !running) {
    // What the prompt waited for has ended: the close the user asked for
    // goes ahead.
    app.close_prompt.reset();
    app.exit_now = true;
  } else if (app.close_prompt) {
    app.close_prompt = *running;
  }
}

void frame_ui(App& app) {
  const i18n::LanguageGuard language(app.settings.language);
  if (!app.context) return;
  gui::GuiContext& context = *app.context;
  // The panes draw here.
  draw_busy_layer(context);
  // One box at a time: the close question first, then the pending message,
  // then the notices in the order they came.
  if (app.close_prompt) {
    if (auto choice = wait_close_anyway_box(context, *app.close_prompt)) {
      app.close_prompt.reset();
      if (*choice == CloseChoice::CloseAnyway) {
        app.exit_now = true;
        app.abandon_jobs = true;
      }
    }
  } else if (app.message) {
    if (message_box(context, kMessageBoxId, app.message->title, app.message->message, app.message->kind)) {
      app.message.reset();
    }
  } else if (!app.notices.empty()) {
    if (message_box(context, kNoticeBoxId, app.notices.front().title, app.notices.front().text, 2)) {
      app.notices.erase(app.notices.begin());
    }
  }
}

void save_settings_of(App& app) {
  if (!app.settings_writable || !app.settings_file) return;
  if (auto saved = save_settings(app.settings, *app.settings_file); !saved) {
    std::fprintf(stderr, "haldora: the settings cannot be saved to %s: %s\n", app.settings_file->c_str(),
                 saved.error().c_str());
  }
}

void on_exit(App& app) {
  on_exit(app.exit_resources);
  save_settings_of(app);
}

void app_frame(App& app, gui::Window& window) {
  const bool close_requested = window.should_close();
  // The window stays open until the frame grants the close.
  if (close_requested) glfwSetWindowShouldClose(window.native(), GLFW_FALSE);
  const std::string shown_title = app.window_title;
  frame_logic(app, window.x11_window(), close_requested);
  frame_ui(app);
  // A pass the UI asked to discard (a tool strip switching between names
  // and icons) is ended undrawn and the UI runs once more; a request made
  // in the rerun waits for the next frame.
  if (app.context && app.context->take_discard_request()) {
    window.discard_frame();
    if (app.context->begin_pass()) window.refresh_font_texture();
    window.restart_frame();
    frame_ui(app);
    app.context->take_discard_request();
  }
  if (app.window_title != shown_title) glfwSetWindowTitle(window.native(), app.window_title.c_str());
}

std::shared_ptr<gui::DeadlineRepainter> attach_window(App& app) {
  auto repainter = std::make_shared<gui::DeadlineRepainter>(&gui::post_empty_event);
  app.context = std::make_shared<gui::GuiContext>(ImGui::GetCurrentContext(), repainter);
  // Pictures are uploaded into the window's OpenGL context; the icon loader
  // serves every "haldora-icon://" address from the first frame on.
  app.context->set_texture_manager(std::make_shared<gui::GlTextureManager>());
  icons::register_icon_loader(*app.context);
  return repainter;
}

std::optional<int> run(App& app, std::string& failure) {
  gui::WindowOptions options;
  options.graphics_setting = app.settings.graphics;
  options.title = app.window_title;
  options.install_fonts = &install_fonts;
  auto window = gui::Window::open(options);
  if (!window) {
    failure = window.error();
    return std::nullopt;
  }
  auto repainter = attach_window(app);
  int settle = kSettleFrames;
  while (!app.exit_now) {
    if (settle > 0) {
      --settle;
    } else {
      (*window)->wait_events(repainter->wait_time(std::chrono::steady_clock::now(), kAsleep));
      settle = kSettleFrames - 1;
    }
    // Fonts the last frame installed take effect before this one begins.
    if (app.context->begin_pass()) (*window)->refresh_font_texture();
    (*window)->begin_frame();
    app_frame(app, **window);
    (*window)->render({0.94f, 0.94f, 0.94f, 1.0f});
    (*window)->present();
  }
  on_exit(app);
  if (app.abandon_jobs) {
    // Jobs still run on their threads: the process ends now without
    // waiting for them or tearing anything down beneath them.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  app.context.reset();
  return 0;
}

}  // namespace haldora::app
