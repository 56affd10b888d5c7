// The live pane's floating windows over the frame: the databases window for
// four CAN and two LIN buses while a run decodes (a green match text on
// CAN 0, a crimson conflict on CAN 1), and the IMU 3D window with its
// housing model, in both languages. Then the Live pane itself, fed by the
// emulated logger's live stream: the trace list, the charts in one and in
// separate charts, and the empty chart's text.

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dbc/model.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "kolven_link/wifi.hpp"
#include "live/actions.hpp"
#include "live/dbc_window.hpp"
#include "live/pane.hpp"
#include "live/view.hpp"
#include "map/draw.hpp"
#include "screens_fixture.hpp"
#include "testkit/configuration_codec.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/zvd.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

dbc::model::DbcMessage extended(std::uint32_t id) {
  dbc::model::DbcMessage m;
  m.Name = "M" + std::to_string(id);
  m.CANID = id;
  m.MsgType = dbc::model::DbcMsgType::Extended;
  m.DLC = 8;
  return m;
}

void add_dbc(haldora_model::project::Project& project, const std::string& name, std::uint32_t id) {
  haldora_model::project::LibraryDbc database;
  database.record.FileNameSerialized = name;
  database.record.FileName = "/db/" + name;
  database.record.Messages = {extended(id)};
  project.dbc_databases.push_back(std::move(database));
}

Rect rect_at(ImVec2 origin, float x, float y, float w, float h) {
  return {static_cast<int>(origin.x + x), static_cast<int>(origin.y + y), static_cast<int>(w), static_cast<int>(h)};
}

TEST_F(Screens, LiveDatabasesWindow) {
  auto& live = app_->live;
  auto& project = app_->project_window.project;
  add_dbc(project, "engine.dbc", 0x100);
  add_dbc(project, "body.dbc", 0x200);
  add_dbc(project, "body_v2.dbc", 0x200);
  project.signal_refs.push_back({0, 0, 0x100, "engine.dbc", "S"});
  project.signal_refs.push_back({0, 1, 0x200, "body.dbc", "S"});
  project.signal_refs.push_back({0, 1, 0x200, "body_v2.dbc", "S"});
  // A run that decodes 3 of the 12 signals of CAN 0; its worker never sends.
  auto [sender, receiver] = fenwyr_core::channel::make_bounded<haldora::live::LiveMessage>(4);
  live.run.emplace(std::move(receiver));
  live.physical_buses = std::vector<haldora::live::PhysicalBus>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}};
  for (int i = 0; i < 2; ++i) {
    fenwyr_files::export_::MessageEntry entry;
    entry.bus = 0;
    entry.selected.resize(6);
    live.selection.messages.push_back(std::move(entry));
  }
  for (const auto& [message, signal] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{1, 1}}) {
    haldora::live::DecodedValue value;
    value.key = haldora::live::ChannelKey{haldora::live::kChannelCan, 0, static_cast<std::uint64_t>(message),
                                          static_cast<std::uint64_t>(signal)};
    live.value_rows[value.key] = value;
  }
  // The project can be changed: the buttons are enabled, no reason shows.
  app_->project_window.codec = std::make_shared<testkit::ScriptedCodec>();
  app_->project_window.configuration_loaded = true;
  app_->project_window.project_modified = true;
  live.dbc_window_open = true;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "70_live_databases.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "70_live_databases_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(live.dbc_window_rect) << name;
    const auto [min, max] = *live.dbc_window_rect;
    EXPECT_FLOAT_EQ(max.x - min.x, 560.0f) << name;
    EXPECT_FLOAT_EQ(max.y - min.y, 280.0f) << name;
    // The content is the form grey, centred in the window.
    EXPECT_NEAR((min.x + max.x) / 2, shot.width / 2.0f, 3) << name;
    EXPECT_TRUE(patch_is(shot, ImVec2(min.x + 540, min.y + 40), 0xF0F0F0)) << name;
    // CAN 0's match text in green in its status box, CAN 1's databases in
    // crimson in theirs, CAN 2's dash grey and no crimson there.
    const float row0 = 46.0f, row1 = 76.0f, row2 = 106.0f;
    EXPECT_GT(share_near(shot, rect_at(min, 264, row0 + 4, 112, 14), rgb(0x008000), 40), 0.005) << name;
    EXPECT_LT(share_near(shot, rect_at(min, 264, row1 + 4, 112, 14), rgb(0x008000), 40), 0.001) << name;
    EXPECT_GT(share_near(shot, rect_at(min, 64, row1 + 4, 196, 14), rgb(0xDC143C), 40), 0.005) << name;
    EXPECT_LT(share_near(shot, rect_at(min, 64, row0 + 4, 196, 14), rgb(0xDC143C), 40), 0.001) << name;
    EXPECT_LT(share_near(shot, rect_at(min, 64, row2 + 4, 196, 14), rgb(0xDC143C), 40), 0.001) << name;
    // Six rows of bus labels in black.
    for (int i = 0; i < 6; ++i)
      EXPECT_GT(share_dark(shot, rect_at(min, 12, 46.0f + 30.0f * i + 4, 40, 12)), 0.02) << name << " row " << i;
  }
  live.dbc_window_open = false;
  live.run.reset();
  settle(2);
}

