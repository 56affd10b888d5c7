// The scope's chart rows drawn alone in the program's window (the log tab
// does not show its chart yet): three rows with their stripes, line colour,
// event marker, playhead and both dashed cursors, over the shared time axis.

#include <GLFW/glfw3.h>

#include <cmath>
#include <numeric>

#include "haldora/gui/gl_textures.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons.hpp"
#include "library/tree/library_view.hpp"
#include "scope/bus_panel.hpp"
#include "scope/chart.hpp"
#include "scope/measurements.hpp"
#include "scope/playback.hpp"
#include "scope/time_axis.hpp"
#include "scope/apply.hpp"
#include "scope/controls.hpp"
#include "scope/extract.hpp"
#include "scope/panels.hpp"
#include "scope/workspace.hpp"
#include "dbc/parser.hpp"
#include "dbc/from_dbc.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "zvd_view/damage_text.hpp"
#include "zvd_view/decoding.hpp"
#include "zvd_view/filter.hpp"
#include "zvd_view/log_tab.hpp"
#include "zvd_view/open.hpp"
#include "zvd_view/selector.hpp"
#include "zvd_view/status.hpp"
#include "zvd_view/viewer.hpp"
#include "zvd_view/window.hpp"
#include "zvd_view/file_browser.hpp"
#include "testkit/temp_dir.hpp"
#include "screens_fixture.hpp"
#include "../local_tiles.hpp"

#include <fstream>
#include <iterator>
#include "testkit/gui/fake_repaint.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace sc = haldora::scope;
namespace ch = haldora::scope::chart;

constexpr float kRowHeight = 110.0f;
constexpr float kAxisWidth = 80.0f;
constexpr float kLeft = 20.0f;
constexpr float kTop = 20.0f;
constexpr float kWidth = 900.0f;

std::shared_ptr<const sc::ChannelSeries> wave(std::string name, std::string unit, double phase) {
  auto s = std::make_shared<sc::ChannelSeries>();
  s->name = std::move(name);
  s->unit = std::move(unit);
  std::vector<double> t(201), v(201);
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = static_cast<double>(i) * 0.05;
    v[i] = 20.0 * std::sin(t[i] * 1.3 + phase) + 50.0;
  }
  s->times = sc::SeriesColumn<double>(std::move(t));
  s->values = sc::SeriesColumn<double>(std::move(v));
  sc::build_summary_levels(*s);
  return s;
}

class ScopeScreens : public Screens {
 protected:
  sc::ScopeState scope_;
  std::vector<std::size_t> rows_{0, 1, 2};
  std::shared_ptr<FakeRepainter> repainter_ = std::make_shared<FakeRepainter>();
  std::optional<haldora::gui::GuiContext> context_;

  void SetUp() override {
    Screens::SetUp();
    context_.emplace(ImGui::GetCurrentContext(), repainter_);
    scope_.scope_id = 3;
    const char* names[] = {"Engine speed", "Coolant", "Throttle"};
    const char* units[] = {"rpm", "degC", ""};
    for (std::size_t k = 0; k < 3; ++k) {
      sc::ScopeChannel c;
      c.series = wave(names[k], units[k], static_cast<double>(k));
      c.colour = sc::palette_colour(k + 4);
      scope_.channels.push_back(c);
    }
    scope_.data_time_range = std::pair{0.0, 10.0};
    scope_.view = {0.0, 10.0};
    scope_.selected_channel = 1;
    scope_.cursors.a = 3.0;
    scope_.cursors.b = 7.0;
    scope_.playback.playhead = 5.0;
    scope_.event_markers = {{"Ignition", 1.5, true}};
  }

  // Four frames of `content` in a white host window over the whole
  // display (the layout settles after the first); the last one pictured.
  // The chart rows sit on the host without padding; the side panel keeps
  // the style's padding, which its child window inherits.
  template <class Content>
  Image draw_host(bool no_padding, Content&& content) {
    // The pointer where the window system has it.
    return own_frames(haldora::i18n::current_language(), [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      if (no_padding) ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
      ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32_WHITE);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      content();
      ImGui::End();
      ImGui::PopStyleColor();
      if (no_padding) ImGui::PopStyleVar();
    }, 4, std::vector<ScriptedInput>(4));
  }

  Image draw_chart() {
    return draw_host(true, [&] {
      ImGui::SetCursorScreenPos({kLeft, kTop});
      ImGui::BeginChild("rows", {kWidth, 3 * kRowHeight}, false, ImGuiWindowFlags_NoScrollWithMouse);
      auto list = haldora::gui::DrawArea::current(*context_);
      ch::ChartRowsOutput out;
      ch::show_chart_rows(list, rows_, kRowHeight, scope_, static_cast<std::size_t>(kWidth - kAxisWidth), kAxisWidth,
                          out, {0.0f, 3 * kRowHeight});
      ch::scroll_list_by_wheel();
      ImGui::EndChild();
      auto whole = haldora::gui::DrawArea::current(*context_);
      auto strip = whole.child({{kLeft, kTop + 3 * kRowHeight}, {kLeft + kWidth, kTop + 3 * kRowHeight + 68.0f}}, 5);
      sc::show_shared_time_axis(scope_, kAxisWidth, strip);
    });
  }

  // The playback section over the Measurements section in a side panel.
  static constexpr float kPanelLeft = 20.0f;
  static constexpr float kPanelTop = 20.0f;
  static constexpr float kPanelWidth = 360.0f;
  static constexpr float kPanelHeight = 560.0f;

  Image draw_panel() {
    return draw_host(false, [&] {
      ImGui::SetCursorScreenPos({kPanelLeft, kPanelTop});
      ImGui::BeginChild("panel", {kPanelWidth, kPanelHeight}, false);
      auto area = haldora::gui::DrawArea::current(*context_);
      haldora::scope::playback::show_playback(scope_, area, {});
      sc::show_measurements(scope_, area);
      ImGui::EndChild();
    });
  }

  // The screen x of time t on the rows' frames.
  static int x_of(double t) {
    return static_cast<int>(std::lround(kLeft + kAxisWidth + (kWidth - kAxisWidth) * t / 10.0));
  }
  static int row_top(int k) { return static_cast<int>(kTop + kRowHeight * static_cast<float>(k)); }
};

