// The frame's child windows: the update notice with its list open and the
// About window on the child frame, in English and Chinese.

#include "screens_fixture.hpp"

#include "updates/frame.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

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

}  // namespace
