// The export window's tab bodies drawn alone on a white tab page: the
// Resampling tab with every control enabled, the InfluxDB server tab for a
// plain-http address on another machine (the warning line and the masked
// token), and the start-time notice with an entry that does not read. Then
// the whole "Export data" window in a host of its own until its owners
// open it: the InfluxDB server tab after a failed Process, the General tab
// of a trace format with a proposed start time, the input files and the
// channel grid.

#include "export_options/colours.hpp"
#include "export_options/influxdb.hpp"
#include "export_options/resampling.hpp"
#include "export_options/start_time.hpp"
#include "export_options/window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace eo = haldora::export_options;
namespace wf = haldora::editors::winforms;

constexpr std::array<std::uint8_t, 3> kWhite{255, 255, 255};

const std::array<std::pair<haldora::i18n::UiLanguage, const char*>, 2> kLanguages{
    {{haldora::i18n::UiLanguage::English, ""}, {haldora::i18n::UiLanguage::Chinese, "_zh"}}};

TEST_F(Screens, ExportResamplingTab) {
  const ImVec2 size{677.0f, 273.0f};
  for (const auto& [language, suffix] : kLanguages) {
    eo::ExportWindowState state;
    state.influxdb_file.reset();
    state.resample = true;
    state.sync_time_axes = true;
    state.sampling_rate = 500;
    state.rate_unit = 1;
    state.method = 3;
    state.before_first = 1;
    ImRect page;
    const Image shot = window_frames("Export data", size, language, [&](haldora::gui::DrawArea& area) {
      page = area.rect();
      wf::fill_rect(area, page, wf::rgb(0xFFFFFF), 0.0f);
      eo::resampling_tab(state, area, page);
    });
    keep(shot, std::string("41_export_resampling") + suffix + ".png");
    // The page stays white around the controls; the labels and boxes put ink
    // where the form places them.
    EXPECT_GT(share_near(shot, rect_of(ImRect({page.Min.x + 400, page.Min.y + 40}, {page.Max.x - 10, page.Max.y - 10})),
                         kWhite, 3),
              0.98);
    EXPECT_GT(share_dark(shot, {static_cast<int>(page.Min.x) + 32, static_cast<int>(page.Min.y) + 43, 60, 12}), 0.03);
    EXPECT_GT(share_dark(shot, {static_cast<int>(page.Min.x) + 32, static_cast<int>(page.Min.y) + 170, 120, 12}),
              0.03);
    EXPECT_EQ(state.sampling_rate, 500u);
  }
}

// With the time axes not synced the time group is greyed but keeps showing
// its choices.
TEST_F(Screens, ExportResamplingTimeGroupDisabled) {
  const ImVec2 size{677.0f, 273.0f};
  eo::ExportWindowState state;
  state.influxdb_file.reset();
  state.resample = true;
  state.time_align = 1;
  ImRect page;
  const Image shot = window_frames("Export data", size, haldora::i18n::UiLanguage::English,
                                   [&](haldora::gui::DrawArea& area) {
                                     page = area.rect();
                                     wf::fill_rect(area, page, wf::rgb(0xFFFFFF), 0.0f);
                                     eo::resampling_tab(state, area, page);
                                   });
  keep(shot, "41_export_resampling_unsynced.png");
  // The greyed labels of the time group still put ink on the page, but
  // none of it black.
  const Rect label{static_cast<int>(page.Min.x) + 32, static_cast<int>(page.Min.y) + 116, 120, 12};
  EXPECT_GT(share_near(shot, label, rgb(0x838383), 40), 0.03);
  EXPECT_LT(share_near(shot, label, rgb(0x000000), 20), 0.01);
  EXPECT_EQ(state.time_align, 1);
}