TEST_F(ScopeScreens, ChartRowsStripesLinesAndCursors) {
  const Image shot = draw_chart();
  keep(shot, "scope_chart_rows.png");
  // Stripes, low in each frame after the playhead, where no line passes:
  // white, #F9F9F9, white.
  for (int k = 0; k < 3; ++k) {
    const std::array<std::uint8_t, 3> stripe = k == 1 ? std::array<std::uint8_t, 3>{249, 249, 249}
                                                       : std::array<std::uint8_t, 3>{255, 255, 255};
    const Rect low{x_of(5.2), row_top(k + 1) - 14, x_of(5.8) - x_of(5.2), 10};
    EXPECT_GT(share_near(shot, low, stripe, 1), 0.95) << "row " << k;
  }
  // Each row draws its line in its channel colour.
  for (int k = 0; k < 3; ++k) {
    const sc::Rgba c = scope_.channels[static_cast<std::size_t>(k)].colour;
    EXPECT_GT(share_near(shot, {x_of(0.2), row_top(k), x_of(9.8) - x_of(0.2), static_cast<int>(kRowHeight)},
                         {c.r, c.g, c.b}, 40),
              0.002)
        << "row " << k;
  }
  // Both cursors dashed down every row: some pixels of the column in the
  // cursor colour, some not.
  for (const auto& [t, colour] : {std::pair{3.0, std::array<std::uint8_t, 3>{220, 50, 50}},
                                  std::pair{7.0, std::array<std::uint8_t, 3>{40, 140, 60}}}) {
    const double on = share_near(shot, {x_of(t) - 1, row_top(0), 3, static_cast<int>(3 * kRowHeight)}, colour, 40);
    EXPECT_GT(on, 0.1) << t;
    EXPECT_LT(on, 0.6) << t;
  }
  // The playhead solid grey, the switched-on event in blue.
  EXPECT_GT(share_near(shot, {x_of(5.0) - 1, row_top(0), 3, static_cast<int>(kRowHeight)}, {109, 109, 109}, 30), 0.25);
  EXPECT_GT(share_near(shot, {x_of(1.5) - 1, row_top(0), 3, static_cast<int>(kRowHeight)}, {0, 92, 158}, 30), 0.25);
}

TEST_F(ScopeScreens, ChartRowsInChinese) {
  const Image english = draw_chart();
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_chart();
  }
  keep(chinese, "scope_chart_rows_zh.png");
  // Only the time axis title changes: "时间 (秒)" for "Time (seconds)".
  const Rect title{static_cast<int>(kLeft + kAxisWidth), static_cast<int>(kTop + 3 * kRowHeight + 40),
                   static_cast<int>(kWidth - kAxisWidth), 28};
  EXPECT_LT(share_same(english, chinese, title, 8), 0.999);
  const Rect rows{static_cast<int>(kLeft), static_cast<int>(kTop), static_cast<int>(kWidth),
                  static_cast<int>(3 * kRowHeight)};
  EXPECT_GT(share_same(english, chinese, rows, 8), 0.99);
}