TEST_F(Screens, LiveImuWindow) {
  auto& live = app_->live;
  live.imu_window_open = true;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "71_live_imu.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "71_live_imu_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    // Centred: 340 × 300 of content under a 29-point teal bar, a 1-point frame.
    const ImVec2 at = haldora::common::centred_position({0, 0}, {static_cast<float>(shot.width), static_cast<float>(shot.height)},
                                                        {342, 331});
    EXPECT_TRUE(patch_is(shot, ImVec2(at.x + 40, at.y + 15), 0x1DA099, 4)) << name << ": the title bar";
    // The picture's light ground and, in its middle, the housing.
    const Rect middle{static_cast<int>(at.x + 1 + 120), static_cast<int>(at.y + 30 + 130), 100, 60};
    EXPECT_LT(share_near(shot, middle, rgb(0xF6F7F9), 6), 0.7) << name << ": the model";
    EXPECT_TRUE(patch_is(shot, ImVec2(at.x + 20, at.y + 30 + 60), 0xF6F7F9, 6)) << name << ": the ground";
    // The grip's dots in the lower right corner.
    const Rect grip{static_cast<int>(at.x + 342 - 16), static_cast<int>(at.y + 331 - 16), 10, 10};
    EXPECT_GT(share_near(shot, grip, rgb(0xBFBFBF), 8), 0.1) << name;
  }
  // Tilted by the fed accelerometer channels of a connected 2 / IMU.
  live.logger_model = 1;
  const auto feed = [&](std::uint16_t uid, const char* name, double value) {
    const haldora::live::ChannelKey key{haldora::live::kChannelInternal, uid, 0, 0, false, 0};
    haldora::live::DecodedValue v;
    v.name = haldora::live::SharedText(std::string(name));
    v.value = value;
    v.key = key;
    live.value_rows[key] = v;
  };
  feed(101, "IMU Accel X", -0.45);
  feed(102, "IMU Accel Y", 0.30);
  feed(103, "IMU Accel Z", 0.84);
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "71_live_imu_tilted.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "71_live_imu_tilted_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    const ImVec2 at = haldora::common::centred_position({0, 0}, {static_cast<float>(shot.width), static_cast<float>(shot.height)},
                                                        {342, 331});
    // The text lines in dark ink, the turned housing in the middle.
    EXPECT_GT(share_dark(shot, Rect{static_cast<int>(at.x + 6), static_cast<int>(at.y + 33), 200, 12}), 0.02) << name;
    const Rect middle{static_cast<int>(at.x + 1 + 120), static_cast<int>(at.y + 30 + 130), 100, 60};
    EXPECT_LT(share_near(shot, middle, rgb(0xF6F7F9), 6), 0.7) << name << ": the model";
    // The X axis in its red.
    EXPECT_GT(share_near(shot, Rect{static_cast<int>(at.x), static_cast<int>(at.y + 30), 342, 300}, rgb(0xE64646), 30),
              0.0)
        << name;
  }
  live.value_rows.clear();
  live.logger_model = 255;
  live.imu_window_open = false;
  settle(2);
}

