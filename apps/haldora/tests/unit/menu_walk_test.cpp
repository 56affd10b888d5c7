// Every entry of the main menus and every button of the main tool strip,
// clicked in the running program as a person clicks (the button held down
// for a good tenth of a second): each one either changes something the user
// can see (a pane shown or brought forward, a window or dialog opened, a
// message, a file dialog asked for, the desktop's viewer started) or is
// greyed and says why. The entries come from the menu and strip tables the
// program draws from, so a new entry is walked without changing this test.
// Walked once with no logger and once with the logger emulator connected
// over TCP.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/menu_rows.hpp"
#include "device/connection.hpp"
#include "device_emu.hpp"
#include "dock/show.hpp"
#include "dock/state.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using haldora::app::MenuAction;
using haldora::app::MenuActionKind;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;
using haldora::dock::TabPlace;

// What the user can see of the program after a frame.
struct Seen {
  std::set<std::string> windows;  // drawn this frame, menus and tooltips aside
  std::string top;                // the window in front
  std::vector<std::pair<PaneKind, TabPlace>> places;
  std::optional<std::string> message;
  std::optional<std::string> notice;
  std::optional<std::string> status;
  std::string device_status;
  std::size_t dialogs = 0;  // file dialogs asked for
  std::size_t viewers = 0;  // desktop viewers started
  bool closing = false;
  friend bool operator==(const Seen&, const Seen&) = default;
};

bool hidden_from_walk(const std::string& name) {
  return name.starts_with("##Menu_") || name.starts_with("##Tooltip_") || name == "Debug##Default";
}

// The program in a headless frame, its far ends replaced: native dialogs by
// the fake, the desktop's viewer by a script that records its argument, USB
// by an empty bus.
struct Walk {
  testkit::TempDir dir;
  testkit::gui::HeadlessContext gui{{1280.0f, 800.0f}};
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  std::optional<testkit::EnvGuard> path_guard;
  std::optional<haldora::app::App> app;

  Walk() {
    haldora::file_picker::set_dialog_backend(dialogs);
    fs::create_directories(dir.path() / "bin");
    const fs::path viewer = dir.path() / "bin" / "xdg-open";
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir.path() / "opened.txt").string()
                          << "'\n";
    fs::permissions(viewer, fs::perms::owner_all);
    path_guard.emplace("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");
    dir.write("settings.json", R"({"LicenceAccepted":true})");
    app.emplace(haldora::app::new_app({dir.path() / "settings.json", dir.path() / "data"}));
    app->context =
        std::make_shared<haldora::gui::GuiContext>(gui.context(), std::make_shared<testkit::gui::FakeRepainter>());
    app->monitor_points = 2560.0f;
    app->device.transports.list_usb_ids = [] { return std::optional<std::set<std::string>>(std::set<std::string>{}); };
    frames(3);
  }
  ~Walk() {
    for (int i = 0; i < 8 && dialogs->open_now() > 0; ++i) dialogs->answer(std::nullopt);
    settle_jobs();
    app.reset();
    haldora::file_picker::set_dialog_backend(nullptr);
  }

  void frame() {
    gui.frame([&] {
      haldora::app::frame_logic(*app, std::nullopt, false);
      haldora::app::frame_ui(*app);
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // A person's click: the button down for ten frames (a sixth of a second
  // at the harness's frame time), then up.
  void held_click(ImVec2 at) {
    gui.move_mouse(at);
    frame();
    gui.press_mouse();
    for (int i = 0; i < 10; ++i) frame();
    gui.release_mouse();
    frames(3);
  }
  void settle_jobs() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app && app->context && haldora::file_picker::shared_state(*app->context)->busy.load() &&
           std::chrono::steady_clock::now() < deadline) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::size_t viewers_started() const {
    std::ifstream in(dir.path() / "opened.txt");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  Seen seen() const {
    Seen s;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows)
      if (w->WasActive && !w->Hidden && !hidden_from_walk(w->Name)) s.windows.insert(w->Name);
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
      const ImGuiWindow* w = g.Windows[i];
      if (w->WasActive && !w->Hidden && (w->Flags & ImGuiWindowFlags_ChildWindow) == 0 &&
          !hidden_from_walk(w->Name)) {
        s.top = w->Name;
        break;
      }
    }
    for (const PaneKind& pane : haldora::dock::standard_panes())
      s.places.emplace_back(pane, haldora::dock::tab_place(app->dock, pane));
    if (app->message) s.message = app->message->message;
    if (app->device.notice_message) s.notice = app->device.notice_message->text;
    s.status = app->project_window.project_status;
    s.device_status = app->device.status_text;
    s.dialogs = dialogs->shown().size();
    s.viewers = viewers_started();
    s.closing = app->close_request || app->exit_now || app->close_prompt.has_value();
    return s;
  }

  // Back to the plain frame between entries: boxes answered, dialogs
  // cancelled, windows the last entry opened closed.
  void tidy() {
    for (int i = 0; i < 8 && dialogs->open_now() > 0; ++i) dialogs->answer(std::nullopt);
    settle_jobs();
    app->message.reset();
    app->device.notice_message.reset();
    app->about.open = false;
    app->about.page.reset();
    app->settings_window.reset();
    app->save_layout.reset();
    app->device.connect_window_open = false;
    app->device.set_time_open = false;
    app->cloud_browser.open = false;
    app->cloud_browser.pick_logger = false;
    app->cloud_windows.send_credentials_open = false;
    app->project_window.project_dialog.reset();
    gui.move_mouse({1270.0f, 790.0f});
    frames(3);
  }
};