TEST_F(ScopeScreens, MeasurementsAndPlayback) {
  scope_.channels[0].series = [] {
    auto s = std::make_shared<sc::ChannelSeries>(*wave("Engine speed", "rpm", 0.0));
    s->group = "CAN1";
    return s;
  }();
  const Image english = draw_panel();
  keep(english, "scope_measurements_playback.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_panel();
  }
  keep(chinese, "scope_measurements_playback_zh.png");
  // The teal header bar, 23 pixels high, spans the panel somewhere below
  // the two playback rows: find its top in the panel's left column.
  int top = -1;
  for (int y = static_cast<int>(kPanelTop); y < static_cast<int>(kPanelTop + kPanelHeight) && top < 0; ++y) {
    if (share_near(english, {static_cast<int>(kPanelLeft) + 1, y, 2, 1}, {0x1D, 0xA0, 0x99}, 2) == 1.0) top = y;
  }
  ASSERT_GE(top, 0);
  EXPECT_GT(share_near(english, {static_cast<int>(kPanelLeft) + 1, top, 2, 23}, {0x1D, 0xA0, 0x99}, 2), 0.99);
  EXPECT_LT(share_near(english, {static_cast<int>(kPanelLeft) + 1, top + 23, 2, 1}, {0x1D, 0xA0, 0x99}, 2), 0.5);
  // Its caption is white, and changes with the language.
  const Rect caption{static_cast<int>(kPanelLeft) + 4, top + 4, 100, 15};
  EXPECT_GT(share_near(english, caption, {255, 255, 255}, 40), 0.02);
  EXPECT_LT(share_same(english, chinese, caption, 8), 0.999);
  // The transport buttons above it in the form-look grey.
  const Rect transport{static_cast<int>(kPanelLeft), static_cast<int>(kPanelTop), 200, 23};
  EXPECT_GT(share_near(english, transport, {0xFD, 0xFD, 0xFD}, 6) + share_near(english, transport, {0xCC, 0xCC, 0xCC}, 12),
            0.3);
  // The position slider's track shows on the white panel: the groove's
  // grey fills a good part of the row right of the time text.
  const Rect track{static_cast<int>(kPanelLeft) + 160, static_cast<int>(kPanelTop) + 24, 180, top - 24 -
                                                                                               static_cast<int>(kPanelTop)};
  ASSERT_GT(track.height, 4);
  EXPECT_GT(share_near(english, track, {0xE7, 0xEA, 0xEA}, 3), 0.15);
}

// The bus configuration panel with its library beside the bus table: a
// database that left the library drawn in red, and a library database
// being dragged over CAN 1, whose row is the drop target.
class BusPanelScreens : public Screens {
 protected:
  std::optional<haldora::gui::GuiContext> context_;
  std::vector<haldora::library::LibraryEntry> library_;
  haldora::logs::BusDatabaseMap map_ = haldora::logs::new_bus_database_map({}, {});

  static haldora::library::LibraryEntry car() {
    dbc::model::DbcDatabase db;
    for (const auto& [name, id, signals] :
         {std::tuple{"EngineData", 0x100u, std::vector<std::string>{"EngineRPM", "Torque"}},
          std::tuple{"Brakes", 0x200u, std::vector<std::string>{"Pressure"}}}) {
      dbc::model::DbcMessage message;
      message.Name = name;
      message.CANID = id;
      message.DLC = 8;
      for (const auto& n : signals) {
        dbc::model::DbcSignal signal;
        signal.Name = n;
        signal.BitCount = 16;
        message.Items.push_back(signal);
      }
      db.Messages.push_back(message);
    }
    return {haldora::library::LibraryDatabase::dbc(std::move(db)), "/data/vehicle.dbc", {}};
  }

  void SetUp() override {
    Screens::SetUp();
    context_.emplace(ImGui::GetCurrentContext(), std::make_shared<FakeRepainter>());
    context_->set_texture_manager(std::make_shared<haldora::gui::GlTextureManager>());
    haldora::icons::register_icon_loader(*context_);
    library_ = {car()};
    namespace bc = haldora::scope::bus_config;
    bc::add_picks(map_.entries, 0, std::vector<bc::LibraryPick>{bc::DragDatabase{"/data/vehicle.dbc"}}, library_);
    bc::toggle_expanded(map_, {0, 0, 0, {}});
    map_.entries[2].databases = {{"/data/old/powertrain.dbc", 0, {{{"OilTemp"}, 0x18FEEE00u | 0x80000000u}}}};
    bc::toggle_expanded(map_, {2, 0, 0, {}});
    map_.selected_node = haldora::logs::BusTreeNode{0, 0, 0, 0};
  }

  // Frames with the pointer over CAN 1's row and a library drag running.
  Image draw(haldora::i18n::UiLanguage language) {
    const haldora::i18n::LanguageGuard guard(language);
    map_.drop_zones.clear();
    Image shot;
    glfwSetCursorPos(window_->native(), 900, kCan1Y);
    shot = own_frames(language, [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
      ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32_WHITE);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      haldora::library::tree::begin_library_drag({haldora::library::tree::DragDatabase{"/data/vehicle.dbc"}});
      auto area = haldora::gui::DrawArea::current(*context_);
      haldora::scope::side_panel(map_, area, library_, haldora::scope::library_header);
      ImGui::End();
      ImGui::PopStyleColor();
      ImGui::PopStyleVar();
    }, 5, std::vector<ScriptedInput>(5));
    return shot;
  }
  // The table's rows: CAN 0, vehicle.dbc, EngineData, EngineRPM, Torque,
  // Brakes, CAN 1, CAN 2, powertrain.dbc, 0x98FEEE00, OilTemp, …; 20
  // points each under a 20-point header.
  static constexpr int kRow = 20;
  static constexpr int kCan1Y = 20 + 6 * kRow + 10;
  static constexpr int kRedY = 20 + 8 * kRow + 10;
};

