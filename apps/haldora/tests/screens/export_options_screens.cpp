// The export window's tab bodies drawn alone on a white tab page until the
// "Export data" window hosts them: the Resampling tab with every control
// enabled, the InfluxDB server tab for a plain-http address on another
// machine (the warning line and the masked token), and the start-time
// notice with an entry that does not read.

#include "export_options/colours.hpp"
#include "export_options/influxdb.hpp"
#include "export_options/resampling.hpp"
#include "export_options/start_time.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace eo = haldora::export_options;
namespace wf = haldora::editors::winforms;

constexpr std::array<std::uint8_t, 3> kWhite{255, 255, 255};

Rect rect_of(const ImRect& r) {
  return {static_cast<int>(r.Min.x), static_cast<int>(r.Min.y), static_cast<int>(r.GetWidth()),
          static_cast<int>(r.GetHeight())};
}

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

}  // namespace