// The panes a command brings forward, so that the walk can take them out of
// the dock first and see them come.
std::vector<PaneKind> panes_shown_by(const MenuAction& action) {
  std::vector<PaneKind> panes;
  if (action.registered != nullptr) return panes;
  if (action.kind == MenuActionKind::ShowPane) panes.push_back(action.pane);
  for (const PaneKind& pane : haldora::dock::standard_panes())
    if (pane.index == 0 && haldora::app::show_action_of(pane.kind) == action.kind) panes.push_back(pane);
  switch (action.kind) {
    case MenuActionKind::NewProject:
    case MenuActionKind::OpenProject:
    case MenuActionKind::ReadFromLogger:
      panes.push_back({PaneTag::Configuration, 0});
      break;
    case MenuActionKind::LoggerInformation:
      panes.push_back({PaneTag::InternalStorage, 0});
      break;
    default:
      break;
  }
  return panes;
}

// One walked entry: where it lies, what it does, and whether it may act.
struct Target {
  std::string name;
  ImVec2 at;
  MenuAction action;
  bool enabled = true;
  std::string reason;
};

// Clicks the entry and tells what went wrong, nothing when it did its part.
std::optional<std::string> walk_one(Walk& w, const std::function<std::optional<Target>()>& reach) {
  std::optional<Target> target = reach();
  if (!target) return "not drawn";
  if (!target->enabled) {
    if (target->reason.empty()) return "greyed without a reason";
    // Hovered, the greyed entry shows its reason.
    w.gui.move_mouse(target->at);
    w.frames(2);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    if (tip == nullptr || !tip->WasActive) return "greyed, but hovering it shows no reason";
    return std::nullopt;
  }
  for (const PaneKind& pane : panes_shown_by(target->action)) haldora::dock::set_place(w.app->dock, pane, TabPlace::Hidden);
  w.frames(3);
  // The menu (or strip) is reached again: hiding panes may have moved it.
  target = reach();
  if (!target) return "not drawn";
  const Seen before = w.seen();
  w.held_click(target->at);
  // Dialogs and viewers run on threads of their own: a few more frames.
  for (int i = 0; i < 20 && w.seen() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w.frame();
  }
  const Seen after = w.seen();
  if (after == before) return "nothing visible changed";
  for (const PaneKind& pane : panes_shown_by(target->action))
    if (haldora::dock::tab_place(w.app->dock, pane) == TabPlace::Hidden) return "its pane stayed hidden";
  return std::nullopt;
}

