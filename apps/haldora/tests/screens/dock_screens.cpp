// The dock: the default arrangement, floating panes and their captions, the pane-mode menu and the veil over floating panes.

#include "screens_fixture.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "web_portal/portal_job.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

// The default arrangement in the window: the focused pane's caption, the
// auto-hide strip and the empty document area in their form-look colours,
// at points computed from the dock's own layout.
TEST_F(Screens, DefaultArrangementHasItsColoursWhereTheDockPutThem) {
  const Image shot = settle();
  keep(shot, "06_default_arrangement.png");
  const auto& dock = app_->dock;
  ASSERT_FALSE(haldora::dock::is_no_pane(dock.focused_pane));
  const auto focused = dock.pane_rects.find(dock.focused_pane);
  ASSERT_NE(focused, dock.pane_rects.end());
  // Halfway down the caption, left of its buttons and right of its title.
  const ImRect caption = focused->second;
  EXPECT_TRUE(patch_is(shot, {caption.Max.x - 80.0f, caption.Min.y + 11.0f}, 0x1DA099));
  // The auto-hide strip at the left, below its tabs.
  EXPECT_TRUE(patch_is(shot, {dock.available_rect.Min.x + 8.0f, dock.available_rect.Max.y - 20.0f}, 0xEFEFF2));
  // The empty document area.
  ASSERT_FALSE(dock.layout.document_rect.IsInverted());
  EXPECT_TRUE(patch_is(shot, centre(dock.layout.document_rect), 0xF5F5F5));
}

// A pane that opens floating: its window with the caption colour of its
// focus state.
TEST_F(Screens, FloatingPaneHasItsCaptionColour) {
  app_->commands.push_back(haldora::app::show_pane_command(haldora::dock::PaneTag::Live));
  frame({});
  const Image shot = settle();
  keep(shot, "07_floating_pane.png");
  const haldora::dock::PaneKind live{haldora::dock::PaneTag::Live, 0};
  ASSERT_EQ(app_->dock.places.at(live), haldora::dock::TabPlace::Floating);
  const ImRect window = app_->dock.floating_rects.at(live);
  const std::uint32_t caption = app_->dock.focused_pane == live ? 0x1DA099 : 0xEFEFF2;
  EXPECT_TRUE(patch_is(shot, {window.Min.x + window.GetWidth() / 2.0f, window.Min.y + 12.0f}, caption));
}

// Plain toolkit widgets in a pane and a popup take the program's light
// style: the Web Portal's sentence is dark on the white pane, the pane-mode
// popup is light with its tick showing, the Save Layout name box is white.
TEST_F(Screens, PlainWidgetsAndPopupsAreLight) {
  using haldora::dock::PaneKind;
  using haldora::dock::PaneTag;
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::WebPortal));
  frame({});
  // Showing the pane with no logger pops no box: the pane's own sentence
  // says what it needs.
  frame({});
  EXPECT_FALSE(app_->message) << app_->message->message;
  frame({});
  const Image portal = settle();
  keep(portal, "12_web_portal_light.png");
  const PaneKind web{PaneTag::WebPortal, 0};
  ASSERT_TRUE(app_->dock.pane_rects.contains(web));
  const ImRect pane = app_->dock.pane_rects.at(web);
  // The sentence's line under the caption, inside the form margin.
  const Rect sentence{static_cast<int>(pane.Min.x) + 4 + 9, static_cast<int>(pane.Min.y) + 1 + 23 + 2 + 6,
                      std::min(280, static_cast<int>(pane.GetWidth()) - 8 - 18),
                      static_cast<int>(ImGui::GetFontSize()) + 6};
  EXPECT_GT(share_dark(portal, sentence), 0.02);
  EXPECT_GT(share_light(portal, sentence), 0.6);

  // The ▼ of the Tools pane's caption opens the pane-mode menu.
  const PaneKind tools{PaneTag::Tools, 0};
  const ImRect caption = app_->dock.pane_rects.at(tools);
  const Image menu = click({caption.Max.x - 10.0f - 36.0f, caption.Min.y + haldora::dock::kCaptionHeight / 2.0f});
  keep(menu, "13_pane_mode_menu_light.png");
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  const Rect inside{static_cast<int>(popup->Pos.x) + 2, static_cast<int>(popup->Pos.y) + 2,
                    static_cast<int>(popup->Size.x) - 4, static_cast<int>(popup->Size.y) - 4};
  EXPECT_GT(share_light(menu, inside), 0.7);
  // The texts and the tick of the checked entry, in the tick's column.
  EXPECT_GT(share_dark(menu, inside), 0.01);
  const Rect tick_column{inside.x + 18, inside.y, 16, inside.height};
  EXPECT_GT(share_dark(menu, tick_column), 0.003);
  frame({std::nullopt, {}, {ImGuiKey_Escape}});
  settle();

  // Save Layout: its empty name box is white.
  app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::SaveLayout));
  frame({});
  const Image save = settle();
  keep(save, "14_save_layout_light.png");
  const auto at = haldora::common::stored_dialog_position(*app_->context, ImHashStr("haldora-save-layout"));
  ASSERT_TRUE(at);
  const ImVec2 box{at->x + 1.0f + 12.0f + 200.0f, at->y + 31.0f + 42.0f + 8.0f};
  EXPECT_TRUE(patch_is(save, box, 0xFFFFFF));
}

