// The program frame: its first frame, the File and Help menus, the licence, the close prompt, the busy layer and the tool strip.

#include "app/start.hpp"
#include "screens_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

TEST_F(Screens, FirstFrameIsTheFrameColourNotABlankBuffer) {
  keep(first_, "01_first_frame.png");
  EXPECT_EQ(first_.width, 1280);
  EXPECT_EQ(first_.height, 800);
  const Rect all{0, 0, first_.width, first_.height};
  EXPECT_LT(share_near(first_, all, {0, 0, 0}, 8), 0.01);
  // The frame's grey shows between the tool strip and the dock's panes.
  EXPECT_GT(share_near(first_, all, kFrameGrey, 3), 0.05);
}

// The File menu opened by a click, then Settings… in it: the settings
// window in the form look over the frame.
TEST_F(Screens, SettingsWindowOpensFromTheFileMenu) {
  settle();
  const Image menu = click(centre(app_->menu_bar_items[0]));
  keep(menu, "08_file_menu.png");
  ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->WasActive);
  // The menu's light background under its first entry's right end.
  EXPECT_TRUE(patch_is(menu, {popup->Pos.x + popup->Size.x - 12.0f, popup->Pos.y + popup->Size.y - 6.0f}, 0xF2F2F2));
  const float first_entry = popup->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() / 2.0f;
  const Image settings = click({popup->Pos.x + 30.0f, first_entry});
  keep(settings, "09_settings_window.png");
  ASSERT_TRUE(app_->settings_window);
  const ImVec2 at = app_->settings_window->position;
  // White title bar, grey content, grey border.
  EXPECT_TRUE(patch_is(settings, {at.x + 200.0f, at.y + 15.0f}, 0xFFFFFF));
  EXPECT_TRUE(patch_is(settings, {at.x + 300.0f, at.y + 31.0f + 60.0f}, 0xF0F0F0));
  // The bottom edge: one row of the border grey along the window.
  const Rect edge{static_cast<int>(at.x) + 50, static_cast<int>(at.y) + 32 + static_cast<int>(haldora::app::kSettingsViewHeight) - 1, 300, 1};
  EXPECT_GT(share_near(settings, edge, rgb(0x808080), 12), 0.95);
}

// The File menu with the project and logger commands, in each language;
// without a loaded project its Save, Save As… and configuration entries are
// greyed.
TEST_F(Screens, FileMenuCommandsGreyedWithoutAProject) {
  ASSERT_FALSE(app_->project_window.configuration_loaded);
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool english = language == haldora::i18n::UiLanguage::English;
    app_->settings.language = language;
    settle();
    click(centre(app_->menu_bar_items[0]));
    const Image menu = settle(2);
    keep(menu, english ? "08_file_menu_commands.png" : "08_file_menu_commands_zh.png");
    ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->WasActive);
    // Settings, two project entries, two saves, four configuration entries,
    // eight logger entries and Exit: far more than a dozen rows.
    EXPECT_GT(popup->Size.y, 18.0f * ImGui::GetFontSize());
    const Rect area{static_cast<int>(popup->Pos.x), static_cast<int>(popup->Pos.y), static_cast<int>(popup->Size.x),
                    static_cast<int>(popup->Size.y)};
    // Greyed captions (#6D6D6D) beside black ones.
    EXPECT_GT(share_near(menu, area, rgb(0x6D6D6D), 24), 0.002);
    EXPECT_GT(share_near(menu, area, {0, 0, 0}, 60), 0.004);
    // Closed again by its caption.
    click(centre(app_->menu_bar_items[0]));
  }
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

