#include "app/app.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "app/config_codec.hpp"
#include "app/start.hpp"
#include "app/frame_dock.hpp"
#include "app/logger_position.hpp"
#include "app/menu_rows.hpp"
#include "cloud_windows/pending_notice.hpp"
#include "dock/registry.hpp"
#include "editors/cloud/look/accounts/editor.hpp"
#include "app/message_box.hpp"
#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "layout/menu.hpp"
#include "project/account_store.hpp"
#include "project/jobs.hpp"
#include "project/status_bar.hpp"
#include "project/password_storage.hpp"
#include "haldora/app/exit.hpp"
#include "haldora/common/files.hpp"
#include "haldora/common/text.hpp"
#include "haldora/editors/winforms/program_style.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/front.hpp"
#include "haldora/gui/pointer.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/gui/gl_textures.hpp"
#include "haldora/gui/window.hpp"
#include "haldora/icons.hpp"
#include "haldora/project/publish.hpp"
#include "haldora/svg_icon/render.hpp"
#include "haldora_model/accounts/store.hpp"
#include "haldora/gui/frame_pace.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "imu3d/gpu.hpp"
#include "web_portal/placement.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::app {
namespace {

constexpr std::uint64_t kNoticeBoxId = 0x6861'6c64'6e6f'7465ULL;
constexpr std::uint64_t kMessageBoxId = 0x6861'6c64'6d65'7373ULL;

// After an event the toolkit settles hover and layout in the next frames;
// then the loop sleeps until the next event or repaint request, and a
// request's deadline alone draws one frame.
constexpr int kSettleFrames = 3;
constexpr std::chrono::hours kAsleep{24};
constexpr std::chrono::milliseconds kWaitSlack{2};

std::string_view trimmed(std::string_view line) { return fenwyr_core::unicode::trim_ascii(line); }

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

App new_app(const AppPaths& paths, const std::optional<std::filesystem::path>& program_folder) {
  App app;
  if (paths.settings_file) {
    SettingsLoad load = load_settings(*paths.settings_file, std::chrono::system_clock::now());
    app.settings = std::move(load.settings);
    app.settings_writable = load.writable;
    app.settings_file = paths.settings_file;
    if (load.notice) app.notices.push_back(std::move(*load.notice));
  }
  load_run_cloud_databases(app.settings);
  if (paths.data_folder) {
    app.bookmarks_file = *paths.data_folder / "bookmarks.txt";
    app.bookmarks = read_bookmarks(*app.bookmarks_file);
    app.screens_folder = *paths.data_folder / "Screens";
    std::error_code ignored;
    // A folder that cannot be made shows up as a failed save later, with
    // the reason.
    std::filesystem::create_directories(*app.screens_folder, ignored);
    app.layouts = layout::list_layouts(*app.screens_folder);
  }
  if (program_folder) {
    // One configuration service for the whole program; the project model
    // reaches it through the codec.
    if (auto service = haldora_config::ConfigService::beside_program(*program_folder)) {
      app.project_window.config_service = service;
      app.project_window.codec = std::make_shared<ProgramCodec>(std::move(service));
    }
  }
  // The Device Configuration box shows its Encrypt and Triggers tiles.
  app.scheme.window.options[0] = 1;
  app.scheme.window.options[1] = 1;
  for (const FamilyHooks& family : family_hooks())
    if (family.start) family.start(app, paths);
  if (!app.settings.licence_accepted) app.licence = LicenceWindow{};
  return app;
}

void install_fonts(ImFontAtlas& atlas, float pixel_size) { gui::load_fonts(atlas, pixel_size); }

void build_fonts_in_background(App& app) {
  if (!app.context) return;
  std::weak_ptr<gui::Repainter> repainter = app.context->repainter();
  app.context->fonts().build_in_background([repainter] {
    if (const auto alive = repainter.lock()) alive->request_repaint();
  });
}

void set_process_paths(const std::optional<std::filesystem::path>& data_folder) {
  haldora_services::cloud_pending::set_pending_file_path(
      data_folder ? std::optional(*data_folder / "CloudPending.json") : std::nullopt);
}

App create_app() {
  AppPaths paths;
  if (auto folder = config_dir(platform::folders::system_folders())) paths.settings_file = *folder / kSettingsFileName;
  paths.data_folder = common::app_data_dir();
  set_process_paths(paths.data_folder);
  set_manuals_beside(program_folder());
  App app = new_app(paths, program_folder());
  app.updates.scheduled = true;
  // The account store is read once, here, and every window works on it.
  const fenwyr_core::common::AppFolders folders = fenwyr_core::common::app_folders("Haldora");
  if (auto accounts = haldora_model::accounts::account_folder(folders))
    project::load_account_store(app, *accounts, fenwyr_core::common::ini_folder(folders));
  return app;
}

std::optional<std::string> running_operation(const App& app) {
  if (app.current_job) {
    if (!app.current_job->name.empty()) return app.current_job->name;
    return std::string(i18n::tr("A file operation"));
  }
  if (!app.project_window.jobs.empty()) return project::shown_label(app.project_window.jobs.front()).str();
  if (cloud_windows::send_pending(app.cloud_windows)) return std::string(i18n::tr(cloud_windows::kSendBusyName));
  // A viewer export is named by its status line ("Exporting {}…"), which
  // says which file would be left half written.
  for (const zvd_view::ZvdLogTab& tab : app.zvd_viewer.tabs) {
    if (tab.job && tab.job->kind == zvd_view::TabJobKind::Export) return tab.status;
  }
  if (!app.context) return std::nullopt;
  std::optional<std::string> subject = close_prompt_subject(*file_picker::shared_state(*app.context));
  if (subject && subject->empty()) return std::string(i18n::tr("A file operation"));
  if (subject) return i18n::Text::known(std::move(*subject)).str();
  return subject;
}

void draw_busy_layer(gui::GuiContext& context) {
  auto shared = file_picker::shared_state(context);
  if (!shared->busy.load(std::memory_order_acquire)) return;
  std::string label;
  {
    std::lock_guard lock(shared->label_lock);
    label = shared->busy_label;
  }
  // Labels are kept in English and written out here, each frame, in the
  // language shown.
  label = i18n::Text::known(std::move(label)).str();
  // A layer over the whole window that takes the input while a dialog or
  // exclusive step runs, naming it.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::SetNextWindowBgAlpha(0.35f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
  ImGui::Begin("##busy", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  ImGui::SetCursorPos({(viewport->Size.x - size.x) * 0.5f, (viewport->Size.y - size.y) * 0.5f});
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  ImGui::TextUnformatted(label.c_str());
  ImGui::PopStyleColor();
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

std::string main_window_title(const project::ProjectWindowState& project_window) {
  // The file's name once the project has one, else the project's own name;
  // a star while changes are unsaved.
  std::string name = project_window.project.name;
  if (project_window.current_file && !project_window.current_file->filename().empty())
    name = project_window.current_file->filename().string();
  if (name.empty()) return "HALDORA";
  return fmt::format("{}{} - HALDORA", name, project_window.project_modified ? "*" : "");
}

void frame_logic(App& app, std::optional<std::uint64_t> main_window, bool close_requested) {
  const i18n::LanguageGuard language(app.settings.language);
  // Exit from the menu asks like the window's close button.
  close_requested = close_requested || std::exchange(app.close_request, false);
  if (app.context) file_picker::reset_dialog_template(*app.context, main_window, std::nullopt);
  // The result pollers of the panes run here, once per frame, whatever the
  // panes' places; the frame itself starts no job of its own yet.
  poll_pane_jobs(app);
  publish_logger_position(app);
  app.parts.web_portal.main_window = main_window;
  for (const FamilyHooks& family : family_hooks())
    if (family.frame_step) family.frame_step(app);
  // A logger-configuration file chosen in Run from File or Save Logger
  // Config to File.
  project::pickers::apply_config_file_choice(app);
  // Once the job results are in: the password storage offer, once a run,
  // when nothing else is asked or running.
  project::offer_password_storage(app);
  // A databases choice the Run on Cloud review stored is saved once.
  if (take_run_cloud_databases(app.settings)) save_settings_of(app);
  // Unsaved changes are asked about first; the answer's Exit closes
  // without asking again.
  project::ProjectWindowState& project_window = app.project_window;
  app.window_title = main_window_title(project_window);
  if (close_requested && !app.close_prompt && project_window.project_modified && !project_window.close_confirmed) {
    project_window.project_dialog = project::dialog::SaveChanges{project::request::Exit{}};
    close_requested = false;
  }

  const std::optional<std::string> running = running_operation(app);
  if (close_requested && !app.close_prompt) {
    if (running) {
      app.close_prompt = *running;
    } else {
      app.exit_now = true;
    }
  } else if (app.close_prompt && running) {
    app.close_prompt = *running;
  }
  // A question the user was asked stays until the user answers it, also
  // when what it named ends meanwhile: the window never closes unasked
  // under the pointer.

}

namespace {

void log_step(App& app, FrameStep step) {
  if (app.step_log != nullptr) app.step_log->push_back(step);
}

// One box at a time: the close question first, then the pending message,
// then the notices in the order they came.
void draw_boxes(App& app, gui::GuiContext& context) {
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

void route_drops(App& app) {
  app.drops = std::exchange(app.pending_drops, {});
  for (const FamilyHooks& family : family_hooks())
    if (family.take_drops) family.take_drops(app);
  if (app.dropped_paths.empty()) return;
  const std::size_t ignored_before = app.dropped.ignored.size();
  route_dropped_files(app.dropped, app.dropped_paths);
  app.dropped_paths.clear();
  if (app.dropped.ignored.size() == ignored_before) return;
  std::string names;
  for (std::size_t i = ignored_before; i < app.dropped.ignored.size(); ++i) {
    if (!names.empty()) names += "\n";
    names += app.dropped.ignored[i].filename().string();
  }
  app.notices.push_back({std::string(i18n::tr("Dropped files")),
                         std::string(i18n::tr("HALDORA does not open files of this kind:")) + "\n" + names});
}

// The window over the whole viewport that holds the menus, the tool strip
// and the docking area. It never comes in front of the panes' floating
// windows when clicked.
void draw_frame_window(App& app, gui::GuiContext& context) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0xF0, 0xF0, 0xF0, 0xFF));
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(0xFF, 0xFF, 0xFF, 0xFF));
  ImGui::Begin("##haldora_frame", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  log_step(app, FrameStep::ToolBarAndMenus);
  // The menus and the strip take the program's light style.
  main_menu(app.layouts, app.commands, &app.menu_bar_items, &app);
  main_tool_strip(context, app.commands, &app);
  log_step(app, FrameStep::Dock);
  // The families' status row (the connection strip) takes one row under the
  // dock (the main window has no status bar of its own yet); the status line
  // keeps one text row under it while it has a text.
  const float row_height = std::max(ImGui::GetTextLineHeight(), 16.0f) + 2.0f * ImGui::GetStyle().FramePadding.y;
  const float status_height = app.status_line.empty() ? 0.0f : row_height;
  app.dock.reserved_bottom = row_height + status_height;
  // The portal pane's body tells in this frame whether it was drawn.
  app.parts.web_portal.pane_order = 255;
  draw_dock(app, context);
  {
    const ImRect& area = app.dock.available_rect;
    ImGui::SetCursorScreenPos({area.Min.x + 4.0f, area.Max.y + ImGui::GetStyle().FramePadding.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6.0f, ImGui::GetStyle().ItemSpacing.y});
    project::main_window::StatusBarSeams seams;
    // The families' status rows draw the connection strip; its menu's
    // choice of interface is theirs to carry out.
    seams.connection_strip = [](App& owner, gui::GuiContext& gui) {
      bool any = false;
      for (const FamilyHooks& family : family_hooks()) {
        if (!family.status_row) continue;
        if (any) ImGui::SameLine();
        family.status_row(owner, gui);
        any = true;
      }
      return project::main_window::kNoInterfaceChoice;
    };
    project::main_window::status_bar(app, context, seams);
    ImGui::PopStyleVar();
  }
  if (status_height > 0.0f) {
    const ImRect& area = app.dock.available_rect;
    ImGui::SetCursorScreenPos({area.Min.x + 4.0f, area.Max.y + row_height + ImGui::GetStyle().FramePadding.y});
    ImGui::TextUnformatted(app.status_line.c_str(), app.status_line.c_str() + app.status_line.size());
  }
  ImGui::End();
  run_pane_frame_logic(app, context);
}

void draw_windows(App& app, gui::GuiContext& context) {
  for (const FamilyHooks& family : family_hooks())
    if (family.windows) family.windows(app, context);
  if (app.settings_window) {
    app.settings_window->update_status =
        updates::update_status_text(app.updates.state.phase, updates::automatic_checks(app));
    SettingsView& view = *app.settings_window;
    // Cloud storage: the account store's cloud accounts in the Cloud
    // Settings editor, saved the moment they change.
    const auto cloud_section = [&app, &view](gui::DrawArea& area) {
      editors::cloud::CloudSettingsWindowState state{view.cloud_started, std::move(view.cloud_notice)};
      editors::cloud::save_after_edit(app.context, area, project::account_store(app), state, 2);
      view.cloud_started = state.started;
      view.cloud_notice = std::move(state.notice);
      cloud_windows::show_pending_notice(area.context(), area.make_id("cloud-notice"), view.cloud_notice);
    };
    const SettingsViewResult result = settings_view(context, view, app.adapter_description,
                                                    &app.encryption_manager.section, app.context, cloud_section);
    if (result.check_now) updates::check_now(app);
    if (result.save) save_settings_view(app, *app.settings_window);
    if (result.save || result.close) app.settings_window.reset();
  }
  if (app.save_layout && app.screens_folder) {
    if (layout::save_layout_window(app.save_layout, context, *app.screens_folder, layout::current_layout(app.dock))) {
      app.layouts = layout::list_layouts(*app.screens_folder);
    }
  } else if (app.save_layout) {
    // Without a data folder there is nowhere to keep layouts.
    app.save_layout.reset();
    app.message = common::PendingMessage{std::string(i18n::tr("Error")),
                                         std::string(i18n::tr("There is no folder to save layouts in.")), 3};
  }
  show_about_window(context, app.about);
  show_about_page_window(context, app.about);
}

}  // namespace

void frame_ui(App& app) {
  const i18n::LanguageGuard language(app.settings.language);
  if (!app.context) return;
  gui::GuiContext& context = *app.context;
  {
    // The pointer counts as nowhere after a file dialog until it moves.
    constexpr std::uint64_t kPointerHoldId = 0x6861'6c64'686f'6c64ULL;
    gui::PointerHold hold = context.memory().read<gui::PointerHold>(kPointerHoldId).value_or(gui::PointerHold{});
    gui::hold_pointer_after_busy(hold, file_picker::shared_state(context)->busy.load(std::memory_order_acquire),
                                 ImGui::GetIO());
    context.memory().insert(kPointerHoldId, hold);
  }
  gui::close_popup_on_escape();

  log_step(app, FrameStep::Licence);
  if (app.licence) {
    if (auto answer = licence_window(context, *app.licence)) answer_licence(app, *answer);
  }
  // The frame owns no picker of its own yet; the panes poll theirs while
  // they draw.
  log_step(app, FrameStep::FinishedPickers);
  log_step(app, FrameStep::DroppedFiles);
  route_drops(app);
  log_step(app, FrameStep::JobGuards);
  draw_frame_window(app, context);
  log_step(app, FrameStep::SettingsChanges);
  apply_pin_change(app);
  log_step(app, FrameStep::Windows);
  draw_windows(app, context);
  // The veil of a held busy slot goes over every window drawn so far, the
  // floating panes included, and takes their input.
  draw_busy_layer(context);
  // The frame's modal order: a modal window stands above every modal window
  // drawn before it in the frame (the panes', then the windows' above, then
  // these), and only the top-most one takes the pointer, Enter and Escape.
  // The families' wait windows are modal: begun after every plain window.
  for (const FamilyHooks& family : family_hooks())
    if (family.modal_windows) family.modal_windows(app, context);
  // The boxes are modal and always shown over everything; they are begun
  // last, because a window begun after a modal in the frame the modal first
  // shows would stop the toolkit.
  log_step(app, FrameStep::Notices);
  draw_boxes(app, context);
  // Everything of the frame is drawn: the portal window follows its pane
  // and cuts holes where anything was drawn over it.
  web_portal::place_portal(app);
  log_step(app, FrameStep::Commands);
  // A parked logger command runs once the logger is free, before the
  // frame's own commands.
  run_waiting_logger_action(app);
  watch_desktop_viewers(app);
  std::vector<MenuAction> commands = std::exchange(app.commands, {});
  for (const MenuAction& command : commands) apply_menu_action(app, command, app.context);
}

void save_settings_of(App& app) {
  if (!app.settings_writable || !app.settings_file) return;
  if (auto saved = save_settings(app.settings, *app.settings_file); !saved) {
    std::fprintf(stderr, "haldora: the settings cannot be saved to %s: %s\n", app.settings_file->c_str(),
                 saved.error().c_str());
  }
}

void on_exit(App& app, const std::function<void()>& start_watchdog) {
  on_exit(app.exit_resources, start_watchdog);
  for (const FamilyHooks& family : family_hooks())
    if (family.exit) family.exit(app);
  save_settings_of(app);
}

namespace {

// The width in screen points of the monitor under the window's centre; the
// primary monitor when the centre is on none.
std::optional<float> monitor_points_of(GLFWwindow* window) {
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &width, &height);
  const int cx = x + width / 2, cy = y + height / 2;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode == nullptr) continue;
    if (cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) return static_cast<float>(mode->width);
  }
  if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(primary)) return static_cast<float>(mode->width);
  }
  return std::nullopt;
}