TEST_F(BusPanelScreens, RedRowsAndADropTarget) {
  const Image english = draw(haldora::i18n::UiLanguage::English);
  keep(english, "scope_bus_panel.png");
  const Image chinese = draw(haldora::i18n::UiLanguage::Chinese);
  keep(chinese, "scope_bus_panel_zh.png");
  const int table_left = static_cast<int>(std::max(0.49f * static_cast<float>(english.width), 260.0f)) + 4;
  for (const Image* shot : {&english, &chinese}) {
    // CAN 1, the drop target: the highlight fill, its outline above it.
    EXPECT_GT(share_near(*shot, {table_left + 200, kCan1Y - 6, 300, 12}, {0xB4, 0xDE, 0xDB}, 3), 0.95);
    EXPECT_GT(share_near(*shot, {table_left + 200, kCan1Y - 10, 300, 1}, {0x1D, 0xA0, 0x99}, 3), 0.9);
    // The selected signal row in its fill.
    EXPECT_GT(share_near(*shot, {table_left + 400, 20 + 3 * kRow + 4, 300, 12}, {0xAF, 0xEE, 0xEE}, 3), 0.95);
    // The missing database's rows in red text, from its 16-point depth.
    for (int row : {8, 9, 10}) {
      EXPECT_GT(share_near(*shot, {table_left + 30, 20 + row * kRow + 3, 200, 14}, {0xC8, 0x1E, 0x1E}, 60), 0.01)
          << row;
    }
    // No other row is highlighted.
    EXPECT_LT(share_near(*shot, {table_left + 200, 20 + 7 * kRow + 4, 300, 12}, {0xB4, 0xDE, 0xDB}, 3), 0.05);
  }
  // The column captions change with the language, as does the missing
  // database's " (not in Library)"; the message and signal rows under it
  // are the database's own names and do not.
  EXPECT_LT(share_same(english, chinese, {table_left, 0, 600, 20}, 8), 0.999);
  EXPECT_LT(share_same(english, chinese, {table_left, 20 + 8 * kRow, 300, kRow}, 8), 0.999);
  EXPECT_GT(share_same(english, chinese, {table_left, 20 + 9 * kRow, 300, 2 * kRow}, 8), 0.99);
}


// The whole Chart view of the examples' log decoded with the examples'
// database, every channel in its palette colour, and the colour window of
// one of its channels over it.
class WorkspaceScreens : public ScopeScreens {
 protected:
  haldora::zvd_view::ZvdLogTab tab_;
  std::vector<haldora::library::LibraryEntry> library_;

  static std::filesystem::path examples() { return std::filesystem::path(HALDORA_SOURCE_DIR) / "examples"; }

  void SetUp() override {
    ScopeScreens::SetUp();
    context_->set_texture_manager(std::make_shared<haldora::gui::GlTextureManager>());
    haldora::icons::register_icon_loader(*context_);
    std::ifstream in(examples() / "sample.dbc", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = dbc::parser::parse_bytes(std::string_view(bytes));
    ASSERT_TRUE(parsed);
    library_ = {
        {haldora::library::LibraryDatabase::dbc(fenwyr_files::dbc_modes::from_dbc(*parsed)), "/examples/sample.dbc", {}}};
    const auto& library = library_;
    const std::vector<std::uint8_t> can_buses = {0, 1, 2};
    auto map = haldora::logs::new_bus_database_map(can_buses, {});
    namespace bc = haldora::scope::bus_config;
    for (std::size_t bus = 0; bus < 3; ++bus) {
      bc::add_picks(map.entries, bus, std::vector<bc::LibraryPick>{bc::DragDatabase{"/examples/sample.dbc"}}, library);
    }
    auto opened = haldora_services::log_files::open_check(examples() / "sample_1234567_20240305_101530.zvd",
                                                          haldora_services::rsa_keys::user_key_store());
    ASSERT_TRUE(opened) << opened.error();
    tab_.log = std::make_shared<const zvd::reader::ZvdReader>(std::move(*opened));
    auto extraction = sc::data::extract_series(*tab_.log,
                                               haldora::zvd_view::build_export_selection(map.entries, library),
                                               std::make_shared<haldora::common::JobProgress>());
    ASSERT_TRUE(extraction) << extraction.error();
    tab_.scope.scope_id = 21;
    sc::apply_channels(tab_, std::move(*extraction));
    ASSERT_GE(tab_.scope.channels.size(), 4u);
    tab_.bus_map = std::move(map);
    tab_.scope.selected_channel = 1;
    const auto [t0, t1] = *tab_.scope.data_time_range;
    tab_.scope.cursors.a = t0 + (t1 - t0) * 0.3;
    tab_.scope.cursors.b = t0 + (t1 - t0) * 0.6;
  }

  Image draw_workspace(bool colour_window) {
    return draw_host(true, [&] {
      auto area = haldora::gui::DrawArea::current(*context_);
      sc::show_workspace(tab_.scope, area, sc::scope_form(area.rect()), {});
      if (colour_window) sc::controls::colour_dialog(tab_.scope, area);
    });
  }
};

TEST_F(WorkspaceScreens, ChartViewOfTheExampleLog) {
  const Image english = draw_workspace(false);
  keep(english, "scope_workspace.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_workspace(false);
  }
  keep(chinese, "scope_workspace_zh.png");
  const auto view = sc::scope_form({{0.0f, 0.0f}, {static_cast<float>(english.width), static_cast<float>(english.height)}});
  const ImRect chart = haldora::editors::designer::control_rect(view, "pnlChart");
  const Rect rows{static_cast<int>(chart.Min.x) + 80, static_cast<int>(chart.Min.y),
                  static_cast<int>(chart.GetWidth()) - 400, static_cast<int>(chart.GetHeight()) - 80};
  // The lines of the rows in view (100 points each), each in its channel's
  // palette colour.
  int ticked = 0;
  for (std::size_t k = 0; k < tab_.scope.channels.size() && ticked < 5; ++k) {
    const auto& c = tab_.scope.channels[k];
    if (!c.visible) continue;
    ++ticked;
    EXPECT_EQ(c.colour, sc::palette_colour(k));
    EXPECT_GT(share_near(english, rows, {c.colour.r, c.colour.g, c.colour.b}, 30), 0.0002) << c.series->name;
  }
  EXPECT_GT(ticked, 2);
  // The channel list's selected row in antique white, the tool strip white.
  const ImRect grid = haldora::editors::designer::control_rect(view, "gridItems");
  EXPECT_GT(share_near(english, {static_cast<int>(grid.Min.x) + 45, static_cast<int>(grid.Min.y) + 20 + 22 + 4, 100, 12},
                       {250, 235, 215}, 3),
            0.5);
  // The captions change with the language; the lines do not.
  const ImRect strip = haldora::editors::designer::control_rect(view, "toolStripEx1");
  EXPECT_LT(share_same(english, chinese, {static_cast<int>(strip.Min.x), static_cast<int>(strip.Min.y), 400,
                                          static_cast<int>(strip.GetHeight())}, 8),
            0.999);
}

TEST_F(WorkspaceScreens, ColourWindowOverTheChart) {
  tab_.scope.colour_request = 2;
  const Image english = draw_workspace(true);
  keep(english, "scope_colour_window.png");
  haldora::editors::winforms::forget_window_position(*context_, sc::controls::colour_window_id(tab_.scope.scope_id));
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_workspace(true);
  }
  keep(chinese, "scope_colour_window_zh.png");
  const auto at = haldora::common::centred_position({0, 0}, {static_cast<float>(english.width),
                                                             static_cast<float>(english.height)},
                                                    sc::controls::kColourWindowSize);
  const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
  // The teal title bar, 29 high inside the border, over the white body.
  EXPECT_GT(share_near(english, {x + 4, y + 3, 60, 24}, {0x1D, 0xA0, 0x99}, 3), 0.95);
  EXPECT_GT(share_near(english, {x + 10, y + 340, 200, 10}, {255, 255, 255}, 2), 0.5);
  // The title's words change with the language.
  EXPECT_LT(share_same(english, chinese, {x + 20, y + 1, 240, 29}, 8), 0.999);
  // The first palette swatch somewhere in the body.
  EXPECT_GT(share_near(english, {x + 6, y + 30, 270, 330}, {0x87, 0xCE, 0xEB}, 2), 0.001);
}