// The settings window with its map fields, opened from the File menu in
// each language over a Map.json of a custom tile address.
TEST_F(Screens, SettingsWindowMapFieldsInBothLanguages) {
  testkit::TempDir data;
  data.write("Map.json", R"({"provider":"custom","url":"https://tiles.example/{z}/{x}/{y}.png","attribution":"Example"})");
  haldora::map::use_map_settings_folder(data.path());
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool english = language == haldora::i18n::UiLanguage::English;
    app_->settings.language = language;
    app_->settings_window.reset();
    settle();
    click(centre(app_->menu_bar_items[0]));
    ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
    ASSERT_NE(popup, nullptr);
    const float first_entry = popup->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() / 2.0f;
    click({popup->Pos.x + 30.0f, first_entry});
    const Image shot = settle(3);
    keep(shot, english ? "09_settings_map_english.png" : "09_settings_map_chinese.png");
    ASSERT_TRUE(app_->settings_window);
    EXPECT_EQ(app_->settings_window->map.provider, haldora::map::MapProvider::Custom);
    const ImVec2 at = app_->settings_window->position;
    // The four fields in the lower part of the window: text and frames
    // over the window's grey, and the OK and Cancel buttons below them.
    const Rect fields{static_cast<int>(at.x) + 150, static_cast<int>(at.y) + 31 + 150, 250, 100};
    EXPECT_LT(share_near(shot, fields, rgb(0xF0F0F0), 2), 0.9);
    EXPECT_GT(share_near(shot, fields, {0, 0, 0}, 90), 0.01);
    const Rect edge{static_cast<int>(at.x) + 50,
                    static_cast<int>(at.y) + 32 + static_cast<int>(haldora::app::kSettingsViewHeight) - 1, 300, 1};
    EXPECT_GT(share_near(shot, edge, rgb(0x808080), 12), 0.95);
  }
  app_->settings_window.reset();
  haldora::map::use_map_settings_folder(std::nullopt);
}

// About from the Help menu: the window with the program's name and its two
// links in #0066CC.
TEST_F(Screens, AboutOpensFromTheHelpMenu) {
  settle();
  click(centre(app_->menu_bar_items[3]));
  ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(popup, nullptr);
  const float first_entry = popup->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() / 2.0f;
  const Image about = click({popup->Pos.x + 30.0f, first_entry});
  keep(about, "10_about.png");
  ASSERT_TRUE(app_->about.open);
  const ImVec2 at = app_->about.position;
  const Rect content{static_cast<int>(at.x) + 1, static_cast<int>(at.y) + 31, 420, 330};
  EXPECT_TRUE(patch_is(about, {at.x + 40.0f, at.y + 31.0f + 200.0f}, 0xF0F0F0));
  // The links' line, 257 below the content's top.
  const Rect links{content.x, content.y + 257 - 12, content.width, 24};
  EXPECT_GT(share_near(about, links, rgb(0x0066CC), 40), 0.01);
  EXPECT_GT(share_near(about, content, {0, 0, 0}, 90), 0.002);
}

// A first run shows the licence over the frame, which keeps drawing.
TEST_F(Screens, LicenceShowsOnFirstRun) {
  testkit::TempDir fresh;
  app_.reset();
  app_.emplace(haldora::app::new_app({fresh / "settings.json", fresh.path()}));
  haldora::app::attach_window(*app_);
  const Image shot = settle();
  keep(shot, "11_licence.png");
  ASSERT_TRUE(app_->licence);
  const ImVec2 at = app_->licence->position;
  EXPECT_TRUE(patch_is(shot, {at.x + 280.0f, at.y + 15.0f}, 0xFFFFFF));
  // The text box has dark text on it.
  const Rect text{static_cast<int>(at.x) + 20, static_cast<int>(at.y) + 50, 500, 300};
  EXPECT_GT(share_near(shot, text, {0, 0, 0}, 90), 0.005);
  // The menu bar is drawn beside it.
  EXPECT_GT(app_->menu_bar_items[0].GetWidth(), 0.0f);
}

// A close while a job runs asks first, naming the job; "Close anyway" lets
// the program end without it.
TEST_F(Screens, CloseWhileAJobRunsAsksAndCloseAnywayEnds) {
  app_->current_job = haldora::app::CurrentJob{"Downloading logs"};
  const Image before = settle();
  glfwSetWindowShouldClose(window_->native(), GLFW_TRUE);  // the window manager's close
  frame({});
  const Image asked = settle();
  keep(asked, "02_close_prompt.png");
  ASSERT_TRUE(app_->close_prompt);
  EXPECT_EQ(*app_->close_prompt, "Downloading logs");
  EXPECT_FALSE(app_->exit_now);
  EXPECT_FALSE(window_->should_close());

  const Rect box = white_box(asked);
  ASSERT_GT(box.width, 300);
  ASSERT_GT(box.height, 100);
  // Centred across the window, with dark text on it.
  EXPECT_NEAR(box.x + box.width / 2, asked.width / 2, 4);
  EXPECT_NEAR(box.y + box.height / 2, asked.height / 2, 60);
  const double text = share_near(asked, box, {0, 0, 0}, 90);
  EXPECT_GT(text, 0.005);
  EXPECT_LT(text, 0.3);
  // Above it the frame is as it was under the modal's even veil: nothing
  // else is drawn there.
  const Rect above{0, 0, asked.width, box.y - 4};
  EXPECT_GT(share_under_veil(asked, before, above, 3), 0.99);

  // "Close anyway" is the last button, in the strip below the white message
  // area, at its right.
  const ImVec2 button{static_cast<float>(box.x + box.width - 12 - 40), static_cast<float>(box.y + box.height + 24)};
  frame({button, {false, false, false}, {}});
  frame({button, {true, false, false}, {}});
  frame({button, {false, false, false}, {}});
  EXPECT_TRUE(app_->exit_now);
  EXPECT_TRUE(app_->abandon_jobs);
  EXPECT_FALSE(app_->close_prompt);
}