// The emulated logger streaming frames of 0x123 on CAN 0 over TCP.
struct StreamingLogger {
  StreamingLogger() : emulator(make_emulator(clock)), tcp(emulator) {
    kolven_link::socket::SocketSettings s;
    s.command_port = tcp.command_port();
    s.stream_port = tcp.stream_port();
    s.connect_timeout = std::chrono::seconds(2);
    s.reply_timeout = std::chrono::seconds(2);
    auto made = kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock,
                                                     [this](std::chrono::milliseconds d) { clock.advance(d); });
    if (made) link = *made;
    std::vector<std::vector<std::uint8_t>> sectors;
    for (std::uint8_t i = 0; i < 200; ++i)
      sectors.push_back(testkit::zvd_sector(
          {testkit::can_record(6, 100'000u * (i + 1), 0x123, 0, {i, static_cast<std::uint8_t>(200 - i), 3, 4})}));
    emulator->push_live_frames(std::move(sectors));
    tcp.set_live_frame_gap(std::chrono::milliseconds(1));
  }
  static std::shared_ptr<testkit::emu::LoggerEmulator> make_emulator(testkit::ManualClock& clock) {
    namespace cfg = testkit::zvd_config;
    auto config = cfg::log_config(10);
    cfg::can_interface(config, 1, 0);
    cfg::can_message(config, 6, 1);
    testkit::emu::EmuSetup setup;
    setup.config = *zvd::zvd::encode_config(config, true);
    return std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock);
  }
  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::TcpFace tcp;
  std::shared_ptr<kolven_link::LoggerLink> link;
};

// Two byte-wide signals of 0x123 in the project's database.
void add_signals(haldora_model::project::Project& project, const std::string& message_name = "Engine",
                 const std::vector<std::string>& signals = {"Speed", "Load"}) {
  haldora_model::project::LibraryDbc database;
  database.record.FileNameSerialized = "engine.dbc";
  database.record.FileName = "engine.dbc";
  dbc::model::DbcMessage message;
  message.Name = message_name;
  message.CANID = 0x123;
  message.DLC = 8;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    dbc::model::DbcSignal signal;
    signal.Name = signals[i];
    signal.StartBit = static_cast<std::uint16_t>(8 * i);
    signal.BitCount = 8;
    message.Items.push_back(signal);
    project.signal_refs.push_back({0, 0, 0x123, "engine.dbc", signal.Name});
  }
  database.record.Messages.push_back(std::move(message));
  project.dbc_databases.push_back(std::move(database));
}

// Where the charts go: the split container's second part, 264 points of
// channel list and the 4-point bar to its left.
ImRect chart_rect(const haldora::editors::designer::FormView& form) {
  const ImRect split = haldora::editors::designer::control_rect(form, "splitContainerChart");
  return {{split.Min.x + 268.0f, split.Min.y}, split.Max};
}

TEST_F(Screens, LivePaneListAndCharts) {
  using haldora::dock::PaneTag;
  namespace designer = haldora::editors::designer;
  auto& live = app_->live;
  add_signals(app_->project_window.project);
  StreamingLogger logger;
  ASSERT_TRUE(logger.link);
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
  frame({});
  settle();
  haldora::live::start_live(live, logger.link, &app_->project_window.project);
  ASSERT_TRUE(live.run);
  frames_until([&] { return live.chart_channels.size() >= 2 && live.newest_time >= 15.0; });
  ASSERT_GE(live.chart_channels.size(), 2u);
  // Frozen for the pictures: the run stays, the display holds still.
  live.fps_cache = 60;
  haldora::live::toggle_pause(live);
  const ImRect pane = app_->parts.live.rect;

  struct Scene {
    haldora::live::LiveViewMode mode;
    bool combined;
    const char* name;
  };
  const Scene scenes[] = {{haldora::live::LiveViewMode::List, true, "72_live_list"},
                          {haldora::live::LiveViewMode::Chart, true, "73_live_chart"},
                          {haldora::live::LiveViewMode::Chart, false, "74_live_charts_separate"}};
  for (const Scene& scene : scenes) {
    live.view_mode = scene.mode;
    live.charts_combined = scene.combined;
    for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ".png"},
                                           std::pair{haldora::i18n::UiLanguage::Chinese, "_zh.png"}}) {
      app_->settings.language = language;
      const Image shot = settle(4);
      const std::string name = std::string(scene.name) + suffix;
      keep(shot, name);
      const auto form = haldora::live::live_form(live, pane, true);
      // The view's own button is drawn checked: its face differs from the
      // next view button's.
      const std::string_view own = scene.mode == haldora::live::LiveViewMode::List ? "btnList" : "btnChart";
      const ImRect checked = designer::control_rect(form, own);
      const ImRect plain = designer::control_rect(form, "btnFixed");
      const auto face = [&](const ImRect& r) {
        return Rect{static_cast<int>(r.Min.x) + 2, static_cast<int>(r.Max.y) - 4, 4, 2};
      };
      const auto at = [&](const ImRect& r) {
        const auto p = shot.at(face(r).x, face(r).y);
        return (p[0] << 16) | (p[1] << 8) | p[2];
      };
      EXPECT_NE(at(checked), at(plain)) << name << ": the checked button's face";
      if (scene.mode == haldora::live::LiveViewMode::Chart) {
        const ImRect chart = chart_rect(form);
        const Rect area{static_cast<int>(chart.Min.x), static_cast<int>(chart.Min.y),
                        static_cast<int>(chart.GetWidth()), static_cast<int>(chart.GetHeight())};
        EXPECT_GT(share_near(shot, area, rgb(0x1BA1E2), 30), 0.0005) << name << ": the first channel's line";
      } else {
        // Rows of the trace in dark text below the grid's header.
        const ImRect grid = designer::control_rect(form, "gridTrace");
        const Rect rows{static_cast<int>(grid.Min.x) + 30, static_cast<int>(grid.Min.y) + 30, 300, 60};
        EXPECT_GT(share_dark(shot, rows), 0.01) << name;
      }
    }
  }
  // The map view: the paused track on the tile map under its tool row.
  live.view_mode = haldora::live::LiveViewMode::Map;
  ASSERT_TRUE(live.paused);
  live.paused->track.clear();
  for (int i = 0; i <= 30; ++i) live.paused->track.push_back({i * 0.5, 52.5200 + i * 0.0001, 13.4000 + i * 0.0003});
  for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ".png"},
                                         std::pair{haldora::i18n::UiLanguage::Chinese, "_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(6);
    keep(shot, std::string("76_live_map") + suffix);
    const Rect area{static_cast<int>(pane.Min.x), static_cast<int>(pane.Min.y), static_cast<int>(pane.GetWidth()),
                    static_cast<int>(pane.GetHeight())};
    EXPECT_GT(share_near(shot, area, rgb(0x0067C0), 12), 0.0003) << suffix << ": the track's line";
    EXPECT_GT(share_near(shot, area, rgb(0xDC3232), 12), 0.00005) << suffix << ": the current position";
  }
  live.view_mode = haldora::live::LiveViewMode::Chart;

  // Every channel unticked: the grey text in the middle of the chart.
  for (auto& [key, channel] : live.chart_channels) channel.plotted = false;
  live.charts_combined = true;
  app_->settings.language = haldora::i18n::UiLanguage::English;
  const Image empty = settle(4);
  keep(empty, "75_live_chart_empty.png");
  const ImRect chart = chart_rect(haldora::live::live_form(live, pane, true));
  const ImVec2 middle = chart.GetCenter();
  const Rect text{static_cast<int>(middle.x) - 60, static_cast<int>(middle.y) - 7, 120, 14};
  EXPECT_GT(share_near(empty, text, rgb(0x6D6D6D), 40), 0.02) << "the empty chart's text";
  haldora::live::drop_live_view(live);
  settle(2);
}

