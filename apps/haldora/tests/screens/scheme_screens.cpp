// The Tools pane beside the configuration scheme and the status bar under
// the dock, in the program's own frame.

#include <future>

#include "project/jobs.hpp"
#include "project/scheme/device_box.hpp"
#include "project/scheme/section.hpp"
#include "project/scheme_items.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
using haldora::i18n::UiLanguage;
using haldora_model::project::Project;

// Every Channels kind is in the project: those tiles are greyed, the CAN
// tiles stay framed on their light fill.
TEST_F(Screens, ToolsPaneWithPresentChannelsDisabled) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    auto& window = app_->project_window;
    window.project = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(window.project);
    auto* channels = haldora::project::find_interface(std::span(window.project.interfaces), 5, 0);
    ASSERT_NE(channels, nullptr);
    for (std::uint8_t kind : {10, 20, 21, 22, 23, 33, 34}) haldora::project::add_scheme_item(*channels, kind);
    window.configuration_loaded = true;
    using haldora::dock::PaneTag;
    const haldora::dock::PaneKind tools{PaneTag::Tools, 0};
    frame({});
    const Image shot = settle(5);
    keep(shot, language == UiLanguage::English ? "scheme_tools_pane.png" : "scheme_tools_pane_zh.png");
    ASSERT_TRUE(app_->dock.pane_rects.contains(tools));
    const ImRect pane = app_->dock.pane_rects.at(tools);
    const Rect body = inside_pane(pane);
    EXPECT_GT(share_near(shot, body, {65, 188, 184}, 8), 0.004) << "the enabled tiles' frames";
    EXPECT_GT(share_near(shot, body, {242, 242, 242}, 2), 0.05) << "the tiles' fill";
    EXPECT_GT(share_near(shot, body, {180, 182, 181}, 10), 0.0005) << "the disabled captions";
  }
}

// The program's default size, with the project's databases docked under
// the Tools pane: the palette is cut at the pane's bottom and shows its
// scroll bar; the wheel turned over it brings the transmitting tools into
// view.
TEST_F(Screens, ToolsPaneScrolledAtTheDefaultSize) {
  using haldora::dock::PaneTag;
  glfwSetWindowSize(window_->native(), 1400, 900);
  frames_until([&] { return window_->framebuffer_size().first == 1400; });
  const haldora::dock::PaneKind tools{PaneTag::Tools, 0};
  const haldora::dock::PaneKind library{PaneTag::Library, 0};
  app_->dock.places[library] = haldora::dock::TabPlace::Docked;
  const auto palette = [] {
    for (ImGuiWindow* window : GImGui->Windows)
      if (window->Active && std::string_view(window->Name).find("##tools_palette") != std::string_view::npos)
        return window;
    return static_cast<ImGuiWindow*>(nullptr);
  };
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    auto& window = app_->project_window;
    window.project = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(window.project);
    window.configuration_loaded = true;
    settle(4);
    ASSERT_TRUE(app_->dock.pane_rects.contains(tools));
    ASSERT_TRUE(app_->dock.pane_rects.contains(library)) << "the databases pane is docked in the tool column";
    const ImRect pane = app_->dock.pane_rects.at(tools);
    // On the scroll bar, where no tile is under the pointer.
    const ImVec2 over{pane.Max.x - 7.0f, pane.Max.y - 40.0f};
    const auto turn_wheel = [&](float notches) {
      for (int turn = 0; turn < 6; ++turn) {
        ImGui::GetIO().MouseWheel = notches;
        frame({over, {false, false, false}, {}});
      }
    };
    turn_wheel(3.0f);
    settle(2);
    const ImGuiWindow* shown = palette();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Scroll.y, 0.0f);
    EXPECT_GT(shown->ScrollMax.y, 60.0f) << "the palette is cut at the pane's bottom";
    turn_wheel(-3.0f);
    const Image shot = settle(3);
    keep(shot, language == UiLanguage::English ? "scheme_tools_pane_scrolled.png" : "scheme_tools_pane_scrolled_zh.png");
    ASSERT_EQ(shot.width, 1400);
    shown = palette();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Scroll.y, shown->ScrollMax.y) << "the palette scrolled to its end";
    // The transmitting tiles' frames in the pane's lower part.
    const Rect lower{static_cast<int>(pane.Min.x) + 2, static_cast<int>(pane.Max.y) - 150,
                     static_cast<int>(pane.GetWidth()) - 14, 100};
    EXPECT_GT(share_near(shot, lower, {65, 188, 184}, 8), 0.004) << "the transmitting tiles";
  }
}

