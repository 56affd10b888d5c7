// The project databases pane: a DBC with import warnings, an LDF linked to
// a bus (drawn flagged), the warnings frame and the tree; in English and
// Chinese.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "project/library/side_panes.hpp"
#include "screens_fixture.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd_view/file_browser.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

TEST_F(Screens, ProjectDatabasesWithImportWarnings) {
  namespace m = dbc::model;
  namespace hp = haldora_model::project;
  hp::LibraryDbc engine;
  engine.record.FileName = "/data/vehicle/powertrain.dbc";
  engine.record.FileNameSerialized = "powertrain.dbc01022024143000.isf";
  engine.record.ImportWarnings = {"Signal EngineRPM overlaps CoolantTemp in EngineData",
                                  "Attribute GenMsgCycleTime has no definition"};
  m::DbcMessage message;
  message.Name = "EngineData";
  message.CANID = 0xC8;
  message.DLC = 8;
  for (const char* name : {"EngineRPM", "CoolantTemp"}) {
    m::DbcSignal signal;
    signal.Name = name;
    signal.BitCount = 16;
    message.Items.push_back(signal);
  }
  engine.record.Messages = {message};
  hp::LibraryLdf body;
  body.record.FileName = "/data/vehicle/body.ldf";
  body.record.FileNameSerialized = "body.ldf01022024143000.isf";
  m::LdfMessage frame_record;
  frame_record.Name = "MasterReq";
  frame_record.ID = 0x3C;
  body.record.Messages = {frame_record};
  auto& project = app_->project_window.project;
  project.dbc_databases = {engine};
  project.ldf_files = {body};
  project.signal_refs = {{1, 0, 0x3C, body.record.FileNameSerialized, "MasterReq"}};

  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind pane_kind{PaneTag::Library, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Library));
  frame({});
  settle(4);
  // The warnings section opened: its title is the first yellow row of the
  // pane.
  {
    const Image closed = settle(2);
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const int x = static_cast<int>(pane.Min.x) + 6;
    int y = static_cast<int>(pane.Min.y);
    while (y < static_cast<int>(pane.Max.y)) {
      const auto p = closed.at(x, y);
      if (p[0] == 0xFF && p[1] == 0xFA && p[2] == 0xE6) break;
      ++y;
    }
    ASSERT_LT(y, static_cast<int>(pane.Max.y)) << "no warnings frame";
    click({pane.Min.x + 60.0f, static_cast<float>(y) + 10.0f});
  }
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "76_project_databases_import_warnings.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "76_project_databases_import_warnings_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const Rect area = inside_pane(pane);
    // The warnings frame in its light yellow, and ink of the strip and tree.
    EXPECT_GT(share_near(shot, area, {0xFF, 0xFA, 0xE6}, 2), 0.003) << name;
    EXPECT_GT(share_dark(shot, area), 0.003) << name;
    EXPECT_EQ(haldora::project::library::side_panes(*app_->context).library.databases.rows.size(), 2u);
    EXPECT_EQ(haldora::project::library::side_panes(*app_->context).library.tree.flagged_paths, (std::set<std::string>{"/data/vehicle/body.ldf"}));
  }
}

// A refusal under the strip: the message area's cross, then the text.
TEST_F(Screens, ProjectDatabasesWithARefusal) {
  haldora_model::project::LibraryDbc engine;
  engine.record.FileName = "/data/vehicle/powertrain.dbc";
  engine.record.FileNameSerialized = "powertrain.dbc01022024143000.isf";
  app_->project_window.project.dbc_databases = {engine};
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind pane_kind{PaneTag::Library, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Library));
  frame({});
  settle(4);
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "76_project_databases_refusal.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "76_project_databases_refusal_zh.png"}}) {
    app_->settings.language = language;
    auto& error_text = haldora::project::library::side_panes(*app_->context).library.error_text;
    error_text.reset();
    const Image without = settle(4);
    {
      // The refusal is made in the language of the frame that refused.
      const haldora::i18n::LanguageGuard frame_language(language);
      error_text = std::string(haldora::i18n::tr("Not deleted: wait for the project job to finish, then try again."));
    }
    const Image shot = settle(4);
    keep(shot, name);
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const Rect area = inside_pane(pane);
    // The message adds ink to the pane (the text checker above sees it whole).
    EXPECT_GT(share_dark(shot, area), share_dark(without, area) + 0.0005) << name;
    EXPECT_TRUE(haldora::project::library::side_panes(*app_->context).library.error_text.has_value())
        << name << ": nothing dismissed it";
  }
}