TEST_F(Screens, EscapeWaitsAndTheFrameComesBack) {
  app_->current_job = haldora::app::CurrentJob{"Reflashing"};
  const Image before = settle();
  glfwSetWindowShouldClose(window_->native(), GLFW_TRUE);
  settle();
  ASSERT_TRUE(app_->close_prompt);
  frame({std::nullopt, {}, {ImGuiKey_Escape}});
  const Image after = settle();
  keep(after, "03_after_wait.png");
  EXPECT_FALSE(app_->close_prompt);
  EXPECT_FALSE(app_->exit_now);
  EXPECT_GT(share_same(after, before, {0, 0, after.width, after.height}, 2), 0.99);
}

TEST_F(Screens, BusyLayerDimsTheWholeWindowAndNamesTheJob) {
  const Image before = settle();
  auto guard = haldora::file_picker::begin_job(app_->context, "Import");
  ASSERT_TRUE(guard);
  const Image busy = settle();
  keep(busy, "04_busy_layer.png");
  // 35 % black over the frame.
  EXPECT_GT(share_dimmed(busy, before, {0, 0, 200, 200}, 0.65, 6), 0.99);
  EXPECT_GT(share_dimmed(busy, before, {busy.width - 200, busy.height - 200, 200, 200}, 0.65, 6), 0.99);
  // The label: white glyphs in the middle.
  EXPECT_GT(share_near(busy, {busy.width / 2 - 60, busy.height / 2 - 15, 120, 30}, {255, 255, 255}, 40), 0.03);
  guard->release();
  const Image free = settle();
  EXPECT_GT(share_same(free, before, {0, 0, free.width, free.height}, 2), 0.99);
}

// Chinese settings: the close question is drawn with the CJK glyphs.
TEST_F(Screens, ChineseCloseQuestion) {
  app_->settings.language = haldora::i18n::UiLanguage::Chinese;
  app_->current_job = haldora::app::CurrentJob{};
  glfwSetWindowShouldClose(window_->native(), GLFW_TRUE);
  const Image asked = settle(4);
  keep(asked, "05_close_prompt_chinese.png");
  ASSERT_TRUE(app_->close_prompt);
  EXPECT_EQ(*app_->close_prompt, "文件操作");
  const Rect box = white_box(asked);
  ASSERT_GT(box.width, 200);
  EXPECT_GT(share_near(asked, box, {0, 0, 0}, 90), 0.005);
}

// A notice of the frame raised while a modal window of the frame is open
// (the Save Layout window): the notice stands over the window, each in a
// layer of its own, the window still drawn under it; Enter answers the
// notice, then Escape the window. In English and in Chinese.
TEST_F(Screens, FrameNoticeStandsOverTheSaveLayoutWindow) {
  testkit::TempDir desk;
  desk.write("notes.xyz", "not a log");
  const std::filesystem::path stray = desk.path() / "notes.xyz";
  const std::string save_layer = "##form_window_" + std::to_string(ImHashStr("haldora-save-layout"));
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool english = language == haldora::i18n::UiLanguage::English;
    app_->settings.language = language;
    app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::SaveLayout));
    settle();
    ASSERT_TRUE(app_->save_layout);
    // Dragged up and left by its title bar, so that the notice does not
    // cover all of it.
    const auto at = haldora::common::stored_dialog_position(*app_->context, ImHashStr("haldora-save-layout"));
    ASSERT_TRUE(at);
    const ImVec2 title{at->x + 60.0f, at->y + 15.0f};
    const ImVec2 moved{title.x - 260.0f, title.y - 170.0f};
    frame({title, {false, false, false}, {}});
    frame({title, {true, false, false}, {}});
    frame({ImVec2{title.x - 6.0f, title.y - 4.0f}, {true, false, false}, {}});
    frame({moved, {true, false, false}, {}});
    frame({moved, {false, false, false}, {}});
    settle();
    haldora::app::take_dropped_files(*app_, std::span(&stray, 1), {640.0f, 400.0f});
    const Image shot = settle(4);
    keep(shot, english ? "notice_over_save_layout_english.png" : "notice_over_save_layout_chinese.png");
    ASSERT_EQ(app_->notices.size(), 1u);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 2) << "the window and the notice each in a layer of its own";
    ASSERT_NE(g.OpenPopupStack[0].Window, nullptr);
    EXPECT_EQ(std::string(g.OpenPopupStack[0].Window->Name), save_layer);
    EXPECT_TRUE(g.OpenPopupStack[0].Window->Active) << "the window stays drawn under the notice";
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), g.OpenPopupStack[1].Window) << "the notice is on top";
    const Rect box = white_box(shot);
    ASSERT_GT(box.width, 200);
    EXPECT_GT(share_near(shot, box, {0, 0, 0}, 90), 0.005) << "the notice's text shows";
    frame({std::nullopt, {}, {ImGuiKey_Enter}});
    settle();
    EXPECT_TRUE(app_->notices.empty());
    EXPECT_TRUE(app_->save_layout) << "Enter reached the window under the notice";
    frame({std::nullopt, {}, {ImGuiKey_Escape}});
    settle();
    EXPECT_FALSE(app_->save_layout);
  }
}