// The main window with its docked panes (Tools, the project's databases
// under it, Configuration) at the smallest size it is used at and at a
// larger one, in both languages: every text of the frame fits its place
// at both (the check runs on every kept picture).
TEST_F(Screens, MainWindowFitsAtBothSizes) {
  struct Restore {
    GLFWwindow* window;
    ~Restore() { glfwSetWindowSize(window, 1280, 800); }
  } restore{window_->native()};
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind tools{PaneTag::Tools, 0};
  const haldora::dock::PaneKind library{PaneTag::Library, 0};
  app_->dock.places[library] = haldora::dock::TabPlace::Docked;
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1600, 1000}}) {
    glfwSetWindowSize(window_->native(), width, height);
    frames_until([&, w = width] { return window_->framebuffer_size().first == w; });
    for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
      app_->settings.language = language;
      auto& window = app_->project_window;
      window.project = haldora_model::project::new_project();
      haldora_model::project::add_standard_interfaces(window.project);
      window.configuration_loaded = true;
      const Image shot = settle(5);
      ASSERT_EQ(shot.width, width);
      ASSERT_EQ(shot.height, height);
      keep(shot, "main_window_" + std::to_string(width) + "x" + std::to_string(height) +
                     (language == UiLanguage::English ? ".png" : "_zh.png"));
      ASSERT_TRUE(app_->dock.pane_rects.contains(tools));
      ASSERT_TRUE(app_->dock.pane_rects.contains(library)) << "the databases pane is docked in the tool column";
      // The Tools pane takes its share of the wider window too.
      EXPECT_GT(app_->dock.pane_rects.at(tools).GetWidth(), 200.0f);
    }
  }
}

// A send job with its progress. The status message an earlier operation
// left ("Save cancelled") was shown and gives way when the job starts:
// the bar says one thing at a time.
TEST_F(Screens, StatusBarWithAJobsProgress) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    auto& window = app_->project_window;
    haldora::project::set_status_info(*app_, haldora::i18n::Text::tr("Save cancelled"));
    frame({});
    ASSERT_TRUE(window.project_status_shown);
    auto cell = std::make_shared<haldora::device::SendProgress>();
    cell->sent = 3;
    cell->total = 4;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    haldora::project::jobs::JobStart start;
    start.label = "Sending configuration";
    start.shared_cell = cell;
    haldora::project::jobs::start_job(*app_, std::move(start),
                                      [released](haldora::project::JobSender&) { released.wait(); });
    frame({});
    const Image shot = settle(3);
    keep(shot, language == UiLanguage::English ? "scheme_status_bar.png" : "scheme_status_bar_zh.png");
    EXPECT_FALSE(window.project_status) << "the earlier outcome beside the running job";
    const ImRect& dock = app_->dock.available_rect;
    const Rect bar{0, static_cast<int>(dock.Max.y), shot.width, shot.height - static_cast<int>(dock.Max.y)};
    ASSERT_GT(bar.height, 0);
    // Three quarters of a 118-wide bar, 14 high.
    EXPECT_GT(share_near(shot, bar, {6, 176, 37}, 6) * bar.width * bar.height, 80.0 * 12.0);
    release.set_value();
    window.jobs.clear();
    window.project_status.reset();
  }
}

// A save started while English is shown, drawn after the switch to
// Chinese: the bar names the file in the language shown, the path as given.
TEST_F(Screens, StatusBarJobLabelAfterALanguageSwitch) {
  app_->settings.language = UiLanguage::English;
  frame({});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  haldora::project::jobs::JobStart start;
  const std::string path = "/home/user/fleet/Truck.zpf";
  start.label = "Saving " + path;
  start.shown = haldora::i18n::Text::trf("Saving {}", path);
  haldora::project::jobs::start_job(*app_, std::move(start), [released](haldora::project::JobSender&) { released.wait(); });
  const Image english = settle(3);
  keep(english, "scheme_status_bar_saving.png");
  app_->settings.language = UiLanguage::Chinese;
  frame({});
  const Image chinese = settle(3);
  keep(chinese, "scheme_status_bar_saving_zh.png");
  const ImRect& dock = app_->dock.available_rect;
  const Rect bar{0, static_cast<int>(dock.Max.y), chinese.width, chinese.height - static_cast<int>(dock.Max.y)};
  ASSERT_GT(bar.height, 0);
  EXPECT_GT(share_dark(chinese, bar), 0.01) << "the label's text on the bar";
  release.set_value();
  app_->project_window.jobs.clear();
}

