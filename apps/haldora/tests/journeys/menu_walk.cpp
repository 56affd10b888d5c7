// Every entry of the main menus and every button of the main tool strip,
// clicked in the running program as a person clicks (the button held down
// for a sixth of a second): each one either changes something the user can
// see (a pane shown or brought forward, a window or dialog opened, a
// message, a file dialog asked for, the desktop's viewer started) or is
// greyed and says why when the pointer rests on it. The entries come from
// the menu and strip tables the program draws from, so a new entry is
// walked without changing this file. Walked once with no logger and once
// with the logger emulator connected over TCP/IP, a menu or the strip at a
// time.
//
// Beside the walk, the roads that open a log: View Logged Data… and the
// Convert Logs pane's row both end with the log in front in the viewer.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/commands.hpp"
#include "app/menu_rows.hpp"
#include "dock/show.hpp"
#include "dock/state.hpp"
#include "haldora/file_picker.hpp"
#include "journey.hpp"
#include "project/jobs.hpp"

namespace {

namespace fs = std::filesystem;
using haldora::app::MenuAction;
using haldora::app::MenuActionKind;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;
using haldora::dock::TabPlace;
using journeys::Journey;

// A person's click: the button down for ten frames.
constexpr int kHeldFrames = 10;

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

// The journey with the desktop's viewer replaced by a script that records
// what it was asked to open.
struct Walk {
  Journey j;

  Walk() {
    const fs::path viewer = j.home().path() / "bin" / "xdg-open";
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_record().string() << "'\n";
    fs::permissions(viewer, fs::perms::owner_all);
  }

  haldora::app::App& app() { return j.app(); }
  fs::path opened_record() const { return j.home().path() / "opened.txt"; }

  void held_click(ImVec2 at) { j.click_at(at, 0, kHeldFrames); }

  // Dialogs and viewers run on threads of their own; the busy slot is
  // free again once they have ended.
  // A connected logger's jobs (the refreshes an entry started) end too, so
  // that the next entry is judged on what it does itself, not on a job of
  // the one before it, and is not parked behind it.
  void settle_jobs() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto busy = [&] {
      if (app().context && haldora::file_picker::shared_state(*app().context)->busy.load()) return true;
      return app().device.link && !haldora::app::idle_logger_link(app());
    };
    while (busy() && std::chrono::steady_clock::now() < deadline) {
      // A dialog whose program started only now is cancelled as well.
      j.cancel_open_dialogs();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      j.frames(1);
    }
  }