// The main tool strip's captions end inside their own buttons: nothing of a
// caption reaches the few pixels before the next button, in English and in
// Chinese.
TEST_F(Screens, ToolStripCaptionsFitTheirButtons) {
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    const bool english = language == haldora::i18n::UiLanguage::English;
    keep(shot, english ? "15_tool_strip_english.png" : "16_tool_strip_chinese.png");
    const haldora::i18n::LanguageGuard guard(language);
    const auto groups = haldora::app::main_tool_strip_groups();
    std::array<std::vector<float>, 3> widths;
    for (std::size_t group = 0; group < groups.size(); ++group)
      for (const auto& button : groups[group]) widths[group].push_back(haldora::shell::tool_strip_button_width(button.caption));
    // The strip wraps its groups into rows 37 points high; each row starts
    // with a grip.
    const auto rows = haldora::app::tool_strip_rows(widths, static_cast<float>(shot.width));
    const int top = static_cast<int>(app_->menu_bar_items[0].Max.y);
    for (std::size_t row = 0; row < rows.size(); ++row) {
      float x = 0.0f;
      for (std::size_t position = 0; position < rows[row].size(); ++position) {
        const std::size_t group = rows[row][position];
        x += position == 0 ? 7.0f : (group == 2 ? 18.0f : 9.0f);
        for (float width : widths[group]) {
          x += width;
          ASSERT_LT(x, static_cast<float>(shot.width)) << "row " << row;
          const Rect band{static_cast<int>(x) - 3, top + 10 + static_cast<int>(row) * 37, 4, 18};
          EXPECT_LT(share_near(shot, band, rgb(0x191970), 70), 0.01)
              << "row " << row << " edge " << x << (english ? " en" : " zh");
        }
      }
    }
  }
}

// A chosen menu entry closes its menu; Escape closes an open menu.
TEST_F(Screens, MenuEntriesAndEscapeCloseTheMenu) {
  const Image before = settle();
  const Image open = click(centre(app_->menu_bar_items[2]));
  ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Active);
  const ImVec2 spot{popup->Pos.x + popup->Size.x - 8.0f, popup->Pos.y + popup->Size.y - 4.0f};
  EXPECT_TRUE(patch_is(open, spot, 0xF2F2F2));
  // The last entry, Reset Layout.
  const Image chosen =
      click({popup->Pos.x + 40.0f, popup->Pos.y + popup->Size.y - ImGui::GetStyle().WindowPadding.y - 12.0f});
  keep(chosen, "18_menu_closed_after_entry.png");
  EXPECT_FALSE(popup->Active);
  // What lay under the menu shows again. The Tools pane's tiles there share
  // the menu's grey, so the menu's whole rectangle is compared with the
  // picture before it opened (its captions made it differ while open).
  const Rect under{static_cast<int>(popup->Pos.x), static_cast<int>(popup->Pos.y), static_cast<int>(popup->Size.x),
                   static_cast<int>(popup->Size.y)};
  EXPECT_LT(share_same(open, before, under, 3), 0.9);
  EXPECT_GT(share_same(chosen, before, under, 3), 0.99);

  click(centre(app_->menu_bar_items[1]));
  popup = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Active);
  frame({std::nullopt, {}, {ImGuiKey_Escape}});
  const Image escaped = settle();
  keep(escaped, "19_menu_closed_by_escape.png");
  EXPECT_FALSE(popup->Active);
}

}  // namespace

