// The Convert Logs pane in both languages: empty with its hint, then with
// the example log opened (the hint gone, the log's row in the grid, the
// Export button enabled), and with the export settings beside the row;
// the hover text of Open under the strip, clear of Export and Merge.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "logs/pickers.hpp"
#include "logs/worker.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

std::filesystem::path example_log() {
  return std::filesystem::path(HALDORA_SOURCE_DIR) / "examples" / "sample_1234567_20240305_101530.zvd";
}

TEST_F(Screens, ConvertLogsPaneWithTheExampleLog) {
  const std::filesystem::path log = example_log();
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

// The toolkit's hover box shown in the last frame, as a rectangle; none
// when no hover box is shown.
std::optional<ImRect> shown_hover_box() {
  for (const ImGuiWindow* window : GImGui->Windows) {
    if (!window->Active || window->Hidden || !std::string_view(window->Name).starts_with(kHoverWindow)) continue;
    return ImRect(window->Pos, {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y});
  }
  return std::nullopt;
}

// The pointer resting on Open: its hover text opens under the strip, so
// Export and Merge beside Open stay in sight, and inside the window.
TEST_F(Screens, ConvertLogsOpenHoverLeavesItsNeighboursInSight) {
  app_->commands.push_back(haldora::app::show_pane_command(haldora::dock::PaneTag::DataLogs));
  settle(4);
  // A log open, so that Export is enabled and drawn in black.
  haldora::logs::open_log(app_->logs, example_log(), app_->context);
  frames_until([&] { return app_->logs.loaded_log.has_value() && app_->logs.job.slot.empty(); });
  ASSERT_TRUE(app_->logs.loaded_log) << app_->logs.message;
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "50_convert_logs_open_hover.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "50_convert_logs_open_hover_zh.png"}}) {
    app_->settings.language = language;
    settle(2);
    const auto& drawn = haldora::logs::pickers::last_pane_drawing();
    ASSERT_GT(drawn.open.GetWidth(), 0.0f) << name;
    const ImVec2 on_open = drawn.open.GetCenter();
    Image shot;
    for (int i = 0; i < 5; ++i) shot = frame({on_open, {false, false, false}, {}});
    keep(shot, name);
    const std::optional<ImRect> box = shown_hover_box();
    ASSERT_TRUE(box) << name << ": no hover text on Open";
    {
      const haldora::i18n::LanguageGuard guard(language);
      const std::string text(haldora::i18n::tr("Open a Zov data log (*.zvd, *.zve)"));
      const auto texts = hover_texts();
      EXPECT_TRUE(std::ranges::any_of(texts, [&](const auto& shown) { return shown.first == text; })) << name;
    }
    const auto& after = haldora::logs::pickers::last_pane_drawing();
    EXPECT_FALSE(box->Overlaps(after.export_button)) << name << ": the hover text covers Export";
    EXPECT_FALSE(box->Overlaps(after.merge)) << name << ": the hover text covers Merge";
    EXPECT_FALSE(box->Overlaps(after.settings)) << name << ": the hover text covers Export Settings";
    EXPECT_FALSE(box->Contains(on_open)) << name << ": under the pointer";
    EXPECT_GE(box->Min.y, drawn.open.Max.y) << name << ": under the strip's row";
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    EXPECT_GE(box->Min.x, 0.0f) << name;
    EXPECT_LE(box->Max.x, display.x) << name;
    EXPECT_LE(box->Max.y, display.y) << name;
    // Export and Merge are drawn as before: their captions' dark ink.
    EXPECT_GT(share_dark(shot, rect_of(after.export_button)), 0.004) << name;
    EXPECT_GT(share_dark(shot, rect_of(after.merge)), 0.004) << name;
    frame({ImVec2{2.0f, 2.0f}, {false, false, false}, {}});
  }
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

}  // namespace