// Decoded signals with long names, at both window sizes: in the List
// view a value's name in the 120-point Bus column and in the Chart view a
// channel's name beside its swatch end in "…" where they do not fit (the
// text check of every kept picture fails a cut text), and every channel's
// swatch shows in the channel list.
TEST_F(Screens, LivePaneLongNamesFitTheirColumns) {
  using haldora::dock::PaneTag;
  namespace designer = haldora::editors::designer;
  for (const auto& [width, height, size] : {std::tuple{1280, 800, ""}, std::tuple{1600, 1000, "_1600x1000"}}) {
    reopen_program(width, height);
    auto& live = app_->live;
    add_signals(app_->project_window.project, "EngineData", {"EngineSpeed", "CoolantTemperature", "ThrottlePosition"});
    StreamingLogger logger;
    ASSERT_TRUE(logger.link);
    app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
    frame({});
    settle();
    haldora::live::start_live(live, logger.link, &app_->project_window.project);
    ASSERT_TRUE(live.run);
    frames_until([&] { return live.chart_channels.size() >= 3 && live.newest_time >= 15.0; });
    ASSERT_EQ(live.chart_channels.size(), 3u);
    live.fps_cache = 60;
    haldora::live::toggle_pause(live);
    const ImRect pane = app_->parts.live.rect;
    for (const auto mode : {haldora::live::LiveViewMode::List, haldora::live::LiveViewMode::Chart}) {
      live.view_mode = mode;
      live.charts_combined = true;
      const bool list = mode == haldora::live::LiveViewMode::List;
      for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
        app_->settings.language = language;
        const Image shot = settle(4);
        const std::string name = std::string(list ? "72_live_list_long_names" : "73_live_chart_long_names") + size +
                                 (language == haldora::i18n::UiLanguage::Chinese ? "_zh" : "") + ".png";
        keep(shot, name);
        const auto form = haldora::live::live_form(live, pane, true);
        const auto runs = drawn_runs(*ImGui::GetDrawData());
        if (list) {
          // The decoded rows name their signals in the Bus column, shortened.
          const ImRect grid = designer::control_rect(form, "gridTrace");
          bool shortened = false;
          for (const DrawnRun& run : runs)
            shortened = shortened || (run.text.starts_with("EngineData.") && run.text.ends_with("\u2026") &&
                                      grid.Contains(run.min));
          EXPECT_TRUE(shortened) << name << ": no shortened signal name in the Bus column";
          continue;
        }
        // Each channel's swatch in its colour inside the channel list.
        const ImRect items = designer::control_rect(form, "gridChartItems");
        const Rect area{static_cast<int>(items.Min.x), static_cast<int>(items.Min.y),
                        static_cast<int>(items.GetWidth()), static_cast<int>(items.GetHeight())};
        for (const auto& [key, channel] : live.chart_channels) {
          const std::uint32_t colour = (std::uint32_t{channel.colour.r} << 16) | (std::uint32_t{channel.colour.g} << 8) |
                                       channel.colour.b;
          EXPECT_GT(share_near(shot, area, rgb(colour), 12), 0.0005)
              << name << ": no swatch of " << channel.name.str();
        }
      }
    }
    haldora::live::drop_live_view(live);
    settle(2);
  }
}

