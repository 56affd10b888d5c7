// The frame's face: the order of a frame's steps, the menus' commands, the
// dock in the window, the settings window, the licence and dropped files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/menu_rows.hpp"
#include "app/dropped.hpp"
#include "app/frame_dock.hpp"
#include "app/windows.hpp"
#include "editors/input_forms.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/temp_dir.hpp"

namespace face_test {

using haldora::app::App;
using haldora::app::MenuAction;
using haldora::app::MenuActionKind;
using haldora::app::FrameStep;
using haldora::dock::PaneKind;
using haldora::dock::PaneTag;
using haldora::dock::TabPlace;
using haldora::i18n::UiLanguage;

PaneKind pane(PaneTag tag) { return PaneKind{tag, 0}; }

TabPlace place_of(const App& app, PaneTag tag) {
  const auto it = app.dock.places.find(pane(tag));
  return it == app.dock.places.end() ? TabPlace::Hidden : it->second;
}

bool drawn_in_layout(const App& app, PaneTag tag) {
  for (const auto& leaf : app.dock.layout.leaves) {
    for (const auto& tab : leaf.tabs) {
      if (tab == pane(tag)) return true;
    }
  }
  return false;
}

nlohmann::json read_json(const std::filesystem::path& file) {
  return nlohmann::json::parse(testkit::TempDir::read(file), nullptr, false);
}

// A program frame over a settings file and a data folder of a temp dir.
struct Face {
  explicit Face(bool accepted = true, ImVec2 display = {1280.0f, 800.0f})
      : gui(display), app(start(dir, accepted)) {
    app.context = context;
    app.monitor_points = 2560.0f;
  }
  static App start(const testkit::TempDir& dir, bool accepted) {
    if (accepted) dir.write("settings.json", R"({"LicenceAccepted":true})");
    return haldora::app::new_app({dir.path() / "settings.json", dir.path() / "data"});
  }
  std::filesystem::path settings_file() const { return dir.path() / "settings.json"; }
  void draw(bool close_requested = false) {
    gui.frame([&] {
      haldora::app::frame_logic(app, std::nullopt, close_requested);
      haldora::app::frame_ui(app);
    });
  }
  // Clicks at a point: press in one frame, release in the next.
  void click(ImVec2 at) {
    gui.move_mouse(at);
    draw();
    gui.press_mouse();
    draw();
    gui.release_mouse();
    draw();
  }