// Paths dropped on the window; GLFW calls back on the GUI thread while it
// handles events, and the next frame routes them.
void on_drop(GLFWwindow* window, int count, const char** paths) {
  auto* app = static_cast<App*>(glfwGetWindowUserPointer(window));
  if (app == nullptr || count <= 0 || paths == nullptr) return;
  double x = 0.0;
  double y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  std::vector<std::filesystem::path> dropped;
  for (int i = 0; i < count; ++i)
    if (paths[i] != nullptr) dropped.emplace_back(paths[i]);
  take_dropped_files(*app, dropped, ImVec2(static_cast<float>(x), static_cast<float>(y)));
}

}  // namespace

void take_dropped_files(App& app, std::span<const std::filesystem::path> paths, ImVec2 pointer) {
  FileDrop drop;
  drop.pointer = pointer;
  for (const std::filesystem::path& path : paths) {
    app.dropped_paths.push_back(path);
    drop.paths.push_back(path);
  }
  app.pending_drops.push_back(std::move(drop));
}

void app_frame(App& app, std::optional<std::uint64_t> main_window, bool close_requested,
               const std::function<void()>& restart_pass) {
  frame_logic(app, main_window, close_requested);
  frame_ui(app);
  // A pass the UI asked to discard (a tool strip switching between names
  // and icons) is ended undrawn and the UI runs once more; a request made
  // in the rerun waits for the next frame.
  if (app.context && app.context->take_discard_request()) {
    restart_pass();
    frame_ui(app);
    app.context->take_discard_request();
  }
}