// A stream running without any DBC on its buses: the chart names the step
// decoding still needs, in both languages.
TEST_F(Screens, LiveChartNamesTheMissingDatabase) {
  using haldora::dock::PaneTag;
  auto& live = app_->live;
  StreamingLogger logger;
  ASSERT_TRUE(logger.link);
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Live));
  frame({});
  settle();
  haldora::live::start_live(live, logger.link, &app_->project_window.project);
  ASSERT_TRUE(live.run);
  frames_until([&] { return live.frames >= 20; });
  live.view_mode = haldora::live::LiveViewMode::Chart;
  const ImRect pane = app_->parts.live.rect;
  for (const auto& [language, suffix] : {std::pair{haldora::i18n::UiLanguage::English, ".png"},
                                         std::pair{haldora::i18n::UiLanguage::Chinese, "_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, std::string("75_live_chart_no_dbc") + suffix);
    const ImRect chart = chart_rect(haldora::live::live_form(live, pane, true));
    const ImVec2 middle = chart.GetCenter();
    const Rect text{static_cast<int>(middle.x) - 150, static_cast<int>(middle.y) - 7, 300, 14};
    EXPECT_GT(share_near(shot, text, rgb(0x6D6D6D), 40), 0.02) << suffix << ": the step named";
  }
  haldora::live::drop_live_view(live);
  settle(2);
}

}  // namespace