// A log's body as the viewer frames it: the document tabs over the view
// strip with its turned captions, the log tab's view beside it and the
// status block under it; the filter box in a pop-up's place at the right.
class LogBodyScreens : public WorkspaceScreens {
 protected:
  haldora::zvd_view::ZvdLogTab other_;

  void SetUp() override {
    WorkspaceScreens::SetUp();
    auto loaded = haldora::zvd_view::load_opened_log(tab_.log, false, std::make_shared<haldora::common::JobProgress>());
    ASSERT_TRUE(std::holds_alternative<haldora::zvd_view::LogLoaded>(loaded));
    auto& result = std::get<haldora::zvd_view::LogLoaded>(loaded).result;
    ASSERT_GT(result.trace.size(), 20u);
    tab_.path = examples() / "sample_1234567_20240305_101530.zvd";
    tab_.summary = result.summary;
    tab_.trace = std::move(result.trace);
    haldora::zvd_view::set_counted_status(tab_, "{} trace rows", tab_.trace.size());
    tab_.selected_row = 3;
    // A step of 80 s back before row 121: the status block writes its note
    // from these facts in the language shown.
    tab_.trace_jump = haldora::scope::TimeJump{-80.0, 121, std::nullopt};
    // The sample's 1,700 rows are all there: no truncation note.
    tab_.trace_truncated = result.truncated;
    other_.path = "/logs/run.2024.zvd";
  }

  // The map view drawn until the process's tile workers have delivered every
  // tile it shows (they paint on threads of their own, slowly in a build
  // without optimisation).
  Image draw_map_with_its_tiles() {
    Image shot = frames_until(haldora_tests::local_tiles_settled,
                              [this] { return draw_body(haldora::zvd_view::LogView::Map, false); });
    EXPECT_TRUE(haldora_tests::local_tiles_settled()) << "the map's tiles never came";
    return shot;
  }