// The program's default size: the Filter button right of the find box lies
// wholly inside the pane in both languages, its row under the strip's
// buttons where the pane is too narrow for both.
TEST_F(Screens, ProjectDatabasesFilterButtonAtTheDefaultSize) {
  using haldora::dock::PaneTag;
  glfwSetWindowSize(window_->native(), 1400, 900);
  frames_until([&] { return window_->framebuffer_size().first == 1400; });
  const haldora::dock::PaneKind pane_kind{PaneTag::Library, 0};
  app_->dock.places[pane_kind] = haldora::dock::TabPlace::Docked;
  auto& window = app_->project_window;
  window.project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(window.project);
  window.configuration_loaded = true;
  for (const auto& [language, name, caption] :
       {std::tuple{haldora::i18n::UiLanguage::English, "76_project_databases_filter.png", "Filter"},
        std::tuple{haldora::i18n::UiLanguage::Chinese, "76_project_databases_filter_zh.png", "筛选"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_EQ(shot.width, 1400);
    ASSERT_TRUE(app_->dock.pane_rects.contains(pane_kind)) << name;
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const auto runs = testkit::gui::drawn_runs(*ImGui::GetDrawData());
    const auto filter = std::find_if(runs.begin(), runs.end(), [&](const auto& run) {
      return run.text == caption && pane.Contains(ImVec2{run.min.x, (run.min.y + run.max.y) / 2.0f});
    });
    ASSERT_NE(filter, runs.end()) << name << ": no " << caption << " in the pane";
    // The button: its 24-point icon and margins left of the caption, a
    // margin right of it.
    const ImRect button({filter->min.x - 4.0f - 24.0f - 4.0f, filter->min.y - 8.0f},
                        {filter->max.x + 4.0f, filter->max.y + 8.0f});
    EXPECT_TRUE(pane.Contains(button)) << name << ": the Filter button reaches " << button.Max.x
                                       << ", the pane ends at " << pane.Max.x;
    // The magnifier is drawn there, not cut away: ink on the strip's white.
    const Rect icon{static_cast<int>(button.Min.x) + 4, static_cast<int>(button.Min.y) + 4, 24, 16};
    EXPECT_LT(share_light(shot, icon), 0.9) << name;
  }
}

}  // namespace

namespace {

using namespace screens;
using namespace testkit::gui;

// The log export settings: two DBCs on CAN 1 that describe one identifier,
// the warning under the side panel's strip and the bus rows beside it.
TEST_F(Screens, ExportSettingsWithAClashWarning) {
  namespace m = dbc::model;
  namespace hp = haldora_model::project;
  const auto database = [](std::string name, std::string path) {
    hp::LibraryDbc held;
    held.record.FileName = std::move(path);
    held.record.FileNameSerialized = std::move(name);
    m::DbcMessage message;
    message.Name = "EngineData";
    message.CANID = 0x100;
    m::DbcSignal signal;
    signal.Name = "EngineRPM";
    signal.BitCount = 16;
    message.Items = {signal};
    held.record.Messages = {message};
    return held;
  };
  auto& project = app_->project_window.project;
  project.dbc_databases = {database("a.isf", "/data/vehicle/powertrain.dbc"), database("b.isf", "/data/vehicle/chassis.dbc")};
  project.signal_refs = {{0, 1, 0x100, "a.isf", "EngineRPM"}, {0, 1, 0x100, "b.isf", "EngineRPM"}};
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind pane_kind{PaneTag::ExportSettings, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::ExportSettings));
  frame({});
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "77_export_settings_clash_warning.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "77_export_settings_clash_warning_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const Rect area = inside_pane(pane);
    // The clash as a crimson label in the pane.
    EXPECT_GT(share_near(shot, area, {220, 20, 60}, 40), 0.001) << name;
    EXPECT_EQ(haldora::project::library::side_panes(*app_->context).export_settings.warnings.size(), 1u);
  }
}

}  // namespace