TEST_F(Screens, ExportInfluxDbTab) {
  const ImVec2 size{677.0f, 320.0f};
  for (const auto& [language, suffix] : kLanguages) {
    eo::ExportWindowState state;
    state.influxdb_file.reset();
    state.influxdb = {"http://192.0.2.10:8086", "acme", "logs", "not-for-the-picture"};
    ImRect page;
    const Image shot = window_frames("Export data", size, language, [&](haldora::gui::DrawArea& area) {
      page = area.rect();
      wf::fill_rect(area, page, wf::rgb(0xFFFFFF), 0.0f);
      eo::influxdb_tab(state, area, page);
    });
    keep(shot, std::string("41_export_influxdb") + suffix + ".png");
    // The warning line under the note is in the warning colour.
    const Rect warning{static_cast<int>(page.Min.x) + 9, static_cast<int>(page.Min.y) + 260, 500, 40};
    EXPECT_GT(share_near(shot, warning, rgb(0xB35C00), 60), 0.01);
    // The hint in the status line is grey, not red or green.
    const Rect status{static_cast<int>(page.Min.x) + 95, static_cast<int>(page.Min.y) + 186, 500, 40};
    EXPECT_GT(share_near(shot, status, rgb(0x6D6D6D), 60), 0.01);
    EXPECT_LT(share_near(shot, status, rgb(0xC92A2A), 40), 0.001);
  }
}

TEST_F(Screens, ExportStartTimeNotice) {
  const ImVec2 size{520.0f, 110.0f};
  for (const auto& [language, suffix] : kLanguages) {
    eo::StartTimeEntry entry{"2024-02-30 10:00:00", true};
    ImRect page;
    const Image shot = window_frames("Export data", size, language, [&](haldora::gui::DrawArea& area) {
      page = area.rect();
      wf::fill_rect(area, page, wf::rgb(0xFFFFFF), 0.0f);
      area.set_cursor({page.Min.x + 8.0f, page.Min.y + 8.0f});
      eo::start_time_notice(entry, area);
    });
    keep(shot, std::string("41_export_start_time") + suffix + ".png");
    // The warning on top and the "invalid" mark beside the box.
    EXPECT_GT(share_near(shot, rect_of(ImRect(page.Min, {page.Max.x, page.Min.y + 40})), rgb(0xB35C00), 60), 0.005);
    EXPECT_GT(share_near(shot, rect_of(ImRect({page.Min.x + 245, page.Min.y + 15}, {page.Min.x + 320, page.Min.y + 60})),
                         rgb(0xC92A2A), 60),
              0.004);
  }
}

// The whole window as its owner shows it, over the frame's grey; the
// client area's top-left corner of the last frame in `origin`.
class ExportWindowScreens : public Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
  }

  Image show(eo::ExportWindowState& state, haldora::i18n::UiLanguage language, ImVec2& origin, int frames = 5) {
    const Image shot = own_frames(
        language, [&] { eo::show_export_window(state, app_->context); }, frames);
    const auto at = haldora::common::stored_dialog_position(*app_->context, eo::kExportWindowId);
    EXPECT_TRUE(at.has_value());
    origin = at ? ImVec2{at->x + 1.0f, at->y + 31.0f} : ImVec2{0, 0};
    return shot;
  }
  eo::ExportWindowState opened(std::uint8_t format,
                               const char* log = "/home/user/logs/Trip_1234567_20240305_101530.zvd") {
    eo::ExportWindowState state;
    state.influxdb_file.reset();
    state.format = format;
    eo::open_export_window(state, log,
                           {{"ADC 0", "V", 40, true},
                            {"Engine Speed", "rpm", 0x40000000, true},
                            {"Coolant Temperature", "degC", 0x40010000, false},
                            {"Gear", "", 0x40020000, true}},
                           true);
    return state;
  }
};

Rect header_rect(ImVec2 origin, int index) {
  return {static_cast<int>(origin.x) + 2, static_cast<int>(origin.y) + 34 * index + 2, 133, 30};
}