// The busy veil covers a floating pane too and takes its input.
TEST_F(Screens, BusyVeilCoversFloatingPanes) {
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind live{PaneTag::Live, 0};
  // An earlier busy spell: the veil's layer exists before the pane floats
  // up in front of the frame.
  {
    auto earlier = haldora::file_picker::begin_job(app_->context, "Import");
    ASSERT_TRUE(earlier);
    settle();
    earlier->release();
  }
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
  frame({});
  const Image before = settle();
  const ImRect window = app_->dock.floating_rects.at(live);
  auto guard = haldora::file_picker::begin_job(app_->context, "Import");
  ASSERT_TRUE(guard);
  const ImVec2 over{window.Min.x + 40.0f, window.Min.y + 60.0f};
  frame({over, {false, false, false}, {}});
  const Image busy = settle();
  keep(busy, "20_veil_over_floating_pane.png");
  const Rect inner{static_cast<int>(window.Min.x) + 4, static_cast<int>(window.Min.y) + 4,
                   static_cast<int>(window.GetWidth()) - 8, 60};
  EXPECT_GT(share_dimmed(busy, before, inner, 0.65, 6), 0.99);
  const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
  ASSERT_NE(hovered, nullptr);
  EXPECT_STREQ(hovered->Name, "##busy");
  guard->release();
}

// After the main window shrinks, a floating window's caption with its
// buttons is still inside it.
TEST_F(Screens, FloatingCaptionStaysInsideAfterShrinking) {
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind live{PaneTag::Live, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
  frame({});
  settle();
  glfwSetWindowSize(window_->native(), 900, 640);
  frames_until([&] { return window_->framebuffer_size().first == 900; });
  const Image shot = settle(4);
  keep(shot, "22_floating_after_shrinking.png");
  ASSERT_EQ(shot.width, 900);
  const ImRect window = app_->dock.floating_rects.at(live);
  EXPECT_LE(window.Max.x, app_->dock.available_rect.Max.x + 0.5f);
  EXPECT_GE(window.Min.x, app_->dock.available_rect.Min.x - 0.5f);
  // The close cross's square and the caption left of the buttons are drawn
  // in the caption's colour inside the picture.
  const std::uint32_t colour = app_->dock.focused_pane == live ? 0x1DA099 : 0xEFEFF2;
  ASSERT_LT(window.Max.x - 10.0f, static_cast<float>(shot.width));
  EXPECT_TRUE(patch_is(shot, {window.Max.x - 70.0f, window.Min.y + 12.0f}, colour));
  const Rect cross{static_cast<int>(window.Max.x) - 19, static_cast<int>(window.Min.y) + 4, 16, 16};
  EXPECT_GT(share_near(shot, cross, rgb(colour), 20), 0.5);
}

}  // namespace