namespace {

// A window made anew (the next scene, or the program started again) keeps
// its pictures: the tiles the process's map cache loaded for the window
// before must not take the new window's textures with them when they go.
TEST_F(Screens, LivePaneIconsAfterAWindowMadeAnew) {
  std::optional<Image> before;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) reopen_program();
    auto& live = app_->live;
    add_signals(app_->project_window.project);
    StreamingLogger logger;
    ASSERT_TRUE(logger.link);
    app_->commands.push_back(haldora::app::show_pane_command(haldora::dock::PaneTag::Live));
    settle(2);
    haldora::live::start_live(live, logger.link, &app_->project_window.project);
    ASSERT_TRUE(live.run);
    frames_until([&] { return live.newest_time >= 5.0; });
    live.fps_cache = 60;
    haldora::live::toggle_pause(live);
    ASSERT_TRUE(live.paused);
    if (round == 1) {
      // Other views first: this window's context hands out more texture
      // names than the first one had when its tiles came.
      for (const auto mode : {haldora::live::LiveViewMode::List, haldora::live::LiveViewMode::Chart}) {
        live.view_mode = mode;
        settle(3);
      }
      live.imu_window_open = true;
      settle(3);
      live.imu_window_open = false;
      app_->commands.push_back(haldora::app::show_pane_command(haldora::dock::PaneTag::Live));
      settle(2);
    }
    live.view_mode = haldora::live::LiveViewMode::Map;
    live.paused->track.clear();
    for (int i = 0; i <= 30; ++i) live.paused->track.push_back({i * 0.5, 52.5200 + i * 0.0001, 13.4000 + i * 0.0003});
    app_->settings.language = haldora::i18n::UiLanguage::English;
    // Time for the tile workers; then the picture holds still.
    const auto tiles_loaded = [] {
      auto& tiles = haldora::map::process_tile_state();
      return std::ranges::count_if(tiles.textures, [](const auto& entry) {
               return std::holds_alternative<haldora::map::TileLoaded>(entry.second);
             }) >= 4;
    };
    frames_until(tiles_loaded);
    ASSERT_TRUE(tiles_loaded());
    const Image shot = settle(4);
    const ImRect strip = haldora::editors::designer::control_rect(
        haldora::live::live_form(live, app_->parts.live.rect, true), "toolStrip");
    const Rect strip_area{static_cast<int>(strip.Min.x), static_cast<int>(strip.Min.y),
                          static_cast<int>(strip.GetWidth()), static_cast<int>(strip.GetHeight())};
    const ImRect whole = app_->parts.live.rect;
    const Rect pane_area{static_cast<int>(whole.Min.x), static_cast<int>(whole.Min.y),
                         static_cast<int>(whole.GetWidth()), static_cast<int>(whole.GetHeight())};
    if (round == 0) {
      before = shot;
      keep(shot, "76_live_map_first_window.png");
    } else {
      keep(shot, "76_live_map_window_made_anew.png");
      // The tool strip's icons and captions, and the map's tiles, as the
      // first window drew them.
      EXPECT_GT(share_same(shot, *before, strip_area, 8), 0.99) << "the tool strip";
      EXPECT_GT(share_same(shot, *before, pane_area, 8), 0.97) << "the live pane";
      // The program's tool bar and the Tools palette beside it.
      EXPECT_GT(share_same(shot, *before, Rect{0, 0, shot.width, static_cast<int>(whole.Min.y)}, 8), 0.99)
          << "the tool bar";
      EXPECT_GT(share_same(shot, *before, Rect{0, 0, static_cast<int>(whole.Min.x), shot.height}, 8), 0.99)
          << "the Tools palette";
    }
    haldora::live::drop_live_view(live);
    settle(2);
  }
}

}  // namespace