TEST_F(ExportWindowScreens, InfluxDbTabAfterAFailedProcess) {
  for (const auto& [language, suffix] : kLanguages) {
    eo::ExportWindowState state = opened(3);
    state.influxdb = {"http://localhost:8086", "", "logs", "not-for-the-picture"};
    ASSERT_FALSE(eo::process_export(state));
    ASSERT_EQ(state.error, "Enter the organisation on the InfluxDB server tab");
    state.tab = eo::kTabInfluxDb;
    ImVec2 origin;
    const Image shot = show(state, language, origin);
    keep(shot, std::string("41_export_window_influxdb") + suffix + ".png");
    ASSERT_TRUE(state.open);
    // Tabs: General, InfluxDB server (shown), Input files, File channels,
    // Resampling. The shown header light grey, the others white.
    EXPECT_GT(share_near(shot, {static_cast<int>(origin.x) + 40, static_cast<int>(origin.y) + 34 + 2, 95, 4},
                         rgb(0xD3D3D3), 3),
              0.95);
    for (const int other : {0, 2, 3, 4}) {
      EXPECT_GT(share_near(shot, {static_cast<int>(origin.x) + 100, static_cast<int>(origin.y) + 34 * other + 2, 30, 30},
                           kWhite, 3),
                0.95)
          << other;
    }
    // Ink in every header: the captions (and the server's icon).
    for (int i = 0; i < 5; ++i) EXPECT_GT(share_dark(shot, header_rect(origin, i)), 0.005) << i;
    // The error line in the panel, in the error colour.
    const Rect error{static_cast<int>(origin.x) + 8, static_cast<int>(origin.y) + 335 - 47 + 4, 685 - 180, 39};
    EXPECT_GT(share_near(shot, error, rgb(0xC92A2A), 60), 0.01);
    // The tab's boxes are on the page, right of the strip.
    EXPECT_GT(share_dark(shot, {static_cast<int>(origin.x) + 137 + 9, static_cast<int>(origin.y) + 8, 60, 12}), 0.03);
  }
}

TEST_F(ExportWindowScreens, GeneralTabOfATraceFormatWithAStartTime) {
  for (const auto& [language, suffix] : kLanguages) {
    // A name without the start time: the time is proposed from the file.
    eo::ExportWindowState state = opened(6, "/home/user/logs/Trip_1234567.zvd");
    state.start_time = {"2024-03-05 10:15:30", true};
    ImVec2 origin;
    const Image shot = show(state, language, origin);
    keep(shot, std::string("41_export_window_general") + suffix + ".png");
    EXPECT_EQ(eo::shown_tabs(state), (std::vector<std::uint8_t>{eo::kTabGeneral, eo::kTabInputFiles}));
    // General shown; the third header place is empty.
    EXPECT_GT(share_near(shot, {static_cast<int>(origin.x) + 100, static_cast<int>(origin.y) + 2, 30, 30},
                         rgb(0xD3D3D3), 3),
              0.95);
    EXPECT_GT(share_near(shot, header_rect(origin, 2), kWhite, 3), 0.99);
    // The start-time warning in the warning colour inside the notice area.
    const Rect notices{static_cast<int>(origin.x) + 137 + 12, static_cast<int>(origin.y) + 95, 520, 105};
    EXPECT_GT(share_near(shot, notices, rgb(0xB35C00), 60), 0.002);
    // No error line.
    const Rect error{static_cast<int>(origin.x) + 8, static_cast<int>(origin.y) + 335 - 47 + 4, 685 - 180, 39};
    EXPECT_LT(share_near(shot, error, rgb(0xC92A2A), 40), 0.001);
  }
}

TEST_F(ExportWindowScreens, InputFilesChannelsAndResampling) {
  const std::array<std::pair<std::uint8_t, const char*>, 3> tabs{{{eo::kTabInputFiles, "41_export_window_files"},
                                                                  {eo::kTabChannels, "41_export_window_channels"},
                                                                  {eo::kTabResampling, "41_export_window_resampling"}}};
  for (const auto& [language, suffix] : kLanguages) {
    for (const auto& [tab, name] : tabs) {
      eo::ExportWindowState state = opened(0);
      state.tab = tab;
      state.resample = true;
      ImVec2 origin;
      const Image shot = show(state, language, origin);
      keep(shot, std::string(name) + suffix + ".png");
      EXPECT_EQ(state.tab, tab);
      // The page has ink where its first lines are.
      EXPECT_GT(share_dark(shot, {static_cast<int>(origin.x) + 137 + 8, static_cast<int>(origin.y) + 30, 200, 30}),
                0.01);
    }
  }
}

}  // namespace