// The share of a rectangle's pixels near the colour.
double share_in(const Image& shot, const ImRect& r, std::uint32_t colour, int tolerance = 4) {
  const Rect area{static_cast<int>(r.Min.x), static_cast<int>(r.Min.y), static_cast<int>(r.GetWidth()),
                  static_cast<int>(r.GetHeight())};
  return share_near(shot, area, rgb(colour), tolerance);
}

ImRect offset(const ImRect& r, ImVec2 by) { return {{r.Min.x + by.x, r.Min.y + by.y}, {r.Max.x + by.x, r.Max.y + by.y}}; }

// The Configuration pane's sections and Device Configuration box at three
// widths while the Errors tool is dragged: the CAN boxes light up, the
// Channels box refuses; the measures go where the layout puts things.
TEST_F(Screens, ConfigurationSchemeWithAToolDragged) {
  namespace hs = haldora::project::scheme;
  using haldora_model::buses::InterfaceKind;
  Project project = haldora_model::project::new_project();
  for (auto [kind, index] : {std::pair{InterfaceKind::Can, 0}, {InterfaceKind::Can, 1}, {InterfaceKind::Channels, 0},
                             {InterfaceKind::Lin, 0}, {InterfaceKind::Custom, 0}})
    haldora_model::project::push_interface(project, kind, static_cast<std::uint8_t>(index));
  auto* can0 = haldora::project::find_interface(std::span(project.interfaces), 0, 0);
  haldora::project::add_scheme_item(*can0, 18);  // Filter
  haldora::project::add_scheme_item(*can0, 5);   // UDS/CCP
  auto* channels = haldora::project::find_interface(std::span(project.interfaces), 5, 0);
  for (std::uint8_t kind : {20, 10, 21, 22, 23}) haldora::project::add_scheme_item(*channels, kind);
  auto* custom = haldora::project::find_interface(std::span(project.interfaces), 7, 0);
  haldora::project::add_scheme_item(*custom, 24);
  haldora::project::add_scheme_item(*custom, 26);  // Device: shown with the channels
  project.general.sleep_mode = 1;

  for (const float width : {220.0f, 480.0f, 600.0f}) {
    for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
      hs::SchemePaneState state;
      ImVec2 origin, device;
      float logging = 0, transmitting = 0;
      const std::vector<hs::SchemeBox> boxes = hs::scheme_boxes_of(hs::scheme_boxes(project.interfaces));
      const std::vector<hs::SchemeBox> output = hs::scheme_boxes_of(hs::scheme_output_box(project.interfaces));
      const Image shot = window_frames("Configuration", {width, 700.0f}, language, [&](haldora::gui::DrawArea&) {
        state = hs::SchemePaneState{};
        state.project = &project;
        state.editable = true;
        state.show_encrypt = 1;
        state.show_triggers = true;
        state.dragged_kind = 17;  // Errors
        state.selection = {2, 0, 0, 1};  // the UDS/CCP chip
        ImGui::BeginChild("scheme", {width, 700.0f}, false, ImGuiWindowFlags_NoScrollbar);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
        origin = ImGui::GetCursorScreenPos();
        logging = hs::scheme_section(*app_->context, state, "Logging", 0.0f, boxes);
        transmitting = hs::scheme_section(*app_->context, state, "Transmitting", 0.0f, output);
        device = ImGui::GetCursorScreenPos();
        hs::device_settings_box(*app_->context, state);
        ImGui::PopStyleVar();
        ImGui::EndChild();
      });
      const std::string name = "scheme_configuration_" + std::to_string(static_cast<int>(width)) +
                               (language == UiLanguage::English ? ".png" : "_zh.png");
      keep(shot, name);
      const hs::SectionLayout laid =
          hs::section_layout(*app_->context, state, "Logging", width, 0.0f, boxes);
      ASSERT_EQ(laid.boxes.size(), 4u);
      EXPECT_EQ(logging, laid.height);
      EXPECT_EQ(device.y - origin.y, logging + transmitting);
      // The title bar: #F5FFFA from (1, 1), W - 2 wide and 16 high (past the title).
      EXPECT_GT(share_in(shot, offset(ImRect({width * 0.5f, 3}, {width - 20, 16}), origin), 0xF5FFFA), 0.95) << name;
      // CAN0 and CAN1 take Errors: lit and framed; Channels refuses it.
      for (std::size_t b : {0u, 1u}) {
        ImRect box = offset(laid.boxes[b].rect, origin);
        const ImRect frame_left({box.Min.x + 1, box.Min.y + 4}, {box.Min.x + 2, box.Max.y - 4});
        EXPECT_GT(share_in(shot, frame_left, 0x1DA099, 12), 0.9) << name << " box " << b;
        const ImRect inside({box.Max.x - 30, box.Min.y + 3}, {box.Max.x - 4, box.Min.y + 16});
        EXPECT_GT(share_in(shot, inside, 0xE1F2F0), 0.9) << name << " box " << b;
      }
      const ImRect channels_box = offset(laid.boxes[2].rect, origin);
      EXPECT_GT(share_in(shot, ImRect({channels_box.Max.x - 3, channels_box.Min.y + 3},
                                      {channels_box.Max.x - 1, channels_box.Max.y - 4}),
                         0xF5F5F5),
                0.9)
          << name;
      // The Device Configuration tiles: Storage and Sleep framed on, Upload off.
      const auto tiles = hs::setting_tiles(project, 1, true);
      const hs::DeviceBoxLayout box = hs::device_box_layout(width, tiles);
      EXPECT_GT(share_in(shot, offset(ImRect({0, 0}, {width, 22}), device), 0xF5FFFA), 0.6) << name;
      const auto left_edge = [&](std::size_t i) {
        const ImRect t = offset(box.tiles[i], device);
        return ImRect({t.Min.x, t.Min.y + 2}, {t.Min.x + 1, t.Max.y - 2});
      };
      EXPECT_GT(share_in(shot, left_edge(0), 0x41BCB8, 12), 0.9) << name << " Storage";
      EXPECT_GT(share_in(shot, left_edge(3), 0x41BCB8, 12), 0.9) << name << " Sleep";
      EXPECT_GT(share_in(shot, left_edge(2), 0x808080, 12), 0.9) << name << " Upload";
    }
  }
}