namespace {

// The focused pane's caption with the pointer on its pin button: the
// square is filled with the veil of the active bar (grey at alpha 70 over
// the accent), the close square beside it is not.
TEST_F(Screens, PaneCaptionWithAHoveredButton) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "06_pane_caption_hover.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "06_pane_caption_hover_zh.png"}}) {
    app_->settings.language = language;
    settle();
    const auto& dock = app_->dock;
    const auto focused = dock.pane_rects.find(dock.focused_pane);
    ASSERT_NE(focused, dock.pane_rects.end());
    const ImRect caption = focused->second;
    const ImVec2 pin{caption.Max.x - 28.0f, caption.Min.y + 11.5f};
    frame({pin, {false, false, false}, {}});
    const Image shot = frame({pin, {false, false, false}, {}});
    keep(shot, name);
    // Accent #1DA099 under grey (70, 70, 70) at 70/255.
    const auto veiled = [](int accent) { return static_cast<std::uint8_t>((accent * 185 + 70 * 70 + 127) / 255); };
    const std::array<std::uint8_t, 3> expected{veiled(0x1D), veiled(0xA0), veiled(0x99)};
    EXPECT_GT(share_near(shot, {static_cast<int>(pin.x) - 7, static_cast<int>(pin.y) - 7, 3, 3}, expected, 6), 0.99)
        << name;
    const ImVec2 close{caption.Max.x - 10.0f, caption.Min.y + 11.5f};
    EXPECT_GT(share_near(shot, {static_cast<int>(close.x) - 7, static_cast<int>(close.y) - 7, 3, 3}, rgb(0x1DA099), 3),
              0.99)
        << name;
    frame({ImVec2(2.0f, 400.0f), {false, false, false}, {}});
  }
}

}  // namespace

// The Web Portal pane of a connected Zoz: its address and the enabled
// button, in both languages.
TEST_F(Screens, WebPortalPaneWithAConnectedZoz) {
  // Showing the pane asks for the portal: no browser is started here.
  haldora::web_portal::set_portal_window_runner(
      [](const haldora::web_portal::PortalWindow&) { return haldora::web_portal::PortalOutcome{}; });
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "14_web_portal_connected.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "14_web_portal_connected_zh.png"}}) {
    app_->settings.language = language;
    app_->device.connected_logger = haldora::device::ConnectedLogger{};
    app_->device.hardware_model = 18;
    app_->device.logger_ip = "10.0.0.5";
    app_->commands.push_back(haldora::app::show_pane_command(haldora::dock::PaneTag::WebPortal));
    for (int i = 0; i < 200 && (i < 2 || app_->parts.web_portal.open()); ++i) frame({});
    EXPECT_FALSE(app_->message);
    const Image shot = settle();
    const std::vector<testkit::gui::DrawnRun> runs = testkit::gui::drawn_runs(*ImGui::GetDrawData());
    keep(shot, name);
    EXPECT_EQ(app_->parts.web_portal.current_address, std::optional<std::string>("10.0.0.5"));
    // The line and the button stand inside the pane's margin, not against
    // its left edge.
    const haldora::dock::PaneKind web{haldora::dock::PaneTag::WebPortal, 0};
    ASSERT_TRUE(app_->dock.pane_rects.contains(web));
    const ImRect pane = app_->dock.pane_rects.at(web);
    int inside = 0;
    for (const testkit::gui::DrawnRun& run : runs) {
      if (run.text.find("10.0.0.5") == std::string::npos) continue;
      EXPECT_GE(run.min.x, pane.Min.x + 8.0f) << run.text;
      ++inside;
    }
    EXPECT_EQ(inside, 1) << testkit::gui::describe(runs);
  }
  haldora::web_portal::set_portal_window_runner({});
}