  std::size_t viewers_started() const {
    std::ifstream in(opened_record());
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  Seen seen() {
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
      s.places.emplace_back(pane, haldora::dock::tab_place(app().dock, pane));
    if (app().message) s.message = app().message->message;
    if (app().device.notice_message) s.notice = app().device.notice_message->text.str();
    if (const auto& status = app().project_window.project_status) s.status = status->english();
    s.device_status = app().device.status_text.str();
    s.dialogs = j.dialogs_asked().size();
    s.viewers = viewers_started();
    s.closing = app().close_request || app().exit_now || app().close_prompt.has_value();
    return s;
  }

  // Back to the plain frame between entries: dialogs cancelled, boxes
  // answered, windows the last entry opened closed. Each entry is judged
  // on its own, not on what the one before it left open.
  void tidy() {
    // A menu left open (a greyed entry only pointed at, a submenu) is
    // closed with Escape, as a person closes it.
    for (int i = 0; i < 3 && ImGui::GetCurrentContext()->OpenPopupStack.Size > 0; ++i) j.press(ImGuiKey_Escape);
    j.cancel_open_dialogs();
    close_windows();
    settle_jobs();
    // What the ended jobs reported is closed too.
    close_windows();
    j.point_at({1390.0f, 890.0f});
    j.frames(2);
  }
  void close_windows() {
    haldora::app::App& a = app();
    a.message.reset();
    a.device.notice_message.reset();
    a.about.open = false;
    a.about.page.reset();
    a.settings_window.reset();
    a.save_layout.reset();
    a.device.connect_window_open = false;
    a.device.set_time_open = false;
    a.cloud_browser.open = false;
    a.cloud_browser.pick_logger = false;
    a.cloud_windows.send_credentials_open = false;
    a.project_window.project_dialog.reset();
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
    // The pointer resting on the greyed entry shows its reason.
    w.j.point_at(target->at);
    w.j.frames(2);
    if (!w.j.shows(target->reason)) return "greyed, but resting on it shows no \"" + target->reason + "\"";
    return std::nullopt;
  }
  for (const PaneKind& pane : panes_shown_by(target->action))
    haldora::dock::set_place(w.app().dock, pane, TabPlace::Hidden);
  // Reset Layout is judged on a layout the user has changed: on the
  // default one it rightly changes nothing.
  if (target->action.kind == MenuActionKind::ResetLayout)
    haldora::dock::set_place(w.app().dock, {PaneTag::Configuration, 0}, TabPlace::Hidden);
  w.j.frames(3);
  // The menu (or strip) is reached again: hiding panes may have moved it.
  target = reach();
  if (!target) return "not drawn";
  if (w.app().waiting_logger_action) return "parked behind a logger job before it was clicked";
  const Seen before = w.seen();
  w.held_click(target->at);
  // Dialogs and viewers run on threads of their own: a few more frames.
  for (int i = 0; i < 25 && w.seen() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w.j.frames(1);
  }
  const Seen after = w.seen();
  if (after == before) return "nothing visible changed";
  for (const PaneKind& pane : panes_shown_by(target->action))
    if (haldora::dock::tab_place(w.app().dock, pane) == TabPlace::Hidden) return "its pane stayed hidden";
  return std::nullopt;
}

// Opens main menu `menu` with a click on its caption and finds row `i`.
std::optional<Target> reach_menu_row(Walk& w, std::size_t menu, std::size_t i) {
  // A click on the caption of a menu already open would close it.
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) w.held_click(w.app().menu_bar_items[menu].GetCenter());
  const auto drawn = haldora::app::last_menu_drawing(w.app()).rows[menu];
  const auto now = haldora::app::main_menu_rows(w.app().layouts, &w.app());
  if (i >= drawn.size() || i >= now[menu].size() || drawn[i].GetWidth() <= 0.0f) return std::nullopt;
  const haldora::app::MenuRow& current = now[menu][i];
  // Near the menu's right edge, past the caption: a person points anywhere
  // on the row, and the row must take it.
  float right = drawn[i].Max.x;
  if (const ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00"); popup != nullptr && popup->WasActive)
    right = popup->InnerRect.Max.x - popup->WindowPadding.x;
  return Target{{right - 6.0f, drawn[i].GetCenter().y}, current.action, current.enabled, current.reason};
}

// The walk is cut into parts, one main menu or the tool strip each, every
// part on a program started afresh: the entries are judged one by one and
// left tidy, so no part needs what another one did, and the parts run side
// by side instead of one long walk holding up the whole run.
constexpr std::size_t kMainMenus = std::tuple_size_v<decltype(haldora::app::main_menu_captions())>;
constexpr std::size_t kToolStrip = kMainMenus;

std::vector<std::string> walk_part(Walk& w, std::size_t part) {
  std::vector<std::string> dead;
  const auto note = [&](const std::string& name, std::optional<std::string> fault) {
    if (fault) dead.push_back(name + ": " + *fault);
  };
  if (part == kToolStrip) {
    // The tool strip's buttons, by the table the strip draws.
    const auto groups = haldora::app::main_tool_strip_groups(&w.app());
    std::size_t flat = 0;
    for (const auto& group : groups) {
      for (const auto& button : group) {
        const std::size_t index = flat++;
        const auto reach = [&w, index]() -> std::optional<Target> {
          const auto now = haldora::app::main_tool_strip_groups(&w.app());
          std::vector<const haldora::shell::ToolStripEntry<MenuAction>*> entries;
          for (const auto& g : now)
            for (const auto& e : g) entries.push_back(&e);
          const auto strip = haldora::app::last_menu_drawing(w.app()).strip;
          if (index >= strip.size() || index >= entries.size()) return std::nullopt;
          const auto& e = *entries[index];
          return Target{strip[index].GetCenter(), e.command, e.enabled, e.enabled ? std::string() : e.hover_text};
        };
        note("Tool strip > " + button.caption, walk_one(w, reach));
        w.tidy();
      }
    }
    return dead;
  }
  const std::size_t menu = part;
  const auto captions = haldora::app::main_menu_captions();
  const auto rows = haldora::app::main_menu_rows(w.app().layouts, &w.app());
  std::optional<std::size_t> exit_at;
  for (std::size_t i = 0; i < rows[menu].size(); ++i) {
    const haldora::app::MenuRow& row = rows[menu][i];
    if (row.kind == haldora::app::MenuRow::Kind::Separator) continue;
    const std::string name = std::string(captions[menu]) + " > " + row.caption;
    // Exit last: it asks the window to close.
    if (row.kind == haldora::app::MenuRow::Kind::Entry && row.action.kind == MenuActionKind::Exit) {
      exit_at = i;
      continue;
    }
    const auto reach = [&w, menu, i] { return reach_menu_row(w, menu, i); };
    if (row.kind == haldora::app::MenuRow::Kind::RecentProjects) {
      // A submenu: the pointer resting on it opens it.
      const std::optional<Target> target = reach();
      if (!target) {
        note(name, "not drawn");
      } else if (!row.enabled) {
        // No recent file yet: greyed, with nothing to open.
        w.j.point_at(target->at);
        w.j.frames(4);
        const ImGuiWindow* sub = ImGui::FindWindowByName("##Menu_01");
        if (sub != nullptr && sub->WasActive) note(name, "an empty submenu opened");
      } else {
        w.j.point_at(target->at);
        w.j.frames(4);
        const ImGuiWindow* sub = ImGui::FindWindowByName("##Menu_01");
        if (sub == nullptr || !sub->WasActive) note(name, "the submenu did not open");
      }
    } else {
      note(name, walk_one(w, reach));
    }
    w.tidy();
  }
  if (exit_at) {
    note(std::string(captions[menu]) + " > " + rows[menu][*exit_at].caption,
         walk_one(w, [&w, menu, i = *exit_at] { return reach_menu_row(w, menu, i); }));
  }
  return dead;
}

std::string listed(const std::vector<std::string>& dead) {
  std::string text;
  for (const std::string& d : dead) text += "\n  " + d;
  return text;
}

class MenuWalk : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MenuWalk, EveryEntryActsOrSaysWhyWithoutALogger) {
  Walk w;
  ASSERT_FALSE(w.app().device.link);
  const std::vector<std::string> dead = walk_part(w, GetParam());
  EXPECT_TRUE(dead.empty()) << "entries that did nothing:" << listed(dead);
}