// The pane in the program's own frame: the standard interfaces, a few
// modules, the tiles under them.
TEST_F(Screens, ConfigurationPaneInTheDock) {
  for (const auto language : {UiLanguage::English, UiLanguage::Chinese}) {
    app_->settings.language = language;
    auto& window = app_->project_window;
    window.project = haldora_model::project::new_project();
    haldora_model::project::add_standard_interfaces(window.project);
    auto* can1 = haldora::project::find_interface(std::span(window.project.interfaces), 0, 1);
    haldora::project::add_scheme_item(*can1, 0);
    haldora::project::add_scheme_item(*can1, 17);
    auto* lin = haldora::project::find_interface(std::span(window.project.interfaces), 8, 0);
    haldora::project::add_scheme_item(*lin, 30);
    window.configuration_loaded = true;
    const haldora::dock::PaneKind pane{haldora::dock::PaneTag::Configuration, 0};
    frame({});
    const Image shot = settle(5);
    keep(shot, language == UiLanguage::English ? "scheme_configuration_pane.png" : "scheme_configuration_pane_zh.png");
    ASSERT_TRUE(app_->dock.pane_rects.contains(pane));
    const ImRect rect = app_->dock.pane_rects.at(pane);
    const Rect body{static_cast<int>(rect.Min.x) + 2, static_cast<int>(rect.Min.y) + 2,
                    static_cast<int>(rect.GetWidth()) - 4, static_cast<int>(rect.GetHeight()) - 4};
    EXPECT_GT(share_near(shot, body, {0xF5, 0xF5, 0xF5}, 2), 0.05) << "the boxes";
    EXPECT_GT(share_near(shot, body, {0xF5, 0xFF, 0xFA}, 2), 0.005) << "the bars";
    EXPECT_GT(share_near(shot, body, {0x41, 0xBC, 0xB8}, 10), 0.0005) << "the tiles' on frames";
  }
}

}  // namespace