namespace {

using namespace screens;
using namespace testkit::gui;

// Each menu of the bar open, in each language: the rows light up across the
// whole menu under the pointer, and a greyed entry sits among black ones.
TEST_F(Screens, EveryMenuInBothLanguages) {
  static const char* const kNames[] = {"file", "view", "layout", "help"};
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool english = language == haldora::i18n::UiLanguage::English;
    app_->settings.language = language;
    settle();
    for (std::size_t menu = 0; menu < 4; ++menu) {
      click(centre(app_->menu_bar_items[menu]));
      ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
      ASSERT_NE(popup, nullptr);
      ASSERT_TRUE(popup->WasActive) << kNames[menu];
      // The pointer near the right edge of the second row: the whole row
      // is highlighted, also where its caption does not reach.
      const float second_row = popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 24.0f + 2.0f * 3.0f + 14.0f;
      const ImVec2 near_edge{popup->Pos.x + popup->Size.x - 14.0f, second_row};
      // The pointer stays there for every frame of the picture.
      Image shot;
      for (int i = 0; i < 3; ++i) shot = frame({near_edge, {false, false, false}, {}});
      keep(shot, std::string("20_menu_") + kNames[menu] + (english ? "" : "_zh") + ".png");
      const Rect area{static_cast<int>(popup->Pos.x), static_cast<int>(popup->Pos.y),
                      static_cast<int>(popup->Size.x), static_cast<int>(popup->Size.y)};
      EXPECT_GT(share_near(shot, area, {0, 0, 0}, 60), 0.003) << kNames[menu];
      if (menu != 2) {
        // The menu's own light grey is gone under the pointer at the row's
        // right end.
        EXPECT_FALSE(patch_is(shot, near_edge, 0xF2F2F2)) << kNames[menu];
      }
      frame({std::nullopt, {}, {ImGuiKey_Escape}});
      settle();
    }
  }
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

// View Logged Data… with the example log chosen in its dialog: the Datalogs
// pane comes forward with the log's tab, in each language.
TEST_F(Screens, ViewLoggedDataShowsTheViewerWithTheLog) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::file_picker::set_dialog_backend(dialogs);
  struct Restore {
    ~Restore() { haldora::file_picker::set_dialog_backend(nullptr); }
  } restore;
  const std::filesystem::path sample =
      std::filesystem::path(HALDORA_SOURCE_DIR) / "examples" / "sample_1234567_20240305_101530.zvd";
  // The second language opens a copy: a log already open is only brought
  // forward, not opened in a second tab.
  testkit::TempDir copies;
  const haldora::dock::PaneKind datalogs{haldora::dock::PaneTag::Datalogs, 0};
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const bool english = language == haldora::i18n::UiLanguage::English;
    std::filesystem::path log = sample;
    if (!english) {
      log = copies.path() / sample.filename();
      std::filesystem::copy_file(sample, log);
    }
    app_->settings.language = language;
    const std::size_t tabs = app_->zvd_viewer.tabs.size();
    settle();
    app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::ViewLoggedData));
    frame({});
    ASSERT_TRUE(dialogs->wait_shown(english ? 1 : 2)) << "no file dialog";
    dialogs->answer(std::vector<std::filesystem::path>{log});
    frames_until([&] { return app_->zvd_viewer.tabs.size() > tabs && app_->zvd_viewer.opening.empty(); });
    const Image shot = settle(6);
    keep(shot, english ? "21_viewer_after_view_logged_data.png" : "21_viewer_after_view_logged_data_zh.png");
    ASSERT_EQ(app_->zvd_viewer.tabs.size(), tabs + 1);
    EXPECT_EQ(app_->zvd_viewer.selected, tabs);
    ASSERT_NE(haldora::dock::tab_place(app_->dock, datalogs), haldora::dock::TabPlace::Hidden);
    ASSERT_TRUE(app_->dock.pane_rects.contains(datalogs));
    const ImRect pane = app_->dock.pane_rects.at(datalogs);
    const Rect body{static_cast<int>(pane.Min.x) + 2, static_cast<int>(pane.Min.y) + 30,
                    static_cast<int>(pane.GetWidth()) - 4, static_cast<int>(pane.GetHeight()) - 32};
    // The viewer's white body with its text and lines drawn on it.
    EXPECT_GT(share_near(shot, body, {255, 255, 255}, 3), 0.2);
    EXPECT_GT(share_dark(shot, body), 0.002);
  }
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

}  // namespace