TEST_P(MenuWalk, EveryEntryActsOrSaysWhyWithALoggerOverTcp) {
  journeys::NetworkLogger logger;
  Walk w;
  journeys::connect_over_tcp(w.j, logger);
  if (::testing::Test::HasFatalFailure()) return;
  w.tidy();
  const std::vector<std::string> dead = walk_part(w, GetParam());
  EXPECT_TRUE(dead.empty()) << "entries that did nothing:" << listed(dead);
}

// Named by the menu's English caption, the strip as "ToolStrip".
std::string part_name(const ::testing::TestParamInfo<std::size_t>& info) {
  if (info.param == kToolStrip) return "ToolStrip";
  std::string name;
  for (const char c : std::string_view(haldora::app::main_menu_captions()[info.param]))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Part, MenuWalk, ::testing::Range<std::size_t>(0, kMainMenus + 1), part_name);

fs::path sample_log() { return fs::path(HALDORA_SOURCE_DIR) / "examples" / "sample_1234567_20240305_101530.zvd"; }

// View Logged Data…: the log the user picks is in front in the viewer,
// whatever pane was in front before.
TEST(ViewerJourney, ALogPickedInViewLoggedDataComesForward) {
  Journey j;
  ASSERT_TRUE(j.menu("View", "View Logged Data…"));
  const std::optional<journeys::AskedDialog> dialog = j.until_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->saves());
  j.answer(*dialog, sample_log());
  EXPECT_TRUE(j.until_shown("sample_1234567_20240305_101530", "Datalogs"));
}

}  // namespace

