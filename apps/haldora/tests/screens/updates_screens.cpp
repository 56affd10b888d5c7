// The frame's child windows: the update notice with its list open and the
// About window on the child frame, in English and Chinese; the Settings
// window's line of a failed check.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "screens_fixture.hpp"

#include "testkit/env_guard.hpp"
#include "updates/frame.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

// The middle of the first drawn run that is exactly `text`.
std::optional<ImVec2> run_middle(std::string_view text) {
  for (const DrawnRun& run : drawn_runs(*ImGui::GetDrawData()))
    if (run.text == text) return ImVec2{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
  return std::nullopt;
}

const haldora::updates::UpdateInfo kOffer{
    "2.1.0",
    "https://get.example/haldora",
    "This version reads logs of the new KOLVEN Zoz firmware and exports them faster.",
    {"Faster MF4 export of long logs", "The Web Portal opens in your browser",
     "Update notice with the list of changes", "A long change line that has to wrap because it is much longer than "
                                               "the width of the list, so that the estimate of its rows is seen"}};

TEST_F(Screens, UpdateNoticeWithItsListOpen) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "40_update_notice.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "40_update_notice_zh.png"}}) {
    app_->settings.language = language;
    {
      // Composed by the frame in the language it speaks.
      const haldora::i18n::LanguageGuard speak(language);
      app_->updates.notice = haldora::updates::compose_notice(kOffer, haldora::app::kProgramVersion);
    }
    app_->updates.notice->content.list_open = true;
    const Image shot = settle(4);
    keep(shot, name);
    ASSERT_TRUE(app_->updates.notice) << name;
    const auto& notice = *app_->updates.notice;
    const ImVec2 at = notice.frame.position;
    const ImVec2 size = notice.frame.size;
    EXPECT_EQ(size.x, 420.0f) << name;
    // The dark title bar, the grey body, the text and the two buttons.
    EXPECT_TRUE(patch_is(shot, {at.x + 250.0f, at.y + 6.0f}, 0x404040)) << name;
    const Rect body{static_cast<int>(at.x) + 1, static_cast<int>(at.y) + 31, 418, static_cast<int>(size.y) - 32};
    EXPECT_GT(share_near(shot, body, rgb(0xF0F0F0), 3), 0.5) << name;
    EXPECT_GT(share_near(shot, body, {0, 0, 0}, 90), 0.01) << name;
    // The list's rows lie between the headline and the check box.
    const float list_top = 31.0f + 14.0f + notice.content.headline_height + 8.0f + 24.0f;
    const Rect list{static_cast<int>(at.x) + 17, static_cast<int>(at.y + list_top),
                    380, static_cast<int>(notice.content.list_height)};
    EXPECT_GT(share_near(shot, list, {0, 0, 0}, 90), 0.01) << name;
    EXPECT_GT(size.y, list_top + notice.content.list_height + 66.0f) << name;
  }
  app_->updates.notice.reset();
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

TEST_F(Screens, AboutOnTheChildFrame) {
  for (const auto& [language, name] : {std::pair{haldora::i18n::UiLanguage::English, "41_about_child_frame.png"},
                                       std::pair{haldora::i18n::UiLanguage::Chinese, "41_about_child_frame_zh.png"}}) {
    app_->settings.language = language;
    app_->about.open = true;
    const Image shot = settle(4);
    keep(shot, name);
    const ImVec2 at = app_->about.position;
    EXPECT_TRUE(patch_is(shot, {at.x + 250.0f, at.y + 6.0f}, 0x404040)) << name;
    // The program's icon at (5, 9) in the title bar is not the bar's grey.
    EXPECT_LT(share_near(shot, {static_cast<int>(at.x) + 5, static_cast<int>(at.y) + 9, 16, 16}, rgb(0x404040), 6), 0.9)
        << name;
    // The cross's dots, one pixel each, near the bar's right end.
    EXPECT_GT(share_near(shot, {static_cast<int>(at.x) + 422 - 30, static_cast<int>(at.y) + 8, 16, 14}, rgb(0xBFBFBF), 8),
              0.08)
        << name;
    const Rect links{static_cast<int>(at.x) + 1, static_cast<int>(at.y) + 31 + 257 - 12, 420, 24};
    EXPECT_GT(share_near(shot, links, rgb(0x0066CC), 40), 0.001) << name;
    app_->about.open = false;
    settle(1);
  }
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

// File › Settings… after "Check now" met an update address whose host
// does not resolve: the Updates section's line names the host as written,
// the rest in the language shown. A name under the reserved ".invalid"
// never resolves, so no update server is reached.
TEST_F(Screens, SettingsSayTheUpdateHostWasNotFound) {
  const std::string host = "updates.example.invalid";
  const testkit::EnvGuard update_url("HALDORA_UPDATE_URL", "https://" + host + "/latest.json");
  for (const auto& [language, name, sentence] :
       {std::tuple{haldora::i18n::UiLanguage::English, "41_settings_update_host_not_found.png",
                   "could not be found"},
        std::tuple{haldora::i18n::UiLanguage::Chinese, "41_settings_update_host_not_found_zh.png", "找不到"}}) {
    testkit::TempDir data;
    haldora::map::use_map_settings_folder(data.path());
    app_->settings.language = language;
    app_->updates.state.phase = haldora::updates::Idle{};
    const haldora::i18n::LanguageGuard shown(language);
    app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::Settings));
    const std::string check_now(haldora::i18n::tr("Check now"));
    frames_until([&] { return run_middle(check_now).has_value(); });
    ASSERT_TRUE(app_->settings_window) << name;
    const auto button = run_middle(check_now);
    ASSERT_TRUE(button) << name;
    click(*button);
    frames_until([&] { return std::holds_alternative<haldora::updates::CheckFailed>(app_->updates.state.phase); });
    ASSERT_TRUE(std::holds_alternative<haldora::updates::CheckFailed>(app_->updates.state.phase)) << name;
    const Image shot = settle(3);
    keep(shot, name);
    std::string drawn;
    for (const DrawnRun& run : drawn_runs(*ImGui::GetDrawData())) drawn += run.text + "\n";
    EXPECT_NE(drawn.find(host), std::string::npos) << name << "\n" << drawn;
    EXPECT_NE(drawn.find(sentence), std::string::npos) << name << "\n" << drawn;
    app_->settings_window.reset();
    settle();
    haldora::map::use_map_settings_folder(std::nullopt);
  }
  app_->updates.state.phase = haldora::updates::Idle{};
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

}  // namespace
