// The Convert Logs pane in both languages: empty with its hint, then with
// the example log opened (the hint gone, the log's row in the grid, the
// Export button enabled), and with the export settings beside the row.

#include "logs/pickers.hpp"
#include "logs/worker.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

TEST_F(Screens, ConvertLogsPaneWithTheExampleLog) {
  const std::filesystem::path log =
      std::filesystem::path(HALDORA_SOURCE_DIR) / "examples" / "sample_1234567_20240305_101530.zvd";
  ASSERT_TRUE(std::filesystem::exists(log)) << log;
  app_->commands.push_back(haldora::app::show_pane_command(haldora::dock::PaneTag::DataLogs));
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "50_convert_logs_empty.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "50_convert_logs_empty_zh.png"}}) {
    app_->settings.language = language;
    keep(settle(4), name);
    EXPECT_TRUE(haldora::logs::pickers::last_pane_drawing().hint_shown);
    EXPECT_FALSE(haldora::logs::pickers::last_pane_drawing().export_enabled);
  }
  haldora::logs::open_log(app_->logs, log, app_->context);
  frames_until([&] { return app_->logs.loaded_log.has_value() && app_->logs.job.slot.empty(); });
  ASSERT_TRUE(app_->logs.loaded_log) << app_->logs.message;
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "50_convert_logs.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "50_convert_logs_zh.png"}}) {
    app_->settings.language = language;
    const Image shot = settle(4);
    keep(shot, name);
    const auto& drawn = haldora::logs::pickers::last_pane_drawing();
    EXPECT_FALSE(drawn.hint_shown);
    EXPECT_TRUE(drawn.export_enabled);
    ASSERT_EQ(drawn.row.size(), 7u);
    EXPECT_EQ(drawn.row[0], "sample_1234567_20240305_101530");
    EXPECT_EQ(drawn.row[3], "1234567");
    // The Export caption is dark, not the disabled grey.
    EXPECT_GT(share_dark(shot, rect_of(drawn.export_button)), 0.008);
    // The grid's row below the start of the table holds text.
    const ImRect pane = app_->dock.pane_rects.at(haldora::dock::PaneKind{haldora::dock::PaneTag::DataLogs, 0});
    EXPECT_GT(share_dark(shot, rect_of(ImRect({drawn.open.Min.x + 8.0f, drawn.open.Max.y + 40.0f},
                                              {pane.Max.x - 8.0f, drawn.open.Max.y + 60.0f}))),
              0.01);
  }
  // The export settings beside the row, listing the log's buses.
  app_->logs.show_export_settings = true;
  keep(settle(4), "50_convert_logs_settings_zh.png");
  app_->settings.language = haldora::i18n::UiLanguage::English;
  keep(settle(4), "50_convert_logs_settings.png");
}

}  // namespace