  Image draw_body(haldora::zvd_view::LogView view, bool with_filter) {
    namespace zv = haldora::zvd_view;
    tab_.view = view;
    return draw_host(true, [&] {
      auto whole = haldora::gui::DrawArea::current(*context_);
      const ImRect r = whole.rect();
      whole.set_cursor(r.Min);
      const std::vector<zv::ZvdLogTab*> open = {&tab_, &other_};
      std::vector<zv::DocTab> tabs;
      for (const auto* t : open) tabs.push_back({zv::doc_tab_title(t->path), zv::kDocTabIcon, true});
      zv::show_document_tabs(whole, tabs, 0);
      const float top = r.Min.y + zv::kDocStripHeight;
      const float status_top = r.Max.y - 70.0f;
      auto strip = whole.child({{r.Min.x, top}, {r.Min.x + zv::kViewSelectorWidth, status_top}}, 7);
      const std::vector<zv::ViewEntry> entries = zv::view_entries();
      zv::show_view_selector(strip, entries, zv::view_position(tab_.view), tab_.view);
      const float body_right = with_filter ? r.Max.x - 230.0f : r.Max.x;
      {
        sc::PlacedChild body(whole, {{r.Min.x + zv::kViewSelectorWidth, top}, {body_right, status_top}}, 8);
        if (body.open()) zv::show_log_tab(tab_, body.area(), false, library_, {});
      }
      if (with_filter) {
        auto pop = whole.child({{body_right, top}, {r.Max.x, status_top}}, 9);
        pop.painter().AddRectFilled(pop.rect().Min, pop.rect().Max, IM_COL32(0xF5, 0xF5, 0xF5, 255));
        pop.set_cursor({pop.rect().Min.x + 8.0f, pop.rect().Min.y});
        zv::show_typed_area(pop, tab_);
      }
      auto status = whole.child({{r.Min.x, status_top}, r.Max}, 10);
      status.set_cursor(status.rect().Min);
      zv::start_time_editor(status, tab_);
    });
  }
};

TEST_F(LogBodyScreens, TraceViewWithTabsStripFilterAndStatus) {
  const Image english = draw_body(haldora::zvd_view::LogView::Trace, true);
  keep(english, "log_body_trace.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_body(haldora::zvd_view::LogView::Trace, true);
  }
  keep(chinese, "log_body_trace_zh.png");
  // The teal selected document tab, the strip's grey and its teal current
  // entry (Trace, the second), the section header's teal band.
  EXPECT_GT(share_near(english, {3, 4, 4, 16}, {0x1D, 0xA0, 0x99}, 3), 0.9);
  EXPECT_GT(share_near(english, {2, 300, 18, 20}, {0xEF, 0xEF, 0xEF}, 3), 0.8);
  EXPECT_GT(share_near(english, {4, 24, 16, 300}, {0x1D, 0xA0, 0x99}, 3), 0.1);
  EXPECT_GT(share_near(english, {30, 26, 200, 20}, {0x1D, 0xA0, 0x99}, 3), 0.5);
  // The selected trace row (the fourth) in teal under the grid's header.
  EXPECT_GT(share_near(english, {200, 24 + 23 + 22 + 3 * 22 + 4, 200, 14}, {0x1D, 0xA0, 0x99}, 3), 0.5);
  // The captions and counts change with the language.
  EXPECT_LT(share_same(english, chinese, {0, 24, 22, 400}, 8), 0.999);
  EXPECT_LT(share_same(english, chinese, {english.width - 230, 24, 230, 120}, 8), 0.999);
}

TEST_F(LogBodyScreens, MapViewOfALogWithoutGps) {
  const Image english = draw_map_with_its_tiles();
  keep(english, "log_body_map.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_map_with_its_tiles();
  }
  keep(chinese, "log_body_map_zh.png");
  // The tile map's message on its light box over the world, in the middle
  // of the map under the section header.
  const int left = static_cast<int>(haldora::zvd_view::kViewSelectorWidth);
  const int cx = (left + english.width) / 2, cy = (47 + english.height - 70) / 2;
  EXPECT_GT(share_near(english, {cx - 60, cy - 14, 120, 28}, {0xFC, 0xFB, 0xFA}, 4), 0.6);
  EXPECT_GT(share_near(english, {cx - 60, cy - 14, 120, 28}, {0x46, 0x46, 0x46}, 60), 0.03);
  EXPECT_GT(share_near(english, {left + 10, 60, 300, 200}, {0xF2, 0xEF, 0xE9}, 4), 0.95);
  EXPECT_LT(share_same(english, chinese, {cx - 100, cy - 40, 200, 60}, 8), 0.999);
}

// A log with a GNSS track: the tile map fits the whole track when the log's
// track changed, and draws it over the tiles.
TEST_F(LogBodyScreens, MapViewFitsTheLogsTrack) {
  tab_.gnss_track.clear();
  for (int i = 0; i <= 40; ++i) tab_.gnss_track.push_back({i * 1.0, 48.1370 + i * 0.0004, 11.5750 + i * 0.0009});
  tab_.gnss_track_changed = true;
  Image english;
  for (int i = 0; i < 30; ++i) english = draw_body(haldora::zvd_view::LogView::Map, false);
  english = draw_map_with_its_tiles();
  keep(english, "log_body_map_track.png");
  EXPECT_FALSE(tab_.gnss_track_changed);
  ASSERT_TRUE(tab_.map_view.centre);
  EXPECT_NEAR(tab_.map_view.centre->latitude, 48.1450, 0.002);
  EXPECT_NEAR(tab_.map_view.centre->longitude, 11.5930, 0.004);
  // The track's colour inside the body, none of the message's.
  const int left = static_cast<int>(haldora::zvd_view::kViewSelectorWidth);
  const Rect body{left, 50, english.width - left, english.height - 130};
  EXPECT_GT(share_near(english, body, {0xF2, 0xEF, 0xE9}, 6), 0.5);
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_body(haldora::zvd_view::LogView::Map, false);
  }
  keep(chinese, "log_body_map_track_zh.png");
}