void app_frame(App& app, gui::Window& window) {
  app.monitor_points = monitor_points_of(window.native());
  const bool close_requested = window.should_close();
  // The window stays open until the frame grants the close.
  if (close_requested) glfwSetWindowShouldClose(window.native(), GLFW_FALSE);
  const std::string shown_title = app.window_title;
  app_frame(app, window.x11_window(), close_requested, [&] {
    window.discard_frame();
    if (app.context->begin_pass()) window.refresh_font_texture();
    window.restart_frame();
  });
  if (app.window_title != shown_title) glfwSetWindowTitle(window.native(), app.window_title.c_str());
}

std::vector<IconImage> program_icon_images() {
  std::vector<IconImage> images;
  const svg_icon::SvgIcon* document = icons::svg_document("FenwyrApps.FormMain/$this.Icon");
  if (document == nullptr) return images;
  for (const int size : {16, 32, 48}) {
    auto rendered = svg_icon::render(*document, static_cast<float>(size));
    if (!rendered || rendered->width != static_cast<std::uint32_t>(size) ||
        rendered->height != static_cast<std::uint32_t>(size))
      continue;
    images.push_back({size, std::move(rendered->pixels)});
  }
  return images;
}

void set_program_icon(gui::Window& window) {
  std::vector<IconImage> images = program_icon_images();
  if (images.empty()) return;
  std::vector<GLFWimage> views;
  for (IconImage& image : images) views.push_back({image.size, image.size, image.pixels.data()});
  glfwSetWindowIcon(window.native(), static_cast<int>(views.size()), views.data());
}