namespace {

// The Convert Logs pane's row: a double-click, and "Show datalog" of its
// context menu, each put the log in front in the viewer.
TEST(ViewerJourney, TheConvertLogsRowOpensItsLogInTheViewer) {
  for (const bool from_menu : {false, true}) {
    SCOPED_TRACE(from_menu ? "context menu" : "double-click");
    Journey j;
    j.command(MenuActionKind::ConvertLogs);
    ASSERT_TRUE(j.until_shown("Open", "Convert Logs"));
    ASSERT_TRUE(j.click("Open", "Convert Logs"));
    const std::optional<journeys::AskedDialog> dialog = j.until_dialog();
    ASSERT_TRUE(dialog);
    j.answer(*dialog, sample_log());
    const std::string name = "sample_1234567_20240305_101530";
    ASSERT_TRUE(j.until_shown(name, "Convert Logs"));
    ASSERT_FALSE(j.shows(name, "Datalogs"));
    if (from_menu) {
      const std::optional<ImVec2> row = j.find(name, "Convert Logs");
      ASSERT_TRUE(row);
      j.click_at(*row, 1);
      ASSERT_TRUE(j.until_shown("Show datalog"));
      ASSERT_TRUE(j.click("Show datalog"));
    } else {
      ASSERT_TRUE(j.double_click(name, "Convert Logs"));
    }
    EXPECT_TRUE(j.until_shown(name, "Datalogs"));
  }
}

// Help Files and KOLVEN Manual open PDFs the build set beside the program.
TEST(HelpJourney, TheManualsOpenAsPdfs) {
  for (const char* entry : {"Help Files", "KOLVEN Manual"}) {
    SCOPED_TRACE(entry);
    Walk w;
    ASSERT_TRUE(w.j.menu("Help", entry));
    ASSERT_TRUE(w.j.frames_until([&] { return w.viewers_started() > 0; }, "the desktop's viewer started"));
    EXPECT_FALSE(w.app().message) << w.app().message->message;
    std::ifstream record(w.opened_record());
    std::string opened;
    std::getline(record, opened);
    EXPECT_EQ(fs::path(opened).parent_path().filename(), "Help") << opened;
    std::ifstream pdf(opened, std::ios::binary);
    std::string magic(5, '\0');
    pdf.read(magic.data(), 5);
    EXPECT_EQ(magic, "%PDF-") << opened;
  }
}

}  // namespace

namespace {

// Web Portal without a networked logger: the pane says what it needs in
// its body, and no error box pops up merely for looking at it.
TEST(PortalJourney, WithoutALoggerThePaneSaysWhatItNeeds) {
  Journey j;
  ASSERT_TRUE(j.menu("View", "Web Portal"));
  EXPECT_TRUE(j.until_shown("Connect a KOLVEN Zoz using TCP/IP to view its web portal.", "Web Portal"));
  j.frames(5);
  EXPECT_FALSE(j.shows("Connect an unlocked KOLVEN Zoz using TCP/IP first.")) << j.shown();
}

}  // namespace

namespace {

// Online Manuals on a desktop where no browser takes the address: the
// desktop's opener gives up, and the program says so instead of nothing.
TEST(HelpJourney, OnlineManualsThatNoBrowserOpensSaySo) {
  Journey j;
  const fs::path opener = j.home().path() / "bin" / "xdg-open";
  // xdg-open's own answer when no program can open the address.
  std::ofstream(opener) << "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n";
  fs::permissions(opener, fs::perms::owner_all);
  ASSERT_TRUE(j.menu("Help", "Online Manuals"));
  EXPECT_TRUE(j.until_shown("Could not open"));
}

// About HALDORA closes with Escape as with its cross.
TEST(AboutJourney, EscapeClosesIt) {
  Journey j;
  ASSERT_TRUE(j.menu("Help", "About HALDORA"));
  ASSERT_TRUE(j.until_shown("Third-party notices"));
  j.press(ImGuiKey_Escape);
  EXPECT_TRUE(j.until_gone("Third-party notices"));
}

}  // namespace
