// The cloud logs pane of a logger: a fake listing of one day, rows
// selected, and the day calendar open under the day button.

#include <fmt/format.h>
#include <imgui.h>

#include "cloud_browser/logs/mod.hpp"
#include "cloud_browser/logs/pane.hpp"
#include "cloud_browser/cloud_logs.hpp"
#include "cloud_browser/messages.hpp"
#include "haldora/i18n.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace cb = haldora::cloud_browser;
using Date = std::chrono::year_month_day;

cb::CloudBrowserState listed_pane() {
  cb::CloudBrowserState state;
  state.logs_folder = "ZOV03_A1_B005_SN0001234";
  const std::chrono::year y{2026};
  const std::chrono::month dec{12};
  state.days = cb::Days{y / dec / 2, y / dec / 5, y / dec / 9, y / dec / 14, y / dec / 16, y / dec / 18};
  state.selected_day = y / dec / 16;
  cb::DayLogs logs;
  for (int i = 0; i < 14; ++i) {
    const int hour = 17 - i;
    const std::string name = fmt::format("Trip{:03}_20261216_{:02}{:02}{:02}.{}", 14 - i, hour, 5 * i % 60, 7 * i % 60,
                                         i % 5 == 3 ? "zve" : "zvd");
    logs.push_back(haldora::common::cloud_log_entry(name, state.logs_folder + "/20261216/" + name,
                                                    static_cast<std::uint64_t>(1'200'000 + 731'000 * i),
                                                    fmt::format("2026-12-16T{:02}:40:12.000Z", hour - 1)));
  }
  state.day_logs = std::move(logs);
  state.selected_rows = {2, 3, 4};
  state.selection_anchor = 2;
  return state;
}

TEST_F(Screens, CloudLogsPaneWithTheCalendar) {
  // The day button names the weekday in the language shown, as the calendar
  // names its columns: nothing is allowed here.
  using haldora::i18n::UiLanguage;
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "24_cloud_logs.png"},
                                       std::pair{UiLanguage::Chinese, "24_cloud_logs_zh.png"}}) {
    cb::CloudBrowserState state = listed_pane();
    haldora_model::accounts::CloudAccount account;
    const auto draw = [&] {
      ImGui::SetNextWindowPos({20.0f, 20.0f});
      ImGui::SetNextWindowSize({960.0f, 460.0f});
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0f, 10.0f});
      ImGui::Begin("cloud-logs-scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
      cb::logs::pane::show(area, state, 440.0f, account, {});
      ImGui::End();
    };
    // The day button: 186 in from the strip's right end at 949.
    const ImVec2 day_button{839.0f, 46.0f};
    // The 14th (with logs) under the pointer: December 2026 starts on a Tuesday.
    const ImVec2 logged_day{949.0f - 186.0f + 6.0f + 15.0f, 46.0f + 11.0f + 6.0f + 4 * 22.0f + 11.0f};
    // Fonts of the language may take a frame or two to settle: the pointer
    // rests on the day button first.
    // A press on the empty backdrop first closes the calendar the previous
    // language left open.
    std::vector<ScriptedInput> inputs = {{ImVec2{1100.0f, 700.0f}, {true, false, false}, {}},
                                         {ImVec2{1100.0f, 700.0f}, {false, false, false}, {}}};
    for (int i = 0; i < 4; ++i) inputs.push_back({day_button, {false, false, false}, {}});
    inputs.push_back({day_button, {true, false, false}, {}});
    inputs.push_back({day_button, {false, false, false}, {}});
    for (int i = 0; i < 4; ++i) inputs.push_back({logged_day, {false, false, false}, {}});
    const Image shot = own_frames(language, draw, static_cast<int>(inputs.size()), inputs);
    if (language == UiLanguage::English) {
      // The strip's texts and the calendar in the form face at 12 and 11
      // pixels, like the tool strip beside them.
      for (const auto& [text, height] : {std::pair{"Day", 12.0f}, std::pair{"Wed 16/12/2026", 12.0f},
                                         std::pair{"December 2026", 12.0f}, std::pair{"Mo", 11.0f}}) {
        EXPECT_EQ(text_height(text), height) << text;
      }
    }
    // Selected rows in the accent colour, the calendar's selected 16th too.
    EXPECT_TRUE(patch_is(shot, {755.0f, 30.0f + 58.0f + 2 * 22.0f + 3.0f}, 0x1DA099, 3)) << name;
    EXPECT_TRUE(patch_is(shot, {755.0f, 30.0f + 58.0f + 1 * 22.0f + 11.0f}, 0xFFFFFF, 3)) << name;
    // The selected 16th in the calendar, the hovered 14th.
    EXPECT_TRUE(patch_is(shot, {logged_day.x + 60.0f + 10.0f, logged_day.y - 8.0f}, 0x1DA099, 3)) << name;
    EXPECT_TRUE(patch_is(shot, {logged_day.x - 10.0f, logged_day.y - 8.0f}, 0xB4DEDB, 3)) << name;
    keep(shot, name);
  }
}

// A download that ended with failures: the line under the list is made of
// the job's texts, written out in the language of the frame.
TEST_F(Screens, CloudLogsPaneAfterAFailedDownload) {
  using haldora::i18n::Text;
  using haldora::i18n::UiLanguage;
  cb::DownloadSummary summary;
  summary.failures = {
      Text::trf("{}: {}", "Trip012_20261216_150512.zvd", Text::tr("not a plain file name")),
      Text::trf("{}: {}", "Trip013_20261216_160606.zvd",
                Text::trf("Writing {}: {}", "/data/logs/Trip013_20261216_160606.zvd", Text::tr("cancelled"))),
  };
  summary.total_files = 3;
  summary.files_done = 3;
  summary.destination = "/data/logs";
  for (const auto& [language, name] : {std::pair{UiLanguage::English, "24_cloud_logs_failed.png"},
                                       std::pair{UiLanguage::Chinese, "24_cloud_logs_failed_zh.png"}}) {
    cb::CloudBrowserState state = listed_pane();
    state.download_message = cb::PaneMessage::of(false, cb::download_message(summary).text);
    haldora_model::accounts::CloudAccount account;
    const auto draw = [&] {
      ImGui::SetNextWindowPos({20.0f, 20.0f});
      ImGui::SetNextWindowSize({960.0f, 460.0f});
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0f, 10.0f});
      ImGui::Begin("cloud-logs-failed-scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      haldora::gui::DrawArea area = haldora::gui::DrawArea::current(*app_->context);
      cb::logs::pane::show(area, state, 440.0f, account, {});
      ImGui::End();
    };
    const Image shot = own_frames(language, draw);
    const std::string line = [&] {
      const haldora::i18n::LanguageGuard shown(language);
      return cb::logs::pane::status_line(state).text;
    }();
    EXPECT_EQ(line.starts_with(language == UiLanguage::Chinese ? "2 个日志失败（共 3 个）" : "2 of 3 log(s) failed"), true)
        << line;
    keep(shot, name);
  }
}

}  // namespace