namespace {

// The Projects pane over two folders with the open project's file
// selected: its strip (Delete Project greyed) and the logger line.
TEST_F(Screens, ProjectsPaneWithItsStripAndLoggerLine) {
  namespace pm = haldora_model::project_manager;
  pm::ProjectManager manager;
  manager.project_list = pm::ProjectList{};
  manager.project_list->project_files = {{"/data/fleet/van.zpf", {}}, {"/data/fleet/bus.zpf", {}},
                                         {"/data/bench/rig.zpf", {}}};
  manager.selection = pm::ProjectSelection{pm::ProjectSelection::Kind::ProjectFile, "/data/fleet/van.zpf"};
  app_->project_window.files.project_manager = std::move(manager);
  app_->project_window.current_file = std::filesystem::path("/data/fleet/van.zpf");
  auto& state = haldora::project::library::side_panes(*app_->context).projects;
  state.expanded = {"/data/fleet", "/data/bench"};

  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind pane_kind{PaneTag::Projects, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Projects));
  frame({});
  settle(4);
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "projects_pane.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "projects_pane_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(app_->dock.pane_rects.contains(pane_kind)) << name;
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const Rect area = inside_pane(pane);
    // The rows' text, in the part of the pane that holds the rows.
    EXPECT_GT(share_dark(shot, Rect{area.x, area.y, area.width, 220}), 0.003) << name;
    // The tree's dotted lines and the selected row's fill behind white text.
    EXPECT_GT(share_near(shot, area, {160, 160, 160}, 6), 0.0005) << name;
    EXPECT_GT(share_near(shot, area, {0, 120, 215}, 12), 0.001) << name;
  }
  // A hovered strip button: its fill and frame.
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "projects_strip_hover.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "projects_strip_hover_zh.png"}}) {
    app_->settings.language = language;
    settle(3);
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const ImVec2 over{pane.Min.x + 22.0f, pane.Min.y + 40.0f};
    frame({over, {false, false, false}, {}});
    frame({over, {false, false, false}, {}});
    const Image shot = frame({over, {false, false, false}, {}});
    keep(shot, name);
    // Below the pane's title bar, whose teal is near the frame's.
    const Rect strip{static_cast<int>(pane.Min.x), static_cast<int>(pane.Min.y) + 24, 120, 40};
    EXPECT_GT(share_near(shot, strip, {180, 222, 219}, 6), 0.02) << name;
    EXPECT_GT(share_near(shot, strip, {29, 160, 153}, 6), 0.002) << name;
  }
}

// The Projects pane's file browser as the program runs it: the bookmarked
// folder's listing comes from the reader thread, and the rows show once it
// is back.
TEST_F(Screens, ProjectsPaneWithABookmarkedFolderReadOffTheGuiThread) {
  testkit::TempDir dir;
  const std::filesystem::path root = dir.path() / "Drives";
  std::filesystem::create_directories(root / "Monday");
  for (const char* file : {"car.zpf", "trip_20240305.zvd", "notes.txt"}) std::ofstream(root / file).put('x');
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind pane_kind{PaneTag::Projects, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Projects));
  frame({});
  ASSERT_TRUE(app_->file_browser.reader);
  app_->file_browser.bookmarks = {root};
  haldora::zvd_view::toggle_folder(app_->file_browser, root);
  frame({});
  for (int i = 0; i < 400 && !app_->file_browser.reading.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame({});
  }
  ASSERT_TRUE(app_->file_browser.reading.empty());
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "projects_pane_browser.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "projects_pane_browser_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    EXPECT_EQ(haldora::zvd_view::current_rows(app_->file_browser).size(), 4u) << name;  // the root, Monday, two files
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const Rect area = inside_pane(pane);
    // The tree's dotted lines of the expanded folder.
    EXPECT_GT(share_near(shot, area, {160, 160, 160}, 6), 0.0005) << name;
  }
  app_->file_browser.status_text = "Bookmarks: Is a directory";
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "projects_pane_bookmarks_unsaved.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "projects_pane_bookmarks_unsaved_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    const ImRect pane = app_->dock.pane_rects.at(pane_kind);
    const Rect area = inside_pane(pane);
    EXPECT_GT(share_near(shot, area, {192, 0, 0}, 40), 0.0001) << name;
  }
}

// The empty docking area of a project whose configuration was not loaded
// without the schema: the longer notice on the area's grey.
TEST_F(Screens, EmptyDockNoticeWithoutTheSchema) {
  app_->project_window.project.preserved_configuration = haldora_model::project::PreservedConfiguration{"<c/>", {}};
  app_->project_window.configuration_loaded = false;
  app_->project_window.codec.reset();
  frame({});
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "empty_dock_notice.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "empty_dock_notice_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    const ImRect document = app_->dock.layout.document_rect;
    ASSERT_FALSE(document.IsInverted());
    const Rect top{static_cast<int>(document.Min.x) + 3, static_cast<int>(document.Min.y) + 3,
                   std::min(400, static_cast<int>(document.GetWidth()) - 6), 16};
    EXPECT_GT(share_near(shot, top, {0xF5, 0xF5, 0xF5}, 2), 0.5) << name;
    EXPECT_GT(share_dark(shot, top) + share_near(shot, top, {0x80, 0x80, 0x80}, 40), 0.01) << name;
  }
}

}  // namespace