  testkit::TempDir dir;
  testkit::gui::HeadlessContext gui;
  std::shared_ptr<haldora::gui::GuiContext> context =
      std::make_shared<haldora::gui::GuiContext>(gui.context(), std::make_shared<testkit::gui::FakeRepainter>());
  App app;
};

TEST(FrameOrder, StepsOfAFrameComeInTheirOrder) {
  Face f(false);
  std::vector<FrameStep> log;
  f.app.step_log = &log;
  f.draw();
  EXPECT_EQ(log, (std::vector<FrameStep>{FrameStep::Licence, FrameStep::FinishedPickers, FrameStep::DroppedFiles,
                                          FrameStep::JobGuards, FrameStep::ToolBarAndMenus, FrameStep::Dock,
                                          FrameStep::SettingsChanges, FrameStep::Windows, FrameStep::Notices,
                                          FrameStep::Commands}));
}

// A command picked while the frame draws changes nothing of that frame: the
// dock is drawn from the tree it started with, and the command runs once.
TEST(FrameCommands, RunOnceAfterTheFrameIsDrawn) {
  // Wide enough for the Triggers pane to dock.
  Face f(true, {2400.0f, 1000.0f});
  f.draw();
  ASSERT_EQ(place_of(f.app, PaneTag::Triggers), TabPlace::Hidden);
  f.app.commands.push_back(haldora::app::show_pane_command(PaneTag::Triggers));
  f.draw();
  EXPECT_FALSE(drawn_in_layout(f.app, PaneTag::Triggers));
  EXPECT_EQ(place_of(f.app, PaneTag::Triggers), TabPlace::Docked);
  EXPECT_TRUE(f.app.commands.empty());
  f.draw();
  EXPECT_TRUE(drawn_in_layout(f.app, PaneTag::Triggers));

  // Hidden again, it stays hidden: the command is not run a second time.
  f.app.dock.places[pane(PaneTag::Triggers)] = TabPlace::Hidden;
  f.draw();
  EXPECT_EQ(place_of(f.app, PaneTag::Triggers), TabPlace::Hidden);
}

TEST(FrameCommands, DroppedWhileTheBusySlotIsHeld) {
  Face f;
  f.draw();
  auto shared = haldora::file_picker::shared_state(*f.context);
  shared->busy.store(true);
  f.app.commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
  f.app.commands.push_back({MenuActionKind::About, haldora::dock::kNoPane, std::nullopt});
  f.draw();
  EXPECT_EQ(place_of(f.app, PaneTag::Live), TabPlace::Hidden);
  EXPECT_FALSE(f.app.about.open);
  shared->busy.store(false);
}

// A family's registered command runs its handler after the frame, only
// while its enabled rule holds and the busy slot is free.
TEST(FrameCommands, RegisteredCommandRunsWhenEnabled) {
  static bool allowed = false;
  static int runs = 0;
  haldora::app::CommandDescription command;
  command.text = "Format SD card";
  command.enabled = [](const haldora::app::App&) { return allowed; };
  command.handler = [](haldora::app::App&) { ++runs; };
  struct Row {
    bool allowed;
    bool busy;
    int runs;
  };
  for (const Row row : {Row{true, false, 1}, Row{false, false, 0}, Row{true, true, 0}}) {
    Face f;
    f.draw();
    allowed = row.allowed;
    runs = 0;
    auto shared = haldora::file_picker::shared_state(*f.context);
    shared->busy.store(row.busy);
    f.app.commands.push_back(haldora::app::registered_command(command));
    f.draw();
    shared->busy.store(false);
    EXPECT_EQ(runs, row.runs) << row.allowed << row.busy;
    EXPECT_TRUE(f.app.commands.empty());
  }
}

TEST(FrameCommands, ExitAsksLikeTheCloseButton) {
  Face f;
  f.app.current_job = haldora::app::CurrentJob{"Export"};
  f.draw();
  f.app.commands.push_back({MenuActionKind::Exit, haldora::dock::kNoPane, std::nullopt});
  f.draw();
  f.draw();
  EXPECT_FALSE(f.app.exit_now);
  ASSERT_TRUE(f.app.close_prompt);
  EXPECT_EQ(*f.app.close_prompt, "Export");
}

TEST(FrameCommands, ConfigurationShowsToolsAndConfiguration) {
  Face f;
  f.draw();
  f.app.dock.places[pane(PaneTag::Tools)] = TabPlace::Hidden;
  f.app.dock.places[pane(PaneTag::Configuration)] = TabPlace::Hidden;
  f.app.commands.push_back({MenuActionKind::Configuration, haldora::dock::kNoPane, std::nullopt});
  f.draw();
  EXPECT_NE(place_of(f.app, PaneTag::Tools), TabPlace::Hidden);
  EXPECT_NE(place_of(f.app, PaneTag::Configuration), TabPlace::Hidden);
}

// The first frame lays out the default arrangement for the monitor the
// window is on, once; on a 1600-pixel monitor Projects starts auto-hidden.
TEST(FrameDock, FirstFrameArrangesForTheMonitorOnce) {
  Face f;
  f.app.monitor_points = 1600.0f;
  f.draw();
  ASSERT_TRUE(f.app.dock.monitor_width);
  EXPECT_FLOAT_EQ(*f.app.dock.monitor_width, 1600.0f);
  EXPECT_EQ(place_of(f.app, PaneTag::Projects), TabPlace::AutoHide);
  // The user's later changes are not undone by another reset.
  f.app.dock.places[pane(PaneTag::Projects)] = TabPlace::Docked;
  f.draw();
  EXPECT_EQ(place_of(f.app, PaneTag::Projects), TabPlace::Docked);

  Face wide;
  wide.draw();
  EXPECT_EQ(place_of(wide.app, PaneTag::Projects), TabPlace::Docked);
}

TEST(FrameDock, MonitorWidthIsInPixels) {
  const auto inputs = haldora::app::viewport_scale(1280.0f, 2.0f, 300.0f, 0);
  ASSERT_TRUE(inputs.monitor_width);
  EXPECT_FLOAT_EQ(*inputs.monitor_width, 2560.0f);
  EXPECT_FLOAT_EQ(inputs.projects_width_setting, 300.0f);
  EXPECT_EQ(inputs.projects_pinned, 0);
  EXPECT_FALSE(haldora::app::viewport_scale(std::nullopt, 2.0f, 250.0f, 1).monitor_width);
}

TEST(FrameDock, PinChangeIsSavedOnce) {
  Face f;
  f.draw();
  f.app.dock.projects_pin_change = haldora::dock::kPinUnpinned;
  f.draw();
  EXPECT_EQ(f.app.dock.projects_pin_change, haldora::dock::kPinNone);
  EXPECT_EQ(f.app.settings.project_pinned, 0);
  EXPECT_EQ(read_json(f.settings_file())["ProjectPinned"], 0);
  // Nothing is written again until the pin changes again.
  std::filesystem::remove(f.settings_file());
  f.draw();
  EXPECT_FALSE(std::filesystem::exists(f.settings_file()));
  f.app.dock.projects_pin_change = haldora::dock::kPinPinned;
  f.draw();
  ASSERT_TRUE(std::filesystem::exists(f.settings_file()));
  EXPECT_EQ(haldora::app::load_settings(f.settings_file(), {}).settings.project_pinned, 1);
}

TEST(FrameDock, ImuMappingRequestShowsThePaneOnce) {
  Face f;
  f.draw();
  ASSERT_EQ(place_of(f.app, PaneTag::ImuMapping), TabPlace::Hidden);
  f.app.parts.imu_mapping.running = true;
  // Raised as the IMU mounting form's "Set mounting…" raises it.
  haldora::editors::raise_imu_mapping_request(*f.context);
  f.draw();
  EXPECT_NE(place_of(f.app, PaneTag::ImuMapping), TabPlace::Hidden);
  EXPECT_FALSE(f.app.parts.imu_mapping.running);
  f.app.dock.places[pane(PaneTag::ImuMapping)] = TabPlace::Hidden;
  f.draw();
  EXPECT_EQ(place_of(f.app, PaneTag::ImuMapping), TabPlace::Hidden);
}

TEST(FrameLayouts, ScreensFolderIsMadeAndASavedLayoutIsListed) {
  Face f;
  ASSERT_TRUE(f.app.screens_folder);
  EXPECT_TRUE(std::filesystem::is_directory(*f.app.screens_folder));
  EXPECT_TRUE(f.app.layouts.empty());
  f.dir.write("data/Screens/Wide.layout.json", R"({"version":1,"panes":[]})");
  App reread = haldora::app::new_app({std::nullopt, f.dir.path() / "data"});
  ASSERT_EQ(reread.layouts.size(), 1u);
  EXPECT_EQ(reread.layouts.front().name, "Wide");
}

TEST(FrameLayouts, SaveLayoutCommandOpensTheSaveWindow) {
  Face f;
  f.draw();
  f.app.commands.push_back({MenuActionKind::SaveLayout, haldora::dock::kNoPane, std::nullopt});
  f.draw();
  EXPECT_TRUE(f.app.save_layout);
}

// Saving through the window writes the current arrangement and the Layout
// menu's list is read again; loading it puts the arrangement back.
TEST(FrameLayouts, SavedThroughTheWindowThenLoadedBack) {
  Face f;
  f.draw();
  f.app.commands.push_back({MenuActionKind::SaveLayout, haldora::dock::kNoPane, std::nullopt});
  f.draw();  // the command opens the window after this frame
  f.draw();
  f.draw();
  f.gui.type("Bench");
  f.draw();
  ASSERT_TRUE(f.app.save_layout);
  EXPECT_EQ(f.app.save_layout->name, "Bench");
  f.gui.press_key(ImGuiKey_Enter);
  f.draw();
  f.gui.release_key(ImGuiKey_Enter);
  f.draw();
  EXPECT_FALSE(f.app.save_layout);
  ASSERT_EQ(f.app.layouts.size(), 1u);
  EXPECT_EQ(f.app.layouts.front().name, "Bench");

  f.app.dock.places[pane(PaneTag::Tools)] = TabPlace::Hidden;
  f.app.commands.push_back({MenuActionKind::LoadLayout, haldora::dock::kNoPane, f.app.layouts.front()});
  f.draw();
  EXPECT_EQ(place_of(f.app, PaneTag::Tools), TabPlace::Docked);
  EXPECT_FALSE(f.app.message);
}

TEST(FrameLayouts, ALayoutThatCannotBeReadLeavesTheDockAndSaysWhy) {
  Face f;
  f.draw();
  const auto places = f.app.dock.places;
  f.dir.write("data/Screens/Broken.layout.json", "{not json");
  f.app.commands.push_back(
      {MenuActionKind::LoadLayout, haldora::dock::kNoPane, haldora::layout::LayoutRef{"Broken", false, {}}});
  f.draw();
  EXPECT_EQ(f.app.dock.places, places);
  ASSERT_TRUE(f.app.message);
  EXPECT_NE(f.app.message->message.find("Broken"), std::string::npos) << f.app.message->message;
}

// Reset Layout takes the monitor again: the window moved to a smaller
// monitor gets Projects auto-hidden although the user had docked it.
TEST(FrameLayouts, ResetTakesTheMonitorAgain) {
  Face f;
  f.draw();
  ASSERT_EQ(place_of(f.app, PaneTag::Projects), TabPlace::Docked);
  f.app.monitor_points = 1600.0f;
  f.app.commands.push_back({MenuActionKind::ResetLayout, haldora::dock::kNoPane, std::nullopt});
  f.draw();
  EXPECT_EQ(place_of(f.app, PaneTag::Projects), TabPlace::AutoHide);
}

// The window's language choice is saved as "zh-CN" and the next frame's
// menus speak it.
TEST(FrameSettings, ChineseChosenSwitchesTheMenusOnTheNextFrame) {
  Face f;
  f.draw();
  f.app.commands.push_back({MenuActionKind::Settings, haldora::dock::kNoPane, std::nullopt});
  f.draw();
  ASSERT_TRUE(f.app.settings_window);
  EXPECT_EQ(f.app.settings_window->language, UiLanguage::English);
  f.app.settings_window->language = UiLanguage::Chinese;
  f.draw();
  // OK sits at the bottom right of the window's content.
  const ImVec2 window = f.app.settings_window->position;
  f.click({window.x + 1.0f + haldora::app::kSettingsViewWidth - 168.0f + 37.0f,
           window.y + 31.0f + haldora::app::kSettingsViewHeight - 35.0f + 11.0f});
  EXPECT_FALSE(f.app.settings_window);
  EXPECT_EQ(f.app.settings.language, UiLanguage::Chinese);
  EXPECT_EQ(read_json(f.settings_file())["Language"], "zh-CN");
  const haldora::i18n::LanguageGuard language(f.app.settings.language);
  EXPECT_STREQ(haldora::app::main_menu_captions()[0], "文件");
}

TEST(FrameSettings, AFailedSaveNamesTheFileAndTheReason) {
  Face f;
  // A regular file where the settings folder should be.
  const auto blocker = f.dir.write("blocker", "x");
  f.app.settings_file = blocker / "settings.json";
  haldora::app::SettingsView view;
  view.language = UiLanguage::Chinese;
  haldora::app::save_settings_view(f.app, view);
  ASSERT_TRUE(f.app.message);
  EXPECT_NE(f.app.message->message.find((blocker / "settings.json").string()), std::string::npos);
  EXPECT_NE(f.app.message->message.find("Not a directory"), std::string::npos) << f.app.message->message;
}

TEST(FrameLicence, ShownOnFirstRunOnlyAndAcceptanceIsKept) {
  Face first(false);
  ASSERT_TRUE(first.app.licence);
  haldora::app::answer_licence(first.app, haldora::app::LicenceAnswer::Accept);
  EXPECT_FALSE(first.app.licence);
  EXPECT_FALSE(first.app.exit_now);
  EXPECT_EQ(read_json(first.settings_file())["LicenceAccepted"], true);
  App next = haldora::app::new_app({first.settings_file(), std::nullopt});
  EXPECT_FALSE(next.licence);
}

// Declining by its button ends the program without storing an acceptance;
// the frame under the agreement went on drawing meanwhile.
TEST(FrameLicence, DeclineEndsTheProgram) {
  Face f(false);
  std::vector<FrameStep> log;
  f.app.step_log = &log;
  f.draw();
  ASSERT_TRUE(f.app.licence);
  EXPECT_NE(std::find(log.begin(), log.end(), FrameStep::Dock), log.end());
  const ImVec2 window = f.app.licence->position;
  f.click({window.x + 1.0f + 475.0f + 37.0f, window.y + 31.0f + 387.0f + 11.0f});
  EXPECT_TRUE(f.app.exit_now);
  EXPECT_FALSE(f.app.settings.licence_accepted);
  EXPECT_FALSE(std::filesystem::exists(f.settings_file()));
}

TEST(FrameLicence, TextFollowsTheLanguage) {
  EXPECT_NE(haldora::app::licence_text(UiLanguage::English).find("LICENCE AGREEMENT"), std::string_view::npos);
  EXPECT_NE(haldora::app::licence_text(UiLanguage::Chinese).find("许可协议"), std::string_view::npos);
}

TEST(DroppedFiles, RoutedByEndingWhateverItsCase) {
  haldora::app::DroppedFiles queues;
  const std::vector<std::filesystem::path> dropped{"/in/a.DBC", "/in/b.zpf", "/in/c.ZVE", "/in/d.xml", "/in/e.txt",
                                                   "/in/f.Arxml", "/in/g.ldf", "/in/h.zvd", "/in/noending", "/in/.dbc"};
  haldora::app::route_dropped_files(queues, dropped);
  using P = std::vector<std::filesystem::path>;
  EXPECT_EQ(queues.library_imports, (P{"/in/a.DBC", "/in/f.Arxml", "/in/g.ldf"}));
  EXPECT_EQ(queues.project_opens, (P{"/in/b.zpf"}));
  EXPECT_EQ(queues.log_views, (P{"/in/c.ZVE", "/in/h.zvd"}));
  EXPECT_EQ(queues.configuration_imports, (P{"/in/d.xml"}));
  EXPECT_EQ(queues.ignored, (P{"/in/e.txt", "/in/noending", "/in/.dbc"}));
}

TEST(DroppedFiles, TheFrameQueuesThemAndNamesWhatItIgnores) {
  Face f;
  f.draw();
  f.app.dropped_paths = {"/in/a.DBC", "/in/e.txt"};
  f.draw();
  EXPECT_TRUE(f.app.dropped_paths.empty());
  EXPECT_EQ(f.app.dropped.library_imports, (std::vector<std::filesystem::path>{"/in/a.DBC"}));
  ASSERT_EQ(f.app.notices.size(), 1u);
  EXPECT_NE(f.app.notices.front().text.find("e.txt"), std::string::npos);
}

// A drop keeps where the pointer was for the panes of the next frame, and
// only for that frame.
TEST(DroppedFiles, TheFramesDropsKeepThePointer) {
  Face f;
  f.draw();
  f.app.pending_drops.push_back({{"/in/a.dbc", "/in/b.dbc"}, ImVec2(412.0f, 230.5f)});
  f.draw();
  ASSERT_EQ(f.app.drops.size(), 1u);
  EXPECT_EQ(f.app.drops.front().paths, (std::vector<std::filesystem::path>{"/in/a.dbc", "/in/b.dbc"}));
  EXPECT_EQ(f.app.drops.front().pointer.x, 412.0f);
  EXPECT_EQ(f.app.drops.front().pointer.y, 230.5f);
  EXPECT_TRUE(f.app.pending_drops.empty());
  f.draw();
  EXPECT_TRUE(f.app.drops.empty());
}

// A status text takes one row under the dock; without one the dock has the
// whole height again.
TEST(FrameStatusLine, TakesOneRowUnderTheDockWhileItHasAText) {
  Face f;
  f.draw();
  const float full = f.app.dock.available_rect.Max.y;
  f.app.status_line = "Connected";
  f.draw();
  const float row = full - f.app.dock.available_rect.Max.y;
  EXPECT_GE(row, ImGui::GetTextLineHeight());
  EXPECT_LE(row, 2.0f * ImGui::GetTextLineHeight());
  f.app.status_line.clear();
  f.draw();
  EXPECT_EQ(f.app.dock.available_rect.Max.y, full);
}

struct RowsCase {
  std::array<std::vector<float>, 3> widths;
  float available;
  std::vector<std::vector<std::size_t>> rows;
};

// Rows: a grip of 7 opens each row, a separator of 9 goes before group 1
// and 18 before group 2.
TEST(ToolStrip, GroupsWrapIntoRowsByWidth) {
  const std::vector<RowsCase> cases{
      {{{{100, 100}, {50}, {60}}}, 1000.0f, {{0, 1, 2}}},
      // 7 + 200 + 9 + 50 = 266 fits exactly; group 2 would need 78 more.
      {{{{100, 100}, {50}, {60}}}, 266.0f, {{0, 1}, {2}}},
      {{{{100, 100}, {50}, {60}}}, 265.0f, {{0}, {1, 2}}},
      // A group wider than the strip still gets its own row.
      {{{{500}, {50}, {60}}}, 100.0f, {{0}, {1}, {2}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(haldora::app::tool_strip_rows(c.widths, c.available), c.rows) << c.available;
  }
}

TEST(ToolStrip, EveryEntryCarriesACommandThatExists) {
  const auto groups = haldora::app::main_tool_strip_groups();
  for (const auto& group : groups) {
    ASSERT_FALSE(group.empty());
    for (const auto& entry : group) {
      EXPECT_FALSE(entry.caption.empty());
      EXPECT_FALSE(entry.hover_text.empty());
      if (entry.command.kind == MenuActionKind::ShowPane) {
        EXPECT_FALSE(haldora::dock::is_no_pane(entry.command.pane));
      } else {
        EXPECT_LT(static_cast<std::size_t>(entry.command.kind), haldora::app::kNumberedMenuActions);
      }
    }
  }
}

}  // namespace face_test

namespace face_test {

// The frame's own commands lead their groups; saving waits for a loaded
// project, sending for a project and a logger, setting the clock for a
// logger; the others never wait. A greyed button's hover text says what it
// waits for.
TEST(ToolStrip, FrameCommandsLeadTheirGroupsAndWaitForWhatTheyNeed) {
  struct Case {
    std::size_t group;
    std::size_t position;
    const char* caption;
    MenuActionKind kind;
    bool needs_project;
    bool needs_logger;
  };
  const std::vector<Case> cases{
      {0, 0, "New Project", MenuActionKind::NewProject, false, false},
      {0, 1, "Open Project", MenuActionKind::OpenProject, false, false},
      {0, 2, "Save", MenuActionKind::Save, true, false},
      {1, 0, "Run", MenuActionKind::Run, true, true},
      {1, 1, "Set Time", MenuActionKind::SetTime, false, true},
      {2, 0, "TCP/IP", MenuActionKind::ConnectNetwork, false, false},
  };
  for (const bool loaded : {false, true}) {
    for (const bool logger : {false, true}) {
      App app;
      app.project_window.configuration_loaded = loaded;
      if (logger) app.device.connected_logger = haldora::device::ConnectedLogger{};
      const auto groups = haldora::app::main_tool_strip_groups(&app);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + (loaded ? " loaded" : "") + (logger ? " logger" : ""));
        ASSERT_GT(groups[c.group].size(), c.position);
        const auto& entry = groups[c.group][c.position];
        EXPECT_EQ(entry.caption, c.caption);
        EXPECT_EQ(entry.command.kind, c.kind);
        const bool project_missing = c.needs_project && !loaded;
        const bool logger_missing = c.needs_logger && !logger;
        EXPECT_EQ(entry.enabled, !project_missing && !logger_missing);
        if (project_missing) {
          EXPECT_EQ(entry.hover_text, haldora::app::kNeedsProjectText);
        } else if (logger_missing) {
          EXPECT_EQ(entry.hover_text, haldora::app::kNeedsLoggerText);
        }
        EXPECT_TRUE(haldora::icons::pick_variant(entry.icon, 24.0f).has_value()) << entry.icon;
      }
    }
  }
}

}  // namespace face_test
