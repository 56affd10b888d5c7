// The Databases pane: its Import DBC dialog and its caption in Chinese.

#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;

// Import DBC's dialog, cancelled: the frame's poller takes the result and
// the button is enabled again (a dark caption, not the disabled grey).
TEST_F(Screens, ImportDbcCancelledIsEnabledAgain) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::file_picker::set_dialog_backend(dialogs);
  struct Restore {
    ~Restore() { haldora::file_picker::set_dialog_backend(nullptr); }
  } restore;
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind databases{PaneTag::Databases, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Databases));
  frame({});
  const Image shown = settle();
  const ImRect pane = app_->dock.pane_rects.at(databases);
  // The button's caption right of its 24-point icon, in the strip under the
  // caption bar.
  const float strip_top = pane.Min.y + 1.0f + 23.0f + 3.0f;
  const Rect import_caption{static_cast<int>(pane.Min.x) + 1 + 3 + 3 + 30, static_cast<int>(strip_top) + 6, 60, 18};
  EXPECT_GT(share_near(shown, import_caption, {0, 0, 0}, 60), 0.02);
  click({pane.Min.x + 1.0f + 3.0f + 3.0f + 12.0f, strip_top + 15.0f});
  ASSERT_TRUE(dialogs->wait_shown(1)) << "the click opened no dialog";
  EXPECT_FALSE(app_->library.state.file_dialog.empty());
  dialogs->answer(std::nullopt);
  frames_until([&] { return app_->library.state.file_dialog.empty(); });
  const Image after = settle();
  keep(after, "17_import_dbc_enabled_again.png");
  EXPECT_TRUE(app_->library.state.file_dialog.empty());
  EXPECT_GT(share_near(after, import_caption, {0, 0, 0}, 60), 0.02);
}

// Chinese and Latin on one caption: the ideographs stand a fifth taller
// than the Latin capitals beside them, as the faces are merged at one em.
TEST_F(Screens, ChineseAndLatinOnOneLine) {
  app_->settings.language = haldora::i18n::UiLanguage::Chinese;
  using haldora::dock::PaneTag;
  const haldora::dock::PaneKind databases{PaneTag::Databases, 0};
  app_->commands.push_back(haldora::app::show_pane_command(PaneTag::Databases));
  frame({});
  const Image shot = settle(4);
  keep(shot, "21_chinese_and_latin_caption.png");
  const ImRect pane = app_->dock.pane_rects.at(databases);
  ImFont* font = haldora::editors::winforms::form_font(*app_->context, 0, 10.0f);
  const auto width = [&](const char* text) { return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text).x; };
  const int left = static_cast<int>(pane.Min.x) + 1 + 5;
  const Rect band{left, static_cast<int>(pane.Min.y) + 2, 400, 21};
  const auto back = shot.at(left - 3, static_cast<int>(pane.Min.y) + 4);
  const std::array<std::uint8_t, 3> caption{back[0], back[1], back[2]};
  const int han = ink_height(shot, left, left + static_cast<int>(width("数据库")), band, caption, 90);
  const int latin = ink_height(shot, left + static_cast<int>(width("数据库 (")) + 1,
                               left + static_cast<int>(width("数据库 (DBC")) - 1, band, caption, 90);
  ASSERT_GT(latin, 4);
  EXPECT_GE(static_cast<double>(han), 1.2 * latin) << han << " vs " << latin;
}

}  // namespace