// The Chart view through the log tab: the section header, then the scope
// workspace on the rest of the body, in a window of 1280 x 800 and of
// 1600 x 1000: the Measurements panel fits beside the rows at both.
TEST_F(LogBodyScreens, ChartViewThroughTheLogTab) {
  struct Restore {
    GLFWwindow* window;
    ~Restore() { glfwSetWindowSize(window, 1280, 800); }
  } restore{window_->native()};
  const struct {
    int width, height;
    std::string name;
  } sizes[] = {{1280, 800, "log_body_chart"}, {1600, 1000, "log_body_chart_1600x1000"}};
  for (const auto& size : sizes) {
    glfwSetWindowSize(window_->native(), size.width, size.height);
    draw_body(haldora::zvd_view::LogView::Chart, false);
    const Image english = draw_body(haldora::zvd_view::LogView::Chart, false);
    // One type scale: the panel's rows, the details, the notes, the
    // playback strip's speed and times and the plot's hover readout in the
    // 11-pixel form face, the button and the status line at 12 pixels.
    for (const auto& [text, height] : {std::pair{"Cursor A", 11.0f}, std::pair{"Click chart", 11.0f},
                                       std::pair{"At playhead", 11.0f}, std::pair{"Clear cursors", 12.0f},
                                       std::pair{"1700 trace rows", 12.0f}, std::pair{"The time jumps by", 11.0f},
                                       std::pair{"34816 bytes", 11.0f}, std::pair{"1×", 11.0f},
                                       std::pair{"0.000 s / ", 11.0f}, std::pair{"t = ", 11.0f}}) {
      EXPECT_EQ(text_height(text), height) << text << " in " << size.name;
    }
    ASSERT_EQ(english.width, size.width);
    ASSERT_EQ(english.height, size.height);
    keep(english, size.name + ".png");
    Image chinese;
    {
      const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
      chinese = draw_body(haldora::zvd_view::LogView::Chart, false);
    }
    keep(chinese, size.name + "_zh.png");
    EXPECT_FALSE(tab_.job) << "a decoded log starts no decoding";
    // The section header's teal band, and the workspace's plot below it.
    EXPECT_GT(share_near(english, {30, 26, 200, 20}, {0x1D, 0xA0, 0x99}, 3), 0.5);
    EXPECT_LT(share_same(english, chinese, {22, 24, 400, 24}, 8), 0.999);
    // The Measurements header's teal band at the right.
    EXPECT_GT(share_near(english, {size.width - 200, 82, 190, 12}, {0x1D, 0xA0, 0x99}, 3), 0.5) << size.name;
  }
}

// The Config view: the bus configuration panel with the log's buses and
// the library's database.
TEST_F(LogBodyScreens, ConfigViewThroughTheLogTab) {
  const Image english = draw_body(haldora::zvd_view::LogView::Config, false);
  keep(english, "log_body_config.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_body(haldora::zvd_view::LogView::Config, false);
  }
  keep(chinese, "log_body_config_zh.png");
  EXPECT_GT(share_near(english, {30, 26, 200, 20}, {0x1D, 0xA0, 0x99}, 3), 0.5);
  EXPECT_LT(share_same(english, chinese, {22, 24, 600, 300}, 8), 0.999);
}
}  // namespace

// The Datalogs pane as the dock shows it: two tabs of the sample log (the
// strip of document tabs, the Export tool strip, the view selector and the
// Trace view), and the pane without a log with its Open button and hint.
class DatalogsScreens : public LogBodyScreens {
 protected:
  haldora::zvd_view::ZvdViewer viewer_;
  haldora::zvd_view::ViewerLayout layout_;

  Image draw_viewer() {
    namespace zv = haldora::zvd_view;
    return draw_host(true, [&] {
      auto area = haldora::gui::DrawArea::current(*context_);
      zv::show_viewer(viewer_, area, library_, zv::viewer_form(area.rect()), haldora::gui::GuiContextHandle{},
                      &layout_);
    });
  }
};

TEST_F(DatalogsScreens, TwoTabsOfTheSampleLog) {
  namespace zv = haldora::zvd_view;
  tab_.view = zv::LogView::Trace;
  tab_.messages.clear();
  tab_.trace_truncated = false;
  other_ = tab_;
  other_.log = tab_.log;
  other_.path = examples() / "sample_copy.zvd";
  viewer_.tabs.push_back(std::move(tab_));
  viewer_.tabs.push_back(std::move(other_));
  viewer_.selected = 0;
  const Image english = draw_viewer();
  keep(english, "datalogs_two_tabs.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_viewer();
  }
  keep(chinese, "datalogs_two_tabs_zh.png");
  ASSERT_EQ(layout_.doc_tabs.size(), 2u);
  // The tool strip's grey under the document tabs, the 75 px menu region.
  const int strip_top = static_cast<int>(layout_.tool_strip.Min.y);
  EXPECT_EQ(strip_top, static_cast<int>(zv::kDocStripHeight));
  EXPECT_GT(share_near(english, {300, strip_top + 4, 300, 30}, {0xF5, 0xF5, 0xF5}, 3), 0.9);
  EXPECT_FLOAT_EQ(layout_.menu_region.GetWidth(), zv::kMenuRegionWithTabs);
  EXPECT_FALSE(layout_.open_button);
  EXPECT_FALSE(layout_.hint_shown);
  // The selected document tab in teal.
  EXPECT_GT(share_near(english, {3, 4, 4, 16}, {0x1D, 0xA0, 0x99}, 3), 0.9);
  EXPECT_LT(share_same(english, chinese, {0, strip_top + 40, 22, 300}, 8), 0.999);
}