void attach_gui(App& app, const GuiAttachment& attachment) {
  app.context = std::make_shared<gui::GuiContext>(attachment.imgui, attachment.repainter);
  // One light style for every toolkit widget, popup and scroll bar.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(attachment.imgui);
  editors::winforms::apply_program_style(ImGui::GetStyle());
  ImGui::SetCurrentContext(previous);
  // The icon loader serves every "haldora-icon://" address from the first
  // frame on.
  app.context->set_texture_manager(attachment.textures);
  icons::register_icon_loader(*app.context);
  // The Databases pane's own operations need the GUI context; they are
  // there from the start, drawn or not.
  app.library.hooks = library::default_hooks(app.context);
}

namespace {

// The toolkit attached to the window with `repainter` taking the requests.
void attach_window_with(App& app, std::shared_ptr<gui::Repainter> repainter) {
  // Pictures are uploaded into the window's OpenGL context.
  attach_gui(app, {ImGui::GetCurrentContext(), std::move(repainter), std::make_shared<gui::GlTextureManager>()});
  // The window's OpenGL context exists now: the 3D view's GPU objects are
  // made once, and the adapter is named for the settings window.
  app.adapter_description = imu3d::gpu::set_up_renderer(*app.context);
}

}  // namespace

std::shared_ptr<gui::DeadlineRepainter> attach_window(App& app) {
  auto repainter = std::make_shared<gui::DeadlineRepainter>(&gui::post_empty_event);
  attach_window_with(app, repainter);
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
  auto repainter = std::make_shared<gui::LoopRepainter>(&gui::post_empty_event);
  attach_window_with(app, repainter);
  build_fonts_in_background(app);
  set_program_icon(**window);
  glfwSetWindowUserPointer((*window)->native(), &app);
  glfwSetDropCallback((*window)->native(), &on_drop);
  gui::FramePace pace(*repainter, kSettleFrames, kAsleep);
  using Clock = gui::FramePace::Clock;
  while (!app.exit_now) {
    if (const auto wait = pace.wait_before_frame(Clock::now())) {
      const Clock::time_point asleep_from = Clock::now();
      (*window)->wait_events(*wait);
      const Clock::time_point now = Clock::now();
      // The system's timer may end a wait a little early: that is still the
      // deadline, not an event.
      pace.woke(now, now + kWaitSlack < asleep_from + *wait);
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
  glfwSetDropCallback((*window)->native(), nullptr);
  glfwSetWindowUserPointer((*window)->native(), nullptr);
  app.context.reset();
  return 0;
}

}  // namespace haldora::app