std::vector<std::string> walk_everything(Walk& w) {
  std::vector<std::string> dead;
  const auto note = [&](const std::string& name, std::optional<std::string> fault) {
    if (fault) dead.push_back(name + ": " + *fault);
  };
  constexpr const char* kMenus[] = {"File", "View", "Layout", "Help"};
  const auto rows = haldora::app::main_menu_rows(w.app->layouts, &*w.app);
  MenuAction exit_action;
  std::optional<std::pair<std::size_t, std::size_t>> exit_at;
  for (std::size_t menu = 0; menu < rows.size(); ++menu) {
    for (std::size_t i = 0; i < rows[menu].size(); ++i) {
      const haldora::app::MenuRow& row = rows[menu][i];
      if (row.kind == haldora::app::MenuRow::Kind::Separator) continue;
      const std::string name = std::string(kMenus[menu]) + " > " + row.caption;
      if (row.kind == haldora::app::MenuRow::Kind::Entry && row.action.kind == MenuActionKind::Exit) {
        exit_at = {menu, i};
        continue;
      }
      const auto reach = [&w, menu, i]() -> std::optional<Target> {
        w.held_click(w.app->menu_bar_items[menu].GetCenter());
        const auto drawn = haldora::app::last_menu_drawing(*w.app).rows[menu];
        const auto now = haldora::app::main_menu_rows(w.app->layouts, &*w.app);
        if (i >= drawn.size() || i >= now[menu].size() || drawn[i].GetWidth() <= 0.0f) return std::nullopt;
        const haldora::app::MenuRow& current = now[menu][i];
        // Right of the caption, where only a full-width row is hit.
        const ImVec2 at{drawn[i].Max.x - 6.0f, drawn[i].GetCenter().y};
        return Target{current.caption, at, current.action, current.enabled, current.reason};
      };
      if (row.kind == haldora::app::MenuRow::Kind::RecentProjects) {
        // A submenu: pointing at it opens it.
        const std::optional<Target> target = reach();
        if (!target) {
          note(name, "not drawn");
        } else {
          w.gui.move_mouse(target->at);
          w.frames(4);
          const ImGuiWindow* sub = ImGui::FindWindowByName("##Menu_01");
          if (sub == nullptr || !sub->WasActive) note(name, "the submenu did not open");
        }
      } else {
        note(name, walk_one(w, reach));
      }
      w.tidy();
    }
  }
  // The tool strip's buttons, by the table the strip draws.
  const auto groups = haldora::app::main_tool_strip_groups(&*w.app);
  std::size_t flat = 0;
  for (const auto& group : groups) {
    for (const auto& button : group) {
      const std::size_t index = flat++;
      const auto reach = [&w, index]() -> std::optional<Target> {
        const auto now = haldora::app::main_tool_strip_groups(&*w.app);
        std::vector<const haldora::shell::ToolStripEntry<MenuAction>*> entries;
        for (const auto& g : now)
          for (const auto& e : g) entries.push_back(&e);
        const auto strip = haldora::app::last_menu_drawing(*w.app).strip;
        if (index >= strip.size() || index >= entries.size()) return std::nullopt;
        const ImRect r = strip[index];
        const auto& e = *entries[index];
        return Target{e.caption, r.GetCenter(), e.command, e.enabled, e.enabled ? std::string() : e.hover_text};
      };
      note("Tool strip > " + button.caption, walk_one(w, reach));
      w.tidy();
    }
  }
  // Exit last: it asks the window to close.
  if (exit_at) {
    const auto [menu, i] = *exit_at;
    note("File > Exit", walk_one(w, [&w, menu = menu, i = i]() -> std::optional<Target> {
           w.held_click(w.app->menu_bar_items[menu].GetCenter());
           const auto drawn = haldora::app::last_menu_drawing(*w.app).rows[menu];
           if (i >= drawn.size() || drawn[i].GetWidth() <= 0.0f) return std::nullopt;
           return Target{"Exit", {drawn[i].Max.x - 6.0f, drawn[i].GetCenter().y},
                         haldora::app::menu_action(MenuActionKind::Exit), true, {}};
         }));
  }
  return dead;
}

std::string listed(const std::vector<std::string>& dead) {
  std::string text;
  for (const std::string& d : dead) text += "\n  " + d;
  return text;
}

TEST(MenuWalk, EveryEntryActsOrSaysWhyWithoutALogger) {
  Walk w;
  ASSERT_FALSE(w.app->device.link);
  const std::vector<std::string> dead = walk_everything(w);
  EXPECT_TRUE(dead.empty()) << "entries that did nothing:" << listed(dead);
}

TEST(MenuWalk, EveryEntryActsOrSaysWhyWithALoggerOverTcp) {
  device_test::TcpLogger logger;
  Walk w;
  auto& d = w.app->device;
  d.transports.socket.command_port = logger.face.command_port();
  d.transports.socket.stream_port = logger.face.stream_port();
  d.host_text = "127.0.0.1";
  haldora::device::connection::start_tcp_connect(*w.app);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(d.link && d.connected_logger && d.logger_op_job.slot.empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    w.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(d.link && d.connected_logger) << d.status_text;
  w.tidy();
  const std::vector<std::string> dead = walk_everything(w);
  EXPECT_TRUE(dead.empty()) << "entries that did nothing:" << listed(dead);
}

}  // namespace