// A log read with damage and a log that failed to open: the damage note
// under the status line and the failed open's row, written out in the
// picture's language from what the reading thread reported.
TEST_F(DatalogsScreens, ADamagedLogAndAFailedOpen) {
  namespace zv = haldora::zvd_view;
  tab_.view = zv::LogView::Trace;
  zvd::reader::ReadStats stats;
  stats.cut_short = 2;
  stats.invalid_can = 14;
  tab_.messages = {*zv::damage_note(stats)};
  tab_.trace_truncated = false;
  viewer_.tabs.push_back(std::move(tab_));
  viewer_.selected = 0;
  viewer_.open_errors.push_back(
      {"/data/fleet/trip_20240305_101530.zvd",
       haldora::i18n::Text::trf("This file could not be read: {}", "Input/output error")});
  const Image english = draw_viewer();
  keep(english, "datalogs_damaged_and_failed.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_viewer();
  }
  keep(chinese, "datalogs_damaged_and_failed_zh.png");
  EXPECT_LT(share_same(english, chinese, {0, 0, 1400, 200}, 8), 0.999);
}

TEST_F(DatalogsScreens, NoLogShowsOpenAndTheHint) {
  namespace zv = haldora::zvd_view;
  const Image english = draw_viewer();
  keep(english, "datalogs_empty.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_viewer();
  }
  keep(chinese, "datalogs_empty_zh.png");
  ASSERT_TRUE(layout_.open_button);
  EXPECT_FLOAT_EQ(layout_.open_button->Min.x - layout_.tool_strip.Min.x, zv::kOpenButtonLeft);
  EXPECT_FLOAT_EQ(layout_.menu_region.GetWidth(), zv::kMenuRegionWithoutTabs);
  EXPECT_TRUE(layout_.hint_shown);
  EXPECT_TRUE(layout_.doc_tabs.empty());
  // The grey hint text somewhere under the strip.
  EXPECT_GT(share_near(english, {0, 52, english.width, 20}, {0x6D, 0x6D, 0x6D}, 40), 0.003);
  EXPECT_LT(share_same(english, chinese, {0, 52, english.width, 20}, 8), 0.999);
}

// The file browser in a host of its own: two bookmarks, the first expanded
// with a subfolder, a log and a project file, the log selected.
class FileBrowserScreens : public ScopeScreens {
 protected:
  testkit::TempDir dir_;
  haldora::zvd_view::FileBrowser browser_;
  haldora::zvd_view::BrowserLayout layout_;

  void SetUp() override {
    ScopeScreens::SetUp();
    context_->set_texture_manager(std::make_shared<haldora::gui::GlTextureManager>());
    haldora::icons::register_icon_loader(*context_);
    namespace fs = std::filesystem;
    const fs::path root = dir_.path() / "Drives";
    fs::create_directories(root / "Monday");
    fs::create_directories(root / "Tuesday");
    std::ofstream(root / "car.zpf").put('x');
    std::ofstream(root / "trip_20240305.zvd").put('x');
    fs::create_directories(dir_.path() / "Archive");
    browser_.bookmarks = {root, dir_.path() / "Archive"};
    haldora::zvd_view::toggle_folder(browser_, root);
    haldora::zvd_view::select_path(browser_, root / "trip_20240305.zvd");
  }

  Image draw_browser() {
    return draw_host(true, [&] {
      auto area = haldora::gui::DrawArea::current(*context_);
      const ImRect r = area.rect();
      auto pane = area.child({r.Min, {r.Min.x + 320.0f, r.Max.y}}, 11);
      pane.set_cursor(r.Min);
      (void)haldora::zvd_view::show_file_browser(browser_, pane, true, haldora::gui::GuiContextHandle{}, &layout_);
    });
  }
};

TEST_F(FileBrowserScreens, BookmarkedFoldersAsATree) {
  const Image english = draw_browser();
  keep(english, "file_browser.png");
  Image chinese;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    chinese = draw_browser();
  }
  keep(chinese, "file_browser_zh.png");
  ASSERT_EQ(layout_.rows.size(), 6u);  // two roots, two folders, two files
  // The blue selection behind the log's name (the fifth row).
  const ImRect log = layout_.rows[4];
  EXPECT_GT(share_near(english, {static_cast<int>(log.Min.x) + 62, static_cast<int>(log.Min.y) + 3, 30, 9},
                       {0, 120, 215}, 4), 0.4);
  // The header's words change with the language.
  EXPECT_LT(share_same(english, chinese, {0, 0, 200, 20}, 8), 0.999);
}