namespace {

// Two panes that open floating at the same default size, one after the
// other: the second does not open on the first one's spot, so the first
// one's caption stays in sight above it, in both languages.
TEST_F(Screens, TwoFloatingPanesOpenClearOfEachOther) {
  using haldora::dock::PaneTag;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "07_two_floating_panes.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "07_two_floating_panes_zh.png"}}) {
    reopen_program();
    app_->settings.language = language;
    const haldora::dock::PaneKind live{PaneTag::Live, 0};
    const haldora::dock::PaneKind exports{PaneTag::ExportSettings, 0};
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
    frame({});
    settle();
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::ExportSettings));
    frame({});
    const Image shot = settle();
    keep(shot, name);
    ASSERT_EQ(app_->dock.places.at(live), haldora::dock::TabPlace::Floating) << name;
    ASSERT_EQ(app_->dock.places.at(exports), haldora::dock::TabPlace::Floating) << name;
    const ImRect first = app_->dock.floating_rects.at(live);
    const ImRect second = app_->dock.floating_rects.at(exports);
    EXPECT_NEAR(first.GetWidth(), second.GetWidth(), 0.5f) << name;
    // A caption's height down and to the right, still inside the area.
    EXPECT_GE(second.Min.y, first.Min.y + haldora::dock::kCaptionHeight) << name;
    EXPECT_GE(second.Min.x, first.Min.x + haldora::dock::kCaptionHeight) << name;
    EXPECT_LE(second.Max.y, app_->dock.available_rect.Max.y + 0.5f) << name;
    // The first window's caption shows above the second window, in its own
    // colour (the second is focused).
    EXPECT_TRUE(patch_is(shot, {first.Min.x + first.GetWidth() / 2.0f, first.Min.y + 12.0f}, 0xEFEFF2)) << name;
    EXPECT_TRUE(patch_is(shot, {second.Min.x + second.GetWidth() / 2.0f, second.Min.y + 12.0f}, 0x1DA099)) << name;
  }
}

}  // namespace

namespace {

using namespace screens;
using namespace testkit::gui;

// A floating pane dragged by its caption to the window's foot, then the
// main window shrunk, at the window sizes users run and in both languages:
// the whole pane stays inside the docking area, so the status row under it
// and the window's right and bottom edges are never covered or run past.
TEST_F(Screens, FloatingPaneStaysInsideTheWindowAndOffTheStatusRow) {
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind live{PaneTag::Live, 0};
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ""},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh"}}) {
      reopen_program(width, height);
      app_->settings.language = language;
      const std::string scene = std::to_string(width) + "x" + std::to_string(height) + suffix;
      app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
      frame({});
      settle();
      ASSERT_TRUE(app_->dock.pane_rects.contains(live)) << scene;
      const auto inside_area = [&](const char* step) {
        const ImRect shown = app_->dock.pane_rects.at(live);
        const ImRect& area = app_->dock.available_rect;
        EXPECT_GE(shown.Min.x, area.Min.x - 0.5f) << scene << " " << step;
        EXPECT_GE(shown.Min.y, area.Min.y - 0.5f) << scene << " " << step;
        EXPECT_LE(shown.Max.x, area.Max.x + 0.5f) << scene << " " << step << ": past the right edge";
        EXPECT_LE(shown.Max.y, area.Max.y + 0.5f) << scene << " " << step << ": over the status row";
      };
      // Dragged by the caption's middle far down and right, as a hand does.
      const ImRect start = app_->dock.pane_rects.at(live);
      const ImVec2 grip{start.Min.x + 60.0f, start.Min.y + 11.0f};
      frame({grip, {true, false, false}, {}});
      for (int step = 1; step <= 12; ++step) {
        const float t = static_cast<float>(step) / 12.0f;
        frame({ImVec2{grip.x + t * 900.0f, grip.y + t * 900.0f}, {true, false, false}, {}});
      }
      frame({ImVec2{grip.x + 900.0f, grip.y + 900.0f}, {false, false, false}, {}});
      const Image dragged = settle(3);
      keep(dragged, "23_floating_dragged_down_" + scene + ".png");
      inside_area("dragged down");
      // The status row still shows the frame's own grey under the pane's
      // place: nothing white of the pane lies on it.
      const ImRect area = app_->dock.available_rect;
      const Rect status{static_cast<int>(area.Min.x) + 4, static_cast<int>(area.Max.y) + 2,
                        static_cast<int>(area.GetWidth()) - 8, 12};
      EXPECT_LT(share_near(dragged, status, {255, 255, 255}, 2), 0.5) << scene << ": the status row is covered";
      // The main window shrinks: the pane is pulled back inside at once.
      glfwSetWindowSize(window_->native(), width - 380, height - 220);
      frames_until([&] { return window_->framebuffer_size().first == width - 380; });
      const Image shrunk = settle(4);
      keep(shrunk, "23_floating_after_shrink_" + scene + ".png");
      inside_area("after the shrink");
    }
  }
}

}  // namespace
